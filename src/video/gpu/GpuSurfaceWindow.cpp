/*
 * Sets up a native window for GPU output and turns its expose events into a visibility signal.
 */
#include "GpuSurfaceWindow.h"

#include "GpuDevice.h"

#include <QExposeEvent>

GpuSurfaceWindow::GpuSurfaceWindow(QWindow *parent) : QWindow(parent)
{
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(GpuDevice::surfaceFormat());
}

void GpuSurfaceWindow::takeSurfaceTypeOf(const GpuDevice &device)
{
    // handle() stays null until the native window is created.
    if (!handle())
        setSurfaceType(device.windowSurfaceType());
}

void GpuSurfaceWindow::exposeEvent(QExposeEvent *event)
{
    QWindow::exposeEvent(event);
    emit exposedChanged(isExposed());
}
