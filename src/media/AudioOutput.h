#pragma once
// Where a player's sound goes, as QAudioOutput: a device, a volume from 0.0 to 1.0 and a mute.
// Thread: owner's thread (GUI). The engine's audio thread reads volume and mute atomically.

#include <QAudioDevice>
#include <QObject>

#include <atomic>

class AudioOutput : public QObject
{
    Q_OBJECT
public:
    explicit AudioOutput(QObject *parent = nullptr);
    explicit AudioOutput(const QAudioDevice &device, QObject *parent = nullptr);
    ~AudioOutput() override;

    QAudioDevice device() const { return m_device; }
    void setDevice(const QAudioDevice &device);
    float volume() const { return m_volume.load(); }
    void setVolume(float volume);
    bool isMuted() const { return m_muted.load(); }
    void setMuted(bool muted);

signals:
    void deviceChanged();
    void volumeChanged(float volume);
    void mutedChanged(bool muted);

private:
    QAudioDevice m_device;
    std::atomic<float> m_volume{1.0f};
    std::atomic<bool> m_muted{false};
};
