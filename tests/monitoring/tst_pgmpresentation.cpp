// The PGM monitor's drawing of program frames into its 160 x 90 video frame.

#include "backendfixture.h"
#include "gpu/GpuSwapChain.h"
#include "gputesthelpers.h"
#include "PGMPresentation.h"
#include "testenv.h"
#include "videotesthelpers.h"

#include <QApplication>
#include <QtTest>

// Sends program frames through a PGMPresentation on the backend given to the constructor and reads
// back what its swap chain presented. The device and context are made once and shared, while each
// test gets a new window and a local presentation that is destroyed before cleanup deletes that
// window. The usual order is to hand over the device, present until the chain counts a present,
// switch capture on, present once more and look at the image. The remaining tests leave out one of
// these conditions: the device, a valid frame, the back buffer or a visible window.
class TestPGMPresentation : public QObject
{
    Q_OBJECT
public:
    explicit TestPGMPresentation(GpuBackendChoice backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void withoutDeviceFramesAreDropped();
    void invalidFrameChangesNothing();
    void missingRenderTargetIsMadeAtTheNextFrame();
    void framesStretchedToTheTarget_data();
    void framesStretchedToTheTarget();
    void stillPictureDrawnOnceTheSurfaceShows();

private:
    const GpuBackendChoice m_backend;
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
    QWidget *m_host = nullptr;
    // Owned by m_host as its child, so it goes when cleanup deletes the host; init sets it anew
    // before the next test.
    QWidget *m_videoFrame = nullptr;
};

void TestPGMPresentation::initTestCase()
{
    GPU_TEST_CREATE_DEVICE(m_backend, &m_device, &m_context);
}

void TestPGMPresentation::init()
{
    m_host = new QWidget;
    m_host->resize(400, 300);
    m_videoFrame = new QWidget(m_host);
    m_videoFrame->setObjectName(QStringLiteral("videoFrame"));
    m_videoFrame->setGeometry(20, 20, 160, 90);
    m_host->show();
    // The tests that read pictures back need a window that is really on screen, because a chain on
    // a hidden surface does not count a present.
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
}

void TestPGMPresentation::cleanup()
{
    delete m_host;
    m_host = nullptr;
}

void TestPGMPresentation::withoutDeviceFramesAreDropped()
{
    PGMPresentation presentation(m_videoFrame);
    QSignalSpy shown(&presentation, &PGMPresentation::frameShown);
    GpuTest::LogCapture log;
    // The frame itself is valid, made on the test's own device; only the presentation has not been
    // given one.
    const GpuVideoFrame frame =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));
    presentation.presentGpuFrame(frame);
    presentation.presentGpuFrame(frame);
    // One line for each dropped frame, so two frames give two; the message is not held back after
    // the first.
    QCOMPARE(log.count(QStringLiteral("PGMMONITOR: shared D3D11 device/context not set")), 2);
    QCOMPARE(shown.count(), 0);
    QVERIFY(!presentation.swapChain());
}

void TestPGMPresentation::invalidFrameChangesNothing()
{
    PGMPresentation presentation(m_videoFrame);
    presentation.setSharedGpuDevice(m_device, m_context);
    QSignalSpy shown(&presentation, &PGMPresentation::frameShown);
    GpuTest::LogCapture log;
    presentation.presentGpuFrame(GpuVideoFrame{});
    // A size with an empty first member is no frame either: 1920 x 1080 must not turn up in
    // lastFrameSize, and no swap chain may be made for it.
    presentation.presentGpuFrame(GpuVideoFrame{{}, QSize(1920, 1080)});
    QCOMPARE(shown.count(), 0);
    QVERIFY(!presentation.swapChain());
    QVERIFY(!presentation.lastFrameSize().isValid());
    QVERIFY(log.lines(QtWarningMsg).isEmpty());
}

void TestPGMPresentation::missingRenderTargetIsMadeAtTheNextFrame()
{
    // A swap chain whose back buffer could not be had draws nothing and says it cannot draw;
    // the next frame makes the target and shows.
    PGMPresentation presentation(m_videoFrame);
    presentation.setSharedGpuDevice(m_device, m_context);
    QSignalSpy shown(&presentation, &PGMPresentation::frameShown);
    GpuTest::LogCapture log;
    const GpuVideoFrame frame =
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36)));
    {
        // Back buffers cannot be had while this object lives; the closing brace ends that, so the
        // frames after it find them again.
        GpuTest::LostSwapChainBuffers lost(m_device.get());
        presentation.presentGpuFrame(frame);
        presentation.presentGpuFrame(frame);
    }
    // Two failures for two frames show that the target is tried again at every frame, which is
    // what lets the later one succeed.
    QCOMPARE(log.count(QStringLiteral("PGMMONITOR: GetBuffer failed: 0x80004005")), 2);
    QCOMPARE(shown.count(), 0);
    QVERIFY(presentation.swapChain()); // kept, not made again
    GpuSwapChain *chain = presentation.swapChain();
    // The comma expression sends the frame again at each poll and then reads the count, since a
    // single present may come too early to be counted.
    QTRY_VERIFY_WITH_TIMEOUT((presentation.presentGpuFrame(frame), chain->presentedCount() > 0), 10000);
    QCOMPARE(presentation.swapChain(), chain);
    QVERIFY(shown.count() > 0);
    chain->setCaptureOnPresent(true);
    presentation.presentGpuFrame(frame);
    QVERIFY(GpuTest::isQuadrantPicture(chain->lastPresentedImage()));
}

void TestPGMPresentation::framesStretchedToTheTarget_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
    // Fitted with its shape kept, 640 x 480 would become 120 x 90 and leave 20 pixels of bar on
    // either side, so the corner pixels checked below tell stretching from fitting.
    QTest::newRow("4:3, no bars") << QSize(640, 480);
}

void TestPGMPresentation::framesStretchedToTheTarget()
{
    QFETCH(QSize, size);
    PGMPresentation presentation(m_videoFrame);
    presentation.setSharedGpuDevice(m_device, m_context);
    QSignalSpy shown(&presentation, &PGMPresentation::frameShown);
    GpuTest::LogCapture log;
    const GpuVideoFrame frame = GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(size));
    presentation.presentGpuFrame(frame);
    QCOMPARE(shown.count(), 1);
    QVERIFY(m_videoFrame->testAttribute(Qt::WA_NativeWindow));
    QVERIFY(presentation.swapChain());
    // The buffer takes the video frame's size, whatever the picture's: 1920 x 1080 and 640 x 480
    // both end in 160 x 90.
    QCOMPARE(presentation.swapChain()->bufferSize(), QSize(160, 90));
    QCOMPARE(presentation.surfaceWidget()->geometry(), m_videoFrame->rect());
    QTRY_VERIFY_WITH_TIMEOUT(
        (presentation.presentGpuFrame(frame), presentation.swapChain()->presentedCount() > 0), 10000);
    // Capture works on presents made after it is switched on, so one more frame has to follow
    // before the image is read.
    presentation.swapChain()->setCaptureOnPresent(true);
    presentation.presentGpuFrame(frame);
    const QImage image = presentation.swapChain()->lastPresentedImage();
    QCOMPARE(image.size(), QSize(160, 90));
    QVERIFY2(GpuTest::isQuadrantPicture(image), "the monitor shows the picture flipped");
    // Stretched edge to edge: the corners carry the picture, not black bars.
    QVERIFY(GpuTest::near(image.pixelColor(1, 1), Qt::red));
    // One pixel in from the last one at (159, 89), just as (1, 1) is from the first.
    QVERIFY(GpuTest::near(image.pixelColor(158, 88), Qt::white));
    QCOMPARE(presentation.lastFrameSize(), size);
    QVERIFY(log.lines(QtWarningMsg).isEmpty());
}

void TestPGMPresentation::stillPictureDrawnOnceTheSurfaceShows()
{
    // A still picture comes as one frame; one that reaches a surface not on screen yet (the colour
    // bars right after start-up) still ends up in the picture.
    m_host->hide();
    PGMPresentation presentation(m_videoFrame);
    presentation.setSharedGpuDevice(m_device, m_context);
    presentation.presentGpuFrame(
        GpuTest::frameFromImage(m_device.get(), GpuTest::quadrantImage(QSize(64, 36))));
    QVERIFY(presentation.swapChain());
    // The frame was taken and the chain made, yet nothing has been presented while the host is
    // hidden.
    QCOMPARE(presentation.swapChain()->presentedCount(), 0);
    // Has to be on before the window shows, because the present that follows may be the only one.
    presentation.swapChain()->setCaptureOnPresent(true);
    m_host->show();
    // Unlike the other polls this one sends no frame: the presentation must bring up the picture
    // it already has by itself once the surface is visible.
    QTRY_VERIFY_WITH_TIMEOUT(presentation.swapChain()->presentedCount() > 0, 10000);
    QVERIFY(GpuTest::isQuadrantPicture(presentation.swapChain()->lastPresentedImage()));
}

KVP_TEST_MAIN_ON_EACH_BACKEND(TestPGMPresentation, QApplication)
#include "tst_pgmpresentation.moc"
