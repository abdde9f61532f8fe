/*
 * Implements the graphics interface in main memory: textures are QImages, and the convert, blend
 * and present programs run as pixel routines. Device calls check their arguments and build objects
 * at once. Context calls check the bound state on the caller's thread, then post a task that holds
 * references to its textures, and the render thread runs the tasks in order. A clear is held back
 * until the next recorded work, because a draw that covers the target makes it needless.
 * Presenting swaps the back buffer with a front picture, which a timed flush paints into the
 * window's backing store. Pixels may be touched from outside the render thread only after waiting
 * for it.
 */
#include "CpuDevice.h"

#include "CpuKernels.h"
#include "GpuReadback.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <QBackingStore>
#include <QCoreApplication>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QScreen>
#include <QThread>

namespace {
// A plain pointer that holds no reference. The device lives as long as its users' references, and
// its destructor clears this, so a later create makes a new one.
CpuDevice *g_instance = nullptr;

QImage::Format imageFormat(GpuFormat format)
{
    // Anything but R8Unorm is stored with four bytes per pixel, which the drawing code counts on
    // when it steps through rows.
    return format == GpuFormat::R8Unorm ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888;
}

} // namespace

// Stops a chain's flushes before its window's surface goes: the render thread must not draw
// into a native window the GUI thread is destroying.
class CpuSurfaceWatch final : public QObject
{
public:
    CpuSurfaceWatch(QWindow *window, std::function<void()> surfaceGoing)
        : m_window(window), m_surfaceGoing(std::move(surfaceGoing))
    {
        // The filter sees the event before the window does, so the callback has finished before
        // the window handles the loss of its surface.
        window->installEventFilter(this);
    }
    ~CpuSurfaceWatch() override
    {
        // The window may have been destroyed first; the QPointer is then null and there is no
        // filter left to remove.
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            m_surfaceGoing();
        // The event is passed on rather than swallowed, since the window still has to handle it.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWindow> m_window;
    std::function<void()> m_surfaceGoing;
};

// ---- device ----

GpuResult CpuDevice::create(GpuRef<GpuDevice> *device)
{
    *device = nullptr;
    // Creation is tied to the application's thread, which also keeps the unguarded instance
    // pointer to one thread. Without an application object the check is skipped.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return GpuCode::InvalidCall;
    // Callers share one device, so textures made through different callers pass the rawDevice
    // checks and can be used together.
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
    // The context is handled like the device: the stored pointer holds no reference, and the
    // context's destructor resets it. All callers therefore record into one render thread and one
    // order of work.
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
    if (!gpuTextureRequestValid(desc, initialData))
        return GpuCode::InvalidArgument;
    const int bpp = gpuBytesPerPixel(desc.format);
    auto created = GpuRef<CpuTexture2D>::adopt(new CpuTexture2D(this, desc));
    // The constructor cannot report a failed allocation; a null image is the sign of it.
    if (created->pixels().isNull())
        return GpuCode::OutOfMemory;
    if (initialData) {
        // Rows are copied one by one because the two strides can differ: QImage pads each row to
        // four bytes, so an R8 row 1918 pixels wide takes 1920 bytes. No render task knows this
        // texture yet, so writing here needs no wait.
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
    // A swap chain's buffer is refused as a source, since its pixels are exchanged with the front
    // picture at each present.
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
    // Targets must be RGBA because the draw code writes four bytes per pixel without looking at
    // the format.
    if (!texture || texture->rawDevice() != this || !(texture->desc().bindFlags & GpuBind::RenderTarget) ||
        texture->desc().format != GpuFormat::R8G8B8A8Unorm)
        return GpuCode::InvalidArgument;
    *view = GpuRef<GpuRenderTargetView>::adopt(new GpuRenderTargetView(this, texture));
    return GpuCode::Ok;
}

GpuResult CpuDevice::compileStage(GpuShaderStage stage, GpuProgram program, const QByteArray &source,
                                  GpuRef<GpuBlob> *byteCode, QString *errors)
{
    // The source text is not compiled here. The blob carries the program's identity, and that
    // later selects the routine to run.
    if (program == GpuProgram::Custom) {
        *errors = QStringLiteral("the CPU back end runs no shader source, only the convert, blend and "
                                 "present programs");
        return GpuCode::Unsupported;
    }
    *byteCode = GpuRef<GpuBlob>::adopt(new CpuBlob(this, stage, program, source));
    return GpuCode::Ok;
}

GpuResult CpuDevice::createVertexShader(GpuBlob *byteCode, GpuRef<GpuVertexShader> *shader)
{
    if (!shader)
        return GpuCode::InvalidArgument;
    *shader = nullptr;
    if (!byteCode || byteCode->rawDevice() != this || byteCode->stage() != GpuShaderStage::Vertex)
        return GpuCode::InvalidArgument;
    *shader = GpuRef<GpuVertexShader>::adopt(new CpuVertexShader(this, byteCode));
    return GpuCode::Ok;
}

GpuResult CpuDevice::createPixelShader(GpuBlob *byteCode, GpuRef<GpuPixelShader> *shader)
{
    if (!shader)
        return GpuCode::InvalidArgument;
    *shader = nullptr;
    if (!byteCode || byteCode->rawDevice() != this || byteCode->stage() != GpuShaderStage::Pixel)
        return GpuCode::InvalidArgument;
    auto created = GpuRef<CpuPixelShader>::adopt(new CpuPixelShader(this, byteCode));
    // Checked at creation, so a shader whose textures do not fit its program fails here with a
    // message and not in the middle of a draw.
    if (!created->fitsProgram()) {
        qCWarning(lcGpu) << "GPU: the CPU back end cannot run this pixel shader as its program (textures"
                         << created->textureNames() << ", blocks" << created->blockNames() << ")";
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
    // Scaling on this back end is smooth and stays within the picture's edges, so other filters or
    // address modes are refused rather than silently ignored.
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
        // Each element must be two floats in slot 0, because a draw reads eight bytes per vertex
        // from the one vertex buffer.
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
    // The flags must equal one of the two kinds, so a buffer bound as both is refused. Constant
    // buffers come in blocks of 16 bytes: a width of 4 fails, 16 passes.
    if (desc.byteWidth <= 0 || (!vertex && !constant) || (constant && desc.byteWidth % 16 != 0))
        return GpuCode::InvalidArgument;
    auto created = GpuRef<CpuBuffer>::adopt(new CpuBuffer(this, desc));
    // Zero-filled first, so a buffer made without initial data has defined contents.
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
    ensureStorage(size());
}

void CpuTexture2D::ensureStorage(QSize size)
{
    // Pixels of the right size are kept with their picture; otherwise they are replaced by zeroed
    // ones and the old picture is lost. On failure the image stays null, which callers must check.
    if (m_pixels.size() == size)
        return;
    m_pixels = QImage(size, imageFormat(m_desc.format));
    if (!m_pixels.isNull())
        m_pixels.fill(0);
}

bool CpuPixelShader::fitsProgram() const
{
    switch (program()) {
    case GpuProgram::Convert:
        // The order counts as well as the names, because the draw takes slots 0, 1 and 2 as the
        // three planes.
        return m_textureNames == QVector<QByteArray>{"texY", "texU", "texV"};
    case GpuProgram::Blend:
        // The blend needs a constant block because its progress is read from constant buffer 0.
        return m_textureNames.size() == 2 && !m_blockNames.isEmpty();
    case GpuProgram::Present:
        return m_textureNames.size() == 1;
    case GpuProgram::Custom:
        break;
    }
    return false;
}

// ---- context ----

CpuDeviceContext::CpuDeviceContext(CpuDevice *device)
    : GpuDeviceContext(device), m_scalers(std::make_unique<CpuScalerCache>()),
      m_render(std::make_unique<CpuRenderThread>())
{
}

CpuDeviceContext::~CpuDeviceContext()
{
    // The render thread has to go first: its tasks use this object's scalers, staging images and
    // scratch pictures, which are destroyed after this body.
    m_render.reset();
    auto *device = static_cast<CpuDevice *>(m_device);
    if (device->m_immediate == this)
        device->m_immediate = nullptr;
}

CpuTexture2D *CpuDeviceContext::ownTexture(GpuTexture2D *texture) const
{
    // The device check is what makes the cast valid, as textures belonging to this device are
    // CpuTexture2D objects. Null or a foreign texture gives null.
    return texture && texture->rawDevice() == m_device ? static_cast<CpuTexture2D *>(texture) : nullptr;
}

void CpuDeviceContext::finish()
{
    recordPendingClear();
    m_render->wait(true);
}

void CpuDeviceContext::waitIdle()
{
    recordPendingClear();
    m_render->wait();
}

void CpuDeviceContext::record(CpuRenderThread::Task task, qsizetype bytes)
{
    // Posting a held clear first keeps the order of calls: a clear followed by an upload or a
    // readback takes effect before it.
    recordPendingClear();
    m_render->post(std::move(task), bytes);
}

void CpuDeviceContext::recordPendingClear()
{
    if (!m_pendingClear.target)
        return;
    Clear clear = std::move(m_pendingClear);
    // Emptied before posting, so the clear cannot be posted a second time.
    m_pendingClear = Clear();
    m_render->post([clear = std::move(clear)] {
        auto *own = static_cast<CpuTexture2D *>(clear.target.get());
        // The target may have no pixels or the wrong size by now, as a present can leave a null
        // image in the back buffer. The size noted at the time of the clear is used to make them
        // again.
        own->ensureStorage(clear.size);
        own->pixels().fill(clear.colour);
    });
}

QImage CpuDeviceContext::takeStaging(QSize size, QImage::Format format)
{
    {
        // The caller's thread takes images while the render thread gives them back, so the list
        // needs the lock.
        std::lock_guard lock(m_stagingMutex);
        for (auto it = m_staging.begin(); it != m_staging.end(); ++it) {
            // An image whose pixels are still shared, for example with a front picture, is passed
            // over: writing to it would make QImage copy the whole picture first.
            if (it->size() == size && it->format() == format && it->isDetached()) {
                QImage image = std::move(*it);
                m_staging.erase(it);
                return image;
            }
        }
    }
    return QImage(size, format);
}

void CpuDeviceContext::giveStaging(QImage image)
{
    // Two decks of three planes and a picture or two: what one frame of the desk uploads.
    constexpr size_t kKept = 8;
    std::lock_guard lock(m_stagingMutex);
    // The oldest image goes first, so images of a size no longer used are pushed out as new ones
    // come back.
    if (m_staging.size() >= kKept)
        m_staging.erase(m_staging.begin());
    m_staging.push_back(std::move(image));
}

GpuResult CpuDeviceContext::updateSubresourceRect(GpuTexture2D *texture, int x, int y, int width, int height,
                                                  const void *data, int rowPitch)
{
    CpuTexture2D *own = ownTexture(texture);
    if (!own || own->swapChain() || !data || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x + width > texture->desc().width || y + height > texture->desc().height)
        return GpuCode::InvalidArgument;
    const int bpp = gpuBytesPerPixel(texture->desc().format);
    // The pitch must hold a full row and a whole number of pixels: 1920 RGBA pixels need at least
    // 7680 bytes.
    if (rowPitch < width * bpp || rowPitch % bpp != 0)
        return GpuCode::InvalidArgument;
    // The data is the caller's only for the call, as with UpdateSubresource: it is copied now and
    // written into the texture in turn on the render thread.
    const auto *source = static_cast<const uchar *>(data);
    const size_t rowBytes = size_t(width) * bpp;
    // The task's own reference keeps the texture alive even if the caller releases it before the
    // render thread gets there.
    GpuRef<GpuTexture2D> target = GpuRef<GpuTexture2D>::share(texture);
    if (x == 0 && y == 0 && width == texture->desc().width && height == texture->desc().height) {
        // The whole texture: the copy becomes its pixels, and its old pixels the next copy.
        QImage staging = takeStaging(texture->size(), imageFormat(texture->desc().format));
        if (staging.isNull())
            return GpuCode::OutOfMemory;
        for (int row = 0; row < height; ++row)
            memcpy(staging.scanLine(row), source + qsizetype(row) * rowPitch, rowBytes);
        // Read before the lambda takes the image, since a moved-from image no longer has this
        // size.
        const qsizetype bytes = staging.sizeInBytes();
        record(
            [this, target, staging = std::move(staging)]() mutable {
                // No pixels are copied on the render thread. After the swap, staging holds the
                // texture's former picture, which goes back for a later upload.
                std::swap(static_cast<CpuTexture2D *>(target.get())->pixels(), staging);
                giveStaging(std::move(staging));
            },
            bytes);
        return GpuCode::Ok;
    }
    // The rows are packed without the caller's padding: a part 100 RGBA pixels wide takes 400
    // bytes a row whatever the pitch was.
    QByteArray rows(qsizetype(rowBytes) * height, Qt::Uninitialized);
    for (int row = 0; row < height; ++row)
        memcpy(rows.data() + qsizetype(row) * rowBytes, source + qsizetype(row) * rowPitch, rowBytes);
    const qsizetype bytes = rows.size();
    record(
        [target, rows, x, y, width, height, bpp] {
            QImage &pixels = static_cast<CpuTexture2D *>(target.get())->pixels();
            const size_t rowBytes = size_t(width) * bpp;
            for (int row = 0; row < height; ++row)
                memcpy(pixels.scanLine(y + row) + qsizetype(x) * bpp,
                       rows.constData() + qsizetype(row) * qsizetype(rowBytes), rowBytes);
        },
        bytes);
    return GpuCode::Ok;
}

CpuTexture2D *CpuDeviceContext::targetTexture(GpuRenderTargetView *view, QSize *size, bool *occluded) const
{
    *occluded = false;
    CpuTexture2D *texture = view ? ownTexture(view->texture()) : nullptr;
    if (!texture)
        return nullptr;
    // A texture that can be a target but not a source is treated as a swap chain's buffer, so it
    // needs a chain with a living window. A texture with both flags skips these checks.
    if (texture->desc().bindFlags & GpuBind::RenderTarget &&
        !(texture->desc().bindFlags & GpuBind::ShaderResource)) {
        GpuSwapChain *chain = texture->swapChain();
        if (!chain || !chain->window())
            return nullptr;
        // Told apart from an invalid target so that a draw can report Occluded instead of an
        // error. A clear does nothing in either case.
        if (!chain->canDraw()) {
            *occluded = true;
            return nullptr;
        }
    }
    *size = texture->size();
    return texture;
}

void CpuDeviceContext::clearRenderTargetView(GpuRenderTargetView *target, const float rgba[4])
{
    bool occluded = false;
    QSize size;
    CpuTexture2D *texture = targetTexture(target, &size, &occluded);
    if (!texture)
        return;
    // Values outside 0 to 1 are clamped before scaling; 0.5 becomes 127.5 and rounds to 128.
    const auto channel = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // An earlier clear, perhaps of another target, is posted now, because there is room to hold
    // just one.
    recordPendingClear();
    m_pendingClear = Clear{GpuRef<GpuTexture2D>::share(texture), size,
                           QColor(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]), channel(rgba[3]))};
}

CpuTexture2D *CpuDeviceContext::viewTexture(int slot) const
{
    return m_views[slot] ? ownTexture(m_views[slot]->texture()) : nullptr;
}

const QImage *CpuDeviceContext::scaledTo(CpuTexture2D *texture, QSize size, QImage *scratch)
{
    QImage &pixels = texture->pixels();
    // At the right size the texture's own picture is returned without a copy. Otherwise the result
    // is the scratch image, valid until that scratch is used again, or null when memory runs out.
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
    // Source mode replaces the target's pixels, alpha included; the painter's default would mix a
    // translucent picture with what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, source);
}

// Runs on the caller's thread: it checks the bound state, works out the rectangle and takes
// references and values into a Draw. Later changes to bindings or constant buffers therefore do
// not affect a draw already recorded.
GpuResult CpuDeviceContext::drawBound(int vertexCount, int startVertex)
{
    bool occluded = false;
    Draw work;
    CpuTexture2D *target = targetTexture(m_target.get(), &work.targetSize, &occluded);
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
        // Six vertices are two triangles, a quad. Its bounding box is all that is used, so the
        // shape is taken to be an upright rectangle. Without a layout the draw fills the viewport.
        if (!m_vertexBuffer || vertexCount < 6)
            return GpuCode::InvalidCall;
        const QByteArray &vertices = m_vertexBuffer->contents();
        const int position = m_layout->elements().isEmpty() ? 0 : m_layout->elements()[0].alignedByteOffset;
        // The starting values lie outside any expected coordinate, so the first vertex replaces
        // all four. Top starts low and bottom high because y points up in clip space.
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
        // Clip space runs from -1 to 1 with y up, target pixels from the top left with y down. In
        // a 1920x1080 viewport, x from -0.75 to 0.75 and y from -1 to 1 gives x = 0.25 * 0.5 *
        // 1920 = 240, width 1440 and height 1080.
        area =
            QRectF(area.x() + (left + 1.0) * 0.5 * area.width(), area.y() + (1.0 - top) * 0.5 * area.height(),
                   (right - left) * 0.5 * area.width(), (top - bottom) * 0.5 * area.height());
    }
    work.rect = QRect(int(std::lround(area.x())), int(std::lround(area.y())), int(std::lround(area.width())),
                      int(std::lround(area.height())));
    // A draw that lands wholly outside the target succeeds without work, and a held clear stays
    // held.
    if (work.rect.isEmpty() || !work.rect.intersects(QRect(QPoint(0, 0), work.targetSize)))
        return GpuCode::Ok;
    work.program = shader->program();
    work.target = GpuRef<GpuTexture2D>::share(target);

    switch (work.program) {
    case GpuProgram::Convert: {
        CpuTexture2D *y = viewTexture(0), *u = viewTexture(1), *v = viewTexture(2);
        if (!y || !u || !v)
            return GpuCode::InvalidCall;
        const QSize source = y->size();
        // Chroma planes are half the size, rounded up: a 1919x1079 picture needs planes of
        // 960x540.
        const QSize chroma((source.width() + 1) / 2, (source.height() + 1) / 2);
        if (u->size() != chroma || v->size() != chroma)
            return GpuCode::InvalidArgument;
        work.sources[0] = GpuRef<GpuTexture2D>::share(y);
        work.sources[1] = GpuRef<GpuTexture2D>::share(u);
        work.sources[2] = GpuRef<GpuTexture2D>::share(v);
        break;
    }
    case GpuProgram::Blend: {
        CpuTexture2D *a = viewTexture(0), *b = viewTexture(1);
        if (!a || !b || !m_constantBuffers[0] || m_constantBuffers[0]->contents().size() < 4)
            return GpuCode::InvalidCall;
        float progress = 0.0f;
        memcpy(&progress, m_constantBuffers[0]->contents().constData(), sizeof progress);
        // Written as a negated comparison so that NaN, which fails every comparison, also becomes
        // 0.
        if (!(progress >= 0.0f))
            progress = 0.0f;
        work.progress = std::min(progress, 1.0f);
        work.sources[0] = GpuRef<GpuTexture2D>::share(a);
        work.sources[1] = GpuRef<GpuTexture2D>::share(b);
        break;
    }
    case GpuProgram::Present: {
        CpuTexture2D *source = viewTexture(0);
        if (!source || source->desc().format != GpuFormat::R8G8B8A8Unorm)
            return GpuCode::InvalidCall;
        work.sources[0] = GpuRef<GpuTexture2D>::share(source);
        break;
    }
    case GpuProgram::Custom:
        return GpuCode::InvalidCall;
    }
    // Must come before record, which would post the clear. A picture with bars beside it does not
    // contain the whole target, so its clear stays and paints the bars.
    if (m_pendingClear.target.get() == target && work.rect.contains(QRect(QPoint(0, 0), work.targetSize)))
        m_pendingClear = Clear();
    record([this, work = std::move(work)] { execute(work); });
    return GpuCode::Ok;
}

// Runs on the render thread, the one place where the scalers and scratch pictures are used, so
// they need no lock.
void CpuDeviceContext::execute(const Draw &work)
{
    auto *targetTexture = static_cast<CpuTexture2D *>(work.target.get());
    // After a present the back buffer can hold a null image or one of an old size; this gives it
    // pixels for the size the draw was planned with.
    targetTexture->ensureStorage(work.targetSize);
    QImage *target = &targetTexture->pixels();
    const QRect &rect = work.rect;
    const QRect visible = rect.intersected(target->rect());
    if (target->isNull() || visible.isEmpty())
        return;
    const auto source = [&work](int i) { return static_cast<CpuTexture2D *>(work.sources[i].get()); };
    const auto failed = [this](const char *what) {
        // Logged once per context, since a lasting failure would otherwise repeat with each frame.
        if (!m_failureLogged)
            qCWarning(lcGpu) << "GPU: the CPU back end's" << what
                             << "failed; the picture keeps what it showed";
        m_failureLogged = true;
    };
    if (work.program == GpuProgram::Present && rect == target->rect() &&
        source(0)->pixels().size() == rect.size() && source(0)->pixels().format() == target->format()) {
        // The picture fills the target as it is: the target takes its pixels, counted, and either
        // is copied only when written again (1080p in a 1080p window: no copy of 8 MB a frame).
        *target = source(0)->pixels();
        return;
    }
    // Straight into the target where the draw lies inside it; else through a picture of the
    // draw's size, of which the visible part is copied.
    const bool direct = visible == rect;
    QImage *out = target;
    if (!direct) {
        if (m_scratchRect.size() != rect.size())
            m_scratchRect = QImage(rect.size(), QImage::Format_RGBA8888);
        if (m_scratchRect.isNull())
            return failed("draw (out of memory)");
        out = &m_scratchRect;
    }
    const QPoint origin = direct ? rect.topLeft() : QPoint(0, 0);
    // bits() gives the target its own copy when its pixels are still shared, as after the shortcut
    // above, so writing here cannot alter the source picture.
    uchar *outBits = out->bits() + qsizetype(origin.y()) * out->bytesPerLine() + qsizetype(origin.x()) * 4;
    const int outStride = int(out->bytesPerLine());

    switch (work.program) {
    case GpuProgram::Convert: {
        CpuTexture2D *y = source(0), *u = source(1), *v = source(2);
        const uchar *planes[3] = {y->pixels().constBits(), u->pixels().constBits(), v->pixels().constBits()};
        const int strides[3] = {int(y->pixels().bytesPerLine()), int(u->pixels().bytesPerLine()),
                                int(v->pixels().bytesPerLine())};
        if (!m_scalers->convertYuv420(planes, strides, y->pixels().size(), outBits, outStride, rect.size()))
            return failed("conversion");
        break;
    }
    case GpuProgram::Blend: {
        const QImage *pa = scaledTo(source(0), rect.size(), &m_scratchA);
        const QImage *pb = scaledTo(source(1), rect.size(), &m_scratchB);
        if (!pa || !pb)
            return failed("mix (out of memory)");
        // The weight runs from 0 to 256, so both ends are exact steps: progress 0.5 gives 128 and
        // 1.0 gives 256.
        const int weight = int(std::lround(work.progress * 256.0f));
        const qsizetype rowBytes = qsizetype(rect.width()) * 4;
        for (int row = 0; row < rect.height(); ++row)
            cpuBlendBytes(pa->constScanLine(row), pb->constScanLine(row),
                          outBits + qsizetype(row) * outStride, rowBytes, weight);
        break;
    }
    case GpuProgram::Present: {
        const QImage &pixels = source(0)->pixels();
        if (pixels.size() != rect.size()) {
            // Clipped by the painter to the target: no picture of the draw's size needed.
            drawScaled(pixels, target, rect);
            return;
        }
        const qsizetype rowBytes = qsizetype(rect.width()) * 4;
        for (int row = 0; row < rect.height(); ++row)
            memcpy(outBits + qsizetype(row) * outStride, pixels.constScanLine(row), size_t(rowBytes));
        break;
    }
    case GpuProgram::Custom:
        return;
    }

    if (!direct) {
        // Offset of the visible part within the scratch picture. A draw at x = -240, 2400 wide, on
        // a 1920 target is visible from 0 to 1919, so copying starts at scratch column 240.
        const QPoint from = visible.topLeft() - rect.topLeft();
        const qsizetype rowBytes = qsizetype(visible.width()) * 4;
        for (int row = 0; row < visible.height(); ++row)
            memcpy(target->scanLine(visible.y() + row) + qsizetype(visible.x()) * 4,
                   m_scratchRect.constScanLine(from.y() + row) + qsizetype(from.x()) * 4, size_t(rowBytes));
    }
}

GpuResult CpuDeviceContext::readback(GpuTexture2D *texture, QImage *image)
{
    CpuTexture2D *own = ownTexture(texture);
    if (!own)
        return GpuCode::InvalidArgument;
    if (own->swapChain() && !own->swapChain()->canDraw())
        return GpuCode::InvalidCall;
    // Blocks the caller until the recorded work is done; from then on the pixels can be read on
    // this thread. beginReadback avoids this wait.
    waitIdle();
    // A back buffer emptied by a present gets zeroed pixels, so the caller receives a picture of
    // the right size.
    own->ensureStorage();
    *image = own->pixels().copy();
    return GpuCode::Ok;
}

namespace {
// The copy is made by the render thread in turn, after the draws before it.
class CpuPendingReadback final : public GpuPendingReadback
{
public:
    bool poll(QImage *picture) override
    {
        // Pairs with the release store in complete: once the flag reads true, the picture written
        // before it is fully visible to this thread. Until then the caller's image is left alone,
        // and polling may be repeated.
        if (!m_done.load(std::memory_order_acquire))
            return false;
        *picture = m_picture;
        return true;
    }
    void complete(QImage picture)
    {
        m_picture = std::move(picture);
        m_done.store(true, std::memory_order_release);
    }

private:
    QImage m_picture;
    std::atomic<bool> m_done{false};
};
} // namespace

GpuResult CpuDeviceContext::beginReadback(GpuTexture2D *texture, GpuRef<GpuPendingReadback> *pending)
{
    CpuTexture2D *own = ownTexture(texture);
    if (!own || !pending || own->swapChain() || texture->desc().format != GpuFormat::R8G8B8A8Unorm)
        return GpuCode::InvalidArgument;
    auto created = GpuRef<CpuPendingReadback>::adopt(new CpuPendingReadback);
    // The task holds the pending object too, so a caller may drop its reference before the copy is
    // made. The deep copy spares later draws a detach.
    record([created, texture = GpuRef<GpuTexture2D>::share(texture)] {
        created->complete(static_cast<CpuTexture2D *>(texture.get())->pixels().copy());
    });
    *pending = created;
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
    GpuRef<GpuDeviceContext> context;
    device->getImmediateContext(&context);
    // The chain's own reference keeps the context, and with it the render thread behind m_render,
    // alive until the chain is gone.
    m_context = GpuRef<CpuDeviceContext>::share(static_cast<CpuDeviceContext *>(context.get()));
    m_render = &m_context->renderThread();
    // The watch dies with the chain, so the chain outlives every call.
    m_watch = std::make_unique<CpuSurfaceWatch>(window, [this] { stopFlushing(); });
}

CpuSwapChain::~CpuSwapChain()
{
    stopFlushing();
}

void CpuSwapChain::stopFlushing()
{
    // A present still queued schedules a flush: let it, then drop the flush, then wait for one
    // that had started already.
    m_context->waitIdle();
    m_render->cancel(this);
    m_render->wait();
    // Reset after the last flush has ended, since a flush paints through the store. The next
    // present makes a new one.
    m_store.reset();
}

void CpuSwapChain::buffersResized()
{
    // Queued tasks may still be using the old pixels, so they must finish before the storage is
    // replaced from this thread.
    m_context->waitIdle();
    static_cast<CpuTexture2D *>(m_backBuffer.get())->ensureStorage();
}

int CpuSwapChain::frameIntervalMs() const
{
    QScreen *screen = m_window ? m_window->screen() : nullptr;
    const qreal rate = screen ? screen->refreshRate() : 60.0;
    // Rounded down so that the limit never falls behind the display: 60 Hz gives 16 ms and 144 Hz
    // gives 6. A reported rate below 1 counts as unknown and gives 16.
    return rate >= 1.0 ? qMax(1, int(std::floor(1000.0 / rate))) : 16;
}

GpuResult CpuSwapChain::presentBackBuffer()
{
    const QSize windowSize = m_window->size();
    if (windowSize.isEmpty())
        return GpuCode::Ok;
    if (!m_store)
        m_store = std::make_unique<QBackingStore>(m_window.data());
    // Window properties are read here and passed by value, so the render thread does not have to
    // ask the window for them.
    const qreal ratio = m_window->devicePixelRatio();
    const auto interval = std::chrono::milliseconds(frameIntervalMs());
    // No vertical sync on the raster path: one flush per refresh at most. The picture goes at
    // the next refresh; one presented before then takes its place.
    m_context->record([this, windowSize, ratio, interval] {
        std::swap(static_cast<CpuTexture2D *>(m_backBuffer.get())->pixels(), m_front);
        // With the last flush at 100 ms and an interval of 16, a present run at 105 is flushed at
        // 116, while one at 130 goes at once. m_lastFlush needs no lock, as both its uses are on
        // the render thread.
        const auto when = std::max(CpuRenderThread::Clock::now(), m_lastFlush + interval);
        m_render->postAt(this, when, [this, windowSize, ratio] { flush(windowSize, ratio); });
    });
    return GpuCode::Ok;
}

void CpuSwapChain::flush(QSize size, qreal ratio)
{
    m_lastFlush = CpuRenderThread::Clock::now();
    // The front is null if nothing was drawn into the back buffer since an earlier flush let its
    // picture go; the window then keeps what it shows.
    if (!m_store || m_front.isNull())
        return;
    if (m_store->size() != size)
        m_store->resize(size);
    const QRect area(QPoint(0, 0), size);
    m_store->beginPaint(area);
    if (QPaintDevice *device = m_store->paintDevice()) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (m_front.size() == size * ratio) {
            painter.drawImage(QPoint(0, 0), m_front);
        } else {
            // The buffers are stretched to the window, as a swap chain's are.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(area, m_front);
        }
    }
    m_store->endPaint();
    m_store->flush(area);
    // A picture still shared with a texture goes back to it, which can then be drawn into again
    // without a copy.
    if (!m_front.isDetached())
        m_front = QImage();
}
