#pragma once
// Which sound device the program and the preview play on. The operator's choices are device
// ids; what plays is the chosen device while the system lists it, otherwise the system's default
// device for the program (the engine falls back to its silent clock when no device opens) and
// no sound for the preview. Qt 6.4 does not report device changes on PulseAudio, which also
// moves streams on its own, so the system's list is polled once a second and compared by id:
// a device leaving or coming back changes what plays at once, with a log line.
//
// Thread: GUI thread only.

#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcSoundDevices)

class SoundDeviceRouting : public QObject
{
    Q_OBJECT
public:
    // The system's sound outputs; QMediaDevices::audioOutputs() unless a test gives its own.
    using DeviceLister = std::function<QList<QAudioDevice>()>;
    static constexpr int kPollMs = 1000;

    explicit SoundDeviceRouting(QObject *parent = nullptr, DeviceLister lister = {});

    // Empty ids: the system's default for the program, no sound for the preview.
    void setProgramChoice(const QByteArray &id);
    void setPreviewChoice(const QByteArray &id);
    QByteArray programChoice() const { return m_programChoice; }
    QByteArray previewChoice() const { return m_previewChoice; }

    // The outputs the system listed at the last poll.
    QList<QAudioDevice> devices() const { return m_devices; }
    bool isListed(const QByteArray &id) const;

    // What plays now. Program: the chosen device, or a null device for the system's default.
    // Preview: the chosen device, or a null device for silence.
    QAudioDevice programDevice() const { return m_programDevice; }
    QAudioDevice previewDevice() const { return m_previewDevice; }

public slots:
    // Reads the system's list now (the timer does it once a second).
    void poll();

signals:
    void programDeviceChanged(const QAudioDevice &device);
    void previewDeviceChanged(const QAudioDevice &device);
    // A device was added or removed.
    void devicesChanged();

private:
    QAudioDevice listed(const QByteArray &id) const;
    void resolve();

    DeviceLister m_lister;
    QTimer m_poll;
    QList<QAudioDevice> m_devices;
    QByteArray m_programChoice;
    QByteArray m_previewChoice;
    QAudioDevice m_programDevice;
    QAudioDevice m_previewDevice;
};
