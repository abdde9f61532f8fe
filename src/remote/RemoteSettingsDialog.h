#pragma once
// The operator's dialog for the remote control: turns OSC and HTTP on or off, sets their ports
// and the listening address, and shows the address to open on a tablet with the token. It edits
// a RemoteSettings value; storing and applying it is the caller's job.
//
// Thread: GUI thread.

#include "RemoteNetwork.h"
#include "RemoteSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class RemoteSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    RemoteSettingsDialog(const RemoteSettings &settings, const RemoteNetworkStatus &status,
                         QWidget *parent = nullptr);

    RemoteSettings settings() const;
    // The address a browser opens, with the token in its fragment; empty while HTTP is off.
    QString webAddress() const;

private:
    void refresh();
    void newToken();

    RemoteSettings m_settings;
    QCheckBox *m_oscEnabled;
    QSpinBox *m_oscPort;
    QCheckBox *m_httpEnabled;
    QSpinBox *m_httpPort;
    QComboBox *m_address;
    QLineEdit *m_token;
    QLineEdit *m_webAddress;
    QLabel *m_warning;
    QLabel *m_status;
};
