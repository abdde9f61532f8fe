#pragma once
// The native window a swap chain draws into: an OpenGL surface window in the device's format.
// Embed it in a widget with QWidget::createWindowContainer.

#include <QWindow>

class GpuSurfaceWindow : public QWindow
{
    Q_OBJECT
public:
    explicit GpuSurfaceWindow(QWindow *parent = nullptr);

signals:
    void exposedChanged(bool exposed);

protected:
    // GUI thread, from the platform: passes the event on, then says whether the window can be seen.
    void exposeEvent(QExposeEvent *event) override;
};
