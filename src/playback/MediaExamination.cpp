#include "MediaExamination.h"

#include "FfmpegSupport.h"
#include "MediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcExamine, "kvp.playback.examine")

namespace {

// Relaxed order is enough: the flag carries no other data with it, and a worker that sees it one
// turn late merely does a little more work.
bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Shrinks `size` into `box` keeping its shape, and returns it unchanged when it already fits or
// the box is empty or invalid. 1920x1080 in a 320x320 box gives 320x180. A very flat 4000x10 in
// 100x100 would round to 100x0, so each side is raised to at least 1.
QSize fitted(QSize size, QSize box)
{
    if (!box.isValid() || box.isEmpty() || (size.width() <= box.width() && size.height() <= box.height()))
        return size;
    QSize scaled = size.scaled(box, Qt::KeepAspectRatio);
    return scaled.expandedTo(QSize(1, 1));
}

// One decoded frame as an RGB32 picture of `size`, in the frame's own colours.
QImage toPicture(const AVFrame *frame, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                     size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return QImage();
    // Full range (0 to 255) is signalled either by the frame's range tag or by the older YUVJ
    // pixel formats. Reading it as limited range would crush blacks and clip whites.
    const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                      frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P;
    // BT.709 unless the frame is tagged as BT.601 or is untagged with fewer than 720 lines: an
    // untagged 576-line frame uses 601, an untagged 1080-line one 709. The wrong matrix shifts the
    // hues.
    int matrix = SWS_CS_ITU709;
    if (frame->colorspace == AVCOL_SPC_BT470BG || frame->colorspace == AVCOL_SPC_SMPTE170M ||
        (frame->colorspace == AVCOL_SPC_UNSPECIFIED && frame->height < 720))
        matrix = SWS_CS_ITU601;
    // The destination is full range, as RGB pictures on screen are. The last three values are
    // neutral: brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), full ? 1 : 0,
                             sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
    uint8_t *out[4] = {image.bits(), nullptr, nullptr, nullptr};
    // QImage may pad its rows, so the stride comes from the image and not from width times four.
    int outStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out, outStrides);
    sws_freeContext(sws);
    return image;
}

// A key frame this close before the capture point stands in for it: decoding one frame instead
// of every frame up to the point is what lets a board of a hundred videos show in a second.
constexpr std::int64_t KeyFrameToleranceUs = 2000000;

// Decodes the picture at `targetUs` (stream time, container start included): the key frame the
// seek lands on when it lies within the tolerance before the point, else the first frame at or
// after it. Frames before that only lead up to it: they skip the loop filter and, where the
// codec allows, are not decoded at all, since none of them is ever shown.
bool decodePicture(AVFormatContext *ctx, int streamIndex, std::int64_t targetUs, QSize box,
                   const std::atomic<bool> *cancel, MediaExamination *result)
{
    AVStream *stream = ctx->streams[streamIndex];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        result->error = QStringLiteral("no decoder");
        return false;
    }
    Ffmpeg::CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0) {
        result->error = QStringLiteral("cannot set up the decoder");
        return false;
    }
    // A board examines many files at once: one thread each keeps every core busy without
    // the overhead of frame threads that would only wait for one another.
    dec->thread_count = 1;
    dec->flags2 |= AV_CODEC_FLAG2_FAST;
    if (int rc = avcodec_open2(dec.get(), codec, nullptr); rc < 0) {
        result->error = QStringLiteral("cannot open the decoder: %1").arg(Ffmpeg::errorText(rc));
        return false;
    }
    const std::int64_t target = av_rescale_q(targetUs, AVRational{1, 1000000}, stream->time_base);
    if (targetUs > 0 && av_seek_frame(ctx, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(ctx, streamIndex, 0, AVSEEK_FLAG_BACKWARD);

    Ffmpeg::PacketPtr packet(av_packet_alloc());
    Ffmpeg::FramePtr frame(av_frame_alloc());
    Ffmpeg::FramePtr last(av_frame_alloc());
    bool haveLast = false;
    bool draining = false;
    const auto leadUp = [&](bool on) {
        dec->skip_loop_filter = on ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
        dec->skip_frame = on ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    };
    leadUp(targetUs > 0);
    bool first = true;
    for (int guard = 0; guard < 100000; ++guard) {
        if (cancelled(cancel))
            return false;
        int rc = avcodec_receive_frame(dec.get(), frame.get());
        if (rc == 0) {
            const std::int64_t pts = frame->best_effort_timestamp;
            const std::int64_t ptsUs = Ffmpeg::toUs(pts, stream->time_base);
            const bool closeEnough = first && ptsUs >= targetUs - KeyFrameToleranceUs;
            first = false;
            if (pts == AV_NOPTS_VALUE || ptsUs >= targetUs || closeEnough) {
                haveLast = true;
                av_frame_unref(last.get());
                av_frame_move_ref(last.get(), frame.get());
                break;
            }
            av_frame_unref(last.get());
            av_frame_move_ref(last.get(), frame.get());
            haveLast = true;
            // The next frames may be the one: decode them whole.
            const std::int64_t frameUs =
                stream->avg_frame_rate.num > 0
                    ? av_rescale(1000000, stream->avg_frame_rate.den, stream->avg_frame_rate.num)
                    : 40000;
            if (ptsUs + 4 * frameUs >= targetUs)
                leadUp(false);
            continue;
        }
        if (rc == AVERROR_EOF)
            break; // the picture ended before the capture point: its last frame stands in
        if (rc != AVERROR(EAGAIN)) {
            result->error = QStringLiteral("decoding failed: %1").arg(Ffmpeg::errorText(rc));
            break;
        }
        if (draining)
            break;
        rc = av_read_frame(ctx, packet.get());
        if (rc < 0) {
            avcodec_send_packet(dec.get(), nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == streamIndex)
            avcodec_send_packet(dec.get(), packet.get());
        av_packet_unref(packet.get());
    }
    if (!haveLast || last->width <= 0 || last->height <= 0) {
        if (result->error.isEmpty())
            result->error = QStringLiteral("no picture decoded");
        return false;
    }
    result->pictureSize = QSize(last->width, last->height);
    result->picture = toPicture(last.get(), fitted(result->pictureSize, box));
    if (result->picture.isNull()) {
        result->error = QStringLiteral("cannot convert the picture");
        return false;
    }
    return true;
}

MediaExamination examineStill(const QString &path, QSize box)
{
    MediaExamination result;
    result.path = path;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        // JPEG and friends decode straight to a smaller size, far quicker than decoding whole.
        const QSize target = fitted(size, box);
        // The scaled size must be set before read(), which does the decoding.
        if (target != size)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        result.error = reader.errorString();
        return result;
    }
    result.pictureSize = size.isValid() ? size : image.size();
    // Catches what could not be scaled beforehand: a format whose size was unknown until read, or
    // a picture turned by its orientation tag. 4000x3000 in a 400x200 box is read at 266x200, and
    // becomes 200x266 when turned, too tall for the box.
    if (image.size() != fitted(image.size(), box))
        image = image.scaled(fitted(image.size(), box), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.picture = image;
    result.ok = true;
    return result;
}

} // namespace

// 8000 ms gives 4000, and 10000 or more gives 5000, so the two rules meet at ten seconds. An
// unknown duration gives 0, the start of the video.
qint64 captureTimeMs(qint64 durationMs)
{
    if (durationMs <= 0)
        return 0;
    return durationMs < 10000 ? durationMs / 2 : 5000;
}

MediaExamination examineMedia(const QString &path, PadMediaType type, QSize box,
                              const std::atomic<bool> *cancel)
{
    if (type == PadMediaType::Image)
        return examineStill(path, box);

    MediaExamination result;
    result.path = path;
    MediaInfo info;
    MediaFile::OpenError error = MediaFile::OpenError::None;
    QString errorText;
    MediaFile::OpenOptions options;
    options.abort = cancel;
    const std::shared_ptr<MediaFile> file = MediaFile::open(path, options, &info, &error, &errorText);
    if (!file) {
        result.error = errorText;
        return result;
    }
    result.durationMs = info.durationUs > 0 ? info.durationUs / 1000 : 0;
    if (type != PadMediaType::Video) {
        result.ok = true;
        return result;
    }
    // The duration is already in the result here, so a file without pictures can still report it.
    if (info.videoStream < 0) {
        result.error = QStringLiteral("no video stream");
        return result;
    }
    result.videoSize = info.resolution;
    // Held through the seek and every read, since both move the context's read position.
    std::lock_guard<std::mutex> lock(file->mutex);
    // Timestamps need not begin at zero: with a start of 1400000 us and a one-minute video the
    // target is 6400000.
    const std::int64_t targetUs = info.startUs + captureTimeMs(result.durationMs) * 1000;
    result.ok = decodePicture(file->context(), info.videoStream, targetUs, box, cancel, &result);
    if (result.ok && !result.videoSize.isValid())
        result.videoSize = result.pictureSize;
    return result;
}

MediaExaminer::MediaExaminer(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<MediaExamination>();
}

MediaExaminer::~MediaExaminer()
{
    cancel();
}

// The worker holds its own reference to the flag, so resetting the pointer here leaves the flag
// alive for it. Raising the generation covers a result that is already queued: one started as
// generation 4 finds 5 in deliver() and is dropped.
void MediaExaminer::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    ++m_generation;
    m_busy = false;
}

void MediaExaminer::examine(const QString &path, PadMediaType type, QSize box)
{
    if (path.isEmpty())
        return;
    // Must come before the generation is copied, because cancel() raises it; a copy taken earlier
    // would make deliver() reject this very request.
    cancel();
    m_busy = true;
    const quint64 generation = m_generation;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    m_cancel = flag;
    QPointer<MediaExaminer> self(this);
    QThreadPool::globalInstance()->start([self, flag, generation, path, type, box] {
        // The job may have waited in the pool's queue while its request was abandoned, so the file
        // is not even opened then.
        if (flag->load())
            return;
        MediaExamination result = examineMedia(path, type, box, flag.get());
        if (flag->load())
            return;
        // The examiner may go away meanwhile, on its own thread: the worker never touches it.
        // The result travels to the application's thread, where the guard is checked.
        QObject *home = QCoreApplication::instance();
        if (!home)
            return;
        QMetaObject::invokeMethod(
            home,
            [self, generation, result] {
                // Checked on the thread where the examiner lives and is destroyed, so it cannot
                // vanish between the test and the call.
                if (self)
                    self->deliver(generation, result);
            },
            Qt::QueuedConnection);
    });
}

void MediaExaminer::deliver(quint64 generation, const MediaExamination &result)
{
    if (generation != m_generation)
        return;
    m_busy = false;
    m_cancel.reset();
    // A failed examination still passes on the resolution and duration it found, ahead of the
    // error.
    if (!result.ok) {
        qCWarning(lcExamine).noquote() << "EXAMINE:" << result.path << "-" << result.error;
        if (result.videoSize.isValid())
            emit videoFormatReady(result.path, result.videoSize);
        if (result.durationMs > 0)
            emit thumbnailDurationReady(result.path, result.durationMs);
        emit thumbnailError(result.path, result.error);
        return;
    }
    if (result.videoSize.isValid())
        emit videoFormatReady(result.path, result.videoSize);
    if (result.durationMs > 0)
        emit thumbnailDurationReady(result.path, result.durationMs);
    if (!result.picture.isNull())
        emit thumbnailReady(result.path, result.picture);
}
