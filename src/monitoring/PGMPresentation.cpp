#include "PGMPresentation.h"

#include "gpu/GpuShaderCompiler.h"
#include "gpu/GpuSurfaceWindow.h"

#include <QEvent>

Q_LOGGING_CATEGORY(lcPgmPresentation, "kvp.monitoring.pgmpresentation", QtDebugMsg)

namespace {
const char kPgmVertexShader[] = R"(
out vec2 uv;
void main()
{
    // vertex 0: (-1, -1) uv (0, 1); vertex 1: (-1, 3) uv (0, -1); vertex 2: (3, -1) uv (2, 1)
    const vec2 positions[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
    const vec2 texcoords[3] = vec2[3](vec2(0.0, 1.0), vec2(0.0, -1.0), vec2(2.0, 1.0));
    uv = texcoords[gl_VertexID];
    gl_Position = kvpClip(vec4(positions[gl_VertexID], 0.0, 1.0));
}
)";

const char kPgmPixelShader[] = R"(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D sourceTexture;
void main()
{
    fragColor = texture(sourceTexture, uv);
}
)";

// Keeps the native child filling the video frame.
class FillFilter : public QObject
{
public:
    FillFilter(QWidget *child, QObject *parent) : QObject(parent), m_child(child) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_child)
            m_child->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }

private:
    QPointer<QWidget> m_child;
};
} // namespace

PGMPresentation::PGMPresentation(QWidget *videoFrame, QObject *parent)
    : QObject(parent), m_videoFrame(videoFrame)
{
    qRegisterMetaType<GpuVideoFrame>();
}

PGMPresentation::~PGMPresentation()
{
    if (m_context)
        m_context->omSetRenderTargets(nullptr);
    m_renderTarget.reset();
    m_swapChain.reset();
}

void PGMPresentation::setSharedGpuDevice(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context)
{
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
    QString errors;
    GpuRef<GpuBlob> vsBlob;
    if (gpuFailed(gpuCompileShader(kPgmVertexShader, "main", "vs_5_0", &vsBlob, &errors))) {
        if (errors.isEmpty())
            qCWarning(lcPgmPresentation) << "PGMMONITOR: vertex shader compilation failed";
        else
            qCWarning(lcPgmPresentation).noquote()
                << "PGMMONITOR: vertex shader compilation failed" << errors;
        return false;
    }
    GpuResult result = m_device->createVertexShader(vsBlob.get(), &m_vertexShader);
    if (gpuFailed(result)) {
        qCWarning(lcPgmPresentation).noquote()
            << "PGMMONITOR: CreateVertexShader failed" << gpuResultText(result);
        return false;
    }
    GpuRef<GpuBlob> psBlob;
    if (gpuFailed(gpuCompileShader(kPgmPixelShader, "main", "ps_5_0", &psBlob, &errors))) {
        if (errors.isEmpty())
            qCWarning(lcPgmPresentation) << "PGMMONITOR: pixel shader compilation failed";
        else
            qCWarning(lcPgmPresentation).noquote() << "PGMMONITOR: pixel shader compilation failed" << errors;
        return false;
    }
    result = m_device->createPixelShader(psBlob.get(), &m_pixelShader);
    if (gpuFailed(result)) {
        qCWarning(lcPgmPresentation).noquote()
            << "PGMMONITOR: CreatePixelShader failed" << gpuResultText(result);
        return false;
    }
    result = m_device->createSamplerState(GpuSamplerDesc{}, &m_sampler);
    if (gpuFailed(result)) {
        qCWarning(lcPgmPresentation).noquote()
            << "PGMMONITOR: CreateSamplerState failed" << gpuResultText(result);
        return false;
    }
    qCDebug(lcPgmPresentation) << "PGMMONITOR: GPU presentation pipeline ready";
    return true;
}

bool PGMPresentation::initializeGpuOutput()
{
    if (!m_videoFrame || m_videoFrame->winId() == 0) {
        qCWarning(lcPgmPresentation) << "PGMMONITOR: videoFrame winId failed";
        return false;
    }
    if (!m_device || !m_context) {
        qCWarning(lcPgmPresentation) << "PGMMONITOR: shared D3D11 device/context not set";
        return false;
    }
    if (!m_vertexShader || !m_pixelShader || !m_sampler) {
        if (!createPresentationPipeline()) {
            qCWarning(lcPgmPresentation) << "PGMMONITOR: GPU presentation pipeline unavailable";
            return false;
        }
    }
    if (!m_swapChain) {
        if (!m_surface) {
            m_surface = new GpuSurfaceWindow;
            m_surface->setObjectName(QStringLiteral("PGMMonitorSurface"));
            m_surfaceContainer = QWidget::createWindowContainer(m_surface.data(), m_videoFrame);
            m_surfaceContainer->setObjectName(QStringLiteral("PGMMonitorSurfaceContainer"));
            m_surfaceContainer->setGeometry(m_videoFrame->rect());
            m_surfaceContainer->show();
            m_videoFrame->installEventFilter(
                new FillFilter(m_surfaceContainer.data(), m_surfaceContainer.data()));
        }
        GpuSwapChainDesc desc;
        desc.width = qMax(1, m_videoFrame->width());
        desc.height = qMax(1, m_videoFrame->height());
        const GpuResult result = m_device->createSwapChain(m_surface.data(), desc, &m_swapChain);
        if (gpuFailed(result)) {
            qCWarning(lcPgmPresentation).noquote()
                << "PGMMONITOR: CreateSwapChain failed:" << gpuResultText(result);
            return false;
        }
        qCDebug(lcPgmPresentation) << "PGMMONITOR: swap chain created" << desc.width << desc.height;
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
    if (!frame.texture || !frame.size.isValid() || frame.size.isEmpty())
        return;
    if (!initializeGpuOutput())
        return;
    m_sourceTexture = frame.texture;
    m_lastFrameSize = frame.size;

    GpuResult result = GpuCode::Ok;
    if (!m_sourceView || m_sourceView->texture() != m_sourceTexture.get()) {
        m_sourceView.reset();
        result = m_device->createShaderResourceView(m_sourceTexture.get(), &m_sourceView);
        if (gpuFailed(result)) {
            qCWarning(lcPgmPresentation).noquote()
                << "PGMMONITOR: CreateShaderResourceView failed:" << gpuResultText(result);
            return;
        }
    }
    auto &ctx = *m_context;
    ctx.omSetRenderTargets(m_renderTarget.get());
    GpuViewport viewport;
    viewport.width = float(m_videoFrame->width());
    viewport.height = float(m_videoFrame->height());
    ctx.rsSetViewports(viewport);
    ctx.vsSetShader(m_vertexShader.get());
    ctx.psSetShader(m_pixelShader.get());
    GpuSamplerState *sampler = m_sampler.get();
    ctx.psSetSamplers(0, 1, &sampler);
    GpuShaderResourceView *source = m_sourceView.get();
    ctx.psSetShaderResources(0, 1, &source);
    ctx.iaSetInputLayout(nullptr);
    ctx.iaSetPrimitiveTopology(GpuTopology::TriangleList);
    const GpuResult drawn = ctx.draw(3, 0);
    GpuShaderResourceView *none = nullptr;
    ctx.psSetShaderResources(0, 1, &none);
    if (gpuFailed(drawn)) {
        qCWarning(lcPgmPresentation).noquote() << "PGMMONITOR: Draw failed:" << gpuResultText(drawn);
        return;
    }
    result = m_swapChain->present(1, 0);
    if (gpuFailed(result)) {
        qCWarning(lcPgmPresentation).noquote() << "PGMMONITOR: Present failed:" << gpuResultText(result);
        return;
    }
    qCDebug(lcPgmPresentation) << "PGMMONITOR: frame presented" << frame.size;
    m_videoFrame->raise();
    emit frameShown();
}
