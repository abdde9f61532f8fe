#pragma once
// Opens the FFmpeg decoder of one stream: the codec look-up, the context filled from the
// stream's parameters and its time base, and the open itself, with the reasons each step can
// fail for. What a decoder needs beyond that (threads, limits) its caller sets in configure.
//
// Thread: any; the context it returns belongs to the caller.

#include <QString>

#include <functional>

struct AVCodecContext;
struct AVStream;

namespace Ffmpeg {

// Called on the filled context just before it opens.
using ConfigureDecoder = std::function<void(AVCodecContext *ctx)>;

// The open context (free it with avcodec_free_context), or null with the reason in *error.
AVCodecContext *openDecoder(const AVStream *stream, const ConfigureDecoder &configure, QString *error);

} // namespace Ffmpeg
