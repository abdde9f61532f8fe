#pragma once
// Small helpers around FFmpeg's C API: readable error texts, time conversions and owning
// pointers to its objects.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <QString>

#include <cstdint>
#include <memory>

namespace Ffmpeg {

struct CodecContextDeleter
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

inline QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// The largest magnitude, in microseconds, of any time the engine works with (about 146,000
// years). Files carry whatever their writer put there; a time beyond it counts as missing,
// so the sums the engine makes of two such times (a start and a duration, a timestamp less
// the file's start) always fit in 64 bits.
constexpr std::int64_t kMaxTimeUs = std::int64_t(1) << 62;

inline bool timeInRange(std::int64_t us)
{
    return us >= -kMaxTimeUs && us <= kMaxTimeUs;
}

// Microseconds of a stream timestamp, or INT64_MIN when there is none or it is out of range.
inline std::int64_t toUs(std::int64_t ts, AVRational timeBase)
{
    if (ts == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return INT64_MIN;
    // av_rescale_q saturates to INT64_MIN on overflow rather than wrapping.
    const std::int64_t us = av_rescale_q(ts, timeBase, AVRational{1, 1000000});
    return timeInRange(us) ? us : INT64_MIN;
}

// Clears the timestamps and the duration of a packet fresh from the demuxer that lie out of
// range, so nothing downstream adds to them unchecked. The one place packets enter the engine.
inline void sanitizePacket(AVPacket *packet, AVRational timeBase)
{
    if (toUs(packet->pts, timeBase) == INT64_MIN)
        packet->pts = AV_NOPTS_VALUE;
    if (toUs(packet->dts, timeBase) == INT64_MIN)
        packet->dts = AV_NOPTS_VALUE;
    const std::int64_t durationUs = toUs(packet->duration, timeBase);
    if (packet->duration < 0 || durationUs == INT64_MIN || durationUs > 60 * std::int64_t(1000000))
        packet->duration = 0;
}

} // namespace Ffmpeg
