/*
 * Keeps a single back buffer for a window and shows it by swapping the window's OpenGL buffers.
 * The buffer points back at its chain until the chain is destroyed. The window is held by a
 * guarded pointer and may go first, so its uses here check that it still exists.
 */
#include "GpuSwapChain.h"

#include "GpuDevice.h"
#include "GpuDeviceContext.h"
#include "GpuGlState_p.h"
#include "GpuReadback.h"

#include <QOpenGLContext>

namespace {
bool g_bufferUnavailable = false;
}

void GpuSwapChain::setBufferUnavailableForTesting(bool unavailable)
{
    g_bufferUnavailable = unavailable;
}

GpuSwapChain::GpuSwapChain(GpuDevice *device, QWindow *window, const GpuSwapChainDesc &desc)
    : GpuDeviceChild(device), m_window(window), m_desc(desc), m_bufferSize(desc.width, desc.height)
{
    GpuTextureDesc bufferDesc;
    bufferDesc.width = desc.width;
    bufferDesc.height = desc.height;
    bufferDesc.format = desc.format;
    bufferDesc.bindFlags = GpuBind::RenderTarget;
    m_backBuffer = GpuRef<GpuTexture2D>::adopt(new GpuTexture2D(device, bufferDesc));
    m_backBuffer->m_swapChain = this;
}

GpuSwapChain::~GpuSwapChain()
{
    // Views of the back buffer may outlive the chain; they then draw nowhere.
    m_backBuffer->m_swapChain = nullptr;
    if (m_window)
        m_device->surfaceGoing(m_window.data());
}

GpuResult GpuSwapChain::resizeBuffers(int bufferCount, int width, int height, GpuFormat format, quint32 flags)
{
    // Checked before any field changes, so a refused call leaves the chain as it was. With 2
    // buffers, a call with count 0, 1280 by 720 and Unknown keeps the 2 and takes the new size and
    // flags.
    if (width <= 0 || height <= 0 || bufferCount < 0 ||
        (format != GpuFormat::Unknown && format != GpuFormat::R8G8B8A8Unorm))
        return GpuCode::InvalidArgument;
    if (bufferCount > 0)
        m_desc.bufferCount = bufferCount;
    m_desc.width = width;
    m_desc.height = height;
    m_desc.flags = flags;
    m_bufferSize = QSize(width, height);
    m_backBuffer->m_desc.width = width;
    m_backBuffer->m_desc.height = height;
    return GpuCode::Ok;
}

GpuResult GpuSwapChain::getBuffer(int index, GpuRef<GpuTexture2D> *buffer)
{
    if (!buffer)
        return GpuCode::InvalidArgument;
    *buffer = nullptr;
    // The caller's reference is already null here, so a failing call never leaves an older buffer
    // in it.
    if (index != 0)
        return GpuCode::InvalidArgument;
    if (g_bufferUnavailable)
        return GpuCode::Fail;
    *buffer = m_backBuffer;
    return GpuCode::Ok;
}

bool GpuSwapChain::canDraw() const
{
    return m_window && m_window->handle() && m_window->isExposed();
}

QSize GpuSwapChain::framebufferPixelSize() const
{
    if (!m_window)
        return {};
    // size() is in device-independent pixels: 800 by 600 at a ratio of 1.5 gives 1200 by 900.
    return m_window->size() * m_window->devicePixelRatio();
}

GpuResult GpuSwapChain::present(int syncInterval, quint32 flags)
{
    Q_UNUSED(syncInterval) // the window's format asks for interval 1
    Q_UNUSED(flags)
    if (!m_window)
        return GpuCode::InvalidCall;
    if (!canDraw()) {
        if (!m_occludedLogged) {
            qCDebug(lcGpu) << "GPU: swap chain window not exposed, drawing and presenting skipped"
                           << m_window->objectName();
            m_occludedLogged = true;
        }
        return GpuCode::Occluded;
    }
    m_occludedLogged = false;
    if (!m_device->makeCurrentOn(m_window.data()))
        return GpuCode::Fail;
    // Read before the swap, after which the window's back buffer content is undefined. A failed
    // readback keeps the previous picture and does not stop the present.
    if (m_capture) {
        GpuRef<GpuDeviceContext> context;
        m_device->getImmediateContext(&context);
        QImage image;
        if (gpuSucceeded(gpuReadback(context.get(), m_backBuffer.get(), &image)))
            m_lastPresented = image;
    }
    m_device->glContext()->swapBuffers(m_window.data());
    // Occluded and failed presents return earlier and are not counted.
    ++m_presentedCount;
    return GpuCode::Ok;
}
