/*
 * Copies a video frame's pixels into a 32-bit RGB image of the same size, in one libswscale pass.
 * The pixel format selects the input layout, the frame is mapped for reading, and the result goes
 * into a separately allocated buffer that outlives the mapping. YUV input also takes its matrix
 * and range from the frame's surface format, while RGB input skips that step. An unknown layout,
 * an empty size, or a failed mapping, allocation or context gives a null image.
 */
#include "FrameImage.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstdlib>

namespace MediaFrames {

QImage toImage(const QVideoFrame &source)
{
    AVPixelFormat in = AV_PIX_FMT_NONE;
    switch (source.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
        in = AV_PIX_FMT_YUV420P;
        break;
    case QVideoFrameFormat::Format_NV12:
        in = AV_PIX_FMT_NV12;
        break;
    case QVideoFrameFormat::Format_P016:
        in = AV_PIX_FMT_P016LE;
        break;
    case QVideoFrameFormat::Format_BGRX8888:
        in = AV_PIX_FMT_BGR0;
        break;
    case QVideoFrameFormat::Format_RGBX8888:
        in = AV_PIX_FMT_RGB0;
        break;
    default:
        return {};
    }
    const int w = source.width();
    const int h = source.height();
    if (w <= 0 || h <= 0)
        return {};
    // Mapping needs a non-const frame; this copy shares the source's buffer, so no pixels are
    // duplicated.
    QVideoFrame frame(source);
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    // libswscale's vector code writes whole groups of 16 pixels, up to 15 past a row's end: the
    // rows get room for that (a plain QImage of a width like 120 would lose its heap's next
    // bytes to the last row), and an extra row below.
    const qsizetype stride = ((qsizetype(w) + 15) & ~qsizetype(15)) * 4;
    auto *pixels = static_cast<uchar *>(std::malloc(size_t(stride) * size_t(h + 1)));
    // On success the image owns the buffer and frees it with its last copy; a null image never
    // took ownership, so the buffer is freed by hand below.
    QImage image = pixels ? QImage(pixels, w, h, stride, QImage::Format_RGB32, &std::free, pixels) : QImage();
    if (image.isNull())
        std::free(pixels);
    // BGRA byte order is how a little-endian machine stores RGB32's 0xAARRGGBB.
    SwsContext *sws = image.isNull() ? nullptr
                                     : sws_getContext(w, h, in, w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                                      nullptr, nullptr);
    if (!sws) {
        frame.unmap();
        return {};
    }
    const bool yuv = in == AV_PIX_FMT_YUV420P || in == AV_PIX_FMT_NV12 || in == AV_PIX_FMT_P016LE;
    if (yuv) {
        const QVideoFrameFormat::ColorSpace space = frame.surfaceFormat().colorSpace();
        // Any other colour space, an undefined one included, is read as BT.709.
        const int matrix = space == QVideoFrameFormat::ColorSpace_BT601    ? SWS_CS_ITU601
                           : space == QVideoFrameFormat::ColorSpace_BT2020 ? SWS_CS_BT2020
                                                                           : SWS_CS_ITU709;
        const bool full = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
        // Output is full range, with brightness 0 and contrast and saturation at 1.0 in 16.16
        // fixed point.
        sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), full ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
    }
    const uint8_t *planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < frame.planeCount() && p < 4; ++p) {
        planes[p] = frame.bits(p);
        strides[p] = frame.bytesPerLine(p);
    }
    uint8_t *out[4] = {image.bits(), nullptr, nullptr, nullptr};
    int outStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, planes, strides, 0, h, out, outStrides);
    sws_freeContext(sws);
    // The plane pointers lead into the mapping, so it must last until scaling is done.
    frame.unmap();
    if (!yuv) {
        // Packed RGB without alpha: make the padding byte opaque.
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] |= 0xff000000u;
        }
    }
    return image;
}

} // namespace MediaFrames
