#include "StreamOutput.h"

#include "MediaEngine.h"
#include "RecordingFile.h"
#include "StreamEncoder.h"
#include "StreamLog.h"
#include "StreamPictureQueue.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcStream, "kvp.stream", QtDebugMsg)

namespace {
// Frames waiting for the encoder, in milliseconds of the stream: a machine busy elsewhere for
// a moment delays the stream rather than cutting frames out of it, and the encoder, faster than
// the stream's rate, catches up. Beyond this the encoder is behind and frames are dropped.
constexpr int kMaxQueuedJobsMs = 500;
// Program pictures waiting for the clock to convert them, which it does as they come: more
// than a few means the clock thread does not get the processor.
constexpr size_t kMaxQueuedPictures = 5;
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;
// How long stop() lets the encoder finish sending before it cuts the connection.
constexpr int kStopGraceMs = 3000;
constexpr int kStatusLogEverySeconds = 10;
} // namespace

StreamOutput::StreamOutput(QObject *parent) : QObject(parent), m_statusTimer(new QTimer(this))
{
    qRegisterMetaType<StreamOutput::Status>();
    qRegisterMetaType<StreamOutput::State>();
    m_statusTimer->setInterval(1000);
    connect(m_statusTimer, &QTimer::timeout, this, &StreamOutput::publishStatus);
}

StreamOutput::~StreamOutput()
{
    stop();
}

QString StreamOutput::stateText(State state)
{
    switch (state) {
    case State::Stopped:
        return tr("stopped");
    case State::Connecting:
        return tr("connecting");
    case State::Running:
        return tr("running");
    case State::Reconnecting:
        return tr("reconnecting");
    case State::Failed:
        return tr("failed");
    }
    return QString();
}

bool StreamOutput::start(const StreamSettings &requested, QSize programSize, QString *error)
{
    if (m_active) {
        if (error)
            *error = tr("The stream is already running.");
        return false;
    }
    const StreamSettings settings = requested.normalised();
    QString why;
    const StreamAddress address = StreamAddress::parse(
        settings.address, settings.recording ? StreamAddress::Origin::FileDialog : StreamAddress::Origin::Typed, &why);
    if (!address.isValid()) {
        qCWarning(lcStream).noquote() << "STREAM: address refused:" << why;
        if (error)
            *error = why;
        return false;
    }
    StreamAddress target = address;
    if (address.isRecording()) {
        // A new file for every start: the last recording is never opened again.
        const QString file = RecordingFile::create(address.text(), QDateTime::currentDateTime(), &why);
        if (!file.isEmpty())
            target = StreamAddress::parse(file, StreamAddress::Origin::FileDialog, &why);
        if (file.isEmpty() || !target.isValid()) {
            qCWarning(lcStream).noquote() << "STREAM: recording refused:" << why;
            if (error)
                *error = why;
            return false;
        }
    }
    // FFmpeg's own messages go through the engine's log callback, which hides the secrets.
    MediaEngine::initialise();

    m_address = target;
    QSize size = settings.size.isValid() ? settings.size : programSize;
    if (!size.isValid() || size.isEmpty())
        size = QSize(1920, 1080);
    m_config.size = QSize(qBound(64, size.width() & ~1, 4096), qBound(64, size.height() & ~1, 4096));
    m_config.frameRate = settings.frameRate;
    m_config.videoBitrateKbps = settings.videoBitrateKbps;
    m_config.keyframeIntervalFrames =
        std::max(1, int((qint64(settings.keyframeIntervalMs) * settings.frameRate + 500) / 1000));
    m_config.preset = settings.preset.toLatin1();
    m_config.tune = settings.tune.toLatin1();
    m_config.audioBitrateKbps = settings.audioBitrateKbps;

    m_mixer.clear();
    m_pictures.clear();
    m_jobs.clear();
    m_lastPicture.reset();
    m_stopping = false;
    m_abort = false;
    m_sending = false;
    m_framesSent = 0;
    m_droppedFrames = 0;
    m_skippedPictures = 0;
    m_redundantPictures = 0;
    m_bytesSent = 0;
    m_reconnects = 0;
    m_lastStatusBytes = 0;
    m_lastStatusMs = 0;
    m_lastBitrateKbps = 0;
    m_statusTicks = 0;
    m_message.clear();
    m_active = true;
    qCDebug(lcStream).noquote() << "STREAM: start to" << m_address.redacted() << "as"
                                << QLatin1String(m_address.muxerName()) << m_config.size << m_config.frameRate
                                << "fps" << m_config.videoBitrateKbps << "kb/s, key frame every"
                                << m_config.keyframeIntervalFrames << "frames, preset" << m_config.preset;
    applyState(State::Connecting, QString(), 0);
    m_statusClock.start();
    m_statusTimer->start();
    m_encoderThread = std::thread([this] { encoderLoop(); });
    m_clockThread = std::thread([this] { clockLoop(); });
    return true;
}

void StreamOutput::stop()
{
    if (!m_active)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_clockThread.joinable())
        m_clockThread.join();
    // The encoder sends what is queued, flushes and writes the trailer; a network that takes
    // no more is cut after the grace.
    std::thread watchdog([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_wake.wait_for(lock, std::chrono::milliseconds(kStopGraceMs), [this] { return m_abort.load(); }))
            m_abort = true;
    });
    m_encoderThread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abort = true;
    }
    m_wake.notify_all();
    watchdog.join();
    // A recording that never opened leaves only the empty file its start made: nothing to keep.
    if (m_address.isRecording() && QFileInfo(m_address.text()).size() == 0)
        QFile::remove(m_address.text());
    m_statusTimer->stop();
    m_active = false;
    m_sending = false;
    m_pictures.clear();
    m_jobs.clear();
    m_mixer.clear();
    const Status last = status();
    qCDebug(lcStream).noquote() << "STREAM: stopped," << last.framesSent << "frames sent," << last.droppedFrames
                                << "dropped by the encoder," << last.reconnects << "reconnects";
    applyState(m_state == State::Failed ? State::Failed : State::Stopped, m_message, 0);
    emit statusChanged(status());
}

StreamOutput::Status StreamOutput::status() const
{
    Status s;
    s.state = m_state;
    s.address = m_address.redacted();
    s.recording = m_address.isRecording();
    s.message = m_message;
    s.bitrateKbps = m_active ? m_lastBitrateKbps : 0;
    s.framesSent = m_framesSent;
    s.droppedFrames = m_droppedFrames;
    s.skippedPictures = m_skippedPictures;
    s.redundantPictures = m_redundantPictures;
    s.reconnects = m_reconnects;
    s.retryInMs = m_retryInMs;
    return s;
}

void StreamOutput::pushPicture(const QImage &picture, qint64 presentedNs, const GpuPictureSources &sources)
{
    if (!m_active || picture.isNull())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pictures.push_back(ProgramPicture{picture, presentedNs, sources, std::chrono::steady_clock::now()});
        while (m_pictures.size() > kMaxQueuedPictures) {
            m_pictures.pop_front();
            ++m_skippedPictures;
        }
    }
    m_wake.notify_all();
}

void StreamOutput::pushAudio(int deck, const QAudioBuffer &buffer, float volume)
{
    if (m_active)
        m_mixer.push(deck, buffer, volume);
}

void StreamOutput::publishStatus()
{
    const qint64 nowMs = m_statusClock.elapsed();
    const qint64 bytes = m_bytesSent;
    if (nowMs > m_lastStatusMs)
        m_lastBitrateKbps = int((bytes - m_lastStatusBytes) * 8 / (nowMs - m_lastStatusMs));
    m_lastStatusBytes = bytes;
    m_lastStatusMs = nowMs;
    const Status s = status();
    if (++m_statusTicks % kStatusLogEverySeconds == 0)
        qCDebug(lcStream).noquote() << "STREAM:" << stateText(s.state) << "to" << s.address << "," << s.bitrateKbps
                                    << "kb/s," << s.framesSent << "frames sent," << s.droppedFrames
                                    << "dropped by the encoder";
    emit statusChanged(s);
}

void StreamOutput::reportState(State state, const QString &message, int retryInMs)
{
    QMetaObject::invokeMethod(
        this, [this, state, message, retryInMs] { applyState(state, message, retryInMs); }, Qt::QueuedConnection);
}

void StreamOutput::applyState(State state, const QString &message, int retryInMs)
{
    if (!message.isEmpty())
        m_message = message;
    else if (state == State::Running)
        m_message.clear();
    m_retryInMs = retryInMs;
    if (state == m_state && state != State::Reconnecting)
        return;
    // A report that the worker queued before stop() finished is out of date.
    if (!m_active && state != State::Stopped && state != State::Failed)
        return;
    // A recording that cannot be written stays failed; the threads have ended already.
    if (state == State::Failed && m_active)
        QTimer::singleShot(0, this, &StreamOutput::stop);
    m_state = state;
    if (state == State::Reconnecting || state == State::Failed)
        qCWarning(lcStream).noquote() << "STREAM:" << stateText(state) << m_address.redacted() << "-" << message
                                      << (retryInMs > 0 ? QStringLiteral("(next try in %1 ms)").arg(retryInMs)
                                                        : QString());
    else
        qCDebug(lcStream).noquote() << "STREAM:" << stateText(state) << m_address.redacted();
    emit stateChanged(state, m_message);
    emit statusChanged(status());
}

bool StreamOutput::waitOrStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

void StreamOutput::clockLoop()
{
    using namespace std::chrono;
    const int rate = m_config.frameRate;
    const int sampleRate = m_mixer.sampleRate();
    const auto start = steady_clock::now();
    std::vector<float> audio;
    // Each picture is converted as it arrives, between ticks: the conversion is done by the
    // time its tick comes, and the encoder thread only encodes.
    StreamPictureConverter converter(m_config.size);
    StreamPictureQueue queue(rate);
    const size_t maxJobs = size_t(std::max(2, rate * kMaxQueuedJobsMs / 1000));
    quint64 skippedBefore = 0;
    quint64 redundantBefore = 0;
    m_lastPicture = converter.convert(QImage());
    for (qint64 tick = 0;;) {
        // Frame n begins at n / rate seconds; both the wake-up and the sound count from the
        // start, so no rounding accumulates (29.97 is not needed, but 1600 vs. 1601 samples is).
        const auto due = start + nanoseconds(tick * 1000000000LL / rate);
        ProgramPicture arrived;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_until(lock, due, [this] { return m_stopping.load() || !m_pictures.empty(); })
                && m_stopping)
                return;
            // Pictures that came before the tick are all converted before it; one that came
            // after a tick fell due waits for it, so a program delivering faster than the
            // pictures convert never holds the clock back.
            if (!m_pictures.empty() && (steady_clock::now() < due || m_pictures.front().arrivedAt <= due)) {
                arrived = std::move(m_pictures.front());
                m_pictures.pop_front();
            }
        }
        if (!arrived.image.isNull()) {
            queue.push(converter.convert(arrived.image), arrived.presentedNs, arrived.sources);
            continue;
        }
        if (steady_clock::now() < due)
            continue;
        ++tick;
        const int frames = int(tick * sampleRate / rate - (tick - 1) * sampleRate / rate);
        audio.resize(size_t(frames) * StreamAudioMixer::kChannels);
        m_mixer.pull(audio.data(), frames);
        if (AVFramePtr next = queue.take())
            m_lastPicture = std::move(next);
        m_skippedPictures += queue.skipped() - skippedBefore;
        skippedBefore = queue.skipped();
        m_redundantPictures += queue.redundant() - redundantBefore;
        redundantBefore = queue.redundant();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sending)
            continue; // connecting: the program goes on, nothing is queued
        if (m_jobs.size() >= maxJobs) {
            ++m_droppedFrames;
            continue;
        }
        m_jobs.push_back(Job{shareFrame(m_lastPicture.get()), audio});
        m_wake.notify_all();
    }
}

void StreamOutput::encoderLoop()
{
    StreamEncoder encoder;
    StreamEncoder::Config config;
    config.size = m_config.size;
    config.frameRate = m_config.frameRate;
    config.videoBitrateKbps = m_config.videoBitrateKbps;
    config.keyframeIntervalFrames = m_config.keyframeIntervalFrames;
    config.preset = m_config.preset;
    config.tune = m_config.tune;
    config.audioBitrateKbps = m_config.audioBitrateKbps;
    config.sampleRate = m_mixer.sampleRate();
    // Connecting gives up as soon as the stream is stopped; sending only when stop() gives up
    // waiting for the network.
    std::atomic<bool> connecting{true};
    auto interrupted = [this] { return m_abort.load(); };
    auto connectInterrupted = [this] { return m_stopping.load() || m_abort.load(); };
    auto encoderInterrupt = [this, &connecting] { return m_abort.load() || (connecting && m_stopping.load()); };

    int retryMs = kFirstRetryMs;
    qint64 bytesBefore = 0;
    bool everConnected = false;
    for (;;) {
        if (m_stopping)
            break;
        QString error;
        connecting = true;
        if (!encoder.open(m_address, config, encoderInterrupt, &error)) {
            if (connectInterrupted())
                break;
            if (m_address.isRecording()) {
                reportState(State::Failed, error);
                break;
            }
            reportState(everConnected ? State::Reconnecting : State::Connecting, error, retryMs);
            if (waitOrStop(retryMs))
                break;
            retryMs = std::min(retryMs * 2, kLongestRetryMs);
            continue;
        }
        // From here writes may block on a slow network; only the end of stop()'s grace cuts them.
        connecting = false;
        if (everConnected)
            ++m_reconnects;
        everConnected = true;
        retryMs = kFirstRetryMs;
        qCDebug(lcStream).noquote() << "STREAM: connected to" << m_address.redacted() << "with"
                                    << encoder.videoEncoderName();
        reportState(State::Running, QString());
        m_sending = true;
        bool failed = false;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping.load() || !m_jobs.empty(); });
                if (m_jobs.empty())
                    break; // stopping, all sent
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            m_wake.notify_all();
            if (!encoder.writeFrame(job.picture.get(), job.audio.data(), int(job.audio.size() / 2), &error)) {
                failed = true;
                break;
            }
            ++m_framesSent;
            m_bytesSent = bytesBefore + encoder.bytesWritten();
        }
        m_sending = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.clear();
        }
        m_wake.notify_all();
        if (!failed) {
            encoder.close(!interrupted());
            m_bytesSent = bytesBefore + encoder.bytesWritten();
            break;
        }
        encoder.close(false);
        bytesBefore += encoder.bytesWritten();
        m_bytesSent = bytesBefore;
        if (connectInterrupted())
            break;
        if (m_address.isRecording()) {
            reportState(State::Failed, error);
            break;
        }
        reportState(State::Reconnecting, error, retryMs);
        if (waitOrStop(retryMs))
            break;
        retryMs = std::min(retryMs * 2, kLongestRetryMs);
    }
    encoder.close(false);
}
