/*
 * Allocates a fresh 4:2:0 frame per call, paints it black unless the picture has exactly the
 * stream's shape, then has swscale write the scaled picture into its middle. The scaler context is
 * kept between calls and replaced when sizes change. Frames leave as owning pointers whose deleter
 * drops the FFmpeg reference.
 */
#include "StreamPictureConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>

void AVFrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

AVFramePtr shareFrame(const AVFrame *frame)
{
    return AVFramePtr(frame ? av_frame_clone(frame) : nullptr);
}

StreamPictureConverter::StreamPictureConverter(QSize size) : m_size(size) {}

StreamPictureConverter::~StreamPictureConverter()
{
    sws_freeContext(m_scaler);
}

AVFramePtr StreamPictureConverter::convert(const QImage &picture)
{
    AVFramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    const int width = m_size.width();
    const int height = m_size.height();
    // av_frame_get_buffer() sizes the planes from format, width and height, so all three must be
    // set before it.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // Cross-multiplied in 64 bits, so shapes compare without rounding: 1920x1080 into 1280x720
    // gives 1382400 on both sides.
    const bool fills = !picture.isNull() && qint64(picture.width()) * height == qint64(picture.height()) * width;
    if (!fills) {
        // Black borders (or a black picture): video-range black.
        for (int y = 0; y < height; ++y)
            memset(frame->data[0] + y * frame->linesize[0], 16, size_t(width));
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < (height + 1) / 2; ++y)
                memset(frame->data[plane] + y * frame->linesize[plane], 128, size_t((width + 1) / 2));
    }
    if (picture.isNull())
        return frame;
    const QImage source =
        picture.format() == QImage::Format_RGBA8888 ? picture : picture.convertToFormat(QImage::Format_RGBA8888);
    // On even pixels, as 4:2:0 needs.
    QSize target = source.size().scaled(width, height, Qt::KeepAspectRatio);
    target = QSize(std::max(2, target.width() & ~1), std::max(2, target.height() & ~1));
    // A 1440x1080 picture in a 1280x720 stream becomes 960x720 at x = 160, y = 0, so its chroma
    // starts at column 80.
    const int x = ((width - target.width()) / 2) & ~1;
    const int y = ((height - target.height()) / 2) & ~1;
    // Hands back the old context when nothing changed, else frees it and makes a new one, so the
    // result must replace m_scaler.
    m_scaler = sws_getCachedContext(m_scaler, source.width(), source.height(), AV_PIX_FMT_RGBA, target.width(),
                                    target.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return frame;
    // Full-range RGB in, BT.709 video range out.
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(m_scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    const uint8_t *sourcePlanes[1] = {source.constBits()};
    const int sourceStrides[1] = {int(source.bytesPerLine())};
    uint8_t *planes[3] = {frame->data[0] + y * frame->linesize[0] + x,
                          frame->data[1] + (y / 2) * frame->linesize[1] + x / 2,
                          frame->data[2] + (y / 2) * frame->linesize[2] + x / 2};
    sws_scale(m_scaler, sourcePlanes, sourceStrides, 0, source.height(), planes, frame->linesize);
    return frame;
}
