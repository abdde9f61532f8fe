#pragma once
// The native window a swap chain draws into: an OpenGL surface window in the device's format,
// or the surface type of the device that is to present into it. Embed it in a widget with
// QWidget::createWindowContainer.

#include <QWindow>

class GpuDevice;

class GpuSurfaceWindow : public QWindow
{
    Q_OBJECT
public:
    explicit GpuSurfaceWindow(QWindow *parent = nullptr);
    // Takes the surface type `device` presents into; a window native already keeps its own.
    void takeSurfaceTypeOf(const GpuDevice &device);

signals:
    void exposedChanged(bool exposed);

protected:
    // GUI thread, from the platform: passes the event on, then says whether the window can be seen.
    void exposeEvent(QExposeEvent *event) override;
};
