/*
 * Draws program frames into a widget through the shared GPU device. Each frame enters at
 * presentGpuFrame, which has initializeGpuOutput build whatever is still missing, in the order
 * pipeline, swap chain, render target, and then keeps the texture and draws it. The kept texture
 * also serves redrawLastFrame when the native surface becomes exposed again. setSharedGpuDevice
 * has to come first: without a device and context no frame is drawn, and a change of device drops
 * all GPU objects, so the next frame builds them anew.
 */
#include "PGMPresentation.h"

#include "gpu/GpuPipeline.h"
#include "gpu/GpuSurfaceWindow.h"

#include <QEvent>

Q_LOGGING_CATEGORY(lcPgmPresentation, "kvp.monitoring.pgmpresentation", QtDebugMsg)
// A line for every frame: off unless asked for (rule "kvp.frames.*=true", see the README).
namespace {
// The info threshold keeps the per-frame debug line silent by default, while the category above
// prints its debug lines.
Q_LOGGING_CATEGORY(lcPgmFrames, "kvp.frames.pgmmonitor", QtInfoMsg)
}

namespace {
// Keeps the native child filling the video frame.
class FillFilter : public QObject
{
public:
    FillFilter(QWidget *child, QObject *parent) : QObject(parent), m_child(child) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The child may be destroyed before the watched frame; the QPointer then reads null and
        // the resize is skipped.
        if (event->type() == QEvent::Resize && m_child)
            m_child->setGeometry(static_cast<QWidget *>(watched)->rect());
        // False lets the resize go on to the video frame itself; true would swallow it.
        return false;
    }

private:
    QPointer<QWidget> m_child;
};
} // namespace

PGMPresentation::PGMPresentation(QWidget *videoFrame, QObject *parent)
    : QObject(parent), m_videoFrame(videoFrame)
{
    // Registration lets a GpuVideoFrame travel through a queued connection to presentGpuFrame.
    qRegisterMetaType<GpuVideoFrame>();
}

PGMPresentation::~PGMPresentation()
{
    // The target is unbound before it is released, so the shared context, which outlives this
    // object when others hold it, is not left drawing into it. The context is null if no device
    // was ever set.
    if (m_context)
        m_context->omSetRenderTargets(nullptr);
    m_renderTarget.reset();
    m_swapChain.reset();
}

void PGMPresentation::setSharedGpuDevice(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context)
{
    // Passing the same device again keeps the pipeline, swap chain and last texture. With another
    // one the kept texture is gone too, so redrawLastFrame does nothing until a new frame arrives.
    if (device != m_device) {
        // Everything made on the old device goes with it.
        m_renderTarget.reset();
        m_swapChain.reset();
        m_vertexShader.reset();
        m_pixelShader.reset();
        m_sampler.reset();
        m_sourceView.reset();
        m_sourceTexture.reset();
    }
    m_device = std::move(device);
    m_context = std::move(context);
    qCDebug(lcPgmPresentation) << "PGMMONITOR: shared D3D11 device set"
                               << static_cast<const void *>(m_device.get());
}

bool PGMPresentation::createPresentationPipeline()
{
    if (!m_device)
        return false;
    const GpuPipelineLog log{.category = lcPgmPresentation, .prefix = "PGMMONITOR: "};
    if (!gpuCreateShaderPipeline(*m_device, log, GpuProgram::Present, kGpuFullScreenTriangleVertexShader,
                                 kGpuPassThroughPixelShader, &m_vertexShader, &m_pixelShader, &m_sampler))
        return false;
    qCDebug(lcPgmPresentation) << "PGMMONITOR: GPU presentation pipeline ready";
    return true;
}

bool PGMPresentation::initializeGpuOutput()
{
    // winId() makes the widget a native window if it is not one yet, which the child surface needs
    // as its parent.
    if (!m_videoFrame || m_videoFrame->winId() == 0) {
        qCWarning(lcPgmPresentation) << "PGMMONITOR: videoFrame winId failed";
        return false;
    }
    if (!m_device || !m_context) {
        qCWarning(lcPgmPresentation) << "PGMMONITOR: shared D3D11 device/context not set";
        return false;
    }
    // One missing object is enough to make all three again.
    if (!m_vertexShader || !m_pixelShader || !m_sampler) {
        if (!createPresentationPipeline()) {
            qCWarning(lcPgmPresentation) << "PGMMONITOR: GPU presentation pipeline unavailable";
            return false;
        }
    }
    if (!m_swapChain) {
        // The surface and its container are made once and outlast a device change; only the swap
        // chain on them is replaced.
        if (!m_surface) {
            m_surface = new GpuSurfaceWindow;
            m_surface->setObjectName(QStringLiteral("PGMMonitorSurface"));
            m_surface->takeSurfaceTypeOf(*m_device);
            m_surfaceContainer = QWidget::createWindowContainer(m_surface.data(), m_videoFrame);
            m_surfaceContainer->setObjectName(QStringLiteral("PGMMonitorSurfaceContainer"));
            m_surfaceContainer->setGeometry(m_videoFrame->rect());
            m_surfaceContainer->show();
            // The filter is a child of the container it resizes, so it is deleted with it and Qt
            // then drops it from the video frame.
            m_videoFrame->installEventFilter(
                new FillFilter(m_surfaceContainer.data(), m_surfaceContainer.data()));
            connect(m_surface.data(), &GpuSurfaceWindow::exposedChanged, this, [this](bool exposed) {
                if (exposed)
                    redrawLastFrame();
            });
        }
        GpuSwapChainDesc desc;
        // A frame not laid out yet can have no width or height; 0 x 90 becomes 1 x 90, so no
        // zero-sized buffer is requested.
        desc.width = qMax(1, m_videoFrame->width());
        desc.height = qMax(1, m_videoFrame->height());
        const GpuResult result = m_device->createSwapChain(m_surface.data(), desc, &m_swapChain);
        if (gpuFailed(result)) {
            qCWarning(lcPgmPresentation).noquote()
                << "PGMMONITOR: CreateSwapChain failed:" << gpuResultText(result);
            return false;
        }
        qCDebug(lcPgmPresentation) << "PGMMONITOR: swap chain created" << desc.width << desc.height;
        // Hands over a capture request made before this swap chain existed.
        m_swapChain->setCaptureOnPresent(m_capturePresented);
    }
    // Without its render target the swap chain would only ever show black: the target is made
    // again at every frame until it exists, and nothing is drawn before.
    if (!m_renderTarget) {
        GpuRef<GpuTexture2D> backBuffer;
        GpuResult result = m_swapChain->getBuffer(0, &backBuffer);
        if (gpuFailed(result)) {
            qCWarning(lcPgmPresentation).noquote()
                << "PGMMONITOR: GetBuffer failed:" << gpuResultText(result);
            return false;
        }
        result = m_device->createRenderTargetView(backBuffer.get(), &m_renderTarget);
        if (gpuFailed(result)) {
            qCWarning(lcPgmPresentation).noquote()
                << "PGMMONITOR: CreateRenderTargetView failed:" << gpuResultText(result);
            return false;
        }
        qCDebug(lcPgmPresentation) << "PGMMONITOR: render target ready";
    }
    return true;
}

void PGMPresentation::presentGpuFrame(const GpuVideoFrame &frame)
{
    // A size with a zero or negative side is refused here too, before any GPU object is made, and
    // the kept texture stays.
    if (!frame.texture || !frame.size.isValid() || frame.size.isEmpty())
        return;
    if (!initializeGpuOutput())
        return;
    // Stored only once the output is ready, but before the draw, since drawSourceTexture reads the
    // member. If that draw fails, the next exposure tries the same texture again.
    m_sourceTexture = frame.texture;
    m_lastFrameSize = frame.size;
    drawSourceTexture();
}

void PGMPresentation::redrawLastFrame()
{
    // A still picture arrives once: if the surface was not on screen yet (the colour bars at
    // start-up) or was covered since, it is drawn again from the texture kept.
    if (!m_sourceTexture || !m_swapChain || !m_renderTarget)
        return;
    qCDebug(lcPgmPresentation) << "PGMMONITOR: surface exposed, last frame drawn again" << m_lastFrameSize;
    drawSourceTexture();
}

void PGMPresentation::drawSourceTexture()
{
    GpuResult result = GpuCode::Ok;
    // Textures are compared by pointer: redrawing a still reuses its view, while a frame in
    // another texture gets a new one. The old view is released first, so after a failure the next
    // draw tries again.
    if (!m_sourceView || m_sourceView->texture() != m_sourceTexture.get()) {
        m_sourceView.reset();
        result = m_device->createShaderResourceView(m_sourceTexture.get(), &m_sourceView);
        if (gpuFailed(result)) {
            qCWarning(lcPgmPresentation).noquote()
                << "PGMMONITOR: CreateShaderResourceView failed:" << gpuResultText(result);
            return;
        }
    }
    GpuShaderResourceView *source = m_sourceView.get();
    const GpuResult drawn = gpuDrawFullScreenTriangle(*m_context, {.target = m_renderTarget.get(),
                                                                   .size = m_videoFrame->size(),
                                                                   .vertexShader = m_vertexShader.get(),
                                                                   .pixelShader = m_pixelShader.get(),
                                                                   .sampler = m_sampler.get(),
                                                                   .views = {&source, 1}});
    if (gpuFailed(drawn)) {
        qCWarning(lcPgmPresentation).noquote() << "PGMMONITOR: Draw failed:" << gpuResultText(drawn);
        return;
    }
    result = m_swapChain->present(1, 0);
    if (gpuFailed(result)) {
        qCWarning(lcPgmPresentation).noquote() << "PGMMONITOR: Present failed:" << gpuResultText(result);
        return;
    }
    qCDebug(lcPgmFrames) << "PGMMONITOR: frame presented" << m_lastFrameSize;
    // Reached only after a successful present, so a failed draw leaves the monitor's placeholders
    // showing. Redraws on exposure emit the signal as well.
    m_videoFrame->raise();
    emit frameShown();
}

void PGMPresentation::setCapturePresented(bool capture)
{
    m_capturePresented = capture;
    if (m_swapChain)
        m_swapChain->setCaptureOnPresent(capture);
}

QImage PGMPresentation::lastPresentedPicture() const
{
    // Null before the first frame, and again after a device change until a frame makes a new swap
    // chain.
    return m_swapChain ? m_swapChain->lastPresentedImage() : QImage();
}
