#pragma once
// The junction between the program engine and the places that show the program: every program
// frame goes on to the output window, then to the PGM monitor.

#include "gpu/GpuDevice.h"
#include "gpu/GpuDeviceContext.h"
#include "GpuVideoFrame.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcGpuOutput)

class GpuOutput : public QObject
{
    Q_OBJECT
public:
    GpuOutput(QObject *parent, GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context);
    ~GpuOutput() override;

    // The output window, for the diagnostic line only (not owned).
    void setScreenWindow(QObject *window);
    GpuVideoFrame currentFrame() const { return m_currentFrame; }

public slots:
    // A frame without texture or with an invalid size is ignored.
    void setInput(GpuVideoFrame frame);

signals:
    // Connect with Qt::UniqueConnection. The screen signal comes first.
    void screenFrameReady(GpuVideoFrame frame);
    void pgmFrameReady(GpuVideoFrame frame);

private:
    GpuVideoFrame m_currentFrame;
    QPointer<QObject> m_screenWindow;
    GpuRef<GpuDevice> m_d3dDevice;
    GpuRef<GpuDeviceContext> m_d3dContext;
};
