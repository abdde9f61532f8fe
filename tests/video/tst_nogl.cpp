// A platform without OpenGL: every GPU user takes its failure path, and nothing crashes.

#include "../gpu/gputesthelpers.h"
#include "CrossfadeMixer.h"
#include "GpuOutput.h"
#include "MediaTransporter.h"
#include "OutputWindow.h"
#include "testenv.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <QVideoSink>

class TestNoOpenGL : public QObject
{
    Q_OBJECT
private slots:
    void noDevice();
    void converterDropsEverything();
    void mixerAndOutputsStayQuiet();
};

void TestNoOpenGL::noDevice()
{
    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;
    QVERIFY(gpuFailed(GpuDevice::create(&device, &context)));
    QVERIFY(!device && !context);
}

void TestNoOpenGL::converterDropsEverything()
{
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
    // The minimal platform has no OpenGL at all.
    qputenv("QT_QPA_PLATFORM", "minimal");
    KvpTest::isolateEnvironment();
    QApplication app(argc, argv);
    TestNoOpenGL test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nogl.moc"
