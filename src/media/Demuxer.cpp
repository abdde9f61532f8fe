#include "Demuxer.h"

#include "EngineCore.h"
#include "FfmpegSupport.h"
#include "MediaClock.h"
#include "MediaLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

namespace {

// The bounds hold a second or more of the largest pictures (4K ProRes: about 1.5 MB each)
// ahead of the decoder when the file's streams lie far apart, and far less memory than the
// thousands of packets a count bound let in.
constexpr PacketQueue::Limits kVideoLimits{256 * 1024 * 1024, 10 * std::int64_t(1000000)};
constexpr PacketQueue::Limits kAudioLimits{32 * 1024 * 1024, 10 * std::int64_t(1000000)};
// Seeks that land after the key picture before the target step back this far, doubling.
constexpr std::int64_t kBackoffUs = 500000;
constexpr int kMaxRetries = 4;

// Marks a call into the file as under way for as long as it lasts.
class BusyMark
{
public:
    explicit BusyMark(std::atomic<std::int64_t> *since) : m_since(since)
    {
        if (m_since)
            m_since->store(std::max<std::int64_t>(1, MediaClock::monotonicUs()));
    }
    ~BusyMark()
    {
        if (m_since)
            m_since->store(0);
    }
    BusyMark(const BusyMark &) = delete;
    BusyMark &operator=(const BusyMark &) = delete;

private:
    std::atomic<std::int64_t> *m_since;
};

} // namespace

Demuxer::Demuxer(AVFormatContext *context, const MediaInfo &info, const QString &path, bool video, bool audio,
                 std::int64_t frameUs, std::atomic<std::int64_t> *busySinceUs)
    : m_fmt(context), m_busySinceUs(busySinceUs), m_info(info), m_path(path),
      m_videoIndex(video ? info.videoStream : -1), m_audioIndex(audio ? info.audioStream : -1),
      m_frameUs(frameUs), m_video(kVideoLimits), m_audio(kAudioLimits), m_packet(av_packet_alloc())
{
}

Demuxer::~Demuxer()
{
    av_packet_free(&m_packet);
}

void Demuxer::clearQueues()
{
    m_video.clear();
    m_audio.clear();
}

void Demuxer::seek(std::int64_t targetUs, bool untouched)
{
    clearQueues();
    m_end = false;
    m_readError = 0;
    m_retries = 0;
    m_targetUs = targetUs;
    m_awaitKey = false;
    if (targetUs == 0) {
        if (!untouched)
            seekToStart();
        return;
    }
    seekTimestamp(targetUs);
    m_awaitKey = m_videoIndex >= 0;
}

void Demuxer::seekTimestamp(std::int64_t targetUs)
{
    const std::int64_t ts = targetUs + m_info.startUs;
    const BusyMark busy(m_busySinceUs);
    int rc = avformat_seek_file(m_fmt, -1, INT64_MIN, ts, ts, 0);
    if (rc < 0)
        rc = av_seek_frame(m_fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        qCWarning(lcMedia) << "Seeking" << m_path << "to" << targetUs / 1000
                           << "ms failed:" << Ffmpeg::errorText(rc) << "- playing from the start";
        seekToStart();
    }
}

void Demuxer::seekToStart()
{
    // Formats without an index find a time only approximately, often past the first key
    // picture; their first byte is where the first picture starts.
    const bool byteFirst =
        (m_fmt->iformat->flags & AVFMT_TS_DISCONT) && !(m_fmt->iformat->flags & AVFMT_NO_BYTE_SEEK);
    const BusyMark busy(m_busySinceUs);
    int rc = -1;
    if (byteFirst)
        rc = avformat_seek_file(m_fmt, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE);
    if (rc < 0)
        rc = avformat_seek_file(m_fmt, -1, INT64_MIN, m_info.startUs, m_info.startUs, 0);
    if (rc < 0 && !byteFirst)
        rc = avformat_seek_file(m_fmt, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE);
    if (rc < 0)
        qCWarning(lcMedia) << "Rewinding" << m_path << "failed:" << Ffmpeg::errorText(rc);
    m_awaitKey = false;
}

bool Demuxer::isFull(Stream stream) const
{
    return (stream == Stream::Video ? m_video : m_audio).isFull();
}

Demuxer::Fill Demuxer::fill(Stream stream)
{
    PacketQueue &wanted = stream == Stream::Video ? m_video : m_audio;
    const PacketQueue &other = stream == Stream::Video ? m_audio : m_video;
    while (wanted.isEmpty()) {
        if (m_end)
            return Fill::End;
        if (other.isFull())
            return Fill::Full;
        if (!readOne())
            m_end = true;
    }
    return Fill::Ready;
}

AVPacket *Demuxer::take(Stream stream)
{
    return (stream == Stream::Video ? m_video : m_audio).pop();
}

bool Demuxer::readOne()
{
    int rc = 0;
    {
        const BusyMark busy(m_busySinceUs);
        rc = av_read_frame(m_fmt, m_packet);
    }
    if (rc < 0) {
        if (m_awaitKey) {
            // The seek landed after the last key picture there is: play from the start and
            // let the decoder find the target on the way.
            qCDebug(lcMedia) << "No key picture after the seek in" << m_path << "- reading from the start";
            clearQueues();
            seekToStart();
            return true;
        }
        if (rc != AVERROR_EOF && rc != AVERROR_EXIT && !EngineCore::isShuttingDown())
            qCWarning(lcMedia) << "Reading" << m_path << "stopped:" << Ffmpeg::errorText(rc);
        // FFmpeg's own codes are tags far below the system's error numbers.
        if (rc > -4096 && rc != AVERROR(EAGAIN) && rc != AVERROR_EXIT)
            m_readError = rc;
        return false;
    }
    const int index = m_packet->stream_index;
    const bool video = index == m_videoIndex && index >= 0;
    const bool audio = index == m_audioIndex && index >= 0;
    if ((!video && !audio) || unsigned(index) >= m_fmt->nb_streams) {
        av_packet_unref(m_packet);
        return true;
    }
    const AVRational timeBase = m_fmt->streams[index]->time_base;
    Ffmpeg::sanitizePacket(m_packet, timeBase);
    if (video && m_awaitKey) {
        if (!(m_packet->flags & AV_PKT_FLAG_KEY)) {
            ++m_dropped;
            av_packet_unref(m_packet);
            return true;
        }
        const std::int64_t ts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
        const std::int64_t keyUs = Ffmpeg::toUs(ts, timeBase);
        if (keyUs != INT64_MIN && keyUs - m_info.startUs > m_targetUs + m_frameUs) {
            // Landed past the key picture the target needs: step back, or start over.
            av_packet_unref(m_packet);
            clearQueues();
            if (m_retries < kMaxRetries) {
                const std::int64_t back = std::max<std::int64_t>(0, m_targetUs - (kBackoffUs << m_retries));
                ++m_retries;
                if (back > 0) {
                    seekTimestamp(back);
                    return true;
                }
            }
            seekToStart();
            return true;
        }
        m_awaitKey = false;
    }
    const std::int64_t durationUs = std::max<std::int64_t>(
        0, m_packet->duration > 0 ? Ffmpeg::toUs(m_packet->duration, timeBase) : (video ? m_frameUs : 0));
    AVPacket *queued = av_packet_alloc();
    av_packet_move_ref(queued, m_packet);
    (video ? m_video : m_audio).push(queued, durationUs);
    return true;
}
