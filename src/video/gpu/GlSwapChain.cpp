/*
 * Presents a window through the device's OpenGL context. The constructor makes a back buffer
 * texture that points back to the chain, and presenting makes the context current on the window
 * before swapping.
 */
#include "GlDevice.h"

#include <QOpenGLContext>

GlSwapChain::GlSwapChain(GlDevice *device, QWindow *window, const GpuSwapChainDesc &desc)
    : GpuSwapChain(device, window, desc)
{
    GpuTextureDesc bufferDesc;
    bufferDesc.width = desc.width;
    bufferDesc.height = desc.height;
    bufferDesc.format = desc.format;
    bufferDesc.bindFlags = GpuBind::RenderTarget;
    m_backBuffer = GpuRef<GpuTexture2D>::adopt(new GlTexture2D(device, bufferDesc));
    // The base destructor clears this pointer again, so views may outlive the chain.
    m_backBuffer->setSwapChain(this);
}

GlSwapChain::~GlSwapChain()
{
    if (m_window)
        static_cast<GlDevice *>(m_device)->surfaceGoing(m_window.data());
}

GpuResult GlSwapChain::presentBackBuffer()
{
    auto *device = static_cast<GlDevice *>(m_device);
    if (!device->makeCurrentOn(m_window.data()))
        return GpuCode::Fail;
    device->glContext()->swapBuffers(m_window.data());
    return GpuCode::Ok;
}
