#pragma once
// Small helpers around FFmpeg's C API: readable error texts and time conversions.

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <QString>

#include <cstdint>

namespace Ffmpeg {

inline QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// Microseconds of a stream timestamp, or INT64_MIN when there is none.
inline std::int64_t toUs(std::int64_t ts, AVRational timeBase)
{
    if (ts == AV_NOPTS_VALUE)
        return INT64_MIN;
    return av_rescale_q(ts, timeBase, AVRational{1, 1000000});
}

} // namespace Ffmpeg
