#pragma once
// A swap chain on a native QWindow. The OpenGL back end draws into the window's default
// framebuffer and swaps with interval 1; the CPU back end draws into memory and flushes it
// through the window's backing store, paced at the screen's refresh rate.

#include "GpuResources.h"
#include "GpuResult.h"

#include <QImage>
#include <QPointer>
#include <QWindow>

class GpuSwapChain : public GpuDeviceChild
{
public:
    QWindow *window() const { return m_window.data(); }
    // The size the buffers were made for; drawing is stretched to the window like DXGI does.
    QSize bufferSize() const { return m_bufferSize; }

    // ResizeBuffers: count 0 and GpuFormat::Unknown keep what is. The back buffer stays the same
    // object at its new size, so views made of it before stay usable; unlike DXGI, it does not
    // refuse while such views exist (callers release them first, as they must there).
    GpuResult resizeBuffers(int bufferCount, int width, int height, GpuFormat format, quint32 flags);
    // GetBuffer(0): the back buffer, as a texture that can only be a render target (Fail while
    // the device's buffers are lost).
    GpuResult getBuffer(int index, GpuRef<GpuTexture2D> *buffer);
    // Present. A window that is not exposed (hidden, never shown) gets neither drawing nor
    // presenting; that returns Occluded and is logged once until the window is seen again.
    GpuResult present(int syncInterval, quint32 flags);

    // Whether drawing into this window can be seen now.
    bool canDraw() const;
    // The window's framebuffer size in device pixels.
    QSize framebufferPixelSize() const;

    // Tests and diagnostics: keep a copy of every presented picture (this waits for the GPU).
    void setCaptureOnPresent(bool capture) { m_capture = capture; }
    QImage lastPresentedImage() const { return m_lastPresented; }
    int presentedCount() const { return m_presentedCount; }

protected:
    GpuSwapChain(GpuDevice *device, QWindow *window, const GpuSwapChainDesc &desc);
    ~GpuSwapChain() override;

    // The back end's present of the drawn back buffer into an exposed window.
    virtual GpuResult presentBackBuffer() = 0;
    // The back buffer's storage follows a new size.
    virtual void buffersResized() {}

    QPointer<QWindow> m_window;
    GpuSwapChainDesc m_desc;
    QSize m_bufferSize;
    GpuRef<GpuTexture2D> m_backBuffer; // made by the back end's constructor
    bool m_occludedLogged = false;
    bool m_capture = false;
    QImage m_lastPresented;
    int m_presentedCount = 0;
};
