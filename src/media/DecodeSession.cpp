/*
 * Demuxes and decodes one media file on an engine thread and queues pictures and sound for their
 * consumers. start(), seek() and abort() leave requests under the mutex; run() picks them up
 * through nextWork() and decodes packet by packet into the two queues, which the consumers peek
 * and pop. Queued items carry the generation of their run, so old output can be told from new.
 * When both streams have ended, a session with video rewinds and prepares the first picture for a
 * quick restart.
 */
#include "DecodeSession.h"

#include "AudioDecoder.h"
#include "Demuxer.h"
#include "EngineCore.h"
#include "FfmpegSupport.h"
#include "MediaClock.h"
#include "MediaLog.h"
#include "VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QStringList>

#include <algorithm>

namespace {

// Ready pictures ahead of the clock: enough to ride out a busy moment on a loaded machine; a
// probe wants one picture and keeps fewer.
constexpr std::size_t kMaxQueuedFrames = 4;
constexpr std::size_t kMaxQueuedFramesLight = 2;
// Sound is decoded up to 400 ms ahead, and goes before pictures while less than 150 ms is queued.
// With 200 ms queued and room for a picture, the picture is decoded first.
constexpr std::int64_t kAudioAheadUs = 400000;
constexpr std::int64_t kAudioLowUs = 150000;
// At most this many late pictures in a row go unconverted (see isLate).
constexpr int kMaxLateInARow = 5;

} // namespace

DecodeSession::DecodeSession(Config config) : m_config(std::move(config))
{
    // The nominal picture duration, kept between 1 ms and 2 s: 25 fps gives 40000, while 0.1 fps
    // would give 10 s and is cut to 2 s.
    if (m_config.info.frameRate > 0)
        m_frameUs = std::clamp<std::int64_t>(std::int64_t(1e6 / m_config.info.frameRate), 1000, 2000000);
}

DecodeSession::~DecodeSession() = default;

void DecodeSession::start(std::int64_t positionUs, std::uint64_t gen)
{
    {
        std::lock_guard lock(m_mutex);
        m_seekPending = true;
        m_seekUs = positionUs;
        m_seekGen = gen;
    }
    // Waiting for a slot does not keep the session alive; the started thread does, until run()
    // returns. If the session is gone or no thread starts, run() cannot give the slot back, so it
    // is done here.
    std::weak_ptr<DecodeSession> weak = weak_from_this();
    const bool light = m_config.light;
    m_slotTicket = EngineCore::requestSlot(light, [weak, light] {
        std::shared_ptr<DecodeSession> self = weak.lock();
        if (!self || !EngineCore::startThread([self] { self->run(); }))
            EngineCore::releaseSlot(light);
    });
}

// A second seek before the decode thread has taken the first simply replaces it. Until then
// m_seekPending makes pushPicture() and pushSound() discard what the old run still delivers.
void DecodeSession::seek(std::int64_t positionUs, std::uint64_t gen)
{
    {
        std::lock_guard lock(m_mutex);
        m_seekPending = true;
        m_seekUs = positionUs;
        m_seekGen = gen;
        // Stale pictures go at once, so the presenter never shows one after the seek.
        m_video.clear();
        m_audio.clear();
        m_audioQueuedUs = 0;
    }
    m_cv.notify_all();
}

void DecodeSession::abort()
{
    {
        std::lock_guard lock(m_mutex);
        m_abort = true;
        m_aborted.store(true);
        m_video.clear();
        m_audio.clear();
        m_audioQueuedUs = 0;
    }
    m_cv.notify_all();
    EngineCore::cancelSlot(m_slotTicket);
    // A thread stuck in a read of a hung share keeps running until the read returns, perhaps
    // for minutes; its decode slot goes to the next player now.
    if (m_blockedSinceUs.load() != 0)
        releaseSlotOnce();
}

// abort() and the end of run() can both get here, on different threads; the exchange lets just the
// first return the slot, which would otherwise be given back twice.
void DecodeSession::releaseSlotOnce()
{
    if (!m_slotReleased.exchange(true))
        EngineCore::releaseSlot(m_config.light);
}

bool DecodeSession::peekVideo(VideoItem *out) const
{
    std::lock_guard lock(m_mutex);
    if (m_video.empty())
        return false;
    *out = m_video.front();
    return true;
}

void DecodeSession::popVideo()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_video.empty())
            m_video.pop_front();
    }
    m_cv.notify_all();
}

bool DecodeSession::peekAudio(AudioChunk *out) const
{
    std::lock_guard lock(m_mutex);
    if (m_audio.empty())
        return false;
    *out = m_audio.front();
    return true;
}

void DecodeSession::popAudio()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_audio.empty()) {
            m_audioQueuedUs -= m_audio.front().durationUs;
            m_audio.pop_front();
        }
    }
    m_cv.notify_all();
}

void DecodeSession::requestWake()
{
    if (!m_wakePending.exchange(true) && m_config.wake)
        m_config.wake();
}

void DecodeSession::reportFailure(const QString &text, bool readFailed)
{
    if (m_failReported)
        return;
    m_failReported = true;
    if (m_config.failed && !m_aborted.load())
        m_config.failed(text, readFailed);
}

// ---------------------------------------------------------------------------------------------
// The decode thread.

std::int64_t DecodeSession::blockedForUs() const
{
    // Read once: with a second load, a reset to 0 between test and subtraction would report the
    // whole monotonic time as blocked. 0 means not blocked.
    const std::int64_t since = m_blockedSinceUs.load();
    return since == 0 ? 0 : std::max<std::int64_t>(0, MediaClock::monotonicUs() - since);
}

void DecodeSession::run()
{
    // Waiting for the file counts as blocked too: its holder may be stuck in a read, and abort()
    // then frees this session's slot without waiting.
    m_blockedSinceUs.store(MediaClock::monotonicUs());
    std::unique_lock fileLock(m_config.file->mutex);
    m_blockedSinceUs.store(0);
    m_config.file->setReadAbort(&m_aborted);
    if (openDecoders()) {
        std::int64_t seekUs = 0;
        std::uint64_t seekGen = 0;
        for (Work work = nextWork(&seekUs, &seekGen); work != Work::Quit;
             work = nextWork(&seekUs, &seekGen)) {
            if (work == Work::Seek)
                beginRun(seekUs, seekGen);
            else if (work == Work::Preroll)
                preroll();
            else if (!decodeStep(work == Work::DecodeVideo)) {
                // Both streams wait for the consumers to take what is queued.
                std::unique_lock lock(m_mutex);
                // decodeStep() looked at the queues under a lock it has since released, so a pop
                // may have notified already; the short timeout bounds such a missed wake.
                m_cv.wait_for(lock, std::chrono::milliseconds(10));
            }
        }
    }
    // The decoders and demuxer were built on the file's streams and context, so they go while its
    // mutex is held. The abort pointer, which points into this session, is cleared before
    // unlocking too.
    m_videoDecoder.reset();
    m_audioDecoder.reset();
    m_demuxer.reset();
    m_config.file->setReadAbort(nullptr);
    fileLock.unlock();
    releaseSlotOnce();
}

bool DecodeSession::openDecoders()
{
    AVFormatContext *fmt = m_config.file->context();
    const MediaInfo &info = m_config.info;
    const QString path = m_config.file->path();
    QString videoError;
    QString audioError;
    if (m_config.decodeVideo && info.videoStream >= 0) {
        VideoDecoder::Config vc;
        vc.stream = fmt->streams[info.videoStream];
        vc.info = info;
        vc.path = path;
        vc.light = m_config.light;
        vc.maxSize = m_config.maxVideoSize;
        vc.frameUs = m_frameUs;
        m_videoDecoder = std::make_unique<VideoDecoder>(vc);
        if (!m_videoDecoder->open(&videoError)) {
            qCWarning(lcMedia) << "Video of" << path << "cannot be decoded:" << videoError;
            m_videoDecoder.reset();
        }
    }
    if (m_config.decodeAudio && info.audioStream >= 0) {
        m_audioDecoder =
            std::make_unique<AudioDecoder>(AudioDecoder::Config{fmt->streams[info.audioStream], info, path});
        if (!m_audioDecoder->open(&audioError)) {
            qCWarning(lcMedia) << "Audio of" << path << "cannot be decoded:" << audioError;
            m_audioDecoder.reset();
        }
    }
    m_videoEnded = !m_videoDecoder;
    m_audioEnded = !m_audioDecoder;
    if (m_videoEnded)
        m_videoEndedGen.store(m_gen);
    if (m_audioEnded)
        m_audioEndedGen.store(m_gen);
    // A stream whose decoder does not open is as good as absent; with none left the file
    // cannot play, and saying so beats a player that shows "playing" at 0 for ever.
    if (!m_videoDecoder && !m_audioDecoder) {
        QStringList reasons;
        if (!videoError.isEmpty())
            reasons << QStringLiteral("video: %1").arg(videoError);
        if (!audioError.isEmpty())
            reasons << QStringLiteral("sound: %1").arg(audioError);
        reportFailure(QStringLiteral("Cannot decode %1 (%2)").arg(path, reasons.join(QLatin1String("; "))));
        return false;
    }
    m_demuxer = std::make_unique<Demuxer>(fmt, info, path, m_videoDecoder != nullptr,
                                          m_audioDecoder != nullptr, m_frameUs, &m_blockedSinceUs);
    return true;
}

// Picks work in order of urgency: quit, a pending seek, the preroll, sound that runs low,
// pictures, then sound up to its full lead. Blocks while there is nothing to do.
DecodeSession::Work DecodeSession::nextWork(std::int64_t *seekUs, std::uint64_t *seekGen)
{
    const std::size_t maxFrames = m_config.light ? kMaxQueuedFramesLight : kMaxQueuedFrames;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_abort || EngineCore::isShuttingDown())
            return Work::Quit;
        if (m_seekPending) {
            m_seekPending = false;
            *seekUs = m_seekUs;
            *seekGen = m_seekGen;
            return Work::Seek;
        }
        // Needs a video decoder, as the preroll prepares a picture. preroll() sets m_parked, which
        // stops further decoding until the next seek, so it is entered once per run.
        if (!m_parked && m_videoDecoder && m_videoEnded && m_audioEnded)
            return Work::Preroll;
        const bool wantVideo = !m_parked && !m_videoEnded && m_video.size() < maxFrames;
        const bool wantAudio = !m_parked && !m_audioEnded && m_audioQueuedUs < kAudioAheadUs;
        if (wantAudio && (m_audioQueuedUs < kAudioLowUs || !wantVideo))
            return Work::DecodeAudio;
        if (wantVideo)
            return Work::DecodeVideo;
        m_cv.wait_for(lock, std::chrono::milliseconds(200));
    }
}

void DecodeSession::beginRun(std::int64_t targetUs, std::uint64_t gen)
{
    m_gen = gen;
    // After a finished preroll the demuxer and decoders already stand just behind the first
    // picture, so a restart at 0 needs no seek; the kept picture only gets the new generation.
    if (m_parked && m_restartReady && targetUs == 0) {
        // The rewound file and its first picture are ready: the run goes on from there.
        m_parked = false;
        m_restartReady = false;
        m_videoEnded = !m_videoDecoder;
        m_audioEnded = !m_audioDecoder;
        // UINT64_MAX stands for not ended in this run; markEnded() replaces it.
        m_videoEndedGen.store(m_videoEnded ? gen : UINT64_MAX);
        m_audioEndedGen.store(m_audioEnded ? gen : UINT64_MAX);
        m_restartItem.gen = gen;
        {
            // A seek that arrived since nextWork() has cleared the queue, and this picture would
            // be stale in it.
            std::lock_guard lock(m_mutex);
            if (!m_seekPending && !m_abort)
                m_video.push_back(m_restartItem);
        }
        m_restartItem = VideoItem();
        requestWake();
        return;
    }
    m_parked = false;
    m_restartReady = false;
    m_restartItem = VideoItem();
    m_demuxer->seek(targetUs, targetUs == 0 && m_config.file->atStart);
    m_config.file->atStart = false;
    if (m_videoDecoder)
        m_videoDecoder->startRun(targetUs);
    if (m_audioDecoder)
        m_audioDecoder->startRun(targetUs);
    m_videoEnded = !m_videoDecoder;
    m_audioEnded = !m_audioDecoder;
    // A run from 0 that decodes nothing shows an unplayable file; one started near the end may
    // rightly yield nothing, so decodeStep() reports just the former.
    m_runFromStart = targetUs == 0;
    m_videoEndedGen.store(m_videoEnded ? gen : UINT64_MAX);
    m_audioEndedGen.store(m_audioEnded ? gen : UINT64_MAX);
    if (m_videoEnded && m_audioEnded)
        requestWake();
}

bool DecodeSession::decodeStep(bool video)
{
    const Demuxer::Stream stream = video ? Demuxer::Stream::Video : Demuxer::Stream::Audio;
    const Demuxer::Fill fill = m_demuxer->fill(stream);
    if (fill == Demuxer::Fill::End && m_demuxer->readError() != 0) {
        // The file did not end: the disk or share under it failed. Played on, it would look
        // like a clip that ended early.
        reportFailure(QStringLiteral("Reading %1 failed: %2")
                          .arg(m_config.file->path(), Ffmpeg::errorText(m_demuxer->readError())),
                      true);
        return false;
    }
    if (fill == Demuxer::Fill::Full) {
        // The other stream's packets pile up ahead of this one's: it must be decoded (and its
        // output consumed) first. Nothing is dropped.
        const bool otherWanted = video ? !m_audioEnded : !m_videoEnded;
        if (!otherWanted)
            return false;
        std::lock_guard lock(m_mutex);
        // Say sound is wanted but video packets fill the demuxer: with 3 of 4 pictures queued a
        // video packet is decoded instead, with 4 the step waits until one is popped.
        const bool otherHasRoom =
            video ? m_audioQueuedUs < kAudioAheadUs
                  : m_video.size() < (m_config.light ? kMaxQueuedFramesLight : kMaxQueuedFrames);
        if (!otherHasRoom)
            return false;
        video = !video;
    }
    AVPacket *packet = fill == Demuxer::Fill::End
                           ? nullptr
                           : m_demuxer->take(video ? Demuxer::Stream::Video : Demuxer::Stream::Audio);
    if (video) {
        m_videoDecoder->decode(
            packet, [this](DecodedPicture &&picture) { pushPicture(std::move(picture)); },
            [this](std::int64_t ptsUs) { return isLate(ptsUs); });
        if (m_videoDecoder->ended() && !m_videoEnded)
            markEnded(true);
    } else {
        m_audioDecoder->decode(packet,
                               [this](std::vector<DecodedSound> &&chunks) { pushSound(std::move(chunks)); });
        if (m_audioDecoder->ended() && !m_audioEnded)
            markEnded(false);
    }
    av_packet_free(&packet);
    if (m_videoEnded && m_audioEnded && m_runFromStart && !(m_videoDecoder && m_videoDecoder->decodedAny()) &&
        !(m_audioDecoder && m_audioDecoder->decodedAny()))
        reportFailure(QStringLiteral("Nothing in %1 could be decoded: it holds no picture and no sound")
                          .arg(m_config.file->path()));
    return true;
}

// Ended means that nothing more will be queued, not that the queue is empty; AudioRenderer checks
// both before it reports the sound drained.
void DecodeSession::markEnded(bool video)
{
    if (video) {
        m_videoEnded = true;
        m_videoEndedGen.store(m_gen);
    } else {
        m_audioEnded = true;
        m_audioEndedGen.store(m_gen);
    }
    requestWake();
}

bool DecodeSession::isLate(std::int64_t ptsUs)
{
    const MediaClock &clock = *m_config.clock;
    // Late means more than two picture durations behind a clock that is on this same run. At 25
    // fps with the clock at 1000000, a picture at 900000 is late (980000), one at 920000 is not.
    if (clock.generation() == m_gen && clock.isRunning() && ptsUs + 2 * m_frameUs < clock.nowUs()) {
        // A machine too slow for the file still shows a picture now and then: skipping every
        // late one would freeze the output on its first picture for the whole clip.
        if (++m_lateInARow < kMaxLateInARow) {
            // Four late pictures in a row are skipped; the fifth brings the counter to 5, is kept
            // and resets it.
            m_dropped.fetch_add(1);
            return true;
        }
    }
    m_lateInARow = 0;
    return false;
}

void DecodeSession::pushPicture(DecodedPicture &&picture)
{
    {
        std::lock_guard lock(m_mutex);
        // seek() sets the flag and empties the queue under this same lock, so no picture of the
        // old run can slip in afterwards. The queue limit is not checked here, so several pictures
        // from one packet may exceed it.
        if (m_seekPending || m_abort)
            return;
        m_video.push_back({std::move(picture.frame), picture.ptsUs, picture.durationUs, m_gen});
    }
    requestWake();
}

// No wake is requested, as the audio renderer polls the queue every few milliseconds.
void DecodeSession::pushSound(std::vector<DecodedSound> &&chunks)
{
    std::lock_guard lock(m_mutex);
    if (m_seekPending || m_abort)
        return;
    for (DecodedSound &c : chunks) {
        m_audioQueuedUs += c.durationUs;
        m_audio.push_back({std::move(c.samples), c.ptsUs, c.durationUs, m_gen});
    }
}

// Rewinds after the end and decodes up to the first picture, so that beginRun() can restart at
// once. What is still queued from the finished run stays for the consumers. On an early return
// m_restartReady stays false, and the next run seeks as usual.
void DecodeSession::preroll()
{
    m_parked = true;
    m_restartReady = false;
    m_demuxer->seek(0, false);
    m_videoDecoder->startRun(0);
    if (m_audioDecoder)
        m_audioDecoder->startRun(0);
    while (!m_restartReady) {
        {
            // Taken anew for each packet and not held during the read, so seek() and abort() do
            // not wait for the disk.
            std::lock_guard lock(m_mutex);
            if (m_abort || m_seekPending || EngineCore::isShuttingDown())
                return;
        }
        // The sound read on the way stays queued for the restart; a file whose sound lies
        // far ahead of its first picture is rewound by a plain seek instead.
        if (m_demuxer->fill(Demuxer::Stream::Video) != Demuxer::Fill::Ready)
            return;
        AVPacket *packet = m_demuxer->take(Demuxer::Stream::Video);
        DecodedPicture picture;
        if (m_videoDecoder->decodeFirst(packet, &picture)) {
            m_restartItem = {std::move(picture.frame), picture.ptsUs, picture.durationUs, 0};
            m_restartReady = true;
        }
        av_packet_free(&packet);
    }
}
