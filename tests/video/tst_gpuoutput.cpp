// Output routing: which frames go on, in which order.

#include "backendfixture.h"
#include "GpuOutput.h"
#include "testenv.h"

#include <QtTest>

// Drives GpuOutput with frames on a device of the given back end, checking which frames it passes
// on, in what order its two signals fire and what it keeps. initTestCase, which Qt Test runs
// before the other slots, makes the device, context and 16 x 9 texture that both tests share. Each
// test run builds its own GpuOutput, so no routing state carries over.
class TestGpuOutput : public QObject
{
    Q_OBJECT
public:
    explicit TestGpuOutput(GpuBackendChoice backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void invalidFramesProduceNothing_data();
    void invalidFramesProduceNothing();
    void framesForwardedScreenFirst();

private:
    const GpuBackendChoice m_backend;
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
    GpuRef<GpuTexture2D> m_texture;
};

void TestGpuOutput::initTestCase()
{
    GPU_TEST_CREATE_DEVICE(m_backend, &m_device, &m_context);
    GpuTextureDesc desc;
    desc.width = 16;
    desc.height = 9;
    desc.bindFlags = GpuBind::ShaderResource | GpuBind::RenderTarget;
    QVERIFY(gpuSucceeded(m_device->createTexture2D(desc, nullptr, &m_texture)));
}

void TestGpuOutput::invalidFramesProduceNothing_data()
{
    QTest::addColumn<bool>("withTexture");
    QTest::addColumn<QSize>("size");
    QTest::newRow("no texture, valid size") << false << QSize(1920, 1080);
    // The height of -1 alone makes this size invalid to QSize; the default size in the next row is
    // (-1, -1).
    QTest::newRow("texture, size (0, -1)") << true << QSize(0, -1);
    QTest::newRow("texture, default size") << true << QSize();
}

void TestGpuOutput::invalidFramesProduceNothing()
{
    QFETCH(bool, withTexture);
    QFETCH(QSize, size);
    GpuOutput output(nullptr, m_device, m_context);
    QSignalSpy screen(&output, &GpuOutput::screenFrameReady);
    QSignalSpy pgm(&output, &GpuOutput::pgmFrameReady);
    output.setInput(GpuVideoFrame{withTexture ? m_texture : GpuRef<GpuTexture2D>(), size});
    QCOMPARE(screen.count(), 0);
    QCOMPARE(pgm.count(), 0);
    QVERIFY(!output.currentFrame().texture);
}

void TestGpuOutput::framesForwardedScreenFirst()
{
    GpuOutput output(nullptr, m_device, m_context);
    QObject window;
    output.setScreenWindow(&window);
    QStringList order;
    connect(&output, &GpuOutput::screenFrameReady, this, [&order] { order << "screen"; });
    connect(&output, &GpuOutput::pgmFrameReady, this, [&order] { order << "pgm"; });
    QSignalSpy pgm(&output, &GpuOutput::pgmFrameReady);
    const GpuVideoFrame frame{m_texture, QSize(16, 9)};
    // Counted once frame holds its own reference, so that one is already in refs.
    const int refs = m_texture ? m_texture->refCount() : 0;
    output.setInput(frame);
    output.setInput(frame); // the same frame twice: forwarded twice
    QCOMPARE(order, (QStringList{"screen", "pgm", "screen", "pgm"}));
    QCOMPARE(pgm.count(), 2);
    QCOMPARE(pgm.at(1).at(0).value<GpuVideoFrame>().texture.get(), m_texture.get());
    QCOMPARE(output.currentFrame().size, QSize(16, 9));
    // The spy keeps copies of the arguments of both signals, texture references included. Left in
    // place, they would raise the count checked next.
    pgm.clear();
    QCOMPARE(m_texture->refCount(), refs + 1); // the router holds the last frame
}

KVP_TEST_MAIN_ON_EACH_BACKEND(TestGpuOutput, QGuiApplication)
#include "tst_gpuoutput.moc"
