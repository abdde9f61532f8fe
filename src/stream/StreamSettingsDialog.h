#pragma once
// The stream's settings: where it goes (SRT, RTMP, UDP or a recording file), its secret (a
// stream key or passphrase, typed into a masked field and kept out of the address field), the
// picture size and rate and the encoder's settings. Works on a StreamSettings value; the
// caller saves it. OK is refused, with the reason under the fields, while the address is not
// one the stream accepts.

#include "StreamSettings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class StreamSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    enum Destination
    {
        Srt,
        Rtmp,
        Udp,
        Recording,
    };

    explicit StreamSettingsDialog(QWidget *parent);

    void setValue(const StreamSettings &settings);
    StreamSettings value() const;

    // The full address from the fields: the secret joined in where its protocol carries it.
    static QString joinAddress(Destination destination, const QString &address, const QString &secret);
    // The other way: the address without its secret, and the secret.
    static void splitAddress(const QString &full, QString *address, QString *secret);

public slots:
    void accept() override;

private:
    void chooseRecordingFile();
    void updateForDestination();

    QComboBox *m_destination = nullptr;
    QLineEdit *m_address = nullptr;
    QPushButton *m_browse = nullptr;
    QLabel *m_secretLabel = nullptr;
    QLineEdit *m_secret = nullptr;
    QComboBox *m_size = nullptr;
    QComboBox *m_frameRate = nullptr;
    QSpinBox *m_videoBitrate = nullptr;
    QSpinBox *m_keyframeInterval = nullptr;
    QComboBox *m_preset = nullptr;
    QSpinBox *m_audioBitrate = nullptr;
    QLabel *m_error = nullptr;
    StreamSettings m_base; // what the fields do not show (the tuning)
};
