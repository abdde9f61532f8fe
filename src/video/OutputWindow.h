#pragma once
// The program output the audience sees: a frameless window over the whole of the chosen
// display. Program frames are drawn through its own swap chain, scaled and framed by the
// adaptation mode; a plain picture can show in its label until the first GPU frame arrives.

#include "gpu/GpuDevice.h"
#include "gpu/GpuDeviceContext.h"
#include "gpu/GpuSwapChain.h"
#include "GpuVideoFrame.h"
#include "LastingCondition.h"
#include "OutputInfo.h"

#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QVideoFrame>
#include <QWidget>

class QLabel;
class GpuSurfaceWindow;

Q_DECLARE_LOGGING_CATEGORY(lcOutputWindow)

namespace OutputAdaptation {
inline const QString DirectIO = QStringLiteral("Direct I/O — no sizing or framing");
inline const QString FitToOutput = QStringLiteral("Fit to Output");
inline const QString AdaptHorizontally = QStringLiteral("Adapt horizontally");
inline const QString AdaptVertically = QStringLiteral("Adapt vertically");
// Older names, still read as the equal of the new ones.
inline const QString IOEqual = QStringLiteral("I/O Equal");
inline const QString ExtendHorizontally = QStringLiteral("Extend horizontally");
inline const QString ExtendVertically = QStringLiteral("Extend vertically");
} // namespace OutputAdaptation

class OutputWindow : public QWidget
{
    Q_OBJECT
public:
    // A top-level window (no parent); hidden until setOutput puts it on a screen.
    explicit OutputWindow(QWidget *parent = nullptr);
    ~OutputWindow() override;

    // Stores the three; with a screen, moves the window there and shows it full screen over the
    // whole of it (so desktop panels stay below the program). When that screen's resolution or
    // place changes on air, the window follows it and the picture is fitted to the new size.
    void setOutput(const OutputInfo &output, const QString &format, const QString &adaptation);

    OutputInfo output() const { return m_output; }
    QString format() const { return m_format; }
    QString adaptation() const { return m_adaptation; }
    QPixmap pixmap() const { return m_pixmap; }
    QSize sourceSize() const { return m_sourceSize; }
    QSize outputSize() const { return m_outputSize; }
    QSize renderSize() const { return m_renderSize; }
    // The swap chain once the first frame made it; null before (tests, diagnostics).
    GpuSwapChain *swapChain() const { return m_swapChain.get(); }
    QLabel *label() const { return m_label; }
    // Frames actually presented (not skipped) since construction.
    int presentedFrames() const { return m_presentedFrames; }
    // Keeps a copy of every picture presented from now on, swap chains made later included (tests,
    // diagnostics: it reads each picture back); the last one, or a null image.
    void setCapturePresented(bool capture);
    QImage lastPresentedPicture() const;

    // The render size of a source on an output for an adaptation text; *known false (and an
    // empty size) for a text outside the table.
    static QSize renderSizeFor(const QString &adaptation, QSize source, QSize output, bool *known = nullptr);
    // The rendered rectangle, centred on the output (may reach past its edges).
    static QRectF renderRect(QSize render, QSize output);

public slots:
    void setGpuFrame(GpuVideoFrame frame);
    void setImage(QPixmap pixmap);
    void setVideoFrame(QVideoFrame frame);
    void clean();
    // A display is going away (connected to QGuiApplication::screenRemoved at construction; an
    // OutputProvider's screenRemoved may drive it too). When it is the output's display, the
    // window leaves it at once: see outputScreenLost.
    void handleScreenRemoved(QScreen *screen);

signals:
    // The display of the output went away (unplugged, switched off): the window has hidden
    // itself and presents nothing until the next setOutput. The owner treats it as the
    // operator's "close output". `displayName` names the display as the selector listed it.
    void outputScreenLost(QString displayName);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool createPipeline();
    // The steps of a frame: sizes for it, then what presenting needs (each made once and kept),
    // then the draw and present. A step that cannot go on has warned and stops the frame.
    bool followFrameSize(QSize sourceSize);
    bool prepareDevice(const GpuVideoFrame &frame);
    bool prepareSwapChain();
    bool prepareFrameView(const GpuVideoFrame &frame);
    void drawFrame();
    // A per-frame trouble, warned when it starts; the next frame that goes through ends it.
    void warnFrame(const QString &text);
    void endFrameTrouble();
    void refreshLabel();
    void loseScreen();
    void coverScreen(const QRect &geometry);
    void followScreenGeometry(const QRect &geometry);
    QString outputName() const;
    // Draws the last program frame again: a still arrives once, and the window may not have been
    // on screen (or at this size) when it came.
    void redrawLastFrame();

    OutputInfo m_output;
    QString m_format;
    QString m_adaptation;
    LastingCondition m_frameTrouble;
    QPixmap m_pixmap;
    QSize m_sourceSize, m_outputSize, m_renderSize;
    QLabel *m_label = nullptr;
    GpuSurfaceWindow *m_surface = nullptr; // owned by its container
    QWidget *m_surfaceContainer = nullptr;
    GpuRef<GpuDevice> m_d3dDevice;
    GpuRef<GpuDeviceContext> m_d3dContext;
    GpuRef<GpuSwapChain> m_swapChain;
    QSize m_swapChainSize;
    GpuRef<GpuRenderTargetView> m_backBufferTarget;
    GpuRef<GpuVertexShader> m_vertexShader;
    GpuRef<GpuInputLayout> m_inputLayout;
    GpuRef<GpuBuffer> m_vertexBuffer;
    GpuRef<GpuPixelShader> m_pixelShader;
    GpuRef<GpuSamplerState> m_sampler;
    // The view of the last frame's texture: producers hand the same texture frame after frame,
    // so it is made again only when the texture changes.
    GpuRef<GpuShaderResourceView> m_frameView;
    int m_presentedFrames = 0;
    // What the program last sent, kept so that a window shown, resized or moved later draws it.
    GpuVideoFrame m_lastFrame;
    bool m_redrawQueued = false;
    bool m_capturePresented = false;
    // The screen setOutput last put the window on, while it has not gone away.
    QPointer<QScreen> m_shownScreen;
    bool m_onScreen = false;
    // That screen went away; frames are dropped until setOutput chooses a display again.
    bool m_screenLost = false;
    QMetaObject::Connection m_screenDestroyed;
    QMetaObject::Connection m_screenResized;
};
