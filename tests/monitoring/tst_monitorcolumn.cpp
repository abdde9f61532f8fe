// The whole column fed by the real program engine: a pad put on air shows in the PGM picture
// with "PLAYING", its times, progress and meter; a pad previewed shows in the preview picture
// with its own meter; colour bars come on air by themselves at start-up.

#include "columnharness.h"

#include "gpu/GpuSwapChain.h"
#include "GpuVideoFrame.h"
#include "PGMPresentation.h"
#include "Vumeter.h"

#include "fixtures.h"
#include "testenv.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An upper limit of 30 seconds for steps that depend on decoding and drawing. The retrying macros
// go on as soon as their condition holds, so only a failing run waits this long.
constexpr int kTimeoutMs = 30000;

// The most common colour of a picture, coarsely: enough to tell the test clip from colour bars
// and from black.
bool isMostlyBlack(const QImage &image)
{
    // A missing picture counts as black, so the callers that poll for a bright one simply keep
    // waiting until the first picture exists.
    if (image.isNull())
        return true;
    // Every fourth pixel in each direction is enough. A 160 x 90 picture gives 40 x 23 = 920
    // samples, each dark when its grey value is below 16.
    int dark = 0, total = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++total)
            dark += qGray(image.pixel(x, y)) < 16 ? 1 : 0;
    // Whole numbers avoid a division: of 920 samples at least 829 must be dark, as 8290 > 9200 x
    // 0.9 = 8280, while 828 falls just short.
    return dark * 10 > total * 9;
}

} // namespace

class TestMonitorColumn : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_onAirClip;
    QString m_previewClip;
    QString m_bars;

private slots:
    void initTestCase();
    void startUpPutsColourBarsOnAir();
    void padOnAirAndPadInPreview();
};

// Both clips last 4 seconds, which the duration label later shows as 00:00:04. Their sizes differ,
// so the 640 x 360 frame seen on air can only have come from the first clip.
void TestMonitorColumn::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_onAirClip = m_dir.filePath("on-air.mp4");
    QVERIFY(KvpTest::makeVideo(m_onAirClip, QSize(640, 360), 4.0, 25, true));
    m_previewClip = m_dir.filePath("preview.mp4");
    QVERIFY(KvpTest::makeVideo(m_previewClip, QSize(320, 180), 4.0, 25, true));
    m_bars = m_dir.filePath("bars.png");
    QVERIFY(KvpTest::makeImage(m_bars, QSize(640, 360)));
}

void TestMonitorColumn::startUpPutsColourBarsOnAir()
{
    MonitorColumnHarness harness;
    harness.board()->colorBarsPad()->loadMedia(m_bars);
    QTRY_VERIFY(harness.board()->colorBarsPad()->hasMedia());
    harness.resize(700, 640);
    harness.show();
    QVERIFY(QTest::qWaitForWindowExposed(&harness));
    // Nothing in this test asks for the bars. The monitor's own start-up request goes through the
    // harness to the colour-bars pad and from there to playRequested(), which makes that pad the
    // owner.
    QTRY_COMPARE_WITH_TIMEOUT(harness.owner(), harness.board()->colorBarsPad(), kTimeoutMs);
    QCOMPARE(harness.pgm()->status(), QString("PLAYING"));
    // The bars are a still picture, so the monitor shows no running time for them.
    QCOMPARE(harness.pgm()->durationLabel()->text(), QString("<span style='color:#00bfff;'>DUR. N/A</span>"));
    // The swap chain may not exist yet, so it is tested before its counter is read. A count above
    // zero means that a frame was really presented.
    QTRY_VERIFY_WITH_TIMEOUT(harness.pgm()->presentation()->swapChain() &&
                                 harness.pgm()->presentation()->swapChain()->presentedCount() > 0,
                             kTimeoutMs);
}

void TestMonitorColumn::padOnAirAndPadInPreview()
{
    MonitorColumnHarness harness;
    harness.prw()->setColorBarsPath(m_bars);
    harness.board()->ensureGridSize(2, 2);
    pad *onAir = harness.board()->padAt(0, 0);
    pad *previewed = harness.board()->padAt(0, 1);
    onAir->loadMedia(m_onAirClip);
    previewed->loadMedia(m_previewClip);
    // The duration is needed before the pad goes on air, because the harness passes it to the
    // crossfader and the bus at that moment. The previewed pad only needs its media.
    QTRY_VERIFY_WITH_TIMEOUT(onAir->hasMedia() && onAir->duration() > 0, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(previewed->hasMedia(), kTimeoutMs);
    harness.resize(700, 640);
    harness.show();
    QVERIFY(QTest::qWaitForWindowExposed(&harness));

    harness.putOnAir(onAir);
    // The shortcut, the board's signal and playRequested() all run within the call above, so owner
    // and status can be compared without waiting.
    QCOMPARE(harness.owner(), onAir);
    QCOMPARE(harness.pgm()->status(), QString("PLAYING"));
    QCOMPARE(harness.pgm()->statusLabel()->styleSheet(), QString("color: #00ff00;font-weight: bold;"));
    QCOMPARE(harness.pgm()->durationLabel()->text(),
             QString("<span style='color:#00bfff;'>DUR. 00:00:04</span>"));

    PGMPresentation *presentation = harness.pgm()->presentation();
    QTRY_VERIFY_WITH_TIMEOUT(presentation->swapChain() && presentation->swapChain()->presentedCount() > 0,
                             kTimeoutMs);
    // This is the size of the source frame; the picture drawn in the monitor is the smaller 160 x
    // 90 checked below.
    QCOMPARE(presentation->lastFrameSize(), QSize(640, 360));
    // Capturing is switched on only for the check of the picture's content and switched off again
    // afterwards, so the rest of the clip plays without it.
    presentation->swapChain()->setCaptureOnPresent(true);
    QTRY_VERIFY_WITH_TIMEOUT(!isMostlyBlack(presentation->swapChain()->lastPresentedImage()), kTimeoutMs);
    QCOMPARE(presentation->swapChain()->lastPresentedImage().size(), QSize(160, 90));
    presentation->swapChain()->setCaptureOnPresent(false);

    QTRY_VERIFY_WITH_TIMEOUT(harness.pgm()->progressBar()->value() > 0, kTimeoutMs);
    // -70 is what a silent meter reads, so any higher value shows that measured sound has reached
    // the column.
    QTRY_VERIFY_WITH_TIMEOUT(harness.pgm()->vumeter()->leftLevel() > -70.0f, kTimeoutMs);
    // The label counts whole seconds, so its first change shows that positions from the crossfader
    // arrive.
    QTRY_VERIFY_WITH_TIMEOUT(
        harness.pgm()->inLabel()->text() != "<span style='color:#00ff00;'>IN 00:00:00</span>", kTimeoutMs);

    harness.preview(previewed);
    QCOMPARE(harness.prw()->currentPath(), m_previewClip);
    QTRY_COMPARE_WITH_TIMEOUT(harness.prw()->status(), QString("PLAYING"), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(harness.prw()->vumeter()->leftLevel() > -70.0f, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!isMostlyBlack(harness.prw()->picture()->pixmap().toImage()), kTimeoutMs);
    QCOMPARE(harness.owner(), onAir); // the program is not touched

    // The program plays out: "ENDED", the bar full, "IN" at the duration.
    QTRY_COMPARE_WITH_TIMEOUT(harness.pgm()->status(), QString("ENDED"), kTimeoutMs);
    // 1000 is the top of the bar's range. It must be reached exactly at the end, even if the last
    // reported position fell a little short of the duration.
    QCOMPARE(harness.pgm()->progressBar()->value(), 1000);
    QCOMPARE(harness.pgm()->outLabel()->text(), QString("<span style='color:#ff1a1a;'>OUT 00:00:00</span>"));
}

KVP_TEST_WIDGETS_MAIN(TestMonitorColumn)
#include "tst_monitorcolumn.moc"
