#include "MediaPlayer.h"

#include "AudioBufferOutput.h"
#include "AudioOutput.h"
#include "AudioRenderer.h"
#include "DecodeSession.h"
#include "EngineCore.h"
#include "FfmpegSupport.h"
#include "MediaClock.h"
#include "MediaEngine.h"
#include "MediaFile.h"
#include "MediaLog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVideoSink>

#include <mutex>

namespace {
// Kept after the end so a loop restarts at once; kept after a still picture while stopped so a
// scrub does not reopen decoders for every step.
constexpr int kKeepAfterEndMs = 5000;
constexpr int kKeepAfterStillMs = 3000;
constexpr int kPositionIntervalMs = 50;
// A read of the file that has not returned for this long (a network share that stopped
// answering, a disk that hangs) is given up: FFmpeg cannot interrupt a read the kernel holds,
// so the player lets go of the session, which ends on its own thread whenever the read does.
constexpr int kBlockedReadGiveUpMs = 10000;
constexpr int kBlockedReadCheckMs = 1000;
// An open has its own limit of about fifteen seconds, which FFmpeg checks between reads; one
// read that never returns outlasts it, and this gives the open up. An open slower than
// kSlowOpenMs has its pool thread replaced meanwhile, so files elsewhere still open at once.
constexpr int kOpenGiveUpMs = 20000;
constexpr int kSlowOpenMs = 2000;
constexpr int kOpenCheckMs = 500;
} // namespace

// An open on the pool, as the player watches it.
struct OpenWatch
{
    enum State
    {
        Queued,
        Running,
        Slow, // running, and the pool was lent a thread for it
        Ended
    };
    std::atomic<int> state{Queued};
    std::atomic<std::int64_t> startedUs{0};
};

// Callbacks from other threads hold this link instead of the player, because they can outlive it.
// The destructor clears d, and a call still waiting in the event loop then finds null and does
// nothing.
struct PlayerLink
{
    MediaPlayerPrivate *d = nullptr; // read and cleared on the GUI thread only
};

// What prepare() holds: an opened file and a paused session with its first picture decoded,
// on a clock of its own, until setSource() takes it over or it is released.
struct PreparedSlot
{
    QUrl source;
    QString path;
    // The file as it was when the slot was made; a file that differs later is not used.
    qint64 sizeBytes = -1;
    QDateTime modified;
    // Compared with the number a finished open brings back, so a result for a slot since released
    // or replaced is dropped.
    std::uint64_t loadGen = 0;
    std::shared_ptr<std::atomic<bool>> openAbort;
    std::shared_ptr<MediaFile> file;
    MediaInfo info;
    std::shared_ptr<DecodeSession> session;
    std::shared_ptr<MediaClock> clock;
    std::uint64_t gen = 0;
    // Becomes the player's sessionSerial at the take-over, so the wake and failure callbacks made
    // for the slot go on working without being rebuilt.
    std::uint64_t serial = 0;
    bool ready = false;
};

class MediaPlayerPrivate
{
public:
    explicit MediaPlayerPrivate(MediaPlayer *player);
    ~MediaPlayerPrivate();

    void setState(MediaPlayer::PlaybackState s);
    void setStatus(MediaPlayer::MediaStatus s);
    void setPositionMs(qint64 ms);
    void setDurationMs(qint64 ms);
    void fail(MediaPlayer::Error code, const QString &text);
    void onOpened(std::uint64_t loadGen, std::shared_ptr<MediaFile> f, const MediaInfo &i,
                  MediaFile::OpenError err, const QString &text);
    void releaseSession();
    void ensureSession(qint64 startMs);
    void seekTo(qint64 ms);
    void beginPlaying(bool restart);
    void beginPausing(bool restart);
    void presentTick();
    void present(const VideoItem &item, bool firstOfRun);
    void checkEnd();
    void handleEnd();
    void updateGain();
    void startRenderer(); // (re)starts the sound for the running session's output and tap
    std::shared_ptr<DecodeSession> makeSession(const std::shared_ptr<MediaFile> &f, const MediaInfo &i,
                                               const std::shared_ptr<MediaClock> &c, std::uint64_t serial);
    void onSessionWake(std::uint64_t serial);
    void onSessionFailed(std::uint64_t serial, const QString &text, bool readFailed);
    void checkBlockedRead();
    void checkOpen();
    void onPreparedOpened(std::uint64_t forGen, std::shared_ptr<MediaFile> f, const MediaInfo &i,
                          const QString &text);
    void markPrepared();
    void releasePrepared();
    bool takePrepared(const QUrl &url);

    MediaPlayer *q;
    std::shared_ptr<PlayerLink> link = std::make_shared<PlayerLink>();
    QUrl source;
    QPointer<QVideoSink> sink;
    QPointer<AudioOutput> audioOutput;
    QPointer<AudioBufferOutput> tap;
    QMetaObject::Connection volumeConnection;
    QMetaObject::Connection muteConnection;
    QMetaObject::Connection deviceConnection;
    std::shared_ptr<std::atomic<float>> gain = std::make_shared<std::atomic<float>>(1.0f);
    QSize maxVideoSize{8192, 8192};
    int loops = 1;
    int loopsLeft = 1;
    MediaPlayer::PlaybackState state = MediaPlayer::StoppedState;
    MediaPlayer::MediaStatus status = MediaPlayer::NoMedia;
    MediaPlayer::Error error = MediaPlayer::NoError;
    QString errorString;
    qint64 positionMs = 0;
    qint64 emittedPositionMs = 0; // the last value positionChanged carried
    qint64 durationMs = 0;
    MediaInfo info;
    std::shared_ptr<MediaFile> file;
    std::uint64_t loadGen = 0;
    std::shared_ptr<std::atomic<bool>> openAbort;
    std::shared_ptr<DecodeSession> session;
    std::shared_ptr<AudioRenderer> renderer;
    std::shared_ptr<MediaClock> clock = std::make_shared<MediaClock>();
    std::uint64_t gen = 0;
    std::uint64_t sessionSerial = 0;
    std::uint64_t serialCounter = 0; // sessions of the player and of its slot, one series
    std::unique_ptr<PreparedSlot> preparedSlot;
    std::uint64_t preparedLoadGen = 0;
    std::uint64_t audioDrainedGen = UINT64_MAX;
    // The run whose first picture is on the sink while its clock waits for the next one.
    std::uint64_t firstShownGen = UINT64_MAX;
    std::int64_t firstShownPtsUs = 0;
    quint64 droppedBefore = 0;
    qint64 lastPictureEndMs = 0;
    QTimer presentTimer;
    QTimer positionTimer;
    QTimer idleTimer;
    QTimer blockedReadTimer; // runs while there is a session
    QTimer openTimer;        // runs while a file opens
    std::shared_ptr<OpenWatch> openWatch;
    std::int64_t openRequestedUs = 0;
};

MediaPlayerPrivate::MediaPlayerPrivate(MediaPlayer *player) : q(player)
{
    link->d = this;
    presentTimer.setSingleShot(true);
    presentTimer.setTimerType(Qt::PreciseTimer);
    positionTimer.setInterval(kPositionIntervalMs);
    idleTimer.setSingleShot(true);
    blockedReadTimer.setInterval(kBlockedReadCheckMs);
    openTimer.setInterval(kOpenCheckMs);
    QObject::connect(&openTimer, &QTimer::timeout, q, [this] { checkOpen(); });
    QObject::connect(&blockedReadTimer, &QTimer::timeout, q, [this] { checkBlockedRead(); });
    QObject::connect(&presentTimer, &QTimer::timeout, q, [this] { presentTick(); });
    QObject::connect(&positionTimer, &QTimer::timeout, q, [this] {
        // Pictures move the position as they are shown; sound alone moves it with the clock.
        if (session && !session->decodesVideo() && clock->isStarted())
            positionMs = std::max<qint64>(0, clock->nowUs() / 1000);
        if (positionMs != emittedPositionMs) {
            emittedPositionMs = positionMs;
            emit q->positionChanged(positionMs);
        }
    });
    QObject::connect(&idleTimer, &QTimer::timeout, q, [this] {
        // Stopped after a still picture or the end, or paused for a while: the decoders go;
        // the position stays, and play() reopens them there.
        if (state != MediaPlayer::PlayingState)
            releaseSession();
    });
}

// The link is cleared first, so nothing already posted can reach a half-destroyed player. The
// abort flag then ends an open still running on the worker.
MediaPlayerPrivate::~MediaPlayerPrivate()
{
    link->d = nullptr;
    if (openAbort)
        openAbort->store(true);
    releasePrepared();
    releaseSession();
}

// The new value is stored before the signal, so a handler reads the new state. The handler may
// also change it again, which is why callers compare the state after this returns. setStatus() and
// setDurationMs() work the same way.
void MediaPlayerPrivate::setState(MediaPlayer::PlaybackState s)
{
    if (s == state)
        return;
    state = s;
    emit q->playbackStateChanged(s);
}

void MediaPlayerPrivate::setStatus(MediaPlayer::MediaStatus s)
{
    if (s == status)
        return;
    status = s;
    emit q->mediaStatusChanged(s);
}

void MediaPlayerPrivate::setPositionMs(qint64 ms)
{
    ms = std::max<qint64>(0, ms);
    // Both values count: present() moves positionMs without a signal, so a position that is
    // already right may still have to be announced.
    if (ms == positionMs && ms == emittedPositionMs)
        return;
    positionMs = ms;
    emittedPositionMs = ms;
    emit q->positionChanged(ms);
}

void MediaPlayerPrivate::setDurationMs(qint64 ms)
{
    if (ms == durationMs)
        return;
    durationMs = ms;
    emit q->durationChanged(ms);
}

// The session goes first, so no picture follows the error, and the error fields are filled before
// the signals that make handlers read them. InvalidMedia then makes play(), pause() and
// setPosition() return at once, until setSource() tries again.
void MediaPlayerPrivate::fail(MediaPlayer::Error code, const QString &text)
{
    qCWarning(lcMedia) << "Media error:" << text;
    releaseSession();
    error = code;
    errorString = text;
    emit q->errorChanged();
    emit q->errorOccurred(code, text);
    setState(MediaPlayer::StoppedState);
    setStatus(MediaPlayer::InvalidMedia);
}

void MediaPlayerPrivate::onOpened(std::uint64_t forGen, std::shared_ptr<MediaFile> f, const MediaInfo &i,
                                  MediaFile::OpenError err, const QString &text)
{
    if (forGen != loadGen)
        return;
    openAbort.reset();
    openTimer.stop();
    openWatch.reset();
    if (!f) {
        const bool resource = err == MediaFile::OpenError::NotFound || err == MediaFile::OpenError::NotAFile;
        fail(resource ? MediaPlayer::ResourceError : MediaPlayer::FormatError, text);
        return;
    }
    file = std::move(f);
    info = i;
    if (info.videoStream >= 0)
        emit q->hasVideoChanged(true);
    if (info.audioStream >= 0)
        emit q->hasAudioChanged(true);
    setDurationMs(info.durationUs / 1000);
    emit q->metaDataChanged();
    const MediaPlayer::PlaybackState wanted = state;
    setStatus(MediaPlayer::LoadedMedia);
    if (forGen != loadGen || state != wanted || session)
        return; // a handler already took over
    if (state == MediaPlayer::PlayingState) {
        loopsLeft = loops;
        beginPlaying(false);
    } else if (state == MediaPlayer::PausedState) {
        beginPausing(false);
    } else if (positionMs > 0) {
        q->setPosition(positionMs);
    }
}

void MediaPlayerPrivate::releaseSession()
{
    presentTimer.stop();
    positionTimer.stop();
    idleTimer.stop();
    blockedReadTimer.stop();
    if (session) {
        droppedBefore += session->droppedFrames();
        session->abort();
        session.reset();
    }
    if (renderer) {
        renderer->stop();
        renderer.reset();
    }
}

std::shared_ptr<DecodeSession> MediaPlayerPrivate::makeSession(const std::shared_ptr<MediaFile> &f,
                                                               const MediaInfo &i,
                                                               const std::shared_ptr<MediaClock> &c,
                                                               std::uint64_t serial)
{
    const bool hasVideo = i.videoStream >= 0;
    const bool hasAudio = i.audioStream >= 0;
    bool wantVideo = hasVideo && sink;
    bool wantAudio = hasAudio && (audioOutput || tap);
    if (!wantVideo && !wantAudio) {
        // Nobody watches or listens, yet the run must keep time: follow the cheaper stream.
        wantAudio = hasAudio;
        wantVideo = !hasAudio && hasVideo;
    }
    DecodeSession::Config config;
    config.file = f;
    config.info = i;
    config.decodeVideo = wantVideo;
    config.decodeAudio = wantAudio;
    // Probes (a picture wanted, no sound) share the few light slots; a player that only keeps
    // time decodes sound alone, which is cheap, and must not wait behind a board of probes.
    config.light = wantVideo && !audioOutput && !tap;
    config.clock = c;
    config.maxVideoSize = maxVideoSize;
    std::shared_ptr<PlayerLink> l = link;
    config.wake = [l, serial] {
        EngineCore::postToGui([l, serial] {
            if (l->d)
                l->d->onSessionWake(serial);
        });
    };
    config.failed = [l, serial](const QString &text, bool readFailed) {
        EngineCore::postToGui([l, serial, text, readFailed] {
            if (l->d)
                l->d->onSessionFailed(serial, text, readFailed);
        });
    };
    return std::make_shared<DecodeSession>(std::move(config));
}

// The serial decides whom the wake is for: the running session, the prepared one, or a session
// already replaced, whose wake is ignored.
void MediaPlayerPrivate::onSessionWake(std::uint64_t serial)
{
    if (serial == sessionSerial)
        presentTick();
    else if (preparedSlot && preparedSlot->serial == serial)
        markPrepared();
}

void MediaPlayerPrivate::onSessionFailed(std::uint64_t serial, const QString &text, bool readFailed)
{
    if (serial == sessionSerial) {
        fail(readFailed ? MediaPlayer::ResourceError : MediaPlayer::FormatError, text);
    } else if (preparedSlot && preparedSlot->serial == serial) {
        // Not an error of the player: a play of this source opens it again and reports it.
        qCInfo(lcMedia).noquote() << "Prepared media dropped:" << text;
        releasePrepared();
    }
}

void MediaPlayerPrivate::checkOpen()
{
    if (status != MediaPlayer::LoadingMedia || !openWatch) {
        openTimer.stop();
        return;
    }
    const std::int64_t nowUs = MediaClock::monotonicUs();
    int running = OpenWatch::Running;
    if (nowUs - openWatch->startedUs.load() >= kSlowOpenMs * std::int64_t(1000) &&
        openWatch->state.compare_exchange_strong(running, OpenWatch::Slow))
        EngineCore::lendOpenThread();
    if (nowUs - openRequestedUs < kOpenGiveUpMs * std::int64_t(1000))
        return;
    openTimer.stop();
    openWatch.reset();
    if (openAbort)
        openAbort->store(true);
    openAbort.reset();
    ++loadGen; // whatever the open still brings is for no one
    fail(MediaPlayer::ResourceError,
         QStringLiteral("Opening %1 has not finished in %2 s (a disk or network share that does not "
                        "answer): the player gave up on it")
             .arg(source.toString(QUrl::PreferLocalFile))
             .arg(kOpenGiveUpMs / 1000));
}

void MediaPlayerPrivate::checkBlockedRead()
{
    if (!session) {
        blockedReadTimer.stop();
        return;
    }
    const std::int64_t blockedMs = session->blockedForUs() / 1000;
    if (blockedMs < kBlockedReadGiveUpMs)
        return;
    const QString path = file ? file->path() : source.toString(QUrl::PreferLocalFile);
    // The file's demuxer stays with the session until its read returns; a later play opens the
    // file again rather than wait behind it.
    file.reset();
    fail(MediaPlayer::ResourceError,
         QStringLiteral("Reading %1 has not returned for %2 s (a disk or network share that does not "
                        "answer): the player gave up on it")
             .arg(path)
             .arg(blockedMs / 1000));
}

void MediaPlayerPrivate::ensureSession(qint64 startMs)
{
    if (session || !file)
        return;
    ++gen;
    sessionSerial = ++serialCounter;
    audioDrainedGen = UINT64_MAX;
    clock->reset(gen, startMs * 1000, state != MediaPlayer::PlayingState);
    session = makeSession(file, info, clock, sessionSerial);
    session->start(startMs * 1000, gen);
    blockedReadTimer.start();

    if (session->decodesAudio())
        startRenderer();
}

void MediaPlayerPrivate::startRenderer()
{
    // The old renderer is stopped before a new one starts, so two never draw sound from the same
    // session.
    if (renderer) {
        renderer->stop();
        renderer.reset();
    }
    if (!session || !session->decodesAudio())
        return;
    const std::uint64_t serial = sessionSerial;
    std::shared_ptr<PlayerLink> l = link;
    AudioRenderer::Config rc;
    rc.session = session;
    rc.clock = clock;
    rc.useDevice = audioOutput != nullptr;
    if (audioOutput)
        rc.device = audioOutput->device();
    rc.gain = gain;
    rc.hasVideo = session->decodesVideo();
    if (tap) {
        // Both the serial and the tap are checked on arrival: a buffer of an earlier session is
        // dropped, and the tap may have been removed or destroyed while the buffer waited.
        rc.tap = [l, serial](const QAudioBuffer &buffer) {
            EngineCore::postToGui([l, serial, buffer] {
                if (l->d && l->d->sessionSerial == serial && l->d->tap)
                    emit l->d->tap->audioBufferReceived(buffer);
            });
        };
    }
    // The generation is stored rather than a plain "done", so a report from before a seek cannot
    // end the run that follows it.
    rc.drained = [l, serial](std::uint64_t drainedGen) {
        EngineCore::postToGui([l, serial, drainedGen] {
            if (l->d && l->d->sessionSerial == serial) {
                l->d->audioDrainedGen = drainedGen;
                l->d->checkEnd();
            }
        });
    };
    renderer = AudioRenderer::start(std::move(rc));
    if (renderer)
        renderer->setPaused(state != MediaPlayer::PlayingState);
}

// Moves a running session instead of making a new one, which keeps its decoders. Raising gen makes
// each picture still queued from the old place stale, and the timer armed for one of them is
// stopped. The reported position is left to the callers.
void MediaPlayerPrivate::seekTo(qint64 ms)
{
    if (!session) {
        ensureSession(ms);
        return;
    }
    ++gen;
    audioDrainedGen = UINT64_MAX;
    clock->reset(gen, ms * 1000, state != MediaPlayer::PlayingState);
    presentTimer.stop();
    session->seek(ms * 1000, gen);
}

void MediaPlayerPrivate::updateGain()
{
    // Without an output only the tap can receive sound, and it gets it at full level.
    if (!audioOutput)
        gain->store(1.0f);
    else
        gain->store(audioOutput->isMuted() ? 0.0f : audioOutput->volume());
}

// Empties the picture queue as far as the clock allows. It runs on a wake of the session, on the
// timer set for the next picture and when playing begins. The session is tested on each round,
// because showing a picture can emit a signal whose handler releases it.
void MediaPlayerPrivate::presentTick()
{
    if (!session)
        return;
    session->wakeHandled();
    const std::uint64_t g = gen;
    VideoItem item;
    while (session && session->peekVideo(&item)) {
        // A picture from before a seek is thrown away and not counted as dropped, since it was
        // never due in this run.
        if (item.gen != g) {
            session->popVideo();
            continue;
        }
        if (!clock->isStarted()) {
            if (firstShownGen != g) {
                // The first picture of a run shows at once...
                session->popVideo();
                firstShownGen = g;
                firstShownPtsUs = item.ptsUs;
                present(item, true);
                continue;
            }
            // ...and the clock runs from it once the next one is ready. A decoder still
            // filling its pipeline (frame threads, reordered pictures) would otherwise start
            // every run behind, and a 4K one drop what it is late for.
            clock->startAt(g, firstShownPtsUs);
        }
        if (!clock->isRunning())
            return; // paused: the picture stays until play()
        const std::int64_t now = clock->nowUs();
        // A picture due within half a millisecond is shown now. Otherwise the wait is cut to whole
        // milliseconds: 20900 us gives 20 ms, and the tick then finds 900 us left and waits 1 ms
        // more. Without the lower bound of 1, that rest would become 0 and spin the event loop.
        if (item.ptsUs > now + 500) {
            presentTimer.start(int(std::max<std::int64_t>(1, (item.ptsUs - now) / 1000)));
            return;
        }
        session->popVideo();
        VideoItem next;
        // A late picture is skipped only if its successor is due too. With the clock at 85000 and
        // pictures at 40000, 80000 and 120000, the first is dropped and the second shown. When no
        // successor is ready, the late one is shown all the same.
        if (session->peekVideo(&next) && next.gen == g && next.ptsUs <= now) {
            session->countDropped();
            continue;
        }
        present(item, false);
    }
    // A run of one picture has no next one to wait for.
    if (session && !clock->isStarted() && firstShownGen == g && session->videoFinished(g))
        clock->startAt(g, firstShownPtsUs);
    // Reached only once the queue is empty. The returns above leave a picture waiting, so the run
    // cannot be over there.
    checkEnd();
}

void MediaPlayerPrivate::present(const VideoItem &item, bool firstOfRun)
{
    // Rounded to the nearest millisecond, so 41708 us reads as 42. The end time below includes the
    // picture's own duration, which handleEnd() needs because the last picture starts before the
    // run ends.
    positionMs = std::max<qint64>(0, (item.ptsUs + 500) / 1000);
    lastPictureEndMs = (item.ptsUs + item.durationUs) / 1000;
    if (sink)
        sink->setVideoFrame(item.frame);
    // Only the first picture after a start or seek is announced here, as the position timer does
    // not run while paused. Later ones are left to that timer.
    if (firstOfRun && positionMs != emittedPositionMs) {
        emittedPositionMs = positionMs;
        emit q->positionChanged(positionMs);
    }
    // Each still picture starts the wait afresh, so a scrub keeps its decoders until it has rested
    // for three seconds. After the end handleEnd() sets its own, longer wait.
    if (state != MediaPlayer::PlayingState && status != MediaPlayer::EndOfMedia)
        idleTimer.start(kKeepAfterStillMs);
}

// Pictures and sound finish at different times, so both presentTick() and the sound's drained
// report come here, and the later one ends the run. Pictures are done when decoding has finished
// and the queue is empty too; a stream that is not decoded, or a missing renderer, counts as done.
void MediaPlayerPrivate::checkEnd()
{
    if (!session || state != MediaPlayer::PlayingState)
        return;
    VideoItem item;
    const bool videoDone =
        !session->decodesVideo() || (session->videoFinished(gen) && !session->peekVideo(&item));
    const bool audioDone = !renderer || audioDrainedGen == gen;
    if (videoDone && audioDone)
        handleEnd();
}

void MediaPlayerPrivate::handleEnd()
{
    // Infinite is tested first and leaves the counter alone. With three loops loopsLeft starts at
    // 3, the first two ends bring it to 2 and 1 and seek back, and the third brings it to 0 and
    // stops. The session stays, so a loop opens nothing.
    if (loops == MediaPlayer::Infinite || --loopsLeft > 0) {
        seekTo(0);
        return;
    }
    // Works out where the run ended. A last picture at 9960 ms lasting 40 ms gives 10000; a known
    // duration of 9990 caps it there, and an unknown duration takes the value found. Sound alone
    // ends where the clock stands.
    qint64 endMs = positionMs;
    if (session && !session->decodesVideo() && clock->isStarted())
        endMs = clock->nowUs() / 1000;
    else if (session && session->decodesVideo())
        endMs = std::max(endMs, lastPictureEndMs);
    if (durationMs > 0)
        endMs = std::min(std::max(endMs, positionMs), durationMs);
    else
        setDurationMs(endMs);
    positionTimer.stop();
    presentTimer.stop();
    if (renderer)
        renderer->setPaused(true);
    // The position is set before the state, so a handler that hears "stopped" already reads the
    // final position.
    setPositionMs(endMs);
    setState(MediaPlayer::StoppedState);
    setStatus(MediaPlayer::EndOfMedia);
    // A handler of the two signals may have started a new run, whose decoders must not be released
    // after five seconds.
    if (status == MediaPlayer::EndOfMedia && state == MediaPlayer::StoppedState)
        idleTimer.start(kKeepAfterEndMs);
}

namespace {

// Size and time of last change, as a cheap sign that a file is still the same. For anything but an
// existing regular file it returns false and leaves both outputs untouched.
bool fileStamp(const QString &path, qint64 *sizeBytes, QDateTime *modified)
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        return false;
    *sizeBytes = fi.size();
    *modified = fi.lastModified();
    return true;
}

} // namespace

void MediaPlayerPrivate::onPreparedOpened(std::uint64_t forGen, std::shared_ptr<MediaFile> f,
                                          const MediaInfo &i, const QString &text)
{
    PreparedSlot *slot = preparedSlot.get();
    // The slot was released or filled with another source while this open ran.
    if (!slot || slot->loadGen != forGen)
        return;
    slot->openAbort.reset();
    if (!f) {
        qCInfo(lcMedia).noquote() << "Prepared media dropped:" << text;
        releasePrepared();
        return;
    }
    slot->file = std::move(f);
    slot->info = i;
    slot->clock = std::make_shared<MediaClock>();
    // The slot's session runs a generation series of its own on its own clock; the player goes
    // on from it when it takes the slot over.
    slot->gen = 1;
    slot->serial = ++serialCounter;
    // Frozen at 0, so the session decodes ahead and its first pictures wait in the queue until the
    // take-over.
    slot->clock->reset(slot->gen, 0, true);
    slot->session = makeSession(slot->file, slot->info, slot->clock, slot->serial);
    slot->session->start(0, slot->gen);
    if (!slot->session->decodesVideo())
        markPrepared(); // sound alone: the decoder starts with the play, at once
}

void MediaPlayerPrivate::markPrepared()
{
    PreparedSlot *slot = preparedSlot.get();
    if (!slot || !slot->session)
        return;
    slot->session->wakeHandled();
    VideoItem item;
    // ready is set once, so prepared() is emitted once for a slot. A wake that comes before the
    // first picture is queued changes nothing yet.
    if (slot->ready || (slot->session->decodesVideo() && !slot->session->peekVideo(&item)))
        return;
    slot->ready = true;
    qCDebug(lcMedia).noquote() << "Media prepared:" << slot->path;
    emit q->prepared(slot->source);
}

// The slot is taken out of the member first, so the player holds none while it is wound up. The
// flag stops an open still running; the session is aborted outright.
void MediaPlayerPrivate::releasePrepared()
{
    std::unique_ptr<PreparedSlot> slot = std::move(preparedSlot);
    if (!slot)
        return;
    if (slot->openAbort)
        slot->openAbort->store(true);
    if (slot->session)
        slot->session->abort();
}

bool MediaPlayerPrivate::takePrepared(const QUrl &url)
{
    if (!preparedSlot || preparedSlot->source != url)
        return false;
    PreparedSlot &slot = *preparedSlot;
    qint64 sizeBytes = -1;
    QDateTime modified;
    const bool same = fileStamp(slot.path, &sizeBytes, &modified) && sizeBytes == slot.sizeBytes &&
                      modified == slot.modified;
    // Made for other outputs (a sink set or removed since), it would decode the wrong streams.
    const bool outputsMatch =
        !slot.session || slot.session->decodesVideo() == (slot.info.videoStream >= 0 && sink != nullptr);
    if (!same || !outputsMatch || !slot.session) {
        if (!same)
            qCInfo(lcMedia).noquote() << "Prepared media not used, the file changed:" << slot.path;
        releasePrepared();
        return false;
    }
    std::unique_ptr<PreparedSlot> taken = std::move(preparedSlot);

    if (openAbort)
        openAbort->store(true);
    openAbort.reset();
    ++loadGen;
    const bool hadVideo = info.videoStream >= 0;
    const bool hadAudio = info.audioStream >= 0;
    droppedBefore = 0;
    loopsLeft = loops;
    if (error != MediaPlayer::NoError) {
        error = MediaPlayer::NoError;
        errorString.clear();
        emit q->errorChanged();
    }
    source = url;
    file = taken->file;
    info = taken->info;
    session = taken->session;
    blockedReadTimer.start();
    clock = taken->clock;
    gen = taken->gen; // the session's pictures carry the slot's series, which goes on from here
    firstShownGen = UINT64_MAX; // a number of that series may have been a run of ours before
    sessionSerial = taken->serial;
    audioDrainedGen = UINT64_MAX;
    emit q->sourceChanged(url);
    setPositionMs(0);
    if (hadVideo != (info.videoStream >= 0))
        emit q->hasVideoChanged(info.videoStream >= 0);
    if (hadAudio != (info.audioStream >= 0))
        emit q->hasAudioChanged(info.audioStream >= 0);
    setDurationMs(info.durationUs / 1000);
    emit q->metaDataChanged();
    if (session->decodesAudio())
        startRenderer();
    setStatus(MediaPlayer::LoadedMedia);
    // Taken over but not played: the decoders go after a while, as after a still picture.
    if (session && state != MediaPlayer::PlayingState)
        idleTimer.start(kKeepAfterStillMs);
    return true;
}

// ---------------------------------------------------------------------------------------------

MediaPlayer::MediaPlayer(QObject *parent) : QObject(parent), d(std::make_unique<MediaPlayerPrivate>(this))
{
    MediaEngine::initialise();
}

MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::setSource(const QUrl &source)
{
    d->releaseSession();
    d->setState(StoppedState);
    if (!source.isEmpty() && d->takePrepared(source))
        return;
    // As QMediaPlayer, the source it already holds is kept; one that failed is tried again (the
    // file may have been put right since).
    if (source == d->source && d->status != NoMedia && d->status != InvalidMedia) {
        d->setPositionMs(0);
        if (d->status == EndOfMedia || d->status == BufferedMedia)
            d->setStatus(LoadedMedia);
        return;
    }
    if (d->openAbort)
        d->openAbort->store(true);
    d->openAbort.reset();
    d->openTimer.stop();
    d->openWatch.reset();
    const std::uint64_t gen = ++d->loadGen;
    const bool hadVideo = d->info.videoStream >= 0;
    const bool hadAudio = d->info.audioStream >= 0;
    const bool hadMeta = !d->info.metaData.isEmpty();
    d->file.reset();
    d->info = MediaInfo();
    d->droppedBefore = 0;
    d->loopsLeft = d->loops;
    if (d->error != NoError) {
        d->error = NoError;
        d->errorString.clear();
        emit errorChanged();
    }
    d->source = source;
    emit sourceChanged(source);
    d->setPositionMs(0);
    d->setDurationMs(0);
    if (hadVideo)
        emit hasVideoChanged(false);
    if (hadAudio)
        emit hasAudioChanged(false);
    if (hadMeta)
        emit metaDataChanged();
    if (source.isEmpty()) {
        d->setStatus(NoMedia);
        return;
    }
    d->setStatus(LoadingMedia);

    auto abort = std::make_shared<std::atomic<bool>>(false);
    d->openAbort = abort;
    std::shared_ptr<PlayerLink> link = d->link;
    const bool local = source.isLocalFile();
    const QString path = local ? source.toLocalFile() : source.toString();
    MediaFile::OpenOptions options;
    // toLocalFile() reads the name as UTF-8 and loses the bytes of a name that is not; the
    // URL's encoded form still holds them.
    if (local && source.host().isEmpty())
        options.nativePath = QByteArray::fromPercentEncoding(source.path(QUrl::FullyEncoded).toLatin1());
    options.maxVideoSize = d->maxVideoSize;
    auto watch = std::make_shared<OpenWatch>();
    d->openWatch = watch;
    d->openRequestedUs = MediaClock::monotonicUs();
    d->openTimer.start();
    EngineCore::openPool()->start([link, gen, abort, watch, local, path, options]() mutable {
        watch->startedUs.store(MediaClock::monotonicUs());
        watch->state.store(OpenWatch::Running);
        MediaInfo info;
        MediaFile::OpenError err = MediaFile::OpenError::NotFound;
        QString text;
        std::shared_ptr<MediaFile> file;
        options.abort = abort.get();
        if (!local)
            text = QStringLiteral("Only local files can be played: %1").arg(path);
        else if (!abort->load())
            file = MediaFile::open(path, options, &info, &err, &text);
        if (watch->state.exchange(OpenWatch::Ended) == OpenWatch::Slow)
            EngineCore::returnOpenThread();
        if (abort->load())
            return;
        EngineCore::postToGui([link, gen, file, info, err, text] {
            if (link->d)
                link->d->onOpened(gen, file, info, err, text);
        });
    });
}

QUrl MediaPlayer::source() const
{
    return d->source;
}

// Pictures go to the new sink from the next one shown. A session running without video does not
// begin to decode it; that takes a new session.
void MediaPlayer::setVideoSink(QVideoSink *sink)
{
    d->sink = sink;
}

QVideoSink *MediaPlayer::videoSink() const
{
    return d->sink;
}

// Takes a sink itself or an object with a "videoSink" property, such as a video widget. Null, or
// an object without that property, clears the sink.
void MediaPlayer::setVideoOutput(QObject *output)
{
    if (auto *sink = qobject_cast<QVideoSink *>(output)) {
        d->sink = sink;
        return;
    }
    d->sink = output ? output->property("videoSink").value<QVideoSink *>() : nullptr;
}

void MediaPlayer::setAudioOutput(AudioOutput *output)
{
    if (output == d->audioOutput)
        return;
    QObject::disconnect(d->volumeConnection);
    QObject::disconnect(d->muteConnection);
    d->audioOutput = output;
    QObject::disconnect(d->deviceConnection);
    if (output) {
        d->volumeConnection = connect(output, &AudioOutput::volumeChanged, this, [this] { d->updateGain(); });
        d->muteConnection = connect(output, &AudioOutput::mutedChanged, this, [this] { d->updateGain(); });
        // A new device takes over at once; the session and the clock run on.
        d->deviceConnection = connect(output, &AudioOutput::deviceChanged, this, [this] {
            if (d->renderer && d->audioOutput)
                d->renderer->setOutput(true, d->audioOutput->device());
        });
    }
    d->updateGain();
    // The renderer is switched over, not restarted. Without a renderer the output is only
    // remembered and used when the next session is made.
    if (d->renderer)
        d->renderer->setOutput(output != nullptr, output ? output->device() : QAudioDevice());
}

AudioOutput *MediaPlayer::audioOutput() const
{
    return d->audioOutput;
}

// The renderer gets its tap callback when it starts. Replacing one tap by another therefore works
// at once, while a first tap added during a run is served from the next renderer on.
void MediaPlayer::setAudioBufferOutput(AudioBufferOutput *output)
{
    d->tap = output;
}

AudioBufferOutput *MediaPlayer::audioBufferOutput() const
{
    return d->tap;
}

MediaPlayer::PlaybackState MediaPlayer::playbackState() const
{
    return d->state;
}

MediaPlayer::MediaStatus MediaPlayer::mediaStatus() const
{
    return d->status;
}

qint64 MediaPlayer::position() const
{
    return d->positionMs;
}

qint64 MediaPlayer::duration() const
{
    return d->durationMs;
}

bool MediaPlayer::hasVideo() const
{
    return d->info.videoStream >= 0;
}

bool MediaPlayer::hasAudio() const
{
    return d->info.audioStream >= 0;
}

QMediaMetaData MediaPlayer::metaData() const
{
    return d->info.metaData;
}

MediaPlayer::Error MediaPlayer::error() const
{
    return d->error;
}

QString MediaPlayer::errorString() const
{
    return d->errorString;
}

int MediaPlayer::loops() const
{
    return d->loops;
}

void MediaPlayer::setLoops(int loops)
{
    if (loops == 0)
        loops = Once; // as QMediaPlayer: 0 is not a loop count
    if (loops < Infinite)
        loops = Infinite;
    if (loops == d->loops)
        return;
    d->loops = loops;
    // The count starts again even during a run, and the run in progress is the first of the new
    // count.
    d->loopsLeft = loops;
    emit loopsChanged();
}

void MediaPlayer::setMaximumVideoSize(const QSize &size)
{
    // An empty or invalid size brings back the default. The limit counts for opens and sessions
    // made from now on.
    d->maxVideoSize = size.isValid() && !size.isEmpty() ? size : QSize(8192, 8192);
}

QSize MediaPlayer::maximumVideoSize() const
{
    return d->maxVideoSize;
}

quint64 MediaPlayer::droppedFrames() const
{
    return d->droppedBefore + (d->session ? d->session->droppedFrames() : 0);
}

qint64 MediaPlayer::clockUs() const
{
    return d->clock->nowUs();
}

// Opens a source in the background and holds it paused at its first picture, beside whatever is
// playing. There is one slot, so a different source replaces the one held. A source that is not a
// local regular file leaves the slot empty, with no signal.
void MediaPlayer::prepare(const QUrl &source)
{
    if (d->preparedSlot && d->preparedSlot->source == source) {
        qint64 sizeBytes = -1;
        QDateTime modified;
        if (fileStamp(d->preparedSlot->path, &sizeBytes, &modified) &&
            sizeBytes == d->preparedSlot->sizeBytes && modified == d->preparedSlot->modified)
            return; // already held, and still the same file
    }
    d->releasePrepared();
    if (source.isEmpty() || !source.isLocalFile())
        return;
    auto slot = std::make_unique<PreparedSlot>();
    slot->source = source;
    slot->path = source.toLocalFile();
    // Stamped before the open: a change during it shows as a change at the take-over.
    if (!fileStamp(slot->path, &slot->sizeBytes, &slot->modified))
        return;
    slot->loadGen = ++d->preparedLoadGen;
    auto abort = std::make_shared<std::atomic<bool>>(false);
    slot->openAbort = abort;
    const std::uint64_t gen = slot->loadGen;
    const QString path = slot->path;
    d->preparedSlot = std::move(slot);

    std::shared_ptr<PlayerLink> link = d->link;
    MediaFile::OpenOptions options;
    // A URL with a host part leaves nativePath empty, and MediaFile::open() then encodes the path
    // itself.
    if (source.host().isEmpty())
        options.nativePath = QByteArray::fromPercentEncoding(source.path(QUrl::FullyEncoded).toLatin1());
    options.maxVideoSize = d->maxVideoSize;
    EngineCore::openPool()->start([link, gen, abort, path, options]() mutable {
        MediaInfo info;
        MediaFile::OpenError err = MediaFile::OpenError::NotFound;
        QString text;
        options.abort = abort.get();
        std::shared_ptr<MediaFile> file;
        if (!abort->load())
            file = MediaFile::open(path, options, &info, &err, &text);
        if (abort->load())
            return;
        // The error code is not passed on, as a failed preparation is only logged.
        EngineCore::postToGui([link, gen, file, info, text] {
            if (link->d)
                link->d->onPreparedOpened(gen, file, info, text);
        });
    });
}

void MediaPlayer::releasePrepared()
{
    d->releasePrepared();
}

QUrl MediaPlayer::preparedSource() const
{
    return d->preparedSlot ? d->preparedSlot->source : QUrl();
}

bool MediaPlayer::isPrepared() const
{
    return d->preparedSlot && d->preparedSlot->ready;
}

// Works without a prepared slot too: setSource() then opens the file as usual, and play() notes
// the wish until it has loaded.
void MediaPlayer::playPrepared(const QUrl &source)
{
    setSource(source);
    play();
}

void MediaPlayer::play()
{
    if (d->source.isEmpty() || d->status == NoMedia || d->status == InvalidMedia)
        return;
    // Nothing can start before the file is open; onOpened() reads this state and begins then.
    if (d->status == LoadingMedia) {
        d->setState(PlayingState);
        return;
    }
    if (d->state == PlayingState)
        return;
    // Only a start from stop refills the loop count; resuming from pause goes on with what is
    // left.
    if (d->state == StoppedState)
        d->loopsLeft = d->loops;
    // Read before the signal, whose handler may change the status. A run that had ended starts
    // again from 0, otherwise from the current position.
    const bool restart = d->status == EndOfMedia;
    d->setState(PlayingState);
    if (d->state == PlayingState)
        d->beginPlaying(restart);
}

void MediaPlayerPrivate::beginPlaying(bool restart)
{
    idleTimer.stop();
    if (restart) {
        setPositionMs(0);
        seekTo(0);
    } else if (!session) {
        ensureSession(positionMs);
    }
    // Lets the clock run, but does not start it: in a new run it still waits for the first picture
    // or sound.
    clock->setPaused(false);
    if (renderer)
        renderer->setPaused(false);
    setStatus(MediaPlayer::BufferedMedia);
    if (state != MediaPlayer::PlayingState)
        return;
    positionTimer.start();
    // While paused, presentTick() leaves a waiting picture in the queue without setting a timer.
    // Nothing else is sure to wake it, so the first tick is made here.
    presentTick();
}

void MediaPlayer::pause()
{
    if (d->source.isEmpty() || d->status == NoMedia || d->status == InvalidMedia)
        return;
    if (d->status == LoadingMedia) {
        d->setState(PausedState);
        return;
    }
    if (d->state == PausedState)
        return;
    const bool restart = d->status == EndOfMedia;
    d->setState(PausedState);
    if (d->state == PausedState)
        d->beginPausing(restart);
}

// Also serves a pause from stop: the session made or moved here shows its first picture while the
// clock stands still. Decoders are released when the pause lasts longer than the idle wait; play()
// then makes them again at the kept position.
void MediaPlayerPrivate::beginPausing(bool restart)
{
    idleTimer.start(kKeepAfterStillMs);
    positionTimer.stop();
    clock->setPaused(true);
    if (renderer)
        renderer->setPaused(true);
    if (restart) {
        setPositionMs(0);
        seekTo(0);
    } else if (!session) {
        ensureSession(positionMs);
    }
    setStatus(MediaPlayer::BufferedMedia);
}

void MediaPlayer::stop()
{
    d->releaseSession();
    d->setState(StoppedState);
    d->setPositionMs(0);
    // LoadingMedia is left out on purpose: a stop during loading lets the open finish, and
    // onOpened() then finds the stopped state and starts nothing.
    if (d->status == BufferedMedia || d->status == BufferingMedia || d->status == StalledMedia ||
        d->status == EndOfMedia)
        d->setStatus(LoadedMedia);
}

void MediaPlayer::setPosition(qint64 positionMs)
{
    // Engine times are microseconds; a position beyond their range means "the end".
    positionMs = std::clamp<qint64>(positionMs, 0, Ffmpeg::kMaxTimeUs / 1000);
    if (d->durationMs > 0)
        positionMs = std::min(positionMs, d->durationMs);
    if (d->status == NoMedia || d->status == InvalidMedia)
        return;
    // Only stored for now; the duration is still 0, so the limit against it follows once the file
    // is open.
    if (d->status == LoadingMedia) {
        d->setPositionMs(positionMs);
        return;
    }
    // Leaving EndOfMedia matters to play() and pause(), which take that status as the sign to
    // start again from 0 and would discard the position chosen here.
    if (d->status == EndOfMedia)
        d->setStatus(d->state == StoppedState ? LoadedMedia : BufferedMedia);
    // Written directly, not through setPositionMs(), so the signal goes out even when the position
    // is unchanged. The seek also makes a session if there is none, so a stopped player shows the
    // picture at the new place.
    d->positionMs = positionMs;
    d->emittedPositionMs = positionMs;
    emit positionChanged(positionMs);
    d->seekTo(positionMs);
    if (d->state != PlayingState)
        d->idleTimer.start(kKeepAfterStillMs);
}
