// The GPU blend of the two decks.

#include "backendfixture.h"
#include "CrossfadeMixer.h"
#include "gpu/GpuReadback.h"
#include "gputesthelpers.h"
#include "testenv.h"
#include "videotesthelpers.h"

#include <QtTest>

// Runs against the backend given to the constructor. The device and context are made once and
// shared, while each test builds its own mixer, so no mix texture or shader state carries over
// between tests.
class TestCrossfadeMixer : public QObject
{
    Q_OBJECT
public:
    explicit TestCrossfadeMixer(GpuBackendChoice backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void blendFollowsProgress_data();
    void blendFollowsProgress();
    void mixIsUprightAndSizedAsCurrent();
    void sameTexturesNewContent();
    void missingInputsRenderNothing();
    void noDeviceWarns();

private:
    GpuVideoFrame uniform(QSize size, QColor colour);
    GpuVideoFrame fromImage(const QImage &image);
    QImage readback(const GpuVideoFrame &frame);

    const GpuBackendChoice m_backend;
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
};

void TestCrossfadeMixer::initTestCase()
{
    GPU_TEST_CREATE_DEVICE(m_backend, &m_device, &m_context);
}

GpuVideoFrame TestCrossfadeMixer::fromImage(const QImage &source)
{
    return GpuTest::frameFromImage(m_device.get(), source);
}

GpuVideoFrame TestCrossfadeMixer::uniform(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(colour);
    return fromImage(image);
}

// Returns a null image when there is no texture or the copy back fails.
QImage TestCrossfadeMixer::readback(const GpuVideoFrame &frame)
{
    QImage image;
    if (!frame.texture || gpuFailed(gpuReadback(m_context.get(), frame.texture.get(), &image)))
        return {};
    return image;
}

void TestCrossfadeMixer::blendFollowsProgress_data()
{
    QTest::addColumn<float>("progress");
    QTest::addColumn<QColor>("expected");
    // Current (200, 0, 40) blended into next (0, 100, 240).
    QTest::newRow("start") << 0.0f << QColor(200, 0, 40);
    // Per channel, current * 0.75 + next * 0.25: red 150 + 0, green 0 + 25, blue 30 + 60.
    QTest::newRow("quarter") << 0.25f << QColor(150, 25, 90);
    QTest::newRow("half") << 0.5f << QColor(100, 50, 140);
    QTest::newRow("end") << 1.0f << QColor(0, 100, 240);
    QTest::newRow("below 0 limited") << -3.0f << QColor(200, 0, 40);
    QTest::newRow("above 1 limited") << 7.0f << QColor(0, 100, 240);
    // NaN compares false with everything, so limiting to 0..1 by comparisons need not catch it.
    // The expected result is the current deck, as at progress 0.
    QTest::newRow("NaN shows current") << std::numeric_limits<float>::quiet_NaN() << QColor(200, 0, 40);
}

void TestCrossfadeMixer::blendFollowsProgress()
{
    QFETCH(float, progress);
    QFETCH(QColor, expected);
    CrossfadeMixer mixer(m_device, m_context);
    const GpuVideoFrame a = uniform(QSize(32, 18), QColor(200, 0, 40));
    const GpuVideoFrame b = uniform(QSize(32, 18), QColor(0, 100, 240));
    const GpuVideoFrame mixed = mixer.render(a, b, progress);
    QVERIFY(mixed.isValid());
    // Both inputs are one flat colour, so one pixel stands for the whole mix.
    const QColor got = readback(mixed).pixelColor(10, 10);
    QVERIFY2(GpuTest::near(got, expected, 1), qPrintable(got.name()));
}

void TestCrossfadeMixer::mixIsUprightAndSizedAsCurrent()
{
    CrossfadeMixer mixer(m_device, m_context);
    // Capturing starts after the mixer is constructed, so the counts below cover what the render
    // calls log.
    GpuTest::LogCapture log;
    const GpuVideoFrame current = fromImage(GpuTest::quadrantImage(QSize(64, 36)));
    // The next deck has another size: stretched onto the current one.
    const GpuVideoFrame next = fromImage(GpuTest::quadrantImage(QSize(40, 30)));
    // Progress 0 shows only the current deck and 1 only the next, so the orientation of each is
    // checked without the other blended in.
    GpuVideoFrame mixed = mixer.render(current, next, 0.0f);
    QCOMPARE(mixed.size, QSize(64, 36));
    QVERIFY2(GpuTest::isQuadrantPicture(readback(mixed)), "mix flipped the current deck");
    mixed = mixer.render(current, next, 1.0f);
    QVERIFY2(GpuTest::isQuadrantPicture(readback(mixed)), "mix flipped the next deck");
    // Same size again reuses the mix texture; a new current size makes a new one.
    GpuTexture2D *texture = mixed.texture.get();
    // `mixed` still holds the earlier texture, so an equal address means real reuse and not a new
    // texture at a freed address.
    QCOMPARE(mixer.render(current, next, 0.5f).texture.get(), texture);
    QCOMPARE(mixer.render(next, current, 0.5f).size, QSize(40, 30));
    // Four renders, two textures: 64x36 for the first three, then 40x30 once the decks are
    // swapped. The shaders are made once for all of them.
    QCOMPARE(log.count(QStringLiteral("CROSSFADER: mix texture created:")), 2);
    QCOMPARE(log.count(QStringLiteral("CROSSFADER: GPU mix shaders ready")), 1);
    QVERIFY(log.lines(QtWarningMsg).isEmpty());
}

void TestCrossfadeMixer::sameTexturesNewContent()
{
    // The decks overwrite their textures in place; every render shows what they hold now.
    CrossfadeMixer mixer(m_device, m_context);
    const GpuVideoFrame a = uniform(QSize(16, 16), QColor(200, 0, 0));
    const GpuVideoFrame b = uniform(QSize(16, 16), QColor(0, 0, 200));
    // This first render matters: it gives the mixer a chance to keep something for these textures
    // before their content changes.
    QVERIFY(GpuTest::near(readback(mixer.render(a, b, 0.0f)).pixelColor(4, 4), QColor(200, 0, 0), 1));
    QImage green(QSize(16, 16), QImage::Format_RGBA8888);
    green.fill(QColor(0, 200, 0));
    // Overwrites the pixels inside the same texture object. A mixer that kept a copy of the
    // earlier content would still show red below.
    QVERIFY(gpuSucceeded(
        m_context->updateSubresource(a.texture.get(), green.constBits(), int(green.bytesPerLine()))));
    QVERIFY(GpuTest::near(readback(mixer.render(a, b, 0.0f)).pixelColor(4, 4), QColor(0, 200, 0), 1));
    QVERIFY(GpuTest::near(readback(mixer.render(a, b, 1.0f)).pixelColor(4, 4), QColor(0, 0, 200), 1));
    // Swapped decks: the views follow.
    QVERIFY(GpuTest::near(readback(mixer.render(b, a, 0.0f)).pixelColor(4, 4), QColor(0, 0, 200), 1));
    // Releasing drops the mix texture but must leave the mixer usable: the next render makes a new
    // one.
    mixer.releaseTarget();
    QVERIFY(!mixer.mixTexture());
    QVERIFY(GpuTest::near(readback(mixer.render(a, b, 0.0f)).pixelColor(4, 4), QColor(0, 200, 0), 1));
}

void TestCrossfadeMixer::missingInputsRenderNothing()
{
    CrossfadeMixer mixer(m_device, m_context);
    const GpuVideoFrame a = uniform(QSize(16, 16), QColor(10, 20, 30));
    // No current texture: nothing; no next: current blended with itself.
    QVERIFY(!mixer.render(GpuVideoFrame{}, a, 0.5f).isValid());
    // A texture alone is not enough; a frame with an invalid size counts as missing too.
    QVERIFY(!mixer.render(GpuVideoFrame{a.texture, QSize(0, -1)}, a, 0.5f).isValid());
    // Blending a picture with itself changes nothing: 10 * 0.3 + 10 * 0.7 is 10 again. Any
    // progress would do, and 0.7 would show a blend towards black or an empty texture.
    const GpuVideoFrame alone = mixer.render(a, GpuVideoFrame{}, 0.7f);
    QVERIFY(alone.isValid());
    QVERIFY(GpuTest::near(readback(alone).pixelColor(3, 3), QColor(10, 20, 30), 1));
}

void TestCrossfadeMixer::noDeviceWarns()
{
    CrossfadeMixer mixer;
    GpuTest::LogCapture log;
    // The input is a frame made on the fixture's device, so the empty result comes from the mixer
    // having no device of its own.
    QVERIFY(!mixer.render(uniform(QSize(8, 8), Qt::red), {}, 0.5f).isValid());
    QCOMPARE(log.count(QStringLiteral("CROSSFADER: D3D11 device is null")), 1);
    // A device without a context is reported separately. The count of 1 below also shows that the
    // first render, which lacked both, did not mention the context.
    mixer.setDevice(m_device, {});
    QVERIFY(!mixer.render(uniform(QSize(8, 8), Qt::red), {}, 0.5f).isValid());
    QCOMPARE(log.count(QStringLiteral("CROSSFADER: D3D11 context is null")), 1);
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
KVP_TEST_MAIN_ON_EACH_BACKEND(TestCrossfadeMixer, QGuiApplication)
#include "tst_crossfademixer.moc"
