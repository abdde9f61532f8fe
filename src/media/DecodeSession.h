#pragma once
// A player's decoding while it plays or is paused: one engine thread that runs a Demuxer and a
// decoder per stream (VideoDecoder, AudioDecoder) into a short queue of ready QVideoFrames and
// a queue of 32-bit float interleaved sound chunks. Created on the GUI thread, which consumes
// the pictures; the audio renderer's thread consumes the sound. Seeks and the end are tagged
// with a generation so a consumer can drop what belongs to an older request.
//
// Thread: the public calls are thread-safe. The thread starts once a decode slot is granted
// (see EngineCore) and ends soon after abort(); it never blocks the caller.

#include "MediaFile.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVideoFrame>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioDecoder;
class Demuxer;
struct DecodedPicture;
struct DecodedSound;
class MediaClock;
class VideoDecoder;

struct VideoItem
{
    QVideoFrame frame;
    std::int64_t ptsUs = 0;
    std::int64_t durationUs = 0;
    std::uint64_t gen = 0;
};

struct AudioChunk
{
    QByteArray samples; // float interleaved
    std::int64_t ptsUs = 0;
    std::int64_t durationUs = 0;
    std::uint64_t gen = 0;
};

class DecodeSession : public std::enable_shared_from_this<DecodeSession>
{
public:
    struct Config
    {
        std::shared_ptr<MediaFile> file;
        MediaInfo info;
        bool decodeVideo = false;
        bool decodeAudio = false;
        bool light = false; // waits for a shared decode slot (see EngineCore)
        std::shared_ptr<MediaClock> clock;
        // Larger pictures are not decoded (see MediaFile::OpenOptions).
        QSize maxVideoSize{8192, 8192};
        // Called on the decode thread when a consumer should look again (a picture is ready,
        // a stream ended). Must be cheap; it is called at most once until wakeHandled().
        std::function<void()> wake;
        // Called on the decode thread, at most once, when the file cannot be played after all:
        // no stream it was asked for has a decoder that opens, or a run from the start ended
        // without a single picture or sound, or reading the file failed (readFailed: its disk or
        // share, not its content). Must only post onwards.
        std::function<void(const QString &error, bool readFailed)> failed;
    };

    explicit DecodeSession(Config config);
    ~DecodeSession();

    void start(std::int64_t positionUs, std::uint64_t gen);
    void seek(std::int64_t positionUs, std::uint64_t gen);
    void abort();

    // Pictures, for the presenter.
    bool peekVideo(VideoItem *out) const;
    void popVideo();
    bool videoFinished(std::uint64_t gen) const { return m_videoEndedGen.load() == gen; }
    void wakeHandled() { m_wakePending.store(false); }

    // Sound, for the audio renderer.
    bool peekAudio(AudioChunk *out) const;
    void popAudio();
    bool audioFinished(std::uint64_t gen) const { return m_audioEndedGen.load() == gen; }
    int audioRate() const { return m_config.info.audioRate; }
    int audioChannels() const { return m_config.info.audioChannels; }
    bool decodesVideo() const { return m_config.decodeVideo; }
    bool decodesAudio() const { return m_config.decodeAudio; }

    std::uint64_t droppedFrames() const { return m_dropped.load(); }
    // How long the decode thread has been waiting for the file (a read or seek that has not
    // returned, or the file still held by an earlier session stuck in one); 0 when it is not.
    // Any thread.
    std::int64_t blockedForUs() const;
    // Frames thrown away as late by the decoder or the presenter.
    void countDropped() { m_dropped.fetch_add(1); }

private:
    enum class Work
    {
        Quit,
        Seek,
        Preroll,
        DecodeVideo,
        DecodeAudio
    };

    void run();
    bool openDecoders();
    Work nextWork(std::int64_t *seekUs, std::uint64_t *seekGen);
    void beginRun(std::int64_t targetUs, std::uint64_t gen);
    bool decodeStep(bool video);
    void preroll();
    void markEnded(bool video);
    void pushPicture(DecodedPicture &&picture);
    void pushSound(std::vector<DecodedSound> &&chunks);
    bool isLate(std::int64_t ptsUs);
    // readFailed: the file's storage failed (a resource error), not its content.
    void reportFailure(const QString &text, bool readFailed = false);
    void releaseSlotOnce();
    void requestWake();

    Config m_config;
    std::atomic<bool> m_aborted{false}; // lent to the file, so a blocking read gives up
    std::atomic<std::int64_t> m_blockedSinceUs{0}; // monotonic; 0 while not waiting for the file
    std::atomic<bool> m_slotReleased{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_abort = false;
    bool m_seekPending = false;
    std::int64_t m_seekUs = 0;
    std::uint64_t m_seekGen = 0;
    std::deque<VideoItem> m_video;
    std::deque<AudioChunk> m_audio;
    std::int64_t m_audioQueuedUs = 0;
    std::atomic<std::uint64_t> m_videoEndedGen{UINT64_MAX};
    std::atomic<std::uint64_t> m_audioEndedGen{UINT64_MAX};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<bool> m_wakePending{false};
    std::uint64_t m_slotTicket = 0;

    // The decode thread's own, while run() runs.
    std::unique_ptr<Demuxer> m_demuxer;
    std::unique_ptr<VideoDecoder> m_videoDecoder;
    std::unique_ptr<AudioDecoder> m_audioDecoder;
    std::uint64_t m_gen = 0;  // of the run being decoded
    bool m_videoEnded = true; // in this run; also when there is no video decoder
    bool m_audioEnded = true;
    bool m_runFromStart = false; // the run began at 0, so a file that yields nothing is noticed
    bool m_failReported = false;
    // After the end the session rewinds and decodes its first picture ahead, so a loop (or a
    // restart by setPosition(0) and play()) shows it at once instead of after a keyframe decode.
    bool m_parked = false;
    bool m_restartReady = false;
    VideoItem m_restartItem;
    std::int64_t m_frameUs = 40000;
    int m_lateInARow = 0; // pictures left unconverted since the last one converted
};
