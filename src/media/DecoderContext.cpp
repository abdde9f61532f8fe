/*
 * Sets up an FFmpeg decoder in a fixed order: find, allocate, fill, configure, open. A step that
 * fails fills *error, frees the context and returns null.
 */
#include "DecoderContext.h"

#include "FfmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Ffmpeg {

AVCodecContext *openDecoder(const AVStream *stream, const ConfigureDecoder &configure, QString *error)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        *error = QStringLiteral("no decoder for %1")
                     .arg(QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id)));
        return nullptr;
    }
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        *error = QStringLiteral("cannot set up the %1 decoder").arg(QString::fromUtf8(codec->name));
        // The allocation itself may be what failed; avcodec_free_context accepts a pointer to
        // null.
        avcodec_free_context(&ctx);
        return nullptr;
    }
    // Has to come after the parameters are copied and before the open, so the decoder can read
    // packet timestamps in the stream's units.
    ctx->pkt_timebase = stream->time_base;
    if (configure)
        configure(ctx);
    const int rc = avcodec_open2(ctx, codec, nullptr);
    if (rc < 0) {
        *error = QStringLiteral("cannot open the %1 decoder: %2")
                     .arg(QString::fromUtf8(codec->name), errorText(rc));
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace Ffmpeg
