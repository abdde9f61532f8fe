// The output window: render sizes, placement, close requests, hidden windows, and a real
// presentation checked on the X screen.

#include "backendfixture.h"
#include "fakeoutputprovider.h"
#include "fixtures.h"
#include "gputesthelpers.h"
#include "MediaTransporter.h"
#include "OutputWindow.h"
#include "testenv.h"
#include "videotesthelpers.h"

#include <cmath>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QVideoSink>

namespace {
// The default size is an invalid QSize, which leaves the window to take the size from the screen.
// The primary screen is used without a check here; initTestCase() has made sure that there is one.
OutputInfo primaryOutput(QSize size = {})
{
    OutputInfo info;
    info.connector = QStringLiteral("Other");
    info.screen = QGuiApplication::primaryScreen();
    info.size = size;
    info.position = info.screen->geometry().topLeft();
    info.connected = true;
    return info;
}

QColor bt709(int y, int u, int v)
{
    const double Y = 1.1643 * (y / 255.0 - 0.0625), U = u / 255.0 - 0.5, V = v / 255.0 - 0.5;
    auto channel = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    return QColor(channel(Y + 1.7926 * V), channel(Y - 0.2132 * U - 0.5329 * V), channel(Y + 2.1124 * U));
}
} // namespace

// Each instance runs the slots against one GPU back end. Most slots follow one path: setOutput()
// gives the window a display and an adaptation, setGpuFrame() hands it a picture, and the
// counters, sizes and captured log tell what became of it. The later slots add the swap chain's
// captured image and a grab of the X screen. Windows are made anew in each slot, while the device
// is shared.
class TestOutputWindow : public QObject
{
    Q_OBJECT
public:
    explicit TestOutputWindow(GpuBackendChoice backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void renderSizes_data();
    void renderSizes();
    void unknownAdaptationNotPresented_data();
    void unknownAdaptationNotPresented();
    void noOutputChosenWarnsOnce();
    void outputWithoutSizeTakesScreens();
    void setOutputPlacesAndShows();
    void unpluggedDisplayTakesTheOutputOff();
    void followsTheDisplaysNewResolution();
    void closeRequestsHide();
    void hiddenWindowSkipsFrames();
    void lastFrameDrawnWhenShownOrMoved();
    void missingBackBufferRetriedNextFrame();
    void labelPath();
    void presentsUprightInColourOnScreen();

private:
    const GpuBackendChoice m_backend;
    // Created once in initTestCase() and used by the slots to make their frames; the transporter
    // in the last test works on the same device and context.
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
};

// Qt Test runs this before the other slots and skips them if it fails, so they can use the device
// and the primary screen unchecked.
void TestOutputWindow::initTestCase()
{
    GPU_TEST_CREATE_DEVICE(m_backend, &m_device, &m_context);
    QVERIFY(QGuiApplication::primaryScreen());
}

void TestOutputWindow::renderSizes_data()
{
    using namespace OutputAdaptation;
    QTest::addColumn<QString>("adaptation");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<QSize>("render");
    // Where the picture lies in the output, in output pixels. Negative offsets mean that the
    // picture is larger than the output and is cut on both sides.
    QTest::addColumn<QRectF>("rect");
    // The width is filled and the height follows: 1280 x 1080 / 1920 = 720, with bars of (1024 -
    // 720) / 2 = 152 above and below.
    QTest::newRow("adapt horizontally, letterbox")
        << AdaptHorizontally << QSize(1920, 1080) << QSize(1280, 1024) << QSize(1280, 720)
        << QRectF(0, 152, 1280, 720);
    // The source keeps its size and is centred: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 =
    // 180.
    QTest::newRow("direct, smaller source centred") << DirectIO << QSize(1280, 720) << QSize(1920, 1080)
                                                    << QSize(1280, 720) << QRectF(320, 180, 1280, 720);
    // The same sum with a larger source turns negative: (1920 - 3840) / 2 = -960.
    QTest::newRow("direct, larger source cut") << DirectIO << QSize(3840, 2160) << QSize(1920, 1080)
                                               << QSize(3840, 2160) << QRectF(-960, -540, 3840, 2160);
    QTest::newRow("adapt vertically, pillarbox") << AdaptVertically << QSize(1440, 1080) << QSize(1920, 1080)
                                                 << QSize(1440, 1080) << QRectF(240, 0, 1440, 1080);
    // The one mode in these rows that gives up the aspect ratio: a 4:3 source fills a 16:9 output.
    QTest::newRow("fit, stretched") << FitToOutput << QSize(1440, 1080) << QSize(1920, 1080)
                                    << QSize(1920, 1080) << QRectF(0, 0, 1920, 1080);
    // The old names must go on giving the results of the new ones; this row repeats the numbers of
    // the direct one above, and the two "extend" rows those of the "adapt" ones.
    QTest::newRow("old name I/O Equal") << IOEqual << QSize(1280, 720) << QSize(1920, 1080)
                                        << QSize(1280, 720) << QRectF(320, 180, 1280, 720);
    QTest::newRow("old name extend horizontally")
        << ExtendHorizontally << QSize(1920, 1080) << QSize(1280, 1024) << QSize(1280, 720)
        << QRectF(0, 152, 1280, 720);
    QTest::newRow("old name extend vertically") << ExtendVertically << QSize(1440, 1080) << QSize(1920, 1080)
                                                << QSize(1440, 1080) << QRectF(240, 0, 1440, 1080);
    // Halves round away from zero: 2 x 1 / 4 = 0.5 gives 1; 5 x 2 / 4 = 2.5 gives 3.
    QTest::newRow("half rounds up, horizontal")
        << AdaptHorizontally << QSize(4, 1) << QSize(2, 2) << QSize(2, 1) << QRectF(0, 0.5, 2, 1);
    // The size is rounded to whole pixels but the offset is not: (8 - 3) / 2 = 2.5, hence the
    // QRectF.
    QTest::newRow("half rounds up, vertical")
        << AdaptVertically << QSize(2, 4) << QSize(8, 5) << QSize(3, 5) << QRectF(2.5, 0, 3, 5);
    // 1920 x 1024 / 1080 = 1820.4 gives 1820, wider than the output, so (1280 - 1820) / 2 = -270
    // on each side.
    QTest::newRow("vertical on a narrow output cuts the sides")
        << AdaptVertically << QSize(1920, 1080) << QSize(1280, 1024) << QSize(1820, 1024)
        << QRectF(-270, 0, 1820, 1024);
}

void TestOutputWindow::renderSizes()
{
    QFETCH(QString, adaptation);
    QFETCH(QSize, source);
    QFETCH(QSize, output);
    QFETCH(QSize, render);
    QFETCH(QRectF, rect);
    // Starts with the opposite of the expected answer, so the check below fails if renderSizeFor()
    // leaves the flag alone.
    bool known = false;
    QCOMPARE(OutputWindow::renderSizeFor(adaptation, source, output, &known), render);
    QVERIFY(known);
    // Takes the expected size from the row and not the result above, so the placement is tested on
    // its own.
    QCOMPARE(OutputWindow::renderRect(render, output), rect);
}

void TestOutputWindow::unknownAdaptationNotPresented_data()
{
    QTest::addColumn<QString>("adaptation");
    QTest::newRow("empty") << QString();
    QTest::newRow("unknown text") << QStringLiteral("Stretch a bit");
    // Names are matched with their case; this one differs from a known name in nothing else.
    QTest::newRow("wrong case") << QStringLiteral("fit to output");
}

void TestOutputWindow::unknownAdaptationNotPresented()
{
    QFETCH(QString, adaptation);
    bool known = true;
    // An unknown name gives an empty size as well as the flag, with no fallback to another mode.
    QVERIFY(OutputWindow::renderSizeFor(adaptation, QSize(10, 10), QSize(20, 20), &known).isEmpty());
    QVERIFY(!known);

    OutputWindow window;
    window.setOutput(primaryOutput(QSize(640, 360)), QStringLiteral("1080p25"), adaptation);
    // Starts after setOutput(), so the counts below begin with the first frame.
    GpuTest::LogCapture log;
    const GpuVideoFrame frame =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));
    for (int i = 0; i < 25; ++i)
        window.setGpuFrame(frame);
    // A second of frames tells it once, and once that it is over.
    QCOMPARE(log.count(QStringLiteral("OUTPUTWINDOW: Unknown adaptation:")), 1);
    QCOMPARE(window.presentedFrames(), 0);
    // The frame is turned away before a swap chain is made, not just before it is presented.
    QVERIFY(!window.swapChain());
    // With a known adaptation the first frame ends the fault and reports it; the second shows that
    // the report is not repeated.
    window.setOutput(primaryOutput(QSize(640, 360)), QStringLiteral("1080p25"),
                     OutputAdaptation::FitToOutput);
    window.setGpuFrame(frame);
    window.setGpuFrame(frame);
    QCOMPARE(log.count(QStringLiteral("OUTPUTWINDOW: frames go through again after: OUTPUTWINDOW: Unknown")),
             1);
    // The one warning is the unknown adaptation; the notice that frames go through again must come
    // at a lower level.
    QCOMPARE(log.lines(QtWarningMsg).size(), 1);
}

void TestOutputWindow::noOutputChosenWarnsOnce()
{
    // The desk before the operator chooses an output: the program still reaches the window.
    OutputWindow window;
    GpuTest::LogCapture log;
    const GpuVideoFrame frame =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));
    for (int i = 0; i < 50; ++i)
        window.setGpuFrame(frame);
    // One warning or none is accepted. What must not happen is a line per frame, which at video
    // rates would flood the log.
    QVERIFY2(log.lines(QtWarningMsg).size() <= 1, qPrintable(log.lines(QtWarningMsg).join('\n')));
}

void TestOutputWindow::outputWithoutSizeTakesScreens()
{
    OutputWindow window;
    window.setOutput(primaryOutput(QSize()), QString(), OutputAdaptation::FitToOutput);
    window.setGpuFrame(GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36))));
    QCOMPARE(window.outputSize(), QGuiApplication::primaryScreen()->geometry().size());
    QCOMPARE(window.sourceSize(), QSize(64, 36));
    // Fit to output makes the render size equal to the output size, here both taken from the
    // screen.
    QCOMPARE(window.renderSize(), window.outputSize());
    // A frame without texture, or with an empty size, changes nothing.
    window.setGpuFrame(GpuVideoFrame{{}, QSize(100, 100)});
    // This frame has a valid texture, so its empty size alone must be enough to have it ignored.
    // The pixels of the image are left unset, as nothing reads them.
    window.setGpuFrame(GpuVideoFrame{
        GpuTest::frameFromImage(m_device.get(), QImage(QSize(4, 4), QImage::Format_RGBA8888)).texture,
        QSize(0, 0)});
    QCOMPARE(window.sourceSize(), QSize(64, 36));
}

void TestOutputWindow::setOutputPlacesAndShows()
{
    OutputWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("VideoOutput ZELT"));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window.isHidden());
    // Without a screen only the values are kept.
    window.setOutput(OutputInfo{}, QStringLiteral("fmt"), OutputAdaptation::FitToOutput);
    QVERIFY(window.isHidden());
    QCOMPARE(window.format(), QStringLiteral("fmt"));
    QCOMPARE(window.adaptation(), OutputAdaptation::FitToOutput);

    // The window starts out maximized, so setOutput() has to replace that state. The exact
    // comparison below would also fail if the maximized flag stayed on beside full screen.
    window.showMaximized();
    window.setOutput(primaryOutput(), QStringLiteral("fmt"), OutputAdaptation::DirectIO);
    QVERIFY(window.isVisible());
    // Full screen over the whole display, so desktop panels stay below the program.
    QCOMPARE(window.windowState(), Qt::WindowFullScreen);
    // The X server moves and resizes windows in its own time, so the geometry is waited for.
    QTRY_COMPARE(window.geometry(), QGuiApplication::primaryScreen()->geometry());
    QCOMPARE(window.windowHandle()->screen(), QGuiApplication::primaryScreen());
}

void TestOutputWindow::unpluggedDisplayTakesTheOutputOff()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    OutputTest::FakeOutputProvider provider;
    OutputWindow window;
    // The real signal is wired to the real slot, so the fake provider drives the same path as a
    // display going away.
    connect(&provider, &OutputProvider::screenRemoved, &window, &OutputWindow::handleScreenRemoved);
    QSignalSpy lost(&window, &OutputWindow::outputScreenLost);
    const GpuVideoFrame frame =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));

    // Nothing on a screen yet: a removal means nothing to the window.
    provider.unplug(primary);
    QCOMPARE(lost.size(), 0);

    window.setOutput(OutputTest::output("HDMI", "Studio Monitor", primary->geometry().size(), primary),
                     QString(), OutputAdaptation::FitToOutput);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The comma expression is evaluated anew on each try: it sends a frame, then looks at the
    // counter. A single frame might come before the window can present.
    QTRY_VERIFY_WITH_TIMEOUT((window.setGpuFrame(frame), window.presentedFrames() > 0), 10000);

    GpuTest::LogCapture log;
    provider.unplug(nullptr); // another display's removal, as far as the window knows
    QCOMPARE(lost.size(), 0);
    provider.unplug(primary);
    QCOMPARE(lost.size(), 1);
    // The signal carries the display name, so that a listener can say which display went.
    QCOMPARE(lost.first().first().toString(), QStringLiteral("Studio Monitor"));
    QVERIFY(window.isHidden());
    // The window lets go of the screen, so a second removal of the same one no longer concerns it;
    // the repeated unplug further down relies on this.
    QVERIFY(!window.output().screen);
    QCOMPARE(log.count(QStringLiteral("OUTPUTWINDOW: output display lost: Studio Monitor")), 1);

    // Frames keep coming from the program: nothing is presented, and the loss is told once.
    const int presented = window.presentedFrames();
    for (int i = 0; i < 3; ++i)
        window.setGpuFrame(frame);
    provider.unplug(primary);
    QCOMPARE(window.presentedFrames(), presented);
    QCOMPARE(lost.size(), 1);

    // The operator chooses a display again: the window is back.
    window.setOutput(OutputTest::output("HDMI", "Studio Monitor", primary->geometry().size(), primary),
                     QString(), OutputAdaptation::FitToOutput);
    QVERIFY(window.isVisible());
    // The counter goes on from its old value over the loss, so the check is for more than before
    // and not for more than zero.
    QTRY_VERIFY_WITH_TIMEOUT((window.setGpuFrame(frame), window.presentedFrames() > presented), 10000);
    provider.unplug(primary);
    // Choosing a display arms the report again: a second loss is told like the first.
    QCOMPARE(lost.size(), 2);
}

void TestOutputWindow::followsTheDisplaysNewResolution()
{
    // Xvfb cannot change its resolution: the screen's own notice stands in for a mode change.
    QScreen *primary = QGuiApplication::primaryScreen();
    const QRect full = primary->geometry();
    OutputWindow window;
    window.setOutput(OutputTest::output("HDMI", "Studio Monitor", full.size(), primary), QString(),
                     OutputAdaptation::FitToOutput);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const GpuVideoFrame frame =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));
    window.setGpuFrame(frame);
    QCOMPARE(window.outputSize(), full.size());

    GpuTest::LogCapture log;
    // Two thirds on each side, so 1920x1080 becomes 1280x720.
    const QRect smaller(full.topLeft(), QSize(full.width() * 2 / 3, full.height() * 2 / 3));
    // Only the signal is sent; primary->geometry() still gives the full size. The window must
    // therefore use the rectangle in the signal, and one that asked the screen instead would fail
    // here.
    emit primary->geometryChanged(smaller);
    QCOMPARE(window.output().size, smaller.size());
    QTRY_COMPARE(window.geometry(), smaller);
    QCOMPARE(window.windowState(), Qt::WindowFullScreen);
    // A new frame goes through before the sizes are read, so they show what the window renders
    // with after the change.
    window.setGpuFrame(frame);
    QCOMPARE(window.outputSize(), smaller.size());
    QCOMPARE(window.renderSize(), smaller.size());
    QCOMPARE(log.count(QStringLiteral("OUTPUTWINDOW: output display Studio Monitor is now")), 1);
    // The same geometry again is no change; a window off its display follows nothing.
    emit primary->geometryChanged(smaller);
    QCOMPARE(log.count(QStringLiteral("OUTPUTWINDOW: output display Studio Monitor is now")), 1);
    OutputTest::FakeOutputProvider provider;
    connect(&provider, &OutputProvider::screenRemoved, &window, &OutputWindow::handleScreenRemoved);
    // The removal takes the window off its display first; the geometry notice after it must
    // neither bring the window back nor write another log line.
    provider.unplug(primary);
    emit primary->geometryChanged(full);
    QVERIFY(window.isHidden());
    QCOMPARE(log.count(QStringLiteral("OUTPUTWINDOW: output display Studio Monitor is now")), 1);
}

void TestOutputWindow::closeRequestsHide()
{
    OutputWindow window;
    // The pointer turns null if the window object is destroyed, which would show a close request
    // that deletes instead of hiding.
    QPointer<OutputWindow> alive(&window);
    window.setOutput(primaryOutput(), QString(), OutputAdaptation::FitToOutput);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // close() returns false when the window ignores the close event, and the window has to hide
    // itself for the next line to hold.
    QVERIFY(!window.close());   // refused...
    QVERIFY(window.isHidden()); // ...but off the screen
    QVERIFY(alive);
    window.setOutput(primaryOutput(), QString(), OutputAdaptation::FitToOutput);
    QVERIFY(window.isVisible());
}

void TestOutputWindow::hiddenWindowSkipsFrames()
{
    OutputWindow window; // never shown
    // With neither an output size nor a screen, this is the size the window falls back on.
    window.resize(320, 180);
    GpuTest::LogCapture log;
    window.setOutput(OutputInfo{}, QString(), OutputAdaptation::FitToOutput);
    const GpuVideoFrame frame =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));
    for (int i = 0; i < 3; ++i)
        window.setGpuFrame(frame);
    // Being hidden stops the presenting but not the preparation: the chain is there before the
    // window is shown.
    QVERIFY(window.swapChain());
    QCOMPARE(window.presentedFrames(), 0);
    QCOMPARE(window.outputSize(), QSize(320, 180)); // no output, no screen: the window's own size
    QVERIFY2(log.lines(QtWarningMsg).isEmpty(), qPrintable(log.lines(QtWarningMsg).join('\n')));
    // Three frames skipped give one line, and the check above shows that it is not a warning: a
    // hidden window is a normal state.
    QCOMPARE(log.count(QStringLiteral("not exposed")), 1);
}

void TestOutputWindow::lastFrameDrawnWhenShownOrMoved()
{
    // A still is sent once, before the operator chooses (or moves) the output: no frame follows.
    OutputWindow window;
    // Must be on before the first present, or there would be no picture to read back.
    window.setCapturePresented(true);
    const GpuVideoFrame still =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));
    // The only frame sent in this test. Whatever is presented later has to come from the frame the
    // window kept.
    window.setGpuFrame(still);
    QCOMPARE(window.presentedFrames(), 0);
    // Asks for both proofs: the picture captured at the present, in the full size of the screen,
    // and the same quadrants in a grab of the X screen itself.
    auto showsTheStill = [&window](QScreen *screen) {
        const QImage presented = window.lastPresentedPicture();
        return presented.size() == screen->geometry().size() && GpuTest::isQuadrantPicture(presented) &&
               GpuTest::isQuadrantPicture(
                   screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32));
    };
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        // Taken anew for each screen: the picture captured on the one before could otherwise pass
        // for a new present.
        const int presented = window.presentedFrames();
        window.setOutput(OutputTest::output("HDMI", screen->name(), screen->geometry().size(), screen),
                         QString(), OutputAdaptation::FitToOutput);
        QTRY_VERIFY_WITH_TIMEOUT(window.presentedFrames() > presented && showsTheStill(screen), 10000);
    }
    // Hidden and shown again on the same display: drawn again too.
    QScreen *last = screens.last();
    window.hide();
    const int presented = window.presentedFrames();
    window.setOutput(OutputTest::output("HDMI", last->name(), last->geometry().size(), last), QString(),
                     OutputAdaptation::FitToOutput);
    QTRY_VERIFY_WITH_TIMEOUT(window.presentedFrames() > presented && showsTheStill(last), 10000);

    // After a clean the output is black, and stays black when shown again.
    window.clean();
    window.hide();
    window.setOutput(OutputTest::output("HDMI", last->name(), last->geometry().size(), last), QString(),
                     OutputAdaptation::FitToOutput);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int afterClean = window.presentedFrames();
    // Lets pending events through, so that a late redraw would still show up in the counter.
    QCoreApplication::processEvents();
    QCOMPARE(window.presentedFrames(), afterClean);
}

void TestOutputWindow::missingBackBufferRetriedNextFrame()
{
    OutputWindow window;
    window.resize(320, 180);
    window.setOutput(OutputInfo{}, QString(), OutputAdaptation::FitToOutput);
    const GpuVideoFrame frame =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));
    GpuTest::LogCapture log;
    {
        // The device hands out no swap chain buffers while this object lives. The block ends it
        // before the second frame, which must then succeed.
        GpuTest::LostSwapChainBuffers lost(m_device.get());
        window.setGpuFrame(frame);
    }
    QCOMPARE(log.count(QStringLiteral("OUTPUTWINDOW: GetBuffer failed: 0x80004005")), 1);
    GpuSwapChain *chain = window.swapChain();
    QVERIFY(chain);
    window.setGpuFrame(frame);
    QCOMPARE(window.swapChain(), chain); // the chain stays; only the target was made
    // Written when the target is finally made, in the window's own size of 320x180, as there is no
    // output.
    QCOMPARE(log.count(QStringLiteral("OUTPUTWINDOW: backbuffer actual = 320x180")), 1);
    // The failure may warn once; the retry that follows must add nothing.
    QCOMPARE(log.lines(QtWarningMsg).size(), 1);
}

void TestOutputWindow::labelPath()
{
    OutputWindow window;
    window.setOutput(primaryOutput(), QString(), OutputAdaptation::FitToOutput);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QPixmap picture(QSize(160, 90));
    picture.fill(Qt::red);
    window.setImage(picture);
    // Two pictures are kept apart: the label holds the scaled one, and pixmap() still gives the
    // 160x90 original.
    QCOMPARE(window.label()->pixmap().size(), screen); // stretched to the screen
    window.setImage(QPixmap());                        // null: ignored
    QCOMPARE(window.pixmap().size(), QSize(160, 90));
    window.setVideoFrame(QVideoFrame()); // invalid: ignored
    QCOMPARE(window.pixmap().size(), QSize(160, 90));

    // No new picture is set: setOutput() alone has to leave the label in the size for the new
    // adaptation.
    window.setOutput(primaryOutput(), QString(), OutputAdaptation::AdaptHorizontally);
    QCOMPARE(window.label()->pixmap().width(), screen.width());
    window.setOutput(primaryOutput(), QString(), QStringLiteral("unknown"));
    QCOMPARE(window.label()->pixmap().width(), screen.width()); // left as it was

    // After the first GPU frame the label stays hidden, though the picture is still taken.
    window.setOutput(primaryOutput(), QString(), OutputAdaptation::FitToOutput);
    // From here on the GPU path owns the window, and a visible label would cover what it presents.
    window.setGpuFrame(GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36))));
    QVERIFY(window.label()->isHidden());
    QPixmap blue(QSize(40, 30));
    blue.fill(Qt::blue);
    window.setImage(blue);
    QCOMPARE(window.pixmap().size(), QSize(40, 30));
    QVERIFY(window.label()->isHidden());

    // Both the original and the scaled copy must go, or the old picture could return with the next
    // change of output.
    window.clean();
    QVERIFY(window.pixmap().isNull());
    QVERIFY(window.label()->pixmap().isNull());
}

void TestOutputWindow::presentsUprightInColourOnScreen()
{
    // Decoded YUV frame -> conversion -> output window -> the X screen.
    MediaTransporter transporter(nullptr, m_device, m_context);
    QVideoSink sink;
    transporter.setVideoSink(&sink);
    GpuVideoFrame converted;
    // Sender and receiver live in the same thread, so the lambda runs inside the emit. The check
    // right after setVideoFrame() counts on the conversion being done by then.
    connect(&transporter, &MediaTransporter::gpuVideoFrameReady, this,
            [&converted](GpuVideoFrame frame) { converted = frame; });
    // Quadrants: red, green, blue, white in BT.709 video range.
    const int yuv[4][3] = {{63, 102, 240}, {173, 42, 26}, {32, 240, 118}, {235, 128, 128}};
    const QSize size(320, 180);
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    // Plane 0 is luma in full size; the two chroma planes of YUV420P have half the width and
    // height, 160x90 here. The quadrant index adds 2 for the lower half and 1 for the right half,
    // so bottom left is 2, blue.
    for (int p = 0; p < 3; ++p) {
        const int rows = p ? size.height() / 2 : size.height(), cols = p ? size.width() / 2 : size.width();
        // Rows are addressed through bytesPerLine(), because a mapped plane may be padded beyond
        // its visible width.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                frame.bits(p)[y * frame.bytesPerLine(p) + x] =
                    uchar(yuv[(y >= rows / 2 ? 2 : 0) + (x >= cols / 2 ? 1 : 0)][p]);
    }
    // The mapping has to end before the frame is handed on for reading.
    frame.unmap();
    sink.setVideoFrame(frame);
    QVERIFY(converted.isValid());

    OutputWindow window;
    window.setOutput(primaryOutput(), QStringLiteral("1080p25"), OutputAdaptation::FitToOutput);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT((window.setGpuFrame(converted), window.presentedFrames() > 0), 10000);
    // Made native as the back end presents: an OpenGL surface on the CPU back end would start the
    // OpenGL driver for nothing (tens of milliseconds on the GUI thread as the first frame comes).
    QCOMPARE(window.swapChain()->window()->surfaceType(), m_device->windowSurfaceType());
    // Switched on after the first present, so the frame is sent once more to have one captured.
    window.swapChain()->setCaptureOnPresent(true);
    window.setGpuFrame(converted);
    const QImage presented = window.swapChain()->lastPresentedImage();
    QCOMPARE(presented.size(), QGuiApplication::primaryScreen()->geometry().size());

    // What the X server shows, once it shows the top-left quadrant's colour.
    const QColor firstQuadrant = bt709(yuv[0][0], yuv[0][1], yuv[0][2]);
    auto grabScreen = [] {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
            QImage::Format_RGB32);
    };
    QImage screen;
    // The grab is repeated until the colour arrives, as the server shows a presented picture some
    // time later. The assignment inside the condition keeps the grab that passed for the checks
    // below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (screen = grabScreen(), GpuTest::near(screen.pixelColor(5, 5), firstQuadrant, 2)), 10000);
    // Pictures are saved only if this variable is set; the ffmpeg part at the end hangs on it too,
    // so a normal run does not need that program.
    const QByteArray dir = qgetenv("KVP_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        screen.save(QString::fromLocal8Bit(dir) + QStringLiteral("/outputwindow.png"));
    // The same check on both images separates the faults: if only the grab is wrong, the picture
    // was lost between the swap chain and the screen. A tolerance of 2 leaves room for rounding in
    // the conversion.
    for (const QImage &image : {presented, screen}) {
        const QList<QColor> got = GpuTest::quadrantColours(image);
        for (int i = 0; i < 4; ++i) {
            const QColor expected = bt709(yuv[i][0], yuv[i][1], yuv[i][2]);
            QVERIFY2(GpuTest::near(got[i], expected, 2),
                     qPrintable(QStringLiteral("quadrant %1: %2 instead of %3")
                                    .arg(i)
                                    .arg(got[i].name(), expected.name())));
        }
    }

    // Direct I/O: the small frame in the middle, black around it.
    window.setOutput(primaryOutput(), QString(), OutputAdaptation::DirectIO);
    window.setGpuFrame(converted);
    const QImage direct = window.swapChain()->lastPresentedImage();
    const QPoint centre(direct.width() / 2, direct.height() / 2);
    // The frame is 320x180, so a quarter of it, 80 by 45, away from the centre is the middle of a
    // quadrant: up and left is red, down and right is white.
    QVERIFY(GpuTest::near(direct.pixelColor(centre - QPoint(80, 45)), bt709(63, 102, 240), 2));
    QVERIFY(GpuTest::near(direct.pixelColor(centre + QPoint(80, 45)), bt709(235, 128, 128), 2));
    // Tolerance 0: the border is cleared and not converted, so it has to be exactly black.
    QVERIFY(GpuTest::near(direct.pixelColor(10, 10), Qt::black, 0));
    QCOMPARE(window.renderSize(), size);

    // For a person to look at: a decoded test picture with digits, as the screen shows it.
    if (!dir.isEmpty()) {
        QTemporaryDir tmp;
        const QString raw = tmp.filePath(QStringLiteral("testsrc.yuv"));
        // Raw yuv420p has no header and no padding: 1920 x 1080 luma bytes, then two planes of 960
        // x 540, 3110400 bytes in all.
        QVERIFY(KvpTest::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=1", "-frames:v", "1",
                                    "-pix_fmt", "yuv420p", "-f", "rawvideo", raw}));
        QFile file(raw);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QSize hd(1920, 1080);
        QVideoFrame picture(QVideoFrameFormat(hd, QVideoFrameFormat::Format_YUV420P));
        QVERIFY(picture.map(QVideoFrame::WriteOnly));
        const char *src = bytes.constData();
        // The source pointer moves by the visible width and the target by bytesPerLine(). One copy
        // of the whole plane would shear the picture wherever the two differ.
        for (int p = 0; p < 3; ++p) {
            const int w = p ? hd.width() / 2 : hd.width(), h = p ? hd.height() / 2 : hd.height();
            for (int y = 0; y < h; ++y, src += w)
                memcpy(picture.bits(p) + y * picture.bytesPerLine(p), src, w);
        }
        picture.unmap();
        // The connected lambda runs again and replaces the converted frame, which is why the same
        // variable is sent to the window below.
        sink.setVideoFrame(picture);
        window.setOutput(primaryOutput(), QString(), OutputAdaptation::FitToOutput);
        window.setGpuFrame(converted);
        QTRY_VERIFY_WITH_TIMEOUT(!GpuTest::near(grabScreen().pixelColor(5, 5), firstQuadrant, 2), 10000);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) +
                                                             QStringLiteral("/outputwindow-testsrc.png"));
    }
}

// OutputWindow and its label are widgets, so the test needs a QApplication and not just a
// QGuiApplication.
KVP_TEST_MAIN_ON_EACH_BACKEND(TestOutputWindow, QApplication)
#include "tst_outputwindow.moc"
