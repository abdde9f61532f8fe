// A platform without OpenGL: left to choose, the graphics layer runs on the CPU and says so;
// with OpenGL forced, every GPU user takes its failure path, and nothing crashes.
//
// Run twice: on Qt's minimal platform (no OpenGL at all), and on X11 with the xcb platform's
// OpenGL integration switched off (QT_XCB_GL_INTEGRATION=none), where context creation fails for
// real and windows still show, as on a machine without a working driver.

#include "CrossfadeMixer.h"
#include "gpu/GpuReadback.h"
#include "gpu/GpuSwapChain.h"
#include "GpuOutput.h"
#include "gputesthelpers.h"
#include "MediaTransporter.h"
#include "OutputWindow.h"
#include "testenv.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <QVideoSink>

namespace {
// A uniform 4:2:0 frame of the given Y, U, V.
QVideoFrame uniformFrame(QSize size, int y, int u, int v)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    frame.map(QVideoFrame::WriteOnly);
    const int values[3] = {y, u, v};
    for (int p = 0; p < 3; ++p)
        memset(frame.bits(p), values[p], size_t(frame.mappedBytes(p)));
    frame.unmap();
    return frame;
}

// Forces a back end for the devices made while it lives (the converter makes its own).
class ForcedBackend
{
public:
    explicit ForcedBackend(const char *name) { qputenv("KVP_GRAPHICS_BACKEND", name); }
    ~ForcedBackend() { qunsetenv("KVP_GRAPHICS_BACKEND"); }
};
} // namespace

class TestNoOpenGL : public QObject
{
    Q_OBJECT
private slots:
    void automaticChoiceRunsOnCpu();
    void programPathWorksOnCpu();
    void forcedOpenGLFailsCleanly();
    void converterDropsEverything();
    void mixerAndOutputsStayQuiet();
};

void TestNoOpenGL::automaticChoiceRunsOnCpu()
{
    GpuTest::LogCapture log;
    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;
    QVERIFY(gpuSucceeded(GpuDevice::create(&device, &context)));
    QCOMPARE(device->kind(), GpuBackendKind::Cpu);
    QVERIFY(context);
    QCOMPARE(log.count(QStringLiteral("GPU: graphics back end CPU: no OpenGL context could be made")), 1);
}

void TestNoOpenGL::programPathWorksOnCpu()
{
    // Two decks, their mix and the output window, as the program runs them.
    MediaTransporter deckA;
    QVERIFY(deckA.d3dDevice());
    QCOMPARE(deckA.d3dDevice()->kind(), GpuBackendKind::Cpu);
    QVERIFY(deckA.hasPipeline());
    MediaTransporter deckB(nullptr, deckA.d3dDevice(), deckA.d3dContext());
    GpuVideoFrame a, b;
    connect(&deckA, &MediaTransporter::gpuVideoFrameReady, this, [&a](GpuVideoFrame frame) { a = frame; });
    connect(&deckB, &MediaTransporter::gpuVideoFrameReady, this, [&b](GpuVideoFrame frame) { b = frame; });
    QVideoSink sinkA, sinkB;
    deckA.setVideoSink(&sinkA);
    deckB.setVideoSink(&sinkB);
    sinkA.setVideoFrame(uniformFrame(QSize(64, 36), 235, 128, 128)); // white
    sinkB.setVideoFrame(uniformFrame(QSize(64, 36), 16, 128, 128));  // black
    QVERIFY(a.isValid() && b.isValid());

    CrossfadeMixer mixer(deckA.d3dDevice(), deckA.d3dContext());
    const GpuVideoFrame mixed = mixer.render(a, b, 0.5f);
    QVERIFY(mixed.isValid());
    QImage image;
    QVERIFY(gpuSucceeded(gpuReadback(deckA.d3dContext().get(), mixed.texture.get(), &image)));
    QVERIFY2(GpuTest::near(image.pixelColor(10, 10), QColor(128, 128, 128), 2),
             qPrintable(image.pixelColor(10, 10).name()));

    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return; // the minimal platform shows no windows
    OutputWindow window;
    OutputInfo info;
    info.screen = QGuiApplication::primaryScreen();
    window.setOutput(info, QString(), OutputAdaptation::FitToOutput);
    QTRY_VERIFY_WITH_TIMEOUT((window.setGpuFrame(mixed), window.presentedFrames() > 0), 10000);
    QVERIFY(window.swapChain());
    window.swapChain()->setCaptureOnPresent(true);
    window.setGpuFrame(mixed);
    QVERIFY(GpuTest::near(window.swapChain()->lastPresentedImage().pixelColor(100, 100),
                          QColor(128, 128, 128), 2));
}

void TestNoOpenGL::forcedOpenGLFailsCleanly()
{
    GpuTest::LogCapture log;
    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;
    QVERIFY(gpuFailed(GpuDevice::create(GpuBackendChoice::OpenGL, &device, &context)));
    QVERIFY(!device && !context);
    QCOMPARE(log.count(QStringLiteral("GPU: graphics back end OpenGL forced")), 1);
}

void TestNoOpenGL::converterDropsEverything()
{
    ForcedBackend forced("opengl");
    GpuTest::LogCapture log;
    MediaTransporter transporter;
    QVERIFY(!transporter.d3dDevice());
    QVERIFY(!transporter.hasPipeline());
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: D3D11CreateDevice failed: 0x")), 1);
    QSignalSpy frames(&transporter, &MediaTransporter::gpuVideoFrameReady);

    QVideoSink sink;
    transporter.setVideoSink(&sink);
    sink.setVideoFrame(QVideoFrame(QVideoFrameFormat(QSize(64, 32), QVideoFrameFormat::Format_YUV420P)));
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: ensureGpuTexture failed")), 1);

    QTemporaryDir dir;
    QImage picture(QSize(8, 8), QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("p.png"));
    QVERIFY(picture.save(path));
    QVERIFY(!transporter.loadImage(path));
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: D3D device/context unavailable")), 1);
    transporter.clean();
    QCOMPARE(frames.count(), 0);
}

void TestNoOpenGL::mixerAndOutputsStayQuiet()
{
    GpuTest::LogCapture log;
    CrossfadeMixer mixer;
    QVERIFY(!mixer.render({}, {}, 0.5f).isValid());
    QCOMPARE(log.count(QStringLiteral("CROSSFADER: D3D11 device is null")), 1);

    GpuOutput output(nullptr, {}, {});
    QSignalSpy screen(&output, &GpuOutput::screenFrameReady);
    output.setInput(GpuVideoFrame{{}, QSize(1920, 1080)});
    QCOMPARE(screen.count(), 0);

    OutputWindow window;
    OutputInfo info;
    info.screen = QGuiApplication::primaryScreen();
    window.setOutput(info, QString(), OutputAdaptation::FitToOutput);
    window.setGpuFrame(GpuVideoFrame{{}, QSize(1920, 1080)});
    QPixmap picture(QSize(16, 9));
    picture.fill(Qt::blue);
    window.setImage(picture); // the label path needs no GPU
    QCOMPARE(window.pixmap().size(), QSize(16, 9));
    window.clean();
    QCOMPARE(window.presentedFrames(), 0);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariable("KVP_NOGL_PLATFORM") == QLatin1String("xcb")) {
        // X11 without the xcb platform's OpenGL integration: windows, but no context.
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    } else {
        // The minimal platform has no OpenGL at all.
        qputenv("QT_QPA_PLATFORM", "minimal");
    }
    qunsetenv("KVP_GRAPHICS_BACKEND");
    KvpTest::isolateEnvironment();
    QApplication app(argc, argv);
    TestNoOpenGL test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nogl.moc"
