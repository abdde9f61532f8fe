#include "MediaTransporter.h"

#include "StillPictureCache.h"
#include "gpu/GpuPipeline.h"

#include <QImage>
#include <QVideoSink>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Q_LOGGING_CATEGORY(lcMediaTransporter, "kvp.video.mediatransporter", QtDebugMsg)
// A line for every frame: off unless asked for (rule "kvp.frames.*=true", see the README).
namespace {
Q_LOGGING_CATEGORY(lcTransporterFrames, "kvp.frames.mediatransporter", QtInfoMsg)
}

namespace {
quint64 g_frameCounter = 0;

// Over the full-screen triangle: BT.709, limited (video) range.
const char kConversionPixelShader[] = R"(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D texY;
uniform sampler2D texU;
uniform sampler2D texV;
void main()
{
    float y = texture(texY, uv).r;
    float u = texture(texU, uv).r;
    float v = texture(texV, uv).r;
    float Yp = 1.1643 * (y - 0.0625);
    float Up = u - 0.5;
    float Vp = v - 0.5;
    float R = Yp + 1.7926 * Vp;
    float G = Yp - 0.2132 * Up - 0.5329 * Vp;
    float B = Yp + 2.1124 * Up;
    fragColor = vec4(clamp(R, 0.0, 1.0), clamp(G, 0.0, 1.0), clamp(B, 0.0, 1.0), 1.0);
}
)";

// Whether plane i holds `rows` lines of at least `lineBytes` bytes within what was mapped.
bool planeHolds(const VideoFramePlanes &planes, int i, qsizetype lineBytes, int rows)
{
    if (i >= planes.planeCount || !planes.data[i] || planes.bytesPerLine[i] < lineBytes || rows <= 0)
        return false;
    const qsizetype needed = qsizetype(planes.bytesPerLine[i]) * (rows - 1) + lineBytes;
    return planes.mappedBytes[i] >= needed;
}

// The chroma rows a plane really holds: all of them, or, for an odd picture height, one fewer
// when the frame is laid out as Qt lays out its own frames (height / 2 chroma rows). The last
// chroma row then repeats the one above it; nothing is read past the plane. 0: too short.
int chromaRows(const VideoFramePlanes &planes, int i, qsizetype lineBytes, int rows)
{
    if (planeHolds(planes, i, lineBytes, rows))
        return rows;
    if (planes.size.height() % 2 == 1 && rows > 1 && planeHolds(planes, i, lineBytes, rows - 1))
        return rows - 1;
    return 0;
}

// The high bytes of count little-endian 16-bit samples: a 4K P016 picture is 12 million of
// them per frame on the GUI thread, so 16 at a time where the processor can.
void highBytes(const uchar *src, uchar *dst, int count)
{
    int j = 0;
#if defined(__SSE2__)
    for (; j + 16 <= count; j += 16) {
        const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * j)), 8);
        const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * j + 16)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + j), _mm_packus_epi16(a, b));
    }
#endif
    for (; j < count; ++j)
        dst[j] = src[2 * j + 1];
}

// The high bytes of count interleaved 16-bit U,V pairs, into a U and a V row.
void splitHighBytes(const uchar *src, uchar *u, uchar *v, int count)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xffff);
    for (; j + 8 <= count; j += 8) {
        const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * j)), 8);
        const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * j + 16)), 8);
        const __m128i us = _mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
        const __m128i vs = _mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
        const __m128i both = _mm_packus_epi16(us, vs);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(u + j), both);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(v + j), _mm_srli_si128(both, 8));
    }
#endif
    for (; j < count; ++j) {
        u[j] = src[4 * j + 1];
        v[j] = src[4 * j + 3];
    }
}

// Separates the interleaved U,V pairs of plane 1 into two cw x ch planes, keeping the high byte
// of each sample (Bytes 1: 8-bit samples; 2: 16-bit little-endian, high byte second). Rows past
// the `held` ones the plane really holds repeat its last.
template <int Bytes>
void splitChroma(const VideoFramePlanes &planes, int held, int cw, int ch, uchar *u, uchar *v)
{
    for (int i = 0; i < ch; ++i) {
        const uchar *row = planes.data[1] + qsizetype(qMin(i, held - 1)) * planes.bytesPerLine[1];
        uchar *uRow = u + qsizetype(i) * cw;
        uchar *vRow = v + qsizetype(i) * cw;
        if constexpr (Bytes == 2) {
            splitHighBytes(row, uRow, vRow, cw);
        } else {
            for (int j = 0; j < cw; ++j) {
                uRow[j] = row[2 * Bytes * j + Bytes - 1];
                vRow[j] = row[2 * Bytes * j + 2 * Bytes - 1];
            }
        }
    }
}

void warnShortPlane(const VideoFramePlanes &planes, int i, qsizetype lineBytes, int rows)
{
    qCWarning(lcMediaTransporter).nospace()
        << "MEDIATRANSPORTER: plane " << i << " too short, frame dropped: bytes per line "
        << (i < 3 ? planes.bytesPerLine[i] : 0) << ", mapped " << (i < 3 ? planes.mappedBytes[i] : 0)
        << ", needs " << rows << " lines of " << lineBytes << " bytes, size " << planes.size;
}
} // namespace

MediaTransporter::MediaTransporter(QObject *parent, GpuRef<GpuDevice> device,
                                   GpuRef<GpuDeviceContext> context)
    : QObject(parent)
{
    qRegisterMetaType<GpuVideoFrame>();
    if (device && context) {
        m_d3dDevice = std::move(device);
        m_d3dContext = std::move(context);
    } else {
        const GpuResult result = GpuDevice::create(&m_d3dDevice, &m_d3dContext);
        if (gpuFailed(result)) {
            qCWarning(lcMediaTransporter).noquote()
                << "MEDIATRANSPORTER: D3D11CreateDevice failed:" << gpuResultText(result);
            m_d3dDevice.reset();
            m_d3dContext.reset();
        }
    }
    if (m_d3dDevice && m_d3dContext)
        createPipeline();
}

MediaTransporter::~MediaTransporter()
{
    if (m_d3dContext) {
        GpuShaderResourceView *none[3] = {nullptr, nullptr, nullptr};
        m_d3dContext->psSetShaderResources(0, 3, none);
        m_d3dContext->omSetRenderTargets(nullptr);
    }
}

quint64 MediaTransporter::frameCounter()
{
    return g_frameCounter;
}

bool MediaTransporter::hasPipeline() const
{
    return m_vertexShader && m_pixelShader && m_sampler;
}

void MediaTransporter::createPipeline()
{
    qCDebug(lcMediaTransporter) << "MEDIATRANSPORTER: creating GPU conversion pipeline";
    const GpuPipelineLog log{.category = lcMediaTransporter,
                             .prefix = "MEDIATRANSPORTER: ",
                             .vertexCompileFailed = "vertex shader compilation failed:",
                             .vertexCreateFailed = "CreateVertexShader failed:",
                             .pixelCompileFailed = "pixel shader compilation failed:",
                             .pixelCreateFailed = "CreatePixelShader failed:",
                             .samplerCreateFailed = "CreateSamplerState failed:",
                             .vertexCreated = "vertex shader created",
                             .pixelCreated = "pixel shader created",
                             .samplerCreated = "sampler created",
                             .failed = "GPU conversion pipeline creation failed"};
    gpuCreateShaderPipeline(*m_d3dDevice, log, GpuProgram::Convert, kGpuFullScreenTriangleVertexShader,
                            kConversionPixelShader, &m_vertexShader, &m_pixelShader, &m_sampler);
}

void MediaTransporter::setVideoSink(QVideoSink *sink)
{
    if (sink == m_videoSink)
        return;
    if (m_sinkConnection)
        disconnect(m_sinkConnection);
    m_videoSink = sink;
    if (sink)
        m_sinkConnection =
            connect(sink, &QVideoSink::videoFrameChanged, this, &MediaTransporter::onVideoFrameChanged);
    qCDebug(lcMediaTransporter) << "MEDIATRANSPORTER: connected" << static_cast<const void *>(sink);
}

void MediaTransporter::onVideoFrameChanged(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    ++g_frameCounter;
    qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: FRAME #" << g_frameCounter;
    qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: conversion line" << frame.size()
                                 << frame.pixelFormat();
    qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: source =" << frame.handleType();

    QVideoFrame mapped(frame);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    if (!mapped.map(QtVideo::MapMode::ReadOnly)) {
#else
    if (!mapped.map(QVideoFrame::ReadOnly)) {
#endif
        qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: cannot map frame";
        return;
    }
    VideoFramePlanes planes;
    planes.format = mapped.pixelFormat();
    planes.size = mapped.size();
    planes.planeCount = qMin(mapped.planeCount(), 3);
    for (int i = 0; i < planes.planeCount; ++i) {
        planes.data[i] = mapped.bits(i);
        planes.bytesPerLine[i] = mapped.bytesPerLine(i);
        planes.mappedBytes[i] = mapped.mappedBytes(i);
    }
    convertPlanes(planes);
    mapped.unmap();
}

bool MediaTransporter::convertPlanes(const VideoFramePlanes &planes)
{
    const QSize size = planes.size;
    if (!ensureGpuTexture(size)) {
        qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: ensureGpuTexture failed" << size;
        return false;
    }
    if (!ensurePlaneTextures(size)) {
        qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: ensurePlaneTextures failed" << size;
        return false;
    }
    if (!uploadPlanes(planes))
        return false;
    const bool packed = planes.format == QVideoFrameFormat::Format_BGRX8888 ||
                        planes.format == QVideoFrameFormat::Format_RGBX8888;
    if (!packed && !drawConversion(size))
        return false;
    emitFrame(size);
    return true;
}

bool MediaTransporter::ensureGpuTexture(QSize size)
{
    if (!m_d3dDevice || !size.isValid() || size.isEmpty())
        return false;
    if (m_outputTexture && m_outputTexture->size() == size && m_outputTarget)
        return true;
    m_outputTarget.reset();
    m_outputTexture.reset();
    GpuTextureDesc desc;
    desc.width = size.width();
    desc.height = size.height();
    desc.format = GpuFormat::R8G8B8A8Unorm;
    desc.bindFlags = GpuBind::ShaderResource | GpuBind::RenderTarget;
    GpuResult result = m_d3dDevice->createTexture2D(desc, nullptr, &m_outputTexture);
    if (gpuFailed(result)) {
        qCWarning(lcMediaTransporter).noquote()
            << "MEDIATRANSPORTER: CreateTexture2D failed:" << gpuResultText(result);
        return false;
    }
    result = m_d3dDevice->createRenderTargetView(m_outputTexture.get(), &m_outputTarget);
    if (gpuFailed(result)) {
        qCWarning(lcMediaTransporter).noquote()
            << "MEDIATRANSPORTER: CreateRenderTargetView failed:" << gpuResultText(result);
        m_outputTexture.reset();
        return false;
    }
    qCDebug(lcMediaTransporter) << "MEDIATRANSPORTER: GPU render target created";
    qCDebug(lcMediaTransporter) << "MEDIATRANSPORTER: GPU texture created" << size
                                << static_cast<const void *>(m_outputTexture.get());
    return true;
}

void MediaTransporter::releasePlanes()
{
    m_viewY.reset();
    m_viewU.reset();
    m_viewV.reset();
    m_planeY.reset();
    m_planeU.reset();
    m_planeV.reset();
    m_planeSize = QSize();
}

bool MediaTransporter::ensurePlaneTextures(QSize size)
{
    if (!m_d3dDevice || !size.isValid() || size.isEmpty())
        return false;
    // Kept while the size stays: the planes are rewritten whole by every frame.
    if (m_planeSize == size && m_viewY && m_viewU && m_viewV)
        return true;
    releasePlanes();
    const QSize chroma((size.width() + 1) / 2, (size.height() + 1) / 2);
    auto make = [this](QSize planeSize, GpuRef<GpuTexture2D> *texture, GpuRef<GpuShaderResourceView> *view) {
        GpuTextureDesc desc;
        desc.width = planeSize.width();
        desc.height = planeSize.height();
        desc.format = GpuFormat::R8Unorm;
        desc.bindFlags = GpuBind::ShaderResource;
        return gpuSucceeded(m_d3dDevice->createTexture2D(desc, nullptr, texture)) &&
               gpuSucceeded(m_d3dDevice->createShaderResourceView(texture->get(), view));
    };
    if (!make(size, &m_planeY, &m_viewY) || !make(chroma, &m_planeU, &m_viewU) ||
        !make(chroma, &m_planeV, &m_viewV))
        return false;
    m_planeSize = size;
    qCDebug(lcMediaTransporter) << "MEDIATRANSPORTER: YUV GPU planes created" << size << chroma;
    return true;
}

bool MediaTransporter::uploadPlanes(const VideoFramePlanes &planes)
{
    qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: uploadPlanes ENTER" << planes.format;
    if (!m_d3dContext)
        return false;
    const int w = planes.size.width();
    const int h = planes.size.height();
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    auto &ctx = *m_d3dContext;

    switch (planes.format) {
    case QVideoFrameFormat::Format_YUV420P: {
        if (!planeHolds(planes, 0, w, h)) {
            warnShortPlane(planes, 0, w, h);
            return false;
        }
        int held[3] = {h, 0, 0};
        for (int i = 1; i < 3; ++i) {
            held[i] = chromaRows(planes, i, cw, ch);
            if (held[i] == 0) {
                warnShortPlane(planes, i, cw, ch);
                return false;
            }
        }
        if (gpuFailed(ctx.updateSubresource(m_planeY.get(), planes.data[0], planes.bytesPerLine[0])))
            return false;
        GpuTexture2D *chroma[3] = {nullptr, m_planeU.get(), m_planeV.get()};
        for (int i = 1; i < 3; ++i) {
            const int pitch = planes.bytesPerLine[i];
            if (gpuFailed(ctx.updateSubresourceRect(chroma[i], 0, 0, cw, held[i], planes.data[i], pitch)))
                return false;
            if (held[i] < ch &&
                gpuFailed(ctx.updateSubresourceRect(chroma[i], 0, ch - 1, cw, 1,
                                                    planes.data[i] + qsizetype(held[i] - 1) * pitch, pitch)))
                return false;
        }
        qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: YUV420P planes uploaded to GPU";
        return true;
    }
    case QVideoFrameFormat::Format_NV12: {
        if (planes.planeCount < 2 || !planes.data[0] || !planes.data[1]) {
            qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: NV12 plane data unavailable";
            return false;
        }
        if (!uploadSemiPlanar(planes, 1))
            return false;
        qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: NV12 planes uploaded to GPU";
        return true;
    }
    case QVideoFrameFormat::Format_P016: {
        const bool present = planes.planeCount >= 2 && planes.data[0] && planes.data[1];
        if (!present || planes.bytesPerLine[0] < 2 * w || planes.bytesPerLine[1] < 4 * cw) {
            qCWarning(lcMediaTransporter)
                << "MEDIATRANSPORTER: P016 plane data/stride invalid"
                << "Y stride =" << planes.bytesPerLine[0] << "UV stride =" << planes.bytesPerLine[1]
                << "size =" << planes.size;
            return false;
        }
        if (!uploadSemiPlanar(planes, 2))
            return false;
        qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: P016 converted from 16-bit to 8-bit"
                                     << planes.size;
        return true;
    }
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return uploadPackedFrame(planes);
    default:
        qCWarning(lcMediaTransporter)
            << "MEDIATRANSPORTER: uploadPlanes unsupported format =" << planes.format;
        return false;
    }
}

bool MediaTransporter::uploadSemiPlanar(const VideoFramePlanes &planes, int sampleBytes)
{
    const int w = planes.size.width();
    const int h = planes.size.height();
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    if (!planeHolds(planes, 0, qsizetype(w) * sampleBytes, h)) {
        warnShortPlane(planes, 0, qsizetype(w) * sampleBytes, h);
        return false;
    }
    const int held = chromaRows(planes, 1, qsizetype(cw) * 2 * sampleBytes, ch);
    if (held == 0) {
        warnShortPlane(planes, 1, qsizetype(cw) * 2 * sampleBytes, ch);
        return false;
    }
    m_bufferU.resize(qsizetype(cw) * ch);
    m_bufferV.resize(qsizetype(cw) * ch);
    auto *u = reinterpret_cast<uchar *>(m_bufferU.data());
    auto *v = reinterpret_cast<uchar *>(m_bufferV.data());
    const uchar *y = planes.data[0];
    int yPitch = planes.bytesPerLine[0];
    if (sampleBytes == 1) {
        splitChroma<1>(planes, held, cw, ch, u, v);
    } else {
        m_bufferY.resize(qsizetype(w) * h);
        auto *y8 = reinterpret_cast<uchar *>(m_bufferY.data());
        // Little-endian 16-bit samples: the high byte is the second of each pair.
        for (int i = 0; i < h; ++i) {
            const uchar *row = planes.data[0] + qsizetype(i) * planes.bytesPerLine[0];
            highBytes(row, y8 + qsizetype(i) * w, w);
        }
        y = y8;
        yPitch = w;
        splitChroma<2>(planes, held, cw, ch, u, v);
    }
    auto &ctx = *m_d3dContext;
    return gpuSucceeded(ctx.updateSubresource(m_planeY.get(), y, yPitch)) &&
           gpuSucceeded(ctx.updateSubresource(m_planeU.get(), u, cw)) &&
           gpuSucceeded(ctx.updateSubresource(m_planeV.get(), v, cw));
}

bool MediaTransporter::uploadPackedFrame(const VideoFramePlanes &planes)
{
    const int w = planes.size.width();
    const int h = planes.size.height();
    if (!planeHolds(planes, 0, qsizetype(w) * 4, h)) {
        warnShortPlane(planes, 0, qsizetype(w) * 4, h);
        qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: BGRX/RGBX image conversion failed";
        return false;
    }
    if (!m_outputTexture) {
        qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: BGRX/RGBX GPU texture unavailable";
        return false;
    }
    // To RGBA 8-bit with an opaque alpha, into a buffer kept from frame to frame.
    const bool bgr = planes.format == QVideoFrameFormat::Format_BGRX8888;
    m_bufferY.resize(qsizetype(w) * 4 * h);
    auto *out = reinterpret_cast<uchar *>(m_bufferY.data());
    for (int i = 0; i < h; ++i) {
        const uchar *src = planes.data[0] + qsizetype(i) * planes.bytesPerLine[0];
        uchar *dst = out + qsizetype(i) * w * 4;
        for (int j = 0; j < w; ++j) {
            dst[4 * j + 0] = src[4 * j + (bgr ? 2 : 0)];
            dst[4 * j + 1] = src[4 * j + 1];
            dst[4 * j + 2] = src[4 * j + (bgr ? 0 : 2)];
            dst[4 * j + 3] = 255;
        }
    }
    if (gpuFailed(m_d3dContext->updateSubresource(m_outputTexture.get(), out, w * 4)))
        return false;
    qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: BGRX/RGBX frame uploaded to GPU";
    return true;
}

bool MediaTransporter::drawConversion(QSize size)
{
    if (!m_d3dContext || !m_outputTexture || !m_outputTarget || !m_viewY || !m_viewU || !m_viewV ||
        !hasPipeline())
        return false;
    const float black[4] = {0, 0, 0, 1};
    GpuShaderResourceView *const views[3] = {m_viewY.get(), m_viewU.get(), m_viewV.get()};
    return gpuSucceeded(gpuDrawFullScreenTriangle(*m_d3dContext, {.target = m_outputTarget.get(),
                                                                  .size = size,
                                                                  .vertexShader = m_vertexShader.get(),
                                                                  .pixelShader = m_pixelShader.get(),
                                                                  .sampler = m_sampler.get(),
                                                                  .views = views,
                                                                  .clearRgba = black}));
}

void MediaTransporter::emitFrame(QSize size)
{
    emit gpuVideoFrameReady(GpuVideoFrame{m_outputTexture, size, {GpuVideoFrame::newSerial(), 0}});
    qCDebug(lcTransporterFrames) << "MEDIATRANSPORTER: GPU frame emitted" << size;
}

bool MediaTransporter::loadImage(const QString &path)
{
    if (!m_d3dDevice || !m_d3dContext) {
        qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: D3D device/context unavailable";
        return false;
    }
    const QImage image = StillPictureCache::load(path);
    if (image.isNull()) {
        qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: cannot load image:" << path;
        return false;
    }
    if (!ensureGpuTexture(image.size())) {
        qCWarning(lcMediaTransporter) << "MEDIATRANSPORTER: cannot create image texture:" << image.size();
        return false;
    }
    const GpuResult result =
        m_d3dContext->updateSubresource(m_outputTexture.get(), image.constBits(), int(image.bytesPerLine()));
    if (gpuFailed(result)) {
        qCWarning(lcMediaTransporter).noquote()
            << "MEDIATRANSPORTER: cannot upload image:" << path << gpuResultText(result);
        return false;
    }
    emit gpuVideoFrameReady(GpuVideoFrame{m_outputTexture, image.size(), {GpuVideoFrame::newSerial(), 0}});
    qCDebug(lcMediaTransporter) << "MEDIATRANSPORTER: image loaded:" << path << image.size();
    return true;
}

void MediaTransporter::clean()
{
    qCDebug(lcMediaTransporter) << ">>> MEDIATRANSPORTER CLEAN";
    if (m_d3dContext) {
        GpuShaderResourceView *none[3] = {nullptr, nullptr, nullptr};
        m_d3dContext->psSetShaderResources(0, 3, none);
        m_d3dContext->omSetRenderTargets(nullptr);
    }
    releasePlanes();
    m_outputTarget.reset();
    m_outputTexture.reset();
    qCDebug(lcMediaTransporter) << "MEDIATRANSPORTER CLEAN: GPU content released";
}
