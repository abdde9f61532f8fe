// What every back end shares: device children, the binding state of the context and the
// bookkeeping of swap chains.

#include "GpuDevice.h"
#include "GpuDeviceContext.h"
#include "GpuSwapChain.h"

#include <QRegularExpression>

#include <cstring>

// The threshold QtDebugMsg leaves debug and info messages of this category on unless a logging
// rule turns them off.
Q_LOGGING_CATEGORY(lcGpu, "kvp.gpu", QtDebugMsg)

int gpuBytesPerPixel(GpuFormat format)
{
    switch (format) {
    case GpuFormat::R8G8B8A8Unorm:
        return 4;
    case GpuFormat::R8Unorm:
        return 1;
    default:
        // 0 marks a format without a known pixel size; gpuTextureRequestValid() refuses such
        // textures.
        return 0;
    }
}

// Accepts a single-level, single-layer, single-sample picture of 1 to 16384 pixels a side. Initial
// data is optional, but its rows must hold the width and be whole pixels apart: for 5 RGBA pixels
// a pitch of 20 or 24 passes, 16 is too short and 22 is no multiple of 4.
bool gpuTextureRequestValid(const GpuTextureDesc &desc, const GpuSubresourceData *initialData)
{
    const int bpp = gpuBytesPerPixel(desc.format);
    if (desc.width <= 0 || desc.height <= 0 || desc.mipLevels != 1 || desc.arraySize != 1 || bpp == 0 ||
        desc.sampleCount != 1 || desc.width > 16384 || desc.height > 16384)
        return false;
    return !initialData || (initialData->data && initialData->rowPitch >= desc.width * bpp &&
                            initialData->rowPitch % bpp == 0);
}

// Each child holds a reference on its device, so the device outlives whatever it created, even
// after its users let go of it.
GpuDeviceChild::GpuDeviceChild(GpuDevice *device) : m_device(device)
{
    if (m_device)
        m_device->addRef();
}

GpuDeviceChild::~GpuDeviceChild()
{
    // A base destructor runs after those of the derived classes, so they can still use the device
    // while they clean up. This release may be the one that ends it.
    if (m_device)
        m_device->release();
}

GpuRef<GpuDevice> GpuDeviceChild::device() const
{
    return GpuRef<GpuDevice>::share(m_device);
}

GpuPixelShader::GpuPixelShader(GpuDevice *device, GpuBlob *blob)
    : GpuDeviceChild(device), m_blob(GpuRef<GpuBlob>::share(blob))
{
    // The order of declaration in the source is the slot number: the first sampler2D found is slot
    // 0, the next slot 1, and uniform blocks are counted apart in the same way. Only the plain
    // form matches; a sampler with a precision qualifier or an array size would get no slot.
    // Moving declarations in a shader therefore changes what the callers must bind.
    static const QRegularExpression samplerDecl(QStringLiteral("uniform\\s+sampler2D\\s+(\\w+)\\s*;"));
    static const QRegularExpression blockDecl(QStringLiteral("uniform\\s+(\\w+)\\s*\\{"));
    const QString text = QString::fromUtf8(blob->source());
    for (auto it = samplerDecl.globalMatch(text); it.hasNext();)
        m_textureNames.append(it.next().captured(1).toUtf8());
    for (auto it = blockDecl.globalMatch(text); it.hasNext();)
        m_blockNames.append(it.next().captured(1).toUtf8());
}

// ---- device ----

QString GpuDevice::backendName(GpuBackendKind kind)
{
    return kind == GpuBackendKind::OpenGL ? QStringLiteral("OpenGL") : QStringLiteral("CPU");
}

QSurfaceFormat GpuDevice::surfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    // The context binds a colour target and nothing for depth or stencil, so neither buffer is
    // asked for.
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    return format;
}

GpuResult GpuDevice::compileShader(const QByteArray &source, const char *entryPoint, const char *profile,
                                   GpuProgram program, GpuRef<GpuBlob> *byteCode, QString *errors)
{
    // Stands in for a missing `errors`, so the code below and compileStage() can write the reason
    // without testing the pointer.
    QString ignored;
    if (!errors)
        errors = &ignored;
    errors->clear();
    if (!byteCode)
        return GpuCode::InvalidArgument;
    *byteCode = nullptr;
    if (!entryPoint || std::strcmp(entryPoint, "main") != 0 || !profile) {
        *errors = QStringLiteral("entry point must be \"main\"");
        return GpuCode::InvalidArgument;
    }
    // Has no initial value: each branch below sets it or returns.
    GpuShaderStage stage;
    if (std::strcmp(profile, "vs_5_0") == 0) {
        stage = GpuShaderStage::Vertex;
    } else if (std::strcmp(profile, "ps_5_0") == 0) {
        stage = GpuShaderStage::Pixel;
    } else {
        *errors = QStringLiteral("unknown profile %1").arg(QString::fromLatin1(profile));
        return GpuCode::InvalidArgument;
    }
    const GpuResult result = compileStage(stage, program, source, byteCode, errors);
    // Keeps the promise of a null result on failure, whatever the back end had stored before it
    // failed.
    if (gpuFailed(result))
        *byteCode = nullptr;
    return result;
}

// ---- context ----

GpuDeviceContext::~GpuDeviceContext()
{
    clearState();
}

// Drops the references on all bound objects. draw() then returns InvalidCall until target, shaders
// and topology are set again.
void GpuDeviceContext::clearState()
{
    m_target.reset();
    m_viewport = {};
    m_layout.reset();
    m_vertexBuffer.reset();
    m_topology = GpuTopology::Undefined;
    m_vertexShader.reset();
    m_pixelShader.reset();
    for (int i = 0; i < kSlots; ++i) {
        m_views[i].reset();
        m_samplers[i].reset();
        m_constantBuffers[i].reset();
    }
}

GpuResult GpuDeviceContext::updateSubresource(GpuTexture2D *texture, const void *data, int rowPitch)
{
    if (!texture)
        return GpuCode::InvalidArgument;
    return updateSubresourceRect(texture, 0, 0, texture->desc().width, texture->desc().height, data,
                                 rowPitch);
}

// Lends the buffer's copy in memory, not storage of the back end: what is written there is passed
// on only by unmap(). Only a dynamic buffer with CPU write access can be mapped, and not twice
// without an unmap() between. Nothing is cleared here, so the caller writes all the bytes its draw
// will read.
GpuResult GpuDeviceContext::map(GpuBuffer *buffer, GpuMapType type, GpuMappedSubresource *mapped)
{
    if (!buffer || !mapped || type != GpuMapType::WriteDiscard || buffer->m_desc.usage != GpuUsage::Dynamic ||
        !(buffer->m_desc.cpuAccessFlags & GpuCpuAccess::Write) || buffer->m_mapped)
        return GpuCode::InvalidArgument;
    buffer->m_mapped = true;
    mapped->data = buffer->m_shadow.data();
    mapped->rowPitch = buffer->m_desc.byteWidth;
    mapped->depthPitch = buffer->m_desc.byteWidth;
    return GpuCode::Ok;
}

void GpuDeviceContext::unmap(GpuBuffer *buffer)
{
    if (!buffer || !buffer->m_mapped)
        return;
    // Cleared before bufferWritten(), so the back end gets a buffer that is no longer mapped. An
    // unmap() without a map() returns above and uploads nothing.
    buffer->m_mapped = false;
    bufferWritten(buffer);
}

void GpuDeviceContext::omSetRenderTargets(GpuRenderTargetView *target)
{
    // As with the other setters, the context shares ownership, so a bound object stays alive after
    // its creator lets go. Null unbinds.
    m_target = GpuRef<GpuRenderTargetView>::share(target);
}

void GpuDeviceContext::rsSetViewports(const GpuViewport &viewport)
{
    m_viewport = viewport;
}

void GpuDeviceContext::iaSetInputLayout(GpuInputLayout *layout)
{
    m_layout = GpuRef<GpuInputLayout>::share(layout);
}

void GpuDeviceContext::iaSetVertexBuffers(int slot, GpuBuffer *buffer, int stride, int offset)
{
    // There is one vertex stream; bindings to other slots are ignored without an error.
    if (slot != 0)
        return;
    m_vertexBuffer = GpuRef<GpuBuffer>::share(buffer);
    m_vertexStride = stride;
    m_vertexOffset = offset;
}

void GpuDeviceContext::iaSetPrimitiveTopology(GpuTopology topology)
{
    m_topology = topology;
}

void GpuDeviceContext::vsSetShader(GpuVertexShader *shader)
{
    m_vertexShader = GpuRef<GpuVertexShader>::share(shader);
}

void GpuDeviceContext::psSetShader(GpuPixelShader *shader)
{
    m_pixelShader = GpuRef<GpuPixelShader>::share(shader);
}

void GpuDeviceContext::psSetShaderResources(int startSlot, int count, GpuShaderResourceView *const *views)
{
    // views[0] goes to startSlot: with startSlot 1 and count 2, slots 1 and 2 change and slot 0
    // keeps its view. Entries past the last slot are dropped, and a null array empties the range.
    // Samplers and constant buffers below follow the same rules.
    for (int i = 0; i < count && startSlot + i < kSlots; ++i)
        m_views[startSlot + i] = GpuRef<GpuShaderResourceView>::share(views ? views[i] : nullptr);
}

void GpuDeviceContext::psSetSamplers(int startSlot, int count, GpuSamplerState *const *samplers)
{
    for (int i = 0; i < count && startSlot + i < kSlots; ++i)
        m_samplers[startSlot + i] = GpuRef<GpuSamplerState>::share(samplers ? samplers[i] : nullptr);
}

void GpuDeviceContext::psSetConstantBuffers(int startSlot, int count, GpuBuffer *const *buffers)
{
    for (int i = 0; i < count && startSlot + i < kSlots; ++i)
        m_constantBuffers[startSlot + i] = GpuRef<GpuBuffer>::share(buffers ? buffers[i] : nullptr);
}

GpuResult GpuDeviceContext::draw(int vertexCount, int startVertex)
{
    // A missing input layout or vertex buffer is no error here, since a vertex shader can make its
    // vertices without them.
    if (!m_target || !m_vertexShader || !m_pixelShader || m_topology != GpuTopology::TriangleList ||
        vertexCount <= 0 || startVertex < 0)
        return GpuCode::InvalidCall;
    return drawBound(vertexCount, startVertex);
}

// ---- swap chain ----

GpuSwapChain::GpuSwapChain(GpuDevice *device, QWindow *window, const GpuSwapChainDesc &desc)
    : GpuDeviceChild(device), m_window(window), m_desc(desc), m_bufferSize(desc.width, desc.height)
{
}

GpuSwapChain::~GpuSwapChain()
{
    // Views of the back buffer may outlive the chain; they then draw nowhere.
    if (m_backBuffer)
        m_backBuffer->setSwapChain(nullptr);
}

// Zero buffers and an Unknown format mean "keep": (0, 1280, 720, Unknown, 0) changes the size and
// sets the flags to 0. Bad arguments return before anything is changed.
GpuResult GpuSwapChain::resizeBuffers(int bufferCount, int width, int height, GpuFormat format, quint32 flags)
{
    if (width <= 0 || height <= 0 || bufferCount < 0 ||
        (format != GpuFormat::Unknown && format != GpuFormat::R8G8B8A8Unorm))
        return GpuCode::InvalidArgument;
    if (bufferCount > 0)
        m_desc.bufferCount = bufferCount;
    m_desc.width = width;
    m_desc.height = height;
    m_desc.flags = flags;
    m_bufferSize = QSize(width, height);
    // The texture object stays the same, so references lent by getBuffer() see the new size.
    // buffersResized() comes last because the back end must find description and texture already
    // updated.
    m_backBuffer->setSize(m_bufferSize);
    buffersResized();
    return GpuCode::Ok;
}

GpuResult GpuSwapChain::getBuffer(int index, GpuRef<GpuTexture2D> *buffer)
{
    if (!buffer)
        return GpuCode::InvalidArgument;
    *buffer = nullptr;
    if (index != 0)
        return GpuCode::InvalidArgument;
    // Asked at each call, so a loss takes effect on existing chains too; references lent earlier
    // are not taken back.
    if (m_device->swapChainBuffersLost())
        return GpuCode::Fail;
    *buffer = m_backBuffer;
    return GpuCode::Ok;
}

bool GpuSwapChain::canDraw() const
{
    // The platform handle is null until the window has been made native, and an exposed window is
    // one the system currently shows.
    return m_window && m_window->handle() && m_window->isExposed();
}

QSize GpuSwapChain::framebufferPixelSize() const
{
    if (!m_window)
        return {};
    // Window sizes are in device-independent pixels: 1280x720 at a ratio of 1.5 gives 1920x1080.
    // The value follows the window, not the back buffer, so the two can differ until
    // resizeBuffers() is called.
    return m_window->size() * m_window->devicePixelRatio();
}

GpuResult GpuSwapChain::present(int syncInterval, quint32 flags)
{
    Q_UNUSED(syncInterval) // interval 1: the OpenGL format asks for it, the CPU back end paces
    Q_UNUSED(flags)
    if (!m_window)
        return GpuCode::InvalidCall;
    if (!canDraw()) {
        // One message for each hidden stretch, not one per frame; the first present of a visible
        // window arms it again.
        if (!m_occludedLogged) {
            qCDebug(lcGpu) << "GPU: swap chain window not exposed, drawing and presenting skipped"
                           << m_window->objectName();
            m_occludedLogged = true;
        }
        return GpuCode::Occluded;
    }
    m_occludedLogged = false;
    // Read back before presenting, because a buffer swap leaves the content of the back buffer
    // undefined. A failed readback keeps the previous image and does not stop the frame.
    if (m_capture) {
        GpuRef<GpuDeviceContext> context;
        m_device->getImmediateContext(&context);
        QImage image;
        if (gpuSucceeded(context->readback(m_backBuffer.get(), &image)))
            m_lastPresented = image;
    }
    const GpuResult result = presentBackBuffer();
    // Occluded and failed frames are not counted.
    if (gpuSucceeded(result))
        ++m_presentedCount;
    return result;
}
