#pragma once
// FFmpeg's command-line tool as the far end of a stream on the loopback address: a UDP or SRT
// listener, or an RTMP server (-listen 1), copying what arrives into a file that the test
// decodes afterwards. Also a pump that plays the part of the program for the engine tests:
// counted noisy pictures and a tone, at a steady rate.

#include "StreamOutput.h"
#include "streamcounter.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QProcess>
#include <QTest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>

namespace StreamTest {

inline int freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

class Receiver
{
public:
    // kind: "udp", "srt" or "rtmp". `listenArgs` go before the input (a passphrase, say).
    Receiver(const QString &kind, const QString &outputPath, const QStringList &inputOptions = {})
        : m_kind(kind), m_output(outputPath), m_inputOptions(inputOptions)
    {
        m_port = kind == QLatin1String("rtmp") ? freeTcpPort() : freeUdpPort();
    }
    ~Receiver() { kill(); }

    QString senderAddress(const QString &query = QString()) const
    {
        if (m_kind == QLatin1String("rtmp"))
            return QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(m_port).arg(query.isEmpty() ? "show" : query);
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_kind).arg(m_port).arg(query);
    }

    bool start(const QString &outputPath = QString())
    {
        if (!outputPath.isEmpty())
            m_output = outputPath;
        QString input;
        QStringList args{"-y", "-v", "error", "-nostdin"};
        if (m_kind == QLatin1String("udp")) {
            input = QStringLiteral("udp://127.0.0.1:%1?fifo_size=1000000&overrun_nonfatal=1").arg(m_port);
        } else if (m_kind == QLatin1String("srt")) {
            input = QStringLiteral("srt://127.0.0.1:%1?mode=listener").arg(m_port);
        } else {
            args << "-listen" << "1";
            input = QStringLiteral("rtmp://127.0.0.1:%1/live/show").arg(m_port);
        }
        // A short stream is written out even if it ends within FFmpeg's usual 5 s of probing.
        args << "-analyzeduration" << "1000000" << "-probesize" << "1000000";
        args << m_inputOptions << "-i" << input << "-c" << "copy" << m_output;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral("ffmpeg"), args);
        if (!m_process->waitForStarted(10000))
            return false;
        // Give the listener a moment to bind before the sender tries it.
        QTest::qWait(700);
        return m_process->state() == QProcess::Running;
    }

    // Ends the receiver the way an operator would (ffmpeg closes its file on SIGTERM).
    bool finish(int timeoutMs = 15000)
    {
        if (!m_process)
            return false;
        if (m_process->state() == QProcess::Running) {
            m_process->terminate();
            if (!m_process->waitForFinished(timeoutMs))
                m_process->kill();
        }
        m_process->waitForFinished(2000);
        return true;
    }

    void kill()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    QString outputPath() const { return m_output; }

private:
    QString m_kind;
    QString m_output;
    QStringList m_inputOptions;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

// Counted noisy pictures and a 48 kHz tone at `fps`, pushed into a stream output.
class ProgramPump : public QObject
{
public:
    ProgramPump(StreamOutput *output, QSize size, int fps, int clip = 1)
        : m_output(output), m_size(size), m_fps(fps), m_clip(clip)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1000 / fps);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        m_format = format;
    }

    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    int framesPushed() const { return m_frame; }

private:
    void tick()
    {
        // As many pictures as the time asks, so a late timer does not slow the program down.
        const int due = int(m_clock.elapsed() * m_fps / 1000) + 1;
        while (m_frame < due && m_frame < StreamCounter::kFramesPerClip) {
            QImage picture(m_size, QImage::Format_RGBA8888);
            auto *pixels = reinterpret_cast<quint32 *>(picture.bits());
            QRandomGenerator *random = QRandomGenerator::global();
            for (qsizetype i = 0; i < qsizetype(m_size.width()) * m_size.height(); ++i) {
                const quint32 v = 64 + random->bounded(128);
                pixels[i] = 0xff000000u | (v << 16) | (v << 8) | v;
            }
            StreamCounter::draw(&picture, StreamCounter::value(m_clip, m_frame));
            m_output->pushPicture(picture, 0);
            const int samples = 48000 / m_fps;
            QByteArray data(samples * 2 * int(sizeof(float)), Qt::Uninitialized);
            auto *out = reinterpret_cast<float *>(data.data());
            for (int i = 0; i < samples; ++i) {
                const float v = 0.3f * float(std::sin(2 * M_PI * 440 * double(m_sample++) / 48000));
                out[2 * i] = out[2 * i + 1] = v;
            }
            m_output->pushAudio(0, QAudioBuffer(data, m_format), 1.0f);
            ++m_frame;
        }
    }

    StreamOutput *m_output;
    QSize m_size;
    int m_fps;
    int m_clip;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QAudioFormat m_format;
    int m_frame = 0;
    qint64 m_sample = 0;
};

} // namespace StreamTest
