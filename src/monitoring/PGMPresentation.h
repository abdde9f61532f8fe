#pragma once
// The PGM monitor's drawing of program frames: a swap chain of its own on the shared device,
// on a native child filling the monitor's video frame (160 x 90), the texture stretched to it.
// The monitor owns one, gives it its "videoFrame" widget and hides its placeholders and raises
// the frame when frameShown() says a frame is on screen.

#include "gpu/GpuDevice.h"
#include "gpu/GpuDeviceContext.h"
#include "gpu/GpuSwapChain.h"
#include "GpuVideoFrame.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "gpu/GpuSurfaceWindow.h"

Q_DECLARE_LOGGING_CATEGORY(lcPgmPresentation)

class PGMPresentation : public QObject
{
    Q_OBJECT
public:
    // videoFrame: the widget drawn into (not owned; it becomes a native window at the first frame).
    explicit PGMPresentation(QWidget *videoFrame, QObject *parent = nullptr);
    ~PGMPresentation() override;

    // Takes a reference to each, releasing any previous one. Thread: GUI thread.
    void setSharedGpuDevice(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context);

    // Makes sure pipeline, swap chain and back-buffer target exist; whether it can draw.
    bool initializeGpuOutput();
    bool createPresentationPipeline();

    QWidget *videoFrame() const { return m_videoFrame.data(); }
    QWidget *surfaceWidget() const { return m_surfaceContainer; }
    GpuSwapChain *swapChain() const { return m_swapChain.get(); }
    QSize lastFrameSize() const { return m_lastFrameSize; }
    // Keeps a copy of every picture presented from now on, a swap chain made later included (tests,
    // diagnostics: it reads each picture back); the last one, or a null image.
    void setCapturePresented(bool capture);
    QImage lastPresentedPicture() const;

public slots:
    // Draws the frame; an invalid frame changes nothing.
    void presentGpuFrame(const GpuVideoFrame &frame);

signals:
    // A frame was drawn and presented: hide the placeholders, raise the video frame.
    void frameShown();

private:
    void redrawLastFrame();
    void drawSourceTexture();

    QPointer<QWidget> m_videoFrame;
    // Both go with the video frame, which the monitor owns.
    QPointer<GpuSurfaceWindow> m_surface;
    QPointer<QWidget> m_surfaceContainer;
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
    GpuRef<GpuRenderTargetView> m_renderTarget;
    GpuRef<GpuVertexShader> m_vertexShader;
    GpuRef<GpuPixelShader> m_pixelShader;
    GpuRef<GpuSamplerState> m_sampler;
    GpuRef<GpuSwapChain> m_swapChain;
    GpuRef<GpuTexture2D> m_sourceTexture;
    GpuRef<GpuShaderResourceView> m_sourceView; // made again only when the texture changes
    QSize m_lastFrameSize;
    bool m_capturePresented = false;
};
