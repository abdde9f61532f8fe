#pragma once
// A sound device through QAudioSink, in push mode with a small buffer for a quick start.

#include "SoundSink.h"

#include <QString>

#include <memory>

class QAudioSink;
class QIODevice;

class DeviceSoundSink : public SoundSink
{
public:
    // Null when the device does not take the format or does not start (reason logged).
    static std::unique_ptr<DeviceSoundSink> open(const QAudioDevice &device, const QAudioFormat &format);
    ~DeviceSoundSink() override;

    bool isDevice() const override { return true; }
    qsizetype bufferSize() const override;
    qsizetype bytesFree() const override;
    qsizetype write(const char *data, qsizetype size) override;
    void suspend() override;
    void resume() override;
    bool isHealthy() const override;
    QString description() const override { return m_description; }
    void close() override;
    std::int64_t closeGraceUs() const override;

private:
    DeviceSoundSink() = default;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
    QString m_description;
};
