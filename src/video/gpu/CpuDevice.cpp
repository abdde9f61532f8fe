#include "CpuDevice.h"

#include "CpuKernels.h"
#include "GpuReadback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <QBackingStore>
#include <QCoreApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {
CpuDevice *g_instance = nullptr;

int bytesPerPixel(GpuFormat format)
{
    switch (format) {
    case GpuFormat::R8G8B8A8Unorm:
        return 4;
    case GpuFormat::R8Unorm:
        return 1;
    default:
        return 0;
    }
}

QImage::Format imageFormat(GpuFormat format)
{
    return format == GpuFormat::R8Unorm ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888;
}

// The pixel rectangle a draw covers in its target: the viewport, or for a quad drawn from a
// vertex buffer the quad's clip rectangle placed in the viewport (top-down, as textures are).
struct DrawRect
{
    QRect rect;
    bool ok = false;
};
} // namespace

// ---- device ----

GpuResult CpuDevice::create(GpuRef<GpuDevice> *device)
{
    *device = nullptr;
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return GpuCode::InvalidCall;
    if (g_instance) {
        *device = GpuRef<GpuDevice>::share(g_instance);
        return GpuCode::Ok;
    }
    auto *created = new CpuDevice;
    g_instance = created;
    *device = GpuRef<GpuDevice>::adopt(created);
    qCDebug(lcGpu) << "GPU: CPU device created";
    return GpuCode::Ok;
}

CpuDevice *CpuDevice::instance()
{
    return g_instance;
}

CpuDevice::~CpuDevice()
{
    if (g_instance == this)
        g_instance = nullptr;
}

GpuResult CpuDevice::getImmediateContext(GpuRef<GpuDeviceContext> *context)
{
    if (!context)
        return GpuCode::InvalidArgument;
    if (m_immediate) {
        *context = GpuRef<GpuDeviceContext>::share(m_immediate);
    } else {
        m_immediate = new CpuDeviceContext(this);
        *context = GpuRef<GpuDeviceContext>::adopt(m_immediate);
    }
    return GpuCode::Ok;
}

GpuResult CpuDevice::createTexture2D(const GpuTextureDesc &desc, const GpuSubresourceData *initialData,
                                     GpuRef<GpuTexture2D> *texture)
{
    if (!texture)
        return GpuCode::InvalidArgument;
    *texture = nullptr;
    const int bpp = bytesPerPixel(desc.format);
    if (desc.width <= 0 || desc.height <= 0 || desc.mipLevels != 1 || desc.arraySize != 1 || bpp == 0 ||
        desc.sampleCount != 1 || desc.width > 16384 || desc.height > 16384)
        return GpuCode::InvalidArgument;
    if (initialData &&
        (!initialData->data || initialData->rowPitch < desc.width * bpp || initialData->rowPitch % bpp != 0))
        return GpuCode::InvalidArgument;
    auto created = GpuRef<CpuTexture2D>::adopt(new CpuTexture2D(this, desc));
    if (created->pixels().isNull())
        return GpuCode::OutOfMemory;
    if (initialData) {
        const auto *source = static_cast<const uchar *>(initialData->data);
        for (int y = 0; y < desc.height; ++y)
            memcpy(created->pixels().scanLine(y), source + qsizetype(y) * initialData->rowPitch,
                   size_t(desc.width) * bpp);
    }
    *texture = created;
    return GpuCode::Ok;
}

GpuResult CpuDevice::createShaderResourceView(GpuTexture2D *texture, GpuRef<GpuShaderResourceView> *view)
{
    if (!view)
        return GpuCode::InvalidArgument;
    *view = nullptr;
    if (!texture || texture->rawDevice() != this || texture->swapChain() ||
        !(texture->desc().bindFlags & GpuBind::ShaderResource))
        return GpuCode::InvalidArgument;
    *view = GpuRef<GpuShaderResourceView>::adopt(new GpuShaderResourceView(this, texture));
    return GpuCode::Ok;
}

GpuResult CpuDevice::createRenderTargetView(GpuTexture2D *texture, GpuRef<GpuRenderTargetView> *view)
{
    if (!view)
        return GpuCode::InvalidArgument;
    *view = nullptr;
    if (!texture || texture->rawDevice() != this || !(texture->desc().bindFlags & GpuBind::RenderTarget) ||
        texture->desc().format != GpuFormat::R8G8B8A8Unorm)
        return GpuCode::InvalidArgument;
    *view = GpuRef<GpuRenderTargetView>::adopt(new GpuRenderTargetView(this, texture));
    return GpuCode::Ok;
}

GpuResult CpuDevice::createVertexShader(GpuBlob *byteCode, GpuRef<GpuVertexShader> *shader)
{
    if (!shader)
        return GpuCode::InvalidArgument;
    *shader = nullptr;
    if (!byteCode || byteCode->stage() != GpuShaderStage::Vertex)
        return GpuCode::InvalidArgument;
    *shader = GpuRef<GpuVertexShader>::adopt(new CpuVertexShader(this, byteCode));
    return GpuCode::Ok;
}

GpuResult CpuDevice::createPixelShader(GpuBlob *byteCode, GpuRef<GpuPixelShader> *shader)
{
    if (!shader)
        return GpuCode::InvalidArgument;
    *shader = nullptr;
    if (!byteCode || byteCode->stage() != GpuShaderStage::Pixel)
        return GpuCode::InvalidArgument;
    auto created = GpuRef<CpuPixelShader>::adopt(new CpuPixelShader(this, byteCode));
    if (created->program() == CpuPixelShader::Program::Unknown) {
        qCWarning(lcGpu) << "GPU: the CPU back end has no program for this pixel shader (textures"
                         << created->textureNames() << ")";
        return GpuCode::Unsupported;
    }
    *shader = created;
    return GpuCode::Ok;
}

GpuResult CpuDevice::createSamplerState(const GpuSamplerDesc &desc, GpuRef<GpuSamplerState> *sampler)
{
    if (!sampler)
        return GpuCode::InvalidArgument;
    *sampler = nullptr;
    if (desc.filter != GpuFilter::MinMagMipLinear || desc.addressU != GpuAddressMode::Clamp ||
        desc.addressV != GpuAddressMode::Clamp || desc.addressW != GpuAddressMode::Clamp)
        return GpuCode::InvalidArgument;
    *sampler = GpuRef<GpuSamplerState>::adopt(new CpuSamplerState(this));
    return GpuCode::Ok;
}

GpuResult CpuDevice::createInputLayout(const GpuInputElementDesc *elements, int count,
                                       GpuBlob *vertexByteCode, GpuRef<GpuInputLayout> *layout)
{
    if (!layout)
        return GpuCode::InvalidArgument;
    *layout = nullptr;
    if (!elements || count <= 0 || count > 8 || !vertexByteCode ||
        vertexByteCode->stage() != GpuShaderStage::Vertex)
        return GpuCode::InvalidArgument;
    for (int i = 0; i < count; ++i) {
        if (elements[i].format != GpuFormat::R32G32Float || elements[i].inputSlot != 0 ||
            elements[i].alignedByteOffset < 0)
            return GpuCode::InvalidArgument;
    }
    auto created = GpuRef<CpuInputLayout>::adopt(new CpuInputLayout(this));
    for (int i = 0; i < count; ++i)
        created->addElement(elements[i]);
    *layout = created;
    return GpuCode::Ok;
}

GpuResult CpuDevice::createBuffer(const GpuBufferDesc &desc, const void *initialData,
                                  GpuRef<GpuBuffer> *buffer)
{
    if (!buffer)
        return GpuCode::InvalidArgument;
    *buffer = nullptr;
    const bool vertex = desc.bindFlags == GpuBind::VertexBuffer;
    const bool constant = desc.bindFlags == GpuBind::ConstantBuffer;
    if (desc.byteWidth <= 0 || (!vertex && !constant) || (constant && desc.byteWidth % 16 != 0))
        return GpuCode::InvalidArgument;
    auto created = GpuRef<CpuBuffer>::adopt(new CpuBuffer(this, desc));
    created->shadow() = QByteArray(desc.byteWidth, '\0');
    if (initialData)
        memcpy(created->shadow().data(), initialData, desc.byteWidth);
    *buffer = created;
    return GpuCode::Ok;
}

GpuResult CpuDevice::createSwapChain(QWindow *window, const GpuSwapChainDesc &desc,
                                     GpuRef<GpuSwapChain> *swapChain)
{
    if (!swapChain)
        return GpuCode::InvalidArgument;
    *swapChain = nullptr;
    if (!window || desc.width <= 0 || desc.height <= 0 || desc.format != GpuFormat::R8G8B8A8Unorm ||
        desc.bufferCount < 1 || desc.sampleCount != 1)
        return GpuCode::InvalidArgument;
    // A window not native yet becomes a raster one; an OpenGL window made native already takes
    // the backing store's pictures as well (X11 puts them into any window of its depth).
    if (!window->handle() && window->surfaceType() != QSurface::RasterSurface)
        window->setSurfaceType(QSurface::RasterSurface);
    *swapChain = GpuRef<GpuSwapChain>::adopt(new CpuSwapChain(this, window, desc));
    return GpuCode::Ok;
}

// ---- objects ----

CpuTexture2D::CpuTexture2D(CpuDevice *device, const GpuTextureDesc &desc) : GpuTexture2D(device, desc)
{
    ensureStorage();
}

void CpuTexture2D::ensureStorage()
{
    if (m_pixels.size() == size())
        return;
    m_pixels = QImage(size(), imageFormat(m_desc.format));
    if (!m_pixels.isNull())
        m_pixels.fill(0);
}

CpuPixelShader::CpuPixelShader(CpuDevice *device, GpuBlob *blob) : GpuPixelShader(device, blob)
{
    const QVector<QByteArray> yuv{"texY", "texU", "texV"};
    if (m_textureNames == yuv)
        m_program = Program::YuvToRgba;
    else if (m_textureNames.size() == 2 && !m_blockNames.isEmpty())
        m_program = Program::Crossfade;
    else if (m_textureNames.size() == 1)
        m_program = Program::Sample;
}

// ---- context ----

CpuDeviceContext::CpuDeviceContext(CpuDevice *device)
    : GpuDeviceContext(device), m_scalers(std::make_unique<CpuScalerCache>())
{
}

CpuDeviceContext::~CpuDeviceContext()
{
    auto *device = static_cast<CpuDevice *>(m_device);
    if (device->m_immediate == this)
        device->m_immediate = nullptr;
}

CpuTexture2D *CpuDeviceContext::ownTexture(GpuTexture2D *texture) const
{
    return texture && texture->rawDevice() == m_device ? static_cast<CpuTexture2D *>(texture) : nullptr;
}

GpuResult CpuDeviceContext::updateSubresourceRect(GpuTexture2D *texture, int x, int y, int width, int height,
                                                  const void *data, int rowPitch)
{
    CpuTexture2D *own = ownTexture(texture);
    if (!own || own->swapChain() || !data || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x + width > texture->desc().width || y + height > texture->desc().height)
        return GpuCode::InvalidArgument;
    const int bpp = bytesPerPixel(texture->desc().format);
    if (rowPitch < width * bpp || rowPitch % bpp != 0)
        return GpuCode::InvalidArgument;
    QImage &pixels = own->pixels();
    const auto *source = static_cast<const uchar *>(data);
    for (int row = 0; row < height; ++row)
        memcpy(pixels.scanLine(y + row) + qsizetype(x) * bpp, source + qsizetype(row) * rowPitch,
               size_t(width) * bpp);
    return GpuCode::Ok;
}

QImage *CpuDeviceContext::targetPixels(GpuRenderTargetView *view, bool *occluded) const
{
    *occluded = false;
    CpuTexture2D *texture = view ? ownTexture(view->texture()) : nullptr;
    if (!texture)
        return nullptr;
    if (texture->desc().bindFlags & GpuBind::RenderTarget &&
        !(texture->desc().bindFlags & GpuBind::ShaderResource)) {
        GpuSwapChain *chain = texture->swapChain();
        if (!chain || !chain->window())
            return nullptr;
        if (!chain->canDraw()) {
            *occluded = true;
            return nullptr;
        }
        texture->ensureStorage();
    }
    return &texture->pixels();
}

void CpuDeviceContext::clearRenderTargetView(GpuRenderTargetView *target, const float rgba[4])
{
    bool occluded = false;
    QImage *pixels = targetPixels(target, &occluded);
    if (!pixels)
        return;
    const auto channel = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    pixels->fill(QColor(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]), channel(rgba[3])));
}

CpuTexture2D *CpuDeviceContext::viewTexture(int slot) const
{
    return m_views[slot] ? ownTexture(m_views[slot]->texture()) : nullptr;
}

const QImage *CpuDeviceContext::scaledTo(CpuTexture2D *texture, QSize size, QImage *scratch)
{
    QImage &pixels = texture->pixels();
    if (pixels.size() == size)
        return &pixels;
    if (scratch->size() != size || scratch->format() != QImage::Format_RGBA8888)
        *scratch = QImage(size, QImage::Format_RGBA8888);
    if (scratch->isNull())
        return nullptr;
    drawScaled(pixels, scratch, QRect(QPoint(0, 0), size));
    return scratch;
}

void CpuDeviceContext::drawScaled(const QImage &source, QImage *target, const QRect &rect)
{
    // Bilinear sampling as the OpenGL back end's linear sampler does it (no mip levels); Qt's
    // raster engine has vectorised paths for it, several times faster than libswscale's RGBA
    // scalers, which go through YUV.
    QPainter painter(target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, source);
}

GpuResult CpuDeviceContext::drawBound(int vertexCount, int startVertex)
{
    bool occluded = false;
    QImage *target = targetPixels(m_target.get(), &occluded);
    if (occluded)
        return GpuCode::Occluded;
    if (!target)
        return GpuCode::InvalidCall;
    auto *shader = static_cast<CpuPixelShader *>(m_pixelShader.get());
    if (shader->rawDevice() != m_device)
        return GpuCode::InvalidCall;

    // Where the draw lands, in target pixels. The viewport is given in the buffer's size, which
    // for a CPU target is its pixel size.
    QRectF area(m_viewport.topLeftX, m_viewport.topLeftY, m_viewport.width, m_viewport.height);
    if (m_layout) {
        if (!m_vertexBuffer || vertexCount < 6)
            return GpuCode::InvalidCall;
        const QByteArray &vertices = m_vertexBuffer->contents();
        const int position = m_layout->elements().isEmpty() ? 0 : m_layout->elements()[0].alignedByteOffset;
        float left = 1e9f, right = -1e9f, top = -1e9f, bottom = 1e9f;
        for (int i = startVertex; i < startVertex + vertexCount; ++i) {
            const qsizetype at = m_vertexOffset + qsizetype(i) * m_vertexStride + position;
            if (at + 8 > vertices.size())
                return GpuCode::InvalidCall;
            float xy[2];
            memcpy(xy, vertices.constData() + at, sizeof xy);
            left = std::min(left, xy[0]);
            right = std::max(right, xy[0]);
            top = std::max(top, xy[1]);
            bottom = std::min(bottom, xy[1]);
        }
        area =
            QRectF(area.x() + (left + 1.0) * 0.5 * area.width(), area.y() + (1.0 - top) * 0.5 * area.height(),
                   (right - left) * 0.5 * area.width(), (top - bottom) * 0.5 * area.height());
    }
    const QRect rect(int(std::lround(area.x())), int(std::lround(area.y())), int(std::lround(area.width())),
                     int(std::lround(area.height())));
    if (rect.isEmpty())
        return GpuCode::Ok;
    const QRect visible = rect.intersected(target->rect());
    if (visible.isEmpty())
        return GpuCode::Ok;
    // Straight into the target where the draw lies inside it; else through a picture of the
    // draw's size, of which the visible part is copied.
    const bool direct = visible == rect;
    QImage *out = target;
    if (!direct) {
        if (m_scratchRect.size() != rect.size())
            m_scratchRect = QImage(rect.size(), QImage::Format_RGBA8888);
        if (m_scratchRect.isNull())
            return GpuCode::OutOfMemory;
        out = &m_scratchRect;
    }
    const QPoint origin = direct ? rect.topLeft() : QPoint(0, 0);
    uchar *outBits = out->bits() + qsizetype(origin.y()) * out->bytesPerLine() + qsizetype(origin.x()) * 4;
    const int outStride = int(out->bytesPerLine());

    switch (shader->program()) {
    case CpuPixelShader::Program::YuvToRgba: {
        CpuTexture2D *y = viewTexture(0), *u = viewTexture(1), *v = viewTexture(2);
        if (!y || !u || !v)
            return GpuCode::InvalidCall;
        const QSize source = y->size();
        const QSize chroma((source.width() + 1) / 2, (source.height() + 1) / 2);
        if (u->size() != chroma || v->size() != chroma)
            return GpuCode::InvalidArgument;
        const uchar *planes[3] = {y->pixels().constBits(), u->pixels().constBits(), v->pixels().constBits()};
        const int strides[3] = {int(y->pixels().bytesPerLine()), int(u->pixels().bytesPerLine()),
                                int(v->pixels().bytesPerLine())};
        if (!m_scalers->convertYuv420(planes, strides, source, outBits, outStride, rect.size()))
            return GpuCode::Fail;
        break;
    }
    case CpuPixelShader::Program::Crossfade: {
        CpuTexture2D *a = viewTexture(0), *b = viewTexture(1);
        if (!a || !b || !m_constantBuffers[0] || m_constantBuffers[0]->contents().size() < 4)
            return GpuCode::InvalidCall;
        float progress = 0.0f;
        memcpy(&progress, m_constantBuffers[0]->contents().constData(), sizeof progress);
        if (!(progress >= 0.0f))
            progress = 0.0f;
        progress = std::min(progress, 1.0f);
        const QImage *pa = scaledTo(a, rect.size(), &m_scratchA);
        const QImage *pb = scaledTo(b, rect.size(), &m_scratchB);
        if (!pa || !pb)
            return GpuCode::Fail;
        const int weight = int(std::lround(progress * 256.0f));
        const qsizetype rowBytes = qsizetype(rect.width()) * 4;
        for (int row = 0; row < rect.height(); ++row)
            cpuBlendBytes(pa->constScanLine(row), pb->constScanLine(row),
                          outBits + qsizetype(row) * outStride, rowBytes, weight);
        break;
    }
    case CpuPixelShader::Program::Sample: {
        CpuTexture2D *source = viewTexture(0);
        if (!source || source->desc().format != GpuFormat::R8G8B8A8Unorm)
            return GpuCode::InvalidCall;
        const QImage &pixels = source->pixels();
        if (pixels.size() != rect.size()) {
            // Clipped by the painter to the target: no picture of the draw's size needed.
            drawScaled(pixels, target, rect);
            return GpuCode::Ok;
        }
        const qsizetype rowBytes = qsizetype(rect.width()) * 4;
        for (int row = 0; row < rect.height(); ++row)
            memcpy(outBits + qsizetype(row) * outStride, pixels.constScanLine(row), size_t(rowBytes));
        break;
    }
    case CpuPixelShader::Program::Unknown:
        return GpuCode::InvalidCall;
    }

    if (!direct) {
        const QPoint from = visible.topLeft() - rect.topLeft();
        const qsizetype rowBytes = qsizetype(visible.width()) * 4;
        for (int row = 0; row < visible.height(); ++row)
            memcpy(target->scanLine(visible.y() + row) + qsizetype(visible.x()) * 4,
                   m_scratchRect.constScanLine(from.y() + row) + qsizetype(from.x()) * 4, size_t(rowBytes));
    }
    return GpuCode::Ok;
}

GpuResult CpuDeviceContext::readback(GpuTexture2D *texture, QImage *image)
{
    CpuTexture2D *own = ownTexture(texture);
    if (!own)
        return GpuCode::InvalidArgument;
    if (own->swapChain() && !own->swapChain()->canDraw())
        return GpuCode::InvalidCall;
    own->ensureStorage();
    *image = own->pixels().copy();
    return GpuCode::Ok;
}

namespace {
// The picture is in memory already: the copy is done when it is asked for.
class CpuPendingReadback final : public GpuPendingReadback
{
public:
    explicit CpuPendingReadback(QImage picture) : m_picture(std::move(picture)) {}
    bool poll(QImage *picture) override
    {
        *picture = m_picture;
        return true;
    }

private:
    QImage m_picture;
};
} // namespace

GpuResult CpuDeviceContext::beginReadback(GpuTexture2D *texture, GpuRef<GpuPendingReadback> *pending)
{
    CpuTexture2D *own = ownTexture(texture);
    if (!own)
        return GpuCode::InvalidArgument;
    *pending = GpuRef<GpuPendingReadback>::adopt(new CpuPendingReadback(own->pixels().copy()));
    return GpuCode::Ok;
}

// ---- swap chain ----

CpuSwapChain::CpuSwapChain(CpuDevice *device, QWindow *window, const GpuSwapChainDesc &desc)
    : GpuSwapChain(device, window, desc)
{
    GpuTextureDesc bufferDesc;
    bufferDesc.width = desc.width;
    bufferDesc.height = desc.height;
    bufferDesc.format = desc.format;
    bufferDesc.bindFlags = GpuBind::RenderTarget;
    m_backBuffer = GpuRef<GpuTexture2D>::adopt(new CpuTexture2D(device, bufferDesc));
    m_backBuffer->setSwapChain(this);
    m_pacer = std::make_unique<QTimer>();
    m_pacer->setSingleShot(true);
    m_pacer->setTimerType(Qt::PreciseTimer);
    // The timer dies with the chain, so the chain outlives every call.
    QObject::connect(m_pacer.get(), &QTimer::timeout, m_pacer.get(), [this] { flush(); });
}

CpuSwapChain::~CpuSwapChain() = default;

void CpuSwapChain::buffersResized()
{
    static_cast<CpuTexture2D *>(m_backBuffer.get())->ensureStorage();
}

int CpuSwapChain::frameIntervalMs() const
{
    QScreen *screen = m_window ? m_window->screen() : nullptr;
    const qreal rate = screen ? screen->refreshRate() : 60.0;
    return rate >= 1.0 ? qMax(1, int(std::floor(1000.0 / rate))) : 16;
}

GpuResult CpuSwapChain::presentBackBuffer()
{
    // No vertical sync on the raster path: one flush per refresh at most. A present that comes
    // sooner waits for the timer, and the picture drawn by then goes out.
    const int interval = frameIntervalMs();
    if (!m_sinceFlush.isValid() || m_sinceFlush.elapsed() >= interval) {
        m_pacer->stop();
        flush();
    } else if (!m_pacer->isActive()) {
        m_pacer->start(int(interval - m_sinceFlush.elapsed()));
    }
    return GpuCode::Ok;
}

void CpuSwapChain::flush()
{
    m_sinceFlush.start();
    if (!m_window || !canDraw())
        return;
    if (!m_store)
        m_store = std::make_unique<QBackingStore>(m_window.data());
    const QSize size = m_window->size();
    if (size.isEmpty())
        return;
    if (m_store->size() != size)
        m_store->resize(size);
    const QRect area(QPoint(0, 0), size);
    m_store->beginPaint(area);
    if (QPaintDevice *device = m_store->paintDevice()) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QImage &picture = static_cast<CpuTexture2D *>(m_backBuffer.get())->pixels();
        if (picture.size() == size * m_window->devicePixelRatio()) {
            painter.drawImage(QPoint(0, 0), picture);
        } else {
            // The buffers are stretched to the window, as a swap chain's are.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(area, picture);
        }
    }
    m_store->endPaint();
    m_store->flush(area);
}
