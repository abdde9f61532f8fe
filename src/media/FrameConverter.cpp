#include "FrameConverter.h"

#include "EngineCore.h"
#include "FramePool.h"
#include "PlanePacking.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QVideoFrameFormat>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

// The YUVJ formats mean full range by definition, so they win over whatever color_range says. For
// other formats, only an explicit JPEG range counts as full; an unspecified one is treated as
// limited.
bool isFullRange(const AVFrame *f)
{
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return f->color_range == AVCOL_RANGE_JPEG;
    }
}

// Maps a YUVJ format to the plain one with the same memory layout. The range it implied is not
// lost: isFullRange() reads it from the original format and it reaches libswscale as a separate
// argument.
AVPixelFormat unJpeg(AVPixelFormat f)
{
    switch (f) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return f;
    }
}

// The matrix of the source's YCbCr, guessing as players do when the file does not say:
// standard definition is BT.601, high definition BT.709.
int swsColorspace(const AVFrame *f)
{
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        // Unspecified and unlisted matrices land here. 1280x720 is taken as BT.709 for its width,
        // 720x576 as BT.601, and 1024x600 as BT.709 for its height.
        return (f->width >= 1280 || f->height > 576) ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Paletted pictures count as RGB because their palette entries are RGB colours, whatever the index
// plane looks like.
bool isRgbLike(const AVPixFmtDescriptor *d)
{
    return (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

// One memory layout under its FFmpeg and its Qt name. The two must describe the same bytes, since
// copyToFrame() copies rows without converting them.
struct Target
{
    AVPixelFormat av;
    QVideoFrameFormat::PixelFormat qt;
};

// A fresh frame's memory costs a page fault per 4 KiB on its first write, more than the
// packing itself at 4K; in 2 MiB pages it costs a dozen.
void adviseHugePages(uchar *bits, qsizetype bytes)
{
    if (FramePool::pooling())
        return; // a pooled block is faulted in once, not per picture
    constexpr quintptr kHuge = 2 << 20;
    // The start is rounded up and the end down, so only whole huge pages inside the block are
    // advised and neighbouring memory is left alone. A block at 3 MiB that is 8 MiB long gives 4
    // to 10 MiB; one too small to hold a whole page gives nothing. The result of madvise is
    // ignored because the call is only a hint.
    const quintptr begin = (quintptr(bits) + kHuge - 1) & ~(kHuge - 1);
    const quintptr end = (quintptr(bits) + quintptr(bytes)) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// Copies an FFmpeg picture into a freshly allocated QVideoFrame plane by plane. A source row
// may be stored bottom-up (a negative line size: uncompressed AVI from Windows tools) or be
// shorter than the picture needs (a damaged frame); every row is copied on its own from where
// FFmpeg says it starts, and no copy reaches past either row.
QVideoFrame copyToFrame(const AVFrame *f, Target target, FramePool &pool, QString *error)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(target.av);
    // These are the bytes a row really needs, without padding. The picture's own linesize may be
    // larger, or negative, so it is compared by magnitude below.
    int lineSizes[4] = {};
    if (!desc || av_image_fill_linesizes(lineSizes, target.av, f->width) < 0) {
        *error = QStringLiteral("cannot lay out a %1x%2 picture").arg(f->width).arg(f->height);
        return {};
    }
    const int srcPlanes = av_pix_fmt_count_planes(target.av);
    for (int p = 0; p < srcPlanes; ++p) {
        if (!f->data[p] || std::abs(qint64(f->linesize[p])) < lineSizes[p]) {
            *error = QStringLiteral("a %1x%2 picture has rows shorter than its width")
                         .arg(f->width)
                         .arg(f->height);
            return {};
        }
    }
    QVideoFrameFormat format(QSize(f->width, f->height), target.qt);
    // Colour tags matter only for YCbCr. Callers pass such a picture here only once it is BT.709
    // limited range, so the tags are fixed rather than read from the source.
    if (target.qt != QVideoFrameFormat::Format_BGRX8888 && target.qt != QVideoFrameFormat::Format_RGBX8888) {
        format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
        format.setColorTransfer(QVideoFrameFormat::ColorTransfer_BT709);
        format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    }
    QVideoFrame frame = pool.frame(format);
    if (!frame.map(QVideoFrame::WriteOnly)) {
        *error = QStringLiteral("cannot allocate a %1x%2 video frame").arg(f->width).arg(f->height);
        return {};
    }
    const int planes = std::min(frame.planeCount(), srcPlanes);
    for (int p = 0; p < planes; ++p) {
        const bool chroma = p > 0 && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        // Chroma planes have fewer rows, rounded up: 1080 lines of 4:2:0 have 540 chroma rows.
        // Planar RGB would have full-height planes, hence the flag test.
        const int rows = chroma ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
        const qsizetype dstStride = frame.bytesPerLine(p);
        const qsizetype srcStride = f->linesize[p]; // negative when stored bottom-up
        const qsizetype rowBytes = std::min<qsizetype>(lineSizes[p], dstStride);
        if (dstStride <= 0 || rowBytes <= 0)
            continue;
        // Bounds the copy by what the mapped plane really holds, in case it has fewer rows than
        // the picture.
        const qsizetype fitRows = std::min<qsizetype>(rows, frame.mappedBytes(p) / dstStride);
        uchar *dst = frame.bits(p);
        adviseHugePages(dst, frame.mappedBytes(p));
        const uint8_t *src = f->data[p];
        // For a bottom-up picture data[p] points at the top row, which lies last in memory, and
        // the negative stride steps backwards from there. The frame therefore comes out top-down
        // either way.
        for (qsizetype y = 0; y < fitRows; ++y)
            std::memcpy(dst + y * dstStride, src + y * srcStride, size_t(rowBytes));
    }
    frame.unmap();
    return frame;
}

// A planar 10-bit 4:2:0 picture (what software HEVC and VP9 decoders give) straight into a
// P016 frame: each sample widened, the chroma planes interleaved, in one pass into the frame's
// own memory. libswscale plus a copy took several times as long at 4K.
QVideoFrame packTenBit(const AVFrame *f, FramePool &pool, QString *error)
{
    const int cw = (f->width + 1) / 2;
    const int ch = (f->height + 1) / 2;
    for (int p = 0; p < 3; ++p) {
        const qint64 need = qint64(p ? cw : f->width) * 2;
        if (!f->data[p] || f->linesize[p] < need) {
            *error = QStringLiteral("a %1x%2 picture has rows shorter than its width")
                         .arg(f->width)
                         .arg(f->height);
            return {};
        }
    }
    QVideoFrameFormat format(QSize(f->width, f->height), QVideoFrameFormat::Format_P016);
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    format.setColorTransfer(QVideoFrameFormat::ColorTransfer_BT709);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame = pool.frame(format);
    if (!frame.map(QVideoFrame::WriteOnly)) {
        *error = QStringLiteral("cannot allocate a %1x%2 video frame").arg(f->width).arg(f->height);
        return {};
    }
    const qsizetype yStride = frame.bytesPerLine(0);
    const qsizetype uvStride = frame.planeCount() > 1 ? frame.bytesPerLine(1) : 0;
    if (yStride < 2 * f->width || uvStride < 4 * cw || frame.mappedBytes(0) < yStride * f->height ||
        frame.mappedBytes(1) < uvStride * ch) {
        frame.unmap();
        *error = QStringLiteral("a %1x%2 video frame has too little room").arg(f->width).arg(f->height);
        return {};
    }
    adviseHugePages(frame.bits(0), frame.mappedBytes(0));
    adviseHugePages(frame.bits(1), frame.mappedBytes(1));
    for (int y = 0; y < f->height; ++y)
        PlanePacking::widen10To16(
            reinterpret_cast<const std::uint16_t *>(f->data[0] + qsizetype(y) * f->linesize[0]),
            reinterpret_cast<std::uint16_t *>(frame.bits(0) + y * yStride), size_t(f->width));
    for (int y = 0; y < ch; ++y)
        PlanePacking::interleave10To16(
            reinterpret_cast<const std::uint16_t *>(f->data[1] + qsizetype(y) * f->linesize[1]),
            reinterpret_cast<const std::uint16_t *>(f->data[2] + qsizetype(y) * f->linesize[2]),
            reinterpret_cast<std::uint16_t *>(frame.bits(1) + y * uvStride), size_t(cw));
    frame.unmap();
    return frame;
}

// Turns one plane of elements of `bytes` bytes (a sample, a chroma pair, a pixel) clockwise.
// width and height are the source plane's, in elements.
template <typename Element>
void rotatePlaneAs(const uchar *src, qsizetype srcStride, int width, int height, uchar *dst,
                   qsizetype dstStride, int degrees)
{
    for (int y = 0; y < height; ++y) {
        const auto *in = reinterpret_cast<const Element *>(src + y * srcStride);
        for (int x = 0; x < width; ++x) {
            int dx = x;
            int dy = y;
            // For a 4x2 plane turned by 90, the top left element (0, 0) goes to (1, 0), the top
            // right of a 2x4 result; turned by 270 it goes to (0, 3), the bottom left. Any angle
            // other than 90 and 180 ends up in the last branch, so the caller must have filtered
            // the angles.
            if (degrees == 90) {
                dx = height - 1 - y;
                dy = x;
            } else if (degrees == 180) {
                dx = width - 1 - x;
                dy = height - 1 - y;
            } else { // 270
                dx = y;
                dy = width - 1 - x;
            }
            reinterpret_cast<Element *>(dst + dy * dstStride)[dx] = in[x];
        }
    }
}

// Picks an integer type as wide as the element, so a chroma pair or a pixel moves in one
// assignment and its bytes keep their order. The default relies on sizes being 1, 2 or 4, which is
// what rotated() passes.
void rotatePlane(const uchar *src, qsizetype srcStride, int width, int height, int bytes, uchar *dst,
                 qsizetype dstStride, int degrees)
{
    switch (bytes) {
    case 1:
        rotatePlaneAs<quint8>(src, srcStride, width, height, dst, dstStride, degrees);
        break;
    case 2:
        rotatePlaneAs<quint16>(src, srcStride, width, height, dst, dstStride, degrees);
        break;
    default:
        rotatePlaneAs<quint32>(src, srcStride, width, height, dst, dstStride, degrees);
        break;
    }
}

// The frame turned clockwise by degrees, in the same layout. Every layout the converter
// delivers has even sizes where it has chroma planes, so a quarter turn keeps them whole.
QVideoFrame rotated(QVideoFrame source, int degrees, FramePool &pool, QString *error)
{
    const QSize size = source.size();
    const QSize turned = degrees == 180 ? size : size.transposed();
    // The turned frame takes over the source's layout and colour tags, since moving pixels changes
    // neither.
    QVideoFrameFormat format(turned, source.pixelFormat());
    format.setColorSpace(source.surfaceFormat().colorSpace());
    format.setColorTransfer(source.surfaceFormat().colorTransfer());
    format.setColorRange(source.surfaceFormat().colorRange());
    QVideoFrame out = pool.frame(format);
    if (!source.map(QVideoFrame::ReadOnly))
        return source;
    if (!out.map(QVideoFrame::WriteOnly)) {
        source.unmap();
        *error =
            QStringLiteral("cannot allocate a %1x%2 video frame").arg(turned.width()).arg(turned.height());
        return {};
    }
    // Element size and plane size in elements, per layout and plane.
    auto element = [&](int plane, int *w, int *h) {
        // In the semi-planar layouts a U and V pair is one element, so the two stay together when
        // turned. A 1920x1080 NV12 frame has 1920x1080 elements of one byte, then 960x540 of two;
        // P016 doubles both sizes. The default covers the packed 32-bit RGB layouts.
        switch (source.pixelFormat()) {
        case QVideoFrameFormat::Format_YUV420P:
            *w = plane ? (size.width() + 1) / 2 : size.width();
            *h = plane ? (size.height() + 1) / 2 : size.height();
            return 1;
        case QVideoFrameFormat::Format_NV12:
            *w = plane ? (size.width() + 1) / 2 : size.width();
            *h = plane ? (size.height() + 1) / 2 : size.height();
            return plane ? 2 : 1;
        case QVideoFrameFormat::Format_P016:
            *w = plane ? (size.width() + 1) / 2 : size.width();
            *h = plane ? (size.height() + 1) / 2 : size.height();
            return plane ? 4 : 2;
        default:
            *w = size.width();
            *h = size.height();
            return 4;
        }
    };
    for (int p = 0; p < std::min(source.planeCount(), out.planeCount()); ++p) {
        int w = 0;
        int h = 0;
        const int bytes = element(p, &w, &h);
        // A quarter turn swaps the plane's width and height, and the room check below needs the
        // output's dimensions.
        const int outW = degrees == 180 ? w : h;
        const int outH = degrees == 180 ? h : w;
        // Both planes must hold what the turn reads and writes.
        if (qsizetype(bytes) * w > source.bytesPerLine(p) || qsizetype(bytes) * outW > out.bytesPerLine(p) ||
            qsizetype(h) * source.bytesPerLine(p) > source.mappedBytes(p) ||
            qsizetype(outH) * out.bytesPerLine(p) > out.mappedBytes(p))
            continue;
        rotatePlane(source.bits(p), source.bytesPerLine(p), w, h, bytes, out.bits(p), out.bytesPerLine(p),
                    degrees);
    }
    out.unmap();
    source.unmap();
    return out;
}

// The layout convertUpright() delivers a picture like this one in.
QVideoFrameFormat::PixelFormat deliveredFormat(const AVFrame *f)
{
    const AVPixelFormat src = AVPixelFormat(f->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(src);
    if (!desc)
        return QVideoFrameFormat::Format_Invalid;
    // This has to follow the choices in convertUpright(): if the two disagree, warm() prepares
    // frames of a layout that is then not asked for. The 32-bit RGB formats come first because
    // they are copied as they are, even at odd sizes.
    switch (src) {
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_BGRA:
        return QVideoFrameFormat::Format_BGRX8888;
    case AV_PIX_FMT_RGB0:
    case AV_PIX_FMT_RGBA:
        return QVideoFrameFormat::Format_RGBX8888;
    default:
        break;
    }
    const bool rgb = isRgbLike(desc);
    const bool odd = ((f->width | f->height) & 1) != 0;
    if (rgb || odd)
        return QVideoFrameFormat::Format_RGBX8888;
    // NV12 survives only when it can be copied directly. With another matrix or full range it goes
    // through libswscale and comes out as planar YUV420P.
    if (src == AV_PIX_FMT_NV12 && !isFullRange(f) && swsColorspace(f) == SWS_CS_ITU709)
        return QVideoFrameFormat::Format_NV12;
    return desc->comp[0].depth > 8 ? QVideoFrameFormat::Format_P016 : QVideoFrameFormat::Format_YUV420P;
}

} // namespace

FrameConverter::FrameConverter() : m_pool(FramePool::create()) {}

// Reads only the format, size and colour fields of description, so it needs no picture data. The
// format is worked out before returning, and the task holds its own copy, so description may go
// away at once.
void FrameConverter::warm(const AVFrame *description, int count)
{
    const QVideoFrameFormat::PixelFormat format = deliveredFormat(description);
    if (format == QVideoFrameFormat::Format_Invalid || description->width <= 0 || description->height <= 0)
        return;
    const QVideoFrameFormat frameFormat(QSize(description->width, description->height), format);
    // On the shared pool, while the decoder works on the first picture.
    std::weak_ptr<FramePool> weak = m_pool;
    // The task holds only a weak pointer, so one still queued does not keep the pool alive. If the
    // pool is gone by the time it runs, lock() gives null and nothing is prepared.
    EngineCore::openPool()->start([weak, frameFormat, count] {
        if (std::shared_ptr<FramePool> pool = weak.lock())
            pool->warm(frameFormat, count);
    });
}

FrameConverter::~FrameConverter()
{
    // Frames still on their way keep their memory until they go; none is kept after that.
    m_pool->close();
    sws_freeContext(m_sws);
    sws_freeContext(m_sws2);
    av_frame_free(&m_intermediate);
}

// Any angle but 90, 180 or 270, including 0 and negative ones, returns the picture upright. An
// invalid frame is passed on as it is, with the reason already in *error.
QVideoFrame FrameConverter::convert(const AVFrame *f, int rotationDegrees, QString *error)
{
    QVideoFrame upright = convertUpright(f, error);
    if (!upright.isValid() || (rotationDegrees != 90 && rotationDegrees != 180 && rotationDegrees != 270))
        return upright;
    return rotated(std::move(upright), rotationDegrees, *m_pool, error);
}

// Made again only when the picture's size, formats or colour change, not for every picture.
void FrameConverter::prepareScalers(const AVFrame *f, int inFormat, int midFormat, int outFormat, int matrix,
                                    bool fullRange, bool rgb, bool twoSteps)
{
    const auto in = AVPixelFormat(inFormat);
    const auto mid = AVPixelFormat(midFormat);
    const auto out = AVPixelFormat(outFormat);
    const bool toRgb = out == AV_PIX_FMT_RGB0;
    sws_freeContext(m_sws);
    sws_freeContext(m_sws2);
    m_sws = m_sws2 = nullptr;
    av_frame_free(&m_intermediate);
    const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    const int *coeff709 = sws_getCoefficients(SWS_CS_ITU709);
    if (twoSteps) {
        m_sws = sws_getContext(f->width, f->height, in, f->width, f->height, mid, flags, nullptr, nullptr,
                               nullptr);
        m_sws2 = sws_getContext(f->width, f->height, mid, f->width, f->height, out, flags, nullptr, nullptr,
                                nullptr);
        if (m_sws && m_sws2) {
            sws_setColorspaceDetails(m_sws, sws_getCoefficients(matrix), fullRange, coeff709, 1, 0, 1 << 16,
                                     1 << 16);
            sws_setColorspaceDetails(m_sws2, coeff709, 1, coeff709, 0, 0, 1 << 16, 1 << 16);
            m_intermediate = av_frame_alloc();
            m_intermediate->format = mid;
            m_intermediate->width = f->width;
            m_intermediate->height = f->height;
            if (av_frame_get_buffer(m_intermediate, 0) < 0)
                av_frame_free(&m_intermediate);
        }
    } else {
        m_sws = sws_getContext(f->width, f->height, in, f->width, f->height, out, flags, nullptr, nullptr,
                               nullptr);
        if (m_sws)
            sws_setColorspaceDetails(m_sws, sws_getCoefficients(matrix), rgb || fullRange, coeff709,
                                     toRgb ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
}

QVideoFrame FrameConverter::convertUpright(const AVFrame *f, QString *error)
{
    const auto src = AVPixelFormat(f->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(src);
    if (!desc || f->width <= 0 || f->height <= 0) {
        *error = QStringLiteral("picture has no usable pixel format");
        return {};
    }
    const bool rgb = isRgbLike(desc);
    const bool fullRange = !rgb && isFullRange(f);
    const int matrix = rgb ? SWS_CS_ITU709 : swsColorspace(f);
    // A QVideoFrame allocates 4:2:0 chroma for height / 2 rows, one short of what an odd
    // height needs; such pictures travel as packed RGB, which has no chroma planes to cut.
    const bool odd = ((f->width | f->height) & 1) != 0;
    const bool bt709Limited = !rgb && !fullRange && matrix == SWS_CS_ITU709 && !odd;

    switch (src) {
    case AV_PIX_FMT_YUV420P:
        if (bt709Limited)
            return copyToFrame(f, {src, QVideoFrameFormat::Format_YUV420P}, *m_pool, error);
        break;
    case AV_PIX_FMT_NV12:
        if (bt709Limited)
            return copyToFrame(f, {src, QVideoFrameFormat::Format_NV12}, *m_pool, error);
        break;
    case AV_PIX_FMT_YUV420P10LE:
        if (bt709Limited && f->linesize[0] > 0 && f->linesize[1] > 0 && f->linesize[2] > 0)
            return packTenBit(f, *m_pool, error);
        break;
    case AV_PIX_FMT_P010LE: // the same layout as P016, the low bits left empty
    case AV_PIX_FMT_P016LE:
        if (bt709Limited)
            return copyToFrame(f, {src, QVideoFrameFormat::Format_P016}, *m_pool, error);
        break;
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_BGRA:
        return copyToFrame(f, {src, QVideoFrameFormat::Format_BGRX8888}, *m_pool, error);
    case AV_PIX_FMT_RGB0:
    case AV_PIX_FMT_RGBA:
        return copyToFrame(f, {src, QVideoFrameFormat::Format_RGBX8888}, *m_pool, error);
    default:
        break;
    }

    Target target{AV_PIX_FMT_YUV420P, QVideoFrameFormat::Format_YUV420P};
    if (rgb || odd)
        target = {AV_PIX_FMT_RGB0, QVideoFrameFormat::Format_RGBX8888};
    else if (desc->comp[0].depth > 8)
        target = {AV_PIX_FMT_P016LE, QVideoFrameFormat::Format_P016};
    const bool toRgb = target.av == AV_PIX_FMT_RGB0;

    const AVPixelFormat in = unJpeg(src);
    // libswscale applies colour matrices only between YCbCr and RGB, so a matrix change goes
    // through RGB; a range change alone is done in one step.
    const bool twoSteps = !rgb && !toRgb && matrix != SWS_CS_ITU709;
    const AVPixelFormat mid = desc->comp[0].depth > 8 ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_RGB24;
    const int key[8] = {f->width, f->height, in, target.av, matrix, fullRange, twoSteps, 1};
    if (std::memcmp(key, m_key, sizeof key) != 0) {
        std::memcpy(m_key, key, sizeof key);
        prepareScalers(f, in, mid, target.av, matrix, fullRange, rgb, twoSteps);
    }
    if (!m_sws || (twoSteps && (!m_sws2 || !m_intermediate))) {
        *error = QStringLiteral("no conversion from %1 to %2")
                     .arg(QString::fromUtf8(desc->name), QString::fromUtf8(av_get_pix_fmt_name(target.av)));
        m_key[7] = 0;
        return {};
    }

    AVFrame *out = av_frame_alloc();
    out->format = target.av;
    out->width = f->width;
    out->height = f->height;
    if (av_frame_get_buffer(out, 0) < 0) {
        av_frame_free(&out);
        *error = QStringLiteral("out of memory converting a picture");
        return {};
    }
    if (twoSteps) {
        sws_scale(m_sws, f->data, f->linesize, 0, f->height, m_intermediate->data, m_intermediate->linesize);
        sws_scale(m_sws2, m_intermediate->data, m_intermediate->linesize, 0, f->height, out->data,
                  out->linesize);
    } else {
        sws_scale(m_sws, f->data, f->linesize, 0, f->height, out->data, out->linesize);
    }
    QVideoFrame frame = copyToFrame(out, target, *m_pool, error);
    av_frame_free(&out);
    return frame;
}
