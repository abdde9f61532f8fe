// The vu meter's pixels and its peak and clip holds, on a clock the test steps by hand.

#include "Vumeter.h"

#include "testenv.h"

#include <QImage>
#include <QLayout>
#include <QtTest>

namespace {

const QRgb kBackground = qRgb(0x15, 0x15, 0x15);
const QRgb kUnlit = qRgb(0x25, 0x25, 0x25);
const QRgb kGreen = qRgb(0x20, 0xc0, 0x60);
const QRgb kYellow = qRgb(0xe0, 0xc0, 0x20);
const QRgb kRed = qRgb(0xe0, 0x40, 0x40);
const QRgb kPeak = qRgb(0xf0, 0xf0, 0xf0);
const QRgb kLampOn = qRgb(0xff, 0x20, 0x20);
const QRgb kLampOff = qRgb(0x40, 0x18, 0x18);

QImage paint(Vumeter &meter)
{
    QImage image(meter.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta); // anything left unpainted shows
    meter.render(&image);
    return image;
}

// A column of the image from row `top` for `count` rows, run-length coded as "colour:count"
// pairs, so a failure shows the whole layout of the bar.
QString runs(const QImage &image, int x, int top, int count)
{
    const auto name = [](QRgb c) {
        if (c == kUnlit)
            return QStringLiteral("unlit");
        if (c == kGreen)
            return QStringLiteral("green");
        if (c == kYellow)
            return QStringLiteral("yellow");
        if (c == kRed)
            return QStringLiteral("red");
        if (c == kPeak)
            return QStringLiteral("peak");
        return QColor(c).name();
    };
    QStringList parts;
    QString current;
    int length = 0;
    for (int y = top; y < top + count; ++y) {
        const QString n = name(image.pixel(x, y) | 0xff000000);
        if (n == current) {
            ++length;
            continue;
        }
        if (length)
            parts << QStringLiteral("%1:%2").arg(current).arg(length);
        current = n;
        length = 1;
    }
    parts << QStringLiteral("%1:%2").arg(current).arg(length);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestVumeter : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void barSegments_data();
    void barSegments();
    void tooSmallShowsOnlyBackground_data();
    void tooSmallShowsOnlyBackground();
    void peakLineLampAndReset();
    void peakHold();
    void clipHold();

private:
    qint64 m_nowMs = 0;
};

void TestVumeter::construction()
{
    QWidget parent;
    Vumeter meter(&parent);
    QCOMPARE(meter.objectName(), QStringLiteral("Vumeter"));
    QCOMPARE(meter.size(), QSize(800, 40));
    QCOMPARE(meter.minimumHeight(), 40);
    QCOMPARE(meter.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(meter.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QVERIFY(meter.testAttribute(Qt::WA_OpaquePaintEvent));
    QVERIFY(meter.findChild<QLayout *>(QStringLiteral("verticalLayout")));
    QCOMPARE(meter.leftLevel(), -70.0f);
    QCOMPARE(meter.rightPeak(), -70.0f);
    QVERIFY(!meter.leftClip());
}

void TestVumeter::barSegments_data()
{
    // A monitor's meter, 21 x 90: bars of 10 x 65 from row 10. Full scale is 45 green, 13 yellow
    // and 7 red; red hangs from the top, so below full scale a gap opens above the yellow.
    QTest::addColumn<float>("levelDb");
    QTest::addColumn<QString>("column");
    QTest::newRow("0 dB") << 0.0f << "red:7 yellow:13 green:45";
    QTest::newRow("+3 dB shows as 0") << 3.0f << "red:7 yellow:13 green:45";
    QTest::newRow("-3 dB leaves a gap under the red") << -3.0f << "red:4 unlit:3 yellow:13 green:45";
    QTest::newRow("-10 dB part of the yellow") << -10.0f << "unlit:10 yellow:10 green:45";
    QTest::newRow("-40 dB green only") << -40.0f << "unlit:38 green:27";
    QTest::newRow("-70 dB empty") << -70.0f << "unlit:65";
    QTest::newRow("-90 dB shows as -70") << -90.0f << "unlit:65";
}

void TestVumeter::barSegments()
{
    QFETCH(float, levelDb);
    QFETCH(QString, column);
    QWidget parent;
    Vumeter meter(&parent);
    meter.resize(21, 90);
    meter.setLevels(levelDb, -70.0f);
    const QImage image = paint(meter);
    QCOMPARE(runs(image, 5, 10, 65), column);
    QCOMPARE(runs(image, 15, 10, 65), QStringLiteral("unlit:65")); // the right bar stays empty
    QCOMPARE(image.pixel(10, 40), kBackground);                    // separator between the bars
    QCOMPARE(image.pixel(5, 4), kLampOff);

    meter.setLevels(-70.0f, levelDb);
    QCOMPARE(runs(paint(meter), 15, 10, 65), column);
}

void TestVumeter::tooSmallShowsOnlyBackground_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("20 high") << QSize(30, 20);
    QTest::newRow("2 wide") << QSize(2, 90);
    QTest::newRow("bar height 2") << QSize(30, 27);
}

void TestVumeter::tooSmallShowsOnlyBackground()
{
    QFETCH(QSize, size);
    QWidget parent;
    Vumeter meter(&parent);
    meter.setMinimumHeight(0);
    meter.resize(size);
    meter.setLevels(0.0f, 0.0f);
    meter.setClip(true, true);
    const QImage image = paint(meter);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, y), kBackground);
}

void TestVumeter::peakLineLampAndReset()
{
    QWidget parent;
    Vumeter meter(&parent);
    meter.resize(21, 90);
    meter.setLevels(-20.0f, -20.0f);
    meter.setPeaks(-6.0f, -20.0f);
    meter.setClip(false, true);
    QImage image = paint(meter);
    // -6 dB: 90 - trunc(65 x 64 / 70) - 15 = row 16; -20 dB: row 90 - 46 - 15 = 29.
    QCOMPARE(image.pixel(5, 16), kPeak);
    QCOMPARE(image.pixel(15, 29), kPeak);
    QCOMPARE(image.pixel(15, 16), kUnlit);
    QCOMPARE(image.pixel(5, 4), kLampOn); // one side clipping lights the shared lamp
    QCOMPARE(image.pixel(18, 4), kLampOn);

    meter.reset();
    QCOMPARE(meter.leftPeak(), -70.0f);
    QVERIFY(!meter.rightClip());
    image = paint(meter);
    QCOMPARE(runs(image, 5, 10, 65), QStringLiteral("unlit:65"));
    QCOMPARE(runs(image, 15, 10, 65), QStringLiteral("unlit:65"));
    QCOMPARE(image.pixel(5, 75), kPeak); // peak lines at the bottom, just under the bars
    QCOMPARE(image.pixel(15, 75), kPeak);
    QCOMPARE(image.pixel(5, 4), kLampOff);
}

void TestVumeter::peakHold()
{
    QWidget parent;
    Vumeter meter(&parent);
    m_nowMs = 10000;
    meter.setClock([this] { return m_nowMs; });

    const auto report = [&](qint64 atMs, float db) {
        m_nowMs = 10000 + atMs;
        meter.setLevels(db, db);
        meter.setPeaks(db, db);
    };
    report(0, -6.0f);
    QCOMPARE(meter.leftPeak(), -6.0f);
    report(500, -40.0f);
    QCOMPARE(meter.leftPeak(), -6.0f);
    report(1000, -40.0f); // held for the whole second
    QCOMPARE(meter.leftPeak(), -6.0f);
    report(1010, -40.0f); // then follows the incoming value from just above
    QCOMPARE(meter.leftPeak(), -40.0f + 20.0f * 10 / 1000);
    QCOMPARE(meter.rightPeak(), meter.leftPeak());

    // Never below the level set just before the peak.
    m_nowMs = 10000 + 1500;
    meter.setLevels(-30.0f, -45.0f);
    meter.setPeaks(-45.0f, -45.0f);
    QCOMPARE(meter.leftPeak(), -30.0f);
    // The cap (-45 dB + 20 dB/s x 0.5 s) lies above the held -39.8 dB, so that stays.
    QCOMPARE(meter.rightPeak(), -40.0f + 20.0f * 10 / 1000);

    // A new high restarts the hold on its side only.
    report(1600, -2.0f);
    QCOMPARE(meter.leftPeak(), -2.0f);
    report(2500, -50.0f);
    QCOMPARE(meter.leftPeak(), -2.0f);
    report(2601, -50.0f);
    QCOMPARE(meter.leftPeak(), -50.0f + 20.0f * 1 / 1000);
}

void TestVumeter::clipHold()
{
    QWidget parent;
    Vumeter meter(&parent);
    meter.resize(21, 90);
    m_nowMs = 0;
    meter.setClock([this] { return m_nowMs; });

    meter.setClip(true, false);
    QVERIFY(meter.leftClip());
    QCOMPARE(paint(meter).pixel(5, 4), kLampOn);
    m_nowMs = 500;
    meter.setClip(false, false);
    QVERIFY(meter.leftClip()); // lit at least until a report comes more than 500 ms later
    m_nowMs = 501;
    meter.setClip(false, false);
    QVERIFY(!meter.leftClip());
    QCOMPARE(paint(meter).pixel(5, 4), kLampOff);

    // Each side's lamp input is timed by its own last clipping report.
    m_nowMs = 1000;
    meter.setClip(true, false);
    m_nowMs = 1400;
    meter.setClip(false, true);
    m_nowMs = 1600;
    meter.setClip(false, false);
    QVERIFY(!meter.leftClip());
    QVERIFY(meter.rightClip());
}

KVP_TEST_WIDGETS_MAIN(TestVumeter)
#include "tst_vumeter.moc"
