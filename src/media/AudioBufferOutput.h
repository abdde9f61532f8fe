#pragma once
// The audio tap, as QAudioBufferOutput: receives what a player plays, as 32-bit float
// interleaved buffers time-aligned with what is heard. Signals on the owner's thread.

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QObject>

class AudioBufferOutput : public QObject
{
    Q_OBJECT
public:
    explicit AudioBufferOutput(QObject *parent = nullptr);
    explicit AudioBufferOutput(const QAudioFormat &format, QObject *parent = nullptr);
    ~AudioBufferOutput() override;

    QAudioFormat format() const { return m_format; }

signals:
    void audioBufferReceived(const QAudioBuffer &buffer);

private:
    QAudioFormat m_format;
};
