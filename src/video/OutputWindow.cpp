/*
 * Shows the program picture in a frameless full-screen window on one chosen display, either as GPU
 * frames drawn through a swap chain or as pixmaps in a label. setOutput picks the display and must
 * come first for the window to be placed. Each GPU frame then passes through setGpuFrame, which
 * works out the sizes, prepares device, swap chain and texture view, and draws. Show, resize and
 * expose events send the kept last frame down the same path again. Once the display is lost,
 * drawing stays blocked until setOutput gets a record with a live screen.
 */
#include "OutputWindow.h"

#include "gpu/GpuPipeline.h"
#include "gpu/GpuSurfaceWindow.h"

#include <cmath>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

Q_LOGGING_CATEGORY(lcOutputWindow, "kvp.video.outputwindow", QtDebugMsg)
// A line for every frame: off unless asked for (rule "kvp.frames.*=true", see the README).
namespace {
Q_LOGGING_CATEGORY(lcOutputWindowFrames, "kvp.frames.outputwindow", QtInfoMsg)
}

namespace {
// The positions are already clip coordinates, worked out on the CPU in drawFrame, so no matrix or
// uniform is needed here.
const char kPresentVertexShader[] = R"(
layout(location = 0) in vec2 position; // POSITION
layout(location = 1) in vec2 texcoord; // TEXCOORD0
out vec2 uv;
void main()
{
    uv = texcoord;
    gl_Position = kvpClip(vec4(position, 0.0, 1.0));
}
)";

// One corner of the picture: clip position x, y, then texture coordinate u, v.
struct PresentVertex
{
    float x, y, u, v;
};
// The input layout in createPipeline has the texture coordinate at byte 8, and drawFrame passes
// this size as the stride. Padding or a new field would make the GPU read wrong corners.
static_assert(sizeof(PresentVertex) == 16);

// Rounds halves away from zero, in double precision.
int nearest(double value)
{
    return int(std::round(value));
}
} // namespace

OutputWindow::OutputWindow(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // Lets the frame type travel through queued signal connections, which need it registered.
    qRegisterMetaType<GpuVideoFrame>();
    setWindowTitle(QStringLiteral("VideoOutput ZELT"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("background-color: black;"));
    // refreshLabel scales the pixmap by the adaptation rule; letting the label stretch it as well
    // would undo the aspect ratio.
    m_label->setScaledContents(false);
    layout->addWidget(m_label);

    m_surface = new GpuSurfaceWindow;
    m_surface->setObjectName(QStringLiteral("OutputWindowSurface"));
    // The container takes ownership of the surface window, so the destructor does not delete it.
    // It stays hidden until the first GPU frame arrives.
    m_surfaceContainer = QWidget::createWindowContainer(m_surface, this);
    m_surfaceContainer->setObjectName(QStringLiteral("OutputWindowSurfaceContainer"));
    m_surfaceContainer->hide();
    layout->addWidget(m_surfaceContainer);

    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &OutputWindow::handleScreenRemoved);
    // A surface that was not exposed may have missed its picture, and a still brings no further
    // frame to repair that, so the last one is drawn again.
    connect(m_surface, &GpuSurfaceWindow::exposedChanged, this, [this](bool exposed) {
        if (exposed)
            redrawLastFrame();
    });
}

// The context is the device's immediate one and others may go on using it, so the frame's view and
// the back buffer are unbound before they are released. The back buffer's view goes before the
// swap chain it belongs to.
OutputWindow::~OutputWindow()
{
    if (m_d3dContext) {
        GpuShaderResourceView *none = nullptr;
        m_d3dContext->psSetShaderResources(0, 1, &none);
        m_d3dContext->omSetRenderTargets(nullptr);
    }
    m_backBufferTarget.reset();
    m_swapChain.reset();
}

// Size in pixels at which the source is drawn; it may exceed the output, and the excess is then
// cut off. A source of 1920x1080 on an output of 1280x1024 gives 1280x720 horizontally (1280 *
// 1080 / 1920) and 1820x1024 vertically (1024 * 1920 / 1080 = 1820.4). `known` may be null; it
// turns false just for an unrecognised adaptation, while a zero source dimension gives an invalid
// size with `known` still true.
QSize OutputWindow::renderSizeFor(const QString &adaptation, QSize source, QSize output, bool *known)
{
    using namespace OutputAdaptation;
    if (known)
        *known = true;
    const int sw = source.width(), sh = source.height();
    const int ow = output.width(), oh = output.height();
    if (adaptation == DirectIO || adaptation == IOEqual)
        return source;
    if (adaptation == FitToOutput)
        return output;
    if (adaptation == AdaptHorizontally || adaptation == ExtendHorizontally)
        return sw > 0 ? QSize(ow, nearest(double(ow) * sh / sw)) : QSize();
    if (adaptation == AdaptVertically || adaptation == ExtendVertically)
        return sh > 0 ? QSize(nearest(double(oh) * sw / sh), oh) : QSize();
    if (known)
        *known = false;
    return QSize();
}

// Centres the picture. Offsets turn negative when it is larger than the output: 1820 wide on 1280
// gives x = -270, so 270 pixels are lost on each side. They can also end in .5, which is why the
// result is a QRectF.
QRectF OutputWindow::renderRect(QSize render, QSize output)
{
    const double ox = (output.width() - render.width()) * 0.5;
    const double oy = (output.height() - render.height()) * 0.5;
    return QRectF(ox, oy, render.width(), render.height());
}

// Stores the record and moves the window to its screen. With a null screen the record is still
// stored, but the window stays where it is and a lost state is not lifted.
void OutputWindow::setOutput(const OutputInfo &output, const QString &format, const QString &adaptation)
{
    m_output = output;
    m_format = format;
    m_adaptation = adaptation;
    QScreen *screen = output.screen.data();
    if (!screen)
        return;
    m_shownScreen = screen;
    m_screenLost = false;
    // Without this the end of a previously used screen would still reach the window and take it
    // off the new one.
    disconnect(m_screenDestroyed);
    // Qt moves the windows of a vanished screen to another one: should the removal notice not
    // come first, the window must still leave before the audience's picture lands elsewhere.
    m_screenDestroyed = connect(screen, &QObject::destroyed, this, [this] {
        // The removal notice may already have handled the loss; the flag keeps it from being
        // reported twice.
        if (m_onScreen)
            loseScreen();
    });
    disconnect(m_screenResized);
    m_screenResized = connect(screen, &QScreen::geometryChanged, this, &OutputWindow::followScreenGeometry);
    m_onScreen = true;
    // A screen outside the current desktop (a separate X screen) needs a native window of its
    // own, which Qt makes anew: only a hidden window is shown again afterwards.
    if (QWindow *native = windowHandle();
        native && native->screen() && !native->screen()->virtualSiblings().contains(screen))
        hide();
    setScreen(screen);
    coverScreen(screen->geometry());
}

// Leaves full screen first, so that the geometry is applied to a normal window and full screen is
// then entered on the target display. The label is refitted last, since its size follows the
// screen.
void OutputWindow::coverScreen(const QRect &geometry)
{
    setWindowState(Qt::WindowNoState);
    setGeometry(geometry);
    // Full screen, so the window manager keeps its panels below the program.
    showFullScreen();
    refreshLabel();
}

void OutputWindow::followScreenGeometry(const QRect &geometry)
{
    if (!m_onScreen || m_screenLost || !geometry.isValid() || geometry.isEmpty())
        return;
    // The window's own geometry is compared too: if the record is already right but the window
    // sits elsewhere, it must still be moved.
    if (geometry.size() == m_output.size && geometry.topLeft() == m_output.position &&
        this->geometry() == geometry)
        return;
    qCWarning(lcOutputWindow).noquote()
        << QStringLiteral("OUTPUTWINDOW: output display %1 is now %2 x %3 at %4,%5 -"
                          " the output follows it")
               .arg(outputName())
               .arg(geometry.width())
               .arg(geometry.height())
               .arg(geometry.x())
               .arg(geometry.y());
    // The record is updated before the window moves because followFrameSize prefers its size; the
    // redraw set off by the resize then resizes the swap chain to match.
    m_output.size = geometry.size();
    m_output.position = geometry.topLeft();
    coverScreen(geometry);
}

void OutputWindow::handleScreenRemoved(QScreen *screen)
{
    if (m_onScreen && screen && m_shownScreen == screen)
        loseScreen();
}

// Name for log and signal: the monitor's own name, else the connector, else the platform's screen
// name, else empty.
QString OutputWindow::outputName() const
{
    if (!m_output.displayName.isEmpty())
        return m_output.displayName;
    if (!m_output.connector.isEmpty())
        return m_output.connector;
    return m_shownScreen ? m_shownScreen->name() : QString();
}

// Reached from the removal notice, from the screen's destruction or from setGpuFrame, whichever
// notices first. The flags change before hide() and the signal, so code run by these already sees
// the loss. The signal comes last, which lets a receiver call setOutput from its slot without
// having its new state overwritten here.
void OutputWindow::loseScreen()
{
    // Taken first, because the name may have to come from the screen pointer cleared below.
    const QString name = outputName();
    m_onScreen = false;
    m_screenLost = true;
    disconnect(m_screenDestroyed);
    disconnect(m_screenResized);
    m_shownScreen = nullptr;
    m_output.screen = nullptr;
    qCWarning(lcOutputWindow).noquote()
        << "OUTPUTWINDOW: output display lost:" << name << "- the output is taken off the screen";
    hide();
    emit outputScreenLost(name);
}

// Builds shaders, sampler, input layout and vertex buffer. If a step fails, the missing piece
// makes prepareDevice call this again on the next frame.
bool OutputWindow::createPipeline()
{
    const GpuPipelineLog log{.category = lcOutputWindow, .prefix = "OUTPUTWINDOW: "};
    GpuRef<GpuBlob> vsBlob;
    if (!gpuCreateShaderPipeline(*m_d3dDevice, log, GpuProgram::Present, kPresentVertexShader,
                                 kGpuPassThroughPixelShader, &m_vertexShader, &m_pixelShader, &m_sampler,
                                 &vsBlob))
        return false;
    // Two 32-bit floats of position fill bytes 0 to 7, so the texture coordinate starts at 8. The
    // layout is checked against the compiled vertex shader, hence the blob.
    const GpuInputElementDesc elements[2] = {
        {"POSITION", 0, GpuFormat::R32G32Float, 0, 0},
        {"TEXCOORD", 0, GpuFormat::R32G32Float, 0, 8},
    };
    GpuResult result = m_d3dDevice->createInputLayout(elements, 2, vsBlob.get(), &m_inputLayout);
    if (gpuFailed(result)) {
        qCWarning(lcOutputWindow).noquote()
            << "OUTPUTWINDOW: CreateInputLayout failed:" << gpuResultText(result);
        return false;
    }
    GpuBufferDesc bufferDesc;
    // Room for two triangles, 6 * 16 = 96 bytes. Dynamic and CPU-writable because drawFrame
    // rewrites the corners on each draw.
    bufferDesc.byteWidth = 6 * sizeof(PresentVertex);
    bufferDesc.usage = GpuUsage::Dynamic;
    bufferDesc.bindFlags = GpuBind::VertexBuffer;
    bufferDesc.cpuAccessFlags = GpuCpuAccess::Write;
    result = m_d3dDevice->createBuffer(bufferDesc, nullptr, &m_vertexBuffer);
    if (gpuFailed(result)) {
        qCWarning(lcOutputWindow).noquote()
            << "OUTPUTWINDOW: vertex buffer creation failed:" << gpuResultText(result);
        return false;
    }
    qCDebug(lcOutputWindow) << "OUTPUTWINDOW: GPU presentation pipeline ready";
    return true;
}

// Entry point for new frames and for redraws. Frames without a texture or with an empty size are
// dropped and leave the previous one in place.
void OutputWindow::setGpuFrame(GpuVideoFrame frame)
{
    if (!frame.texture || !frame.size.isValid() || frame.size.isEmpty())
        return;
    // Kept before any check that can stop the drawing, so a frame that arrives while the display
    // is lost can still be shown after the next setOutput.
    m_lastFrame = frame;
    if (m_onScreen && !m_shownScreen)
        loseScreen();
    // Hiding is asynchronous on X11: until the next setOutput nothing may reach the old display.
    if (m_screenLost)
        return;
    if (!m_label->isHidden()) {
        // The surface becomes native here, of the type the frame's device presents into.
        m_surface->takeSurfaceTypeOf(*frame.texture->rawDevice());
        m_label->hide();
        m_surfaceContainer->show();
    }
    // The order matters: the swap chain needs the output size from the first step and the device
    // from the second, and the view needs that device too. The first step that fails skips the
    // rest, and the next frame tries again.
    if (!followFrameSize(frame.size) || !prepareDevice(frame) || !prepareSwapChain() ||
        !prepareFrameView(frame))
        return;
    drawFrame();
}

// Sets source, output and render size for this frame. The output size comes from the record, else
// from the screen, else from the window itself.
bool OutputWindow::followFrameSize(QSize sourceSize)
{
    m_sourceSize = sourceSize;
    if (m_output.size.isValid() && !m_output.size.isEmpty())
        m_outputSize = m_output.size;
    else if (m_output.screen)
        m_outputSize = m_output.screen->geometry().size();
    else
        m_outputSize = size();
    if (m_outputSize.isEmpty())
        return false;
    bool known = false;
    m_renderSize = renderSizeFor(m_adaptation, m_sourceSize, m_outputSize, &known);
    if (!known) {
        warnFrame(QStringLiteral("OUTPUTWINDOW: Unknown adaptation: \"%1\"").arg(m_adaptation));
        return false;
    }
    // A very flat source can round to nothing: 4000x1 fitted to a width of 1000 gives a height of
    // 0.25, hence 0. Such a frame is skipped without a warning.
    return !m_renderSize.isEmpty();
}

// Takes the device from the first frame and keeps it. Later frames must belong to the same device,
// since their views are created on it.
bool OutputWindow::prepareDevice(const GpuVideoFrame &frame)
{
    if (!m_d3dDevice) {
        m_d3dDevice = frame.texture->device();
        if (!m_d3dDevice) {
            warnFrame(QStringLiteral("OUTPUTWINDOW: GetDevice failed: ") + gpuResultText(GpuCode::Fail));
            return false;
        }
    }
    if (!m_d3dContext && gpuFailed(m_d3dDevice->getImmediateContext(&m_d3dContext))) {
        warnFrame(QStringLiteral("OUTPUTWINDOW: GetImmediateContext failed"));
        return false;
    }
    if (!m_vertexShader || !m_pixelShader || !m_sampler || !m_inputLayout || !m_vertexBuffer) {
        if (!createPipeline()) {
            warnFrame(QStringLiteral("OUTPUTWINDOW: GPU presentation pipeline unavailable"));
            return false;
        }
    }
    return true;
}

// Creates the swap chain at the first frame, resizes it when the output size changes, and makes
// the back buffer's view whenever there is none.
bool OutputWindow::prepareSwapChain()
{
    const int ow = m_outputSize.width(), oh = m_outputSize.height();
    if (!m_swapChain) {
        GpuSwapChainDesc desc;
        desc.width = ow;
        desc.height = oh;
        const GpuResult result = m_d3dDevice->createSwapChain(m_surface, desc, &m_swapChain);
        if (gpuFailed(result)) {
            warnFrame(QStringLiteral("OUTPUTWINDOW: CreateSwapChain failed: ") + gpuResultText(result));
            return false;
        }
        m_swapChainSize = m_outputSize;
        // The capture setting may have been chosen before there was a swap chain to receive it.
        m_swapChain->setCaptureOnPresent(m_capturePresented);
    } else if (m_outputSize != m_swapChainSize) {
        // Back buffers cannot be resized while something still refers to them, so the target is
        // unbound and its view released first.
        m_d3dContext->omSetRenderTargets(nullptr);
        m_backBufferTarget.reset();
        const GpuResult result = m_swapChain->resizeBuffers(0, ow, oh, GpuFormat::Unknown, 0);
        if (gpuFailed(result)) {
            warnFrame(QStringLiteral("OUTPUTWINDOW: ResizeBuffers failed: ") + gpuResultText(result));
            return false;
        }
        // Recorded after success alone, so a failed resize is attempted again with the next frame.
        m_swapChainSize = m_outputSize;
    }
    if (!m_backBufferTarget) {
        GpuRef<GpuTexture2D> backBuffer;
        GpuResult result = m_swapChain->getBuffer(0, &backBuffer);
        if (gpuFailed(result)) {
            warnFrame(QStringLiteral("OUTPUTWINDOW: GetBuffer failed: ") + gpuResultText(result));
            return false;
        }
        qCDebug(lcOutputWindow).nospace() << "OUTPUTWINDOW: backbuffer actual = " << backBuffer->desc().width
                                          << "x" << backBuffer->desc().height;
        result = m_d3dDevice->createRenderTargetView(backBuffer.get(), &m_backBufferTarget);
        if (gpuFailed(result)) {
            warnFrame(QStringLiteral("OUTPUTWINDOW: CreateRenderTargetView failed: ") +
                      gpuResultText(result));
            return false;
        }
    }
    return true;
}

bool OutputWindow::prepareFrameView(const GpuVideoFrame &frame)
{
    // The view is reused while frames keep arriving in the same texture. The old one is dropped
    // before the new one is made, so a failure cannot leave a view of an earlier picture.
    if (!m_frameView || m_frameView->texture() != frame.texture.get()) {
        m_frameView.reset();
        const GpuResult result = m_d3dDevice->createShaderResourceView(frame.texture.get(), &m_frameView);
        if (gpuFailed(result)) {
            warnFrame(QStringLiteral("OUTPUTWINDOW: CreateShaderResourceView failed: ") +
                      gpuResultText(result));
            return false;
        }
    }
    return true;
}

void OutputWindow::drawFrame()
{
    auto &ctx = *m_d3dContext;
    const int ow = m_outputSize.width(), oh = m_outputSize.height();
    const QRectF rect = renderRect(m_renderSize, m_outputSize);
    const double ox = rect.x(), oy = rect.y(), rw = rect.width(), rh = rect.height();
    // Pixels become clip coordinates from -1 to 1, with y turned over because pixel rows count
    // downwards. For 1280x720 on 1280x1024, oy is 152: top is 1 - 304/1024 = 0.703 and bottom is 1
    // - 1744/1024 = -0.703, with left -1 and right 1. Values beyond that range are clipped by the
    // GPU.
    const float left = float(2.0 * ox / ow - 1.0);
    const float right = float(2.0 * (ox + rw) / ow - 1.0);
    const float top = float(1.0 - 2.0 * oy / oh);
    const float bottom = float(1.0 - 2.0 * (oy + rh) / oh);
    GpuMappedSubresource mapped;
    // Discarding the old contents avoids waiting for a draw that may still read them; all six
    // corners are written anew below.
    GpuResult result = ctx.map(m_vertexBuffer.get(), GpuMapType::WriteDiscard, &mapped);
    if (gpuFailed(result)) {
        warnFrame(QStringLiteral("OUTPUTWINDOW: vertex buffer Map failed: ") + gpuResultText(result));
        return;
    }
    const PresentVertex vertices[6] = {
        {left, top, 0, 0},  {right, top, 1, 0},    {left, bottom, 0, 1},
        {right, top, 1, 0}, {right, bottom, 1, 1}, {left, bottom, 0, 1},
    };
    memcpy(mapped.data, vertices, sizeof vertices);
    ctx.unmap(m_vertexBuffer.get());

    // The clear paints the bars around a picture that does not fill the output.
    const float black[4] = {0, 0, 0, 1};
    ctx.iaSetInputLayout(m_inputLayout.get());
    ctx.iaSetVertexBuffers(0, m_vertexBuffer.get(), sizeof(PresentVertex), 0);
    GpuShaderResourceView *source = m_frameView.get();
    const GpuResult drawn = gpuDrawTextured(ctx,
                                            {.target = m_backBufferTarget.get(),
                                             .size = m_outputSize,
                                             .vertexShader = m_vertexShader.get(),
                                             .pixelShader = m_pixelShader.get(),
                                             .sampler = m_sampler.get(),
                                             .views = {&source, 1},
                                             .clearRgba = black},
                                            6);
    if (drawn == GpuCode::Occluded)
        m_swapChain->present(1, 0); // says once that the window cannot be seen
    // A result that is neither Ok nor a failure still ends the run of warnings, but nothing is
    // presented as a frame or counted.
    if (drawn != GpuCode::Ok) {
        if (gpuFailed(drawn))
            warnFrame(QStringLiteral("OUTPUTWINDOW: Draw failed: ") + gpuResultText(drawn));
        else
            endFrameTrouble();
        return;
    }
    result = m_swapChain->present(1, 0);
    if (gpuFailed(result)) {
        warnFrame(QStringLiteral("OUTPUTWINDOW: Present failed: ") + gpuResultText(result));
    } else {
        endFrameTrouble();
        if (result == GpuCode::Ok)
            ++m_presentedFrames;
    }
    qCDebug(lcOutputWindowFrames) << "OUTPUTWINDOW: presented source=" << m_sourceSize
                                  << "output=" << m_outputSize << "render=" << m_renderSize
                                  << "rect=" << rect;
}

// Frame errors tend to repeat with every frame; the trouble tracker decides whether this text is
// to be logged, which keeps the log readable.
void OutputWindow::warnFrame(const QString &text)
{
    if (m_frameTrouble.starts(text))
        qCWarning(lcOutputWindow).noquote() << text << "(told once while it lasts)";
}

void OutputWindow::endFrameTrouble()
{
    const QString over = m_frameTrouble.ends();
    if (!over.isEmpty())
        qCInfo(lcOutputWindow).noquote() << "OUTPUTWINDOW: frames go through again after:" << over;
}

void OutputWindow::setImage(QPixmap pixmap)
{
    if (pixmap.isNull())
        return;
    // The unscaled picture is kept, so each refit starts from the original and repeated resizing
    // does not add up losses.
    m_pixmap = pixmap;
    refreshLabel();
}

// Path for frames in ordinary memory: converts to an image and shows it in the label. An invalid
// frame or failed conversion keeps the previous picture.
void OutputWindow::setVideoFrame(QVideoFrame frame)
{
    if (!frame.isValid())
        return;
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    m_pixmap = QPixmap::fromImage(image);
    refreshLabel();
}

// Blanks both paths: the swap chain is cleared and presented, and the label and the kept pictures
// are emptied. Device, pipeline and swap chain stay for the next frame.
void OutputWindow::clean()
{
    qCDebug(lcOutputWindow) << ">>> OUTPUTWINDOW CLEAN";
    if (m_d3dContext && m_backBufferTarget && m_swapChain) {
        const float black[4] = {0, 0, 0, 1};
        m_d3dContext->omSetRenderTargets(m_backBufferTarget.get());
        m_d3dContext->clearRenderTargetView(m_backBufferTarget.get(), black);
        m_swapChain->present(1, 0);
    }
    m_label->clear();
    m_pixmap = QPixmap();
    // Black stays black when the window is shown again.
    m_lastFrame = GpuVideoFrame();
    qCDebug(lcOutputWindow) << "CLEAN: display reset";
}

void OutputWindow::closeEvent(QCloseEvent *event)
{
    // The window lives for the whole run: closing it only takes it off the screen.
    event->ignore();
    hide();
}

void OutputWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshLabel();
    redrawLastFrame();
}

void OutputWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    redrawLastFrame();
}

// Showing, resizing and exposing often come together; the flag merges their requests into one
// draw.
void OutputWindow::redrawLastFrame()
{
    // Queued: the native surface takes its new place and size from the same turn of the event
    // loop, and a still must not wait for a frame that never comes.
    if (m_redrawQueued || !m_lastFrame.isValid())
        return;
    m_redrawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before drawing, so that a request raised by the draw itself can be queued
            // again.
            m_redrawQueued = false;
            // Checked once more because clean(), hiding or a lost display may have come between
            // the request and this call.
            if (!m_lastFrame.isValid() || !isVisible() || m_screenLost)
                return;
            qCDebug(lcOutputWindow) << "OUTPUTWINDOW: last frame drawn again" << m_lastFrame.size;
            setGpuFrame(m_lastFrame);
        },
        Qt::QueuedConnection);
}

// Fits the kept pixmap to the screen, or to the window if there is none, by the same rules as
// renderSizeFor. The label centres the result. An unknown adaptation leaves its present picture
// alone.
void OutputWindow::refreshLabel()
{
    using namespace OutputAdaptation;
    if (!m_label || m_pixmap.isNull())
        return;
    const QSize target = m_output.screen ? m_output.screen->geometry().size() : size();
    if (!target.isValid())
        return;
    m_label->setMinimumSize(target);
    m_label->setMaximumSize(target);
    m_label->setFixedSize(target);
    QPixmap result;
    if (m_adaptation == FitToOutput)
        result = m_pixmap.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else if (m_adaptation == AdaptHorizontally || m_adaptation == ExtendHorizontally)
        result = m_pixmap.scaledToWidth(target.width(), Qt::SmoothTransformation);
    else if (m_adaptation == AdaptVertically || m_adaptation == ExtendVertically)
        result = m_pixmap.scaledToHeight(target.height(), Qt::SmoothTransformation);
    else if (m_adaptation == DirectIO || m_adaptation == IOEqual)
        result = m_pixmap;
    else
        return;
    if (!result.isNull())
        m_label->setPixmap(result);
}

// Remembered as well as applied, so it also holds for a swap chain created later.
void OutputWindow::setCapturePresented(bool capture)
{
    m_capturePresented = capture;
    if (m_swapChain)
        m_swapChain->setCaptureOnPresent(capture);
}

// Null image until the first GPU frame has created the swap chain.
QImage OutputWindow::lastPresentedPicture() const
{
    return m_swapChain ? m_swapChain->lastPresentedImage() : QImage();
}
