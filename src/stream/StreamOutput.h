#pragma once
// The program as a network stream (SRT, RTMP, UDP MPEG-TS) or a recording, beside the screen
// output. Pictures and sound are handed in on the GUI thread and never wait: a clock thread of
// its own converts each program picture as it arrives, ticks at the stream's frame rate, takes
// the next converted picture (StreamPictureQueue; or repeats the last one) and exactly one
// frame period of sound, and queues them; an encoder thread encodes and sends. When the encoder
// or the network falls behind, the queue is full and the tick's frame is dropped and counted. A lost connection is tried again after 1, 2, 4... up to 30 seconds;
// the desk's own output never notices.
//
// Thread: the object lives on the GUI thread; its signals are emitted there.

#include "GpuVideoFrame.h"
#include "StreamAddress.h"
#include "StreamAudioMixer.h"
#include "StreamPictureConverter.h"
#include "StreamSettings.h"

#include <QAudioBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;

class StreamOutput : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Stopped,
        Connecting,
        Running,
        Reconnecting,
        Failed, // a recording that cannot be written, an encoder that does not open
    };
    Q_ENUM(State)

    struct Status
    {
        State state = State::Stopped;
        QString address;          // redacted; for a recording, the file this start writes
        bool recording = false;   // address is a file
        QString message;          // the last failure, redacted; empty while all is well
        int bitrateKbps = 0;      // sent over the last second
        quint64 framesSent = 0;   // since start
        quint64 droppedFrames = 0; // dropped because the encoder or the network fell behind
        quint64 skippedPictures = 0;   // program pictures left out to keep up with the program
        quint64 redundantPictures = 0; // pictures left out that showed nothing new
        int reconnects = 0;
        int retryInMs = 0;        // while reconnecting
    };

    explicit StreamOutput(QObject *parent = nullptr);
    ~StreamOutput() override;

    // Checks the address and starts. `programSize` is the output format the stream takes when
    // its settings name no size of their own. A refused address or a stream already running
    // gives false and *error; nothing starts. A recording writes a new file at every start
    // (RecordingFile), which status().address names.
    bool start(const StreamSettings &settings, QSize programSize, QString *error = nullptr);
    // Ends the stream: what is queued is sent, the encoders are flushed and the trailer written
    // (waits at most a few seconds for a dead network, then gives up on it).
    void stop();

    bool isActive() const { return m_active; }
    State state() const { return m_state; }
    Status status() const;
    QSize streamSize() const { return m_config.size; }
    int frameRate() const { return m_config.frameRate; }

    static QString stateText(State state);

public slots:
    // A program picture (RGBA8888) as the screen shows it, and what it shows
    // (GpuVideoFrame::sources; none: a picture of its own).
    void pushPicture(const QImage &picture, qint64 presentedNs, const GpuPictureSources &sources = {});
    // One buffer of a deck's audio tap and that deck's fader volume.
    void pushAudio(int deck, const QAudioBuffer &buffer, float volume);

signals:
    void stateChanged(StreamOutput::State state, const QString &message);
    // About once a second while active.
    void statusChanged(const StreamOutput::Status &status);

private:
    struct Config
    {
        QSize size;
        int frameRate = 30;
        int videoBitrateKbps = 6000;
        int keyframeIntervalFrames = 30;
        QByteArray preset;
        QByteArray tune;
        int audioBitrateKbps = 160;
    };
    struct Job
    {
        AVFramePtr picture; // shared with the clock's last picture
        std::vector<float> audio;
    };

    void clockLoop();
    void encoderLoop();
    void reportState(State state, const QString &message, int retryInMs = 0);
    void applyState(State state, const QString &message, int retryInMs);
    void publishStatus();
    bool waitOrStop(int ms);

    StreamAudioMixer m_mixer;
    StreamAddress m_address;
    Config m_config;
    QTimer *m_statusTimer = nullptr;
    QElapsedTimer m_statusClock;
    qint64 m_lastStatusBytes = 0;
    qint64 m_lastStatusMs = 0;
    int m_lastBitrateKbps = 0;
    int m_statusTicks = 0;
    bool m_active = false;
    State m_state = State::Stopped;
    QString m_message;
    int m_retryInMs = 0;

    std::thread m_clockThread;
    std::thread m_encoderThread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct ProgramPicture
    {
        QImage image;
        qint64 presentedNs = 0;
        GpuPictureSources sources{};
        std::chrono::steady_clock::time_point arrivedAt;
    };
    std::deque<ProgramPicture> m_pictures; // program pictures the clock has not converted yet
    AVFramePtr m_lastPicture;        // what the clock repeats, converted (clock thread only)
    std::deque<Job> m_jobs;          // what the encoder has yet to send
    std::atomic<bool> m_stopping{false}; // changed under m_mutex, for the waits
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_sending{false};
    std::atomic<quint64> m_framesSent{0};
    std::atomic<quint64> m_droppedFrames{0};
    std::atomic<quint64> m_skippedPictures{0};
    std::atomic<quint64> m_redundantPictures{0};
    std::atomic<qint64> m_bytesSent{0};
    std::atomic<int> m_reconnects{0};
};

Q_DECLARE_METATYPE(StreamOutput::Status)
