// The display list: connectors from output names, the listing rules (mirrors once, screens
// without geometry left out), and the real screens of the X server.

#include "OutputProvider.h"
#include "ScreenOutputProvider.h"
#include "testenv.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using Record = ScreenOutputProvider::ScreenRecord;

// Tests the display list at three depths: output names turned into connector texts, hand-built
// screen records passed to outputsFor, and the provider that createOutputProvider makes for the
// running X server. The last test takes connectorForOutputName as its yardstick, so a wrong entry
// in the name table shows up in connectorFromOutputName and not there. Nothing is shared between
// the test functions, so they can run in any order or alone.
class TestOutputProvider : public QObject
{
    Q_OBJECT
private slots:
    void connectorFromOutputName_data();
    void connectorFromOutputName();
    void listingRules();
    void listsTheRealScreens();
};

void TestOutputProvider::connectorFromOutputName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("connector");
    const std::pair<const char *, const char *> rows[] = {
        {"HDMI-1", "HDMI"},
        {"HDMI-A-0", "HDMI"}, // amdgpu
        {"hdmi-2", "HDMI"},   // case does not matter
        {"HDMI1", "HDMI"},    // older intel names
        {"DP-2", "DisplayPort"},
        {"DP1", "DisplayPort"},
        {"DisplayPort-0", "DisplayPort"},
        {"eDP-1", "Internal Display"},
        {"LVDS1", "Internal Display"},
        {"DSI-1", "Internal Display"},
        {"DVI-I-1", "DVI"},
        {"DVI-D-0", "DVI"},
        {"VGA-1", "VGA"},
        {"SDI-1", "SDI"},
        {"USB-C-0", "USB-C"},
        {"DPI-1", "Other"}, // a parallel panel interface, no DisplayPort
        {"Virtual-1", "Other"},
        {"screen", "Other"}, // Xvfb
        {"", "Other"},
    };
    // *name reads the first character, so the row for the empty output name gets a readable label
    // while its column still receives the empty text.
    for (const auto &[name, connector] : rows)
        QTest::newRow(*name ? name : "(empty)")
            << QString::fromLatin1(name) << QString::fromLatin1(connector);
}

void TestOutputProvider::connectorFromOutputName()
{
    QFETCH(QString, name);
    QFETCH(QString, connector);
    QCOMPARE(ScreenOutputProvider::connectorForOutputName(name), connector);
}

void TestOutputProvider::listingRules()
{
    // Given to the first record alone, so the check on outputs[0].screen proves that the pointer
    // travels from the record to the listed output.
    QScreen *primary = QGuiApplication::primaryScreen();
    const QList<Record> screens = {
        {"HDMI-1", "  DELL U2415 ", QRect(0, 0, 1920, 1080), primary, 0},
        {"HDMI-2", "Mirror", QRect(0, 0, 1920, 1080), nullptr, 0}, // a clone of the first: once
        {"DP-1", "", QRect(1920, 0, 1280, 720), nullptr, 0},       // no model: the output name
        {"VGA-1", "Off", QRect(), nullptr, 0},                     // inactive: no geometry
        {"screen", "", QRect(0, 0, 1920, 1080), nullptr, 1},       // same geometry, other X screen
        {"eDP-1", "Panel", QRect(3200, 0, 1707, 960), nullptr, 0}, // 150 %: logical size
    };
    // Six records go in and four come out. HDMI-2 and VGA-1 drop, while "screen" stays although
    // its rectangle equals the first one, because its last field is 1 and not 0. The order of the
    // input holds, so indexes 0 to 3 stand for HDMI-1, DP-1, screen and eDP-1.
    const QList<OutputInfo> outputs = ScreenOutputProvider::outputsFor(screens);
    QCOMPARE(outputs.size(), 4);
    QCOMPARE(outputs[0].connector, QStringLiteral("HDMI"));
    QCOMPARE(outputs[0].displayName, QStringLiteral("DELL U2415"));
    QCOMPARE(outputs[0].size, QSize(1920, 1080));
    QCOMPARE(outputs[0].screen.data(), primary);
    QVERIFY(outputs[0].connected);
    QCOMPARE(outputs[1].connector, QStringLiteral("DisplayPort"));
    QCOMPARE(outputs[1].displayName, QStringLiteral("DP-1"));
    QCOMPARE(outputs[1].position, QPoint(1920, 0));
    QCOMPARE(outputs[2].displayName, QStringLiteral("screen"));
    QCOMPARE(outputs[3].connector, QStringLiteral("Internal Display"));
    QCOMPARE(outputs[3].size, QSize(1707, 960));
}

void TestOutputProvider::listsTheRealScreens()
{
    std::unique_ptr<OutputProvider> provider = createOutputProvider();
    QVERIFY(provider);
    const QList<OutputInfo> outputs = provider->availableOutputs();
    const QList<QScreen *> screens = QGuiApplication::screens();
    QVERIFY(!outputs.isEmpty());
    // Fewer outputs than screens is allowed, because screens that mirror each other are listed
    // once.
    QVERIFY(outputs.size() <= screens.size());
    for (const OutputInfo &output : outputs) {
        // Has to come first: the comparisons below dereference the screen, and a failed QVERIFY
        // leaves the test function at once.
        QVERIFY(output.screen);
        QVERIFY(output.connected);
        QCOMPARE(output.size, output.screen->geometry().size());
        QCOMPARE(output.position, output.screen->geometry().topLeft());
        QCOMPARE(output.connector, ScreenOutputProvider::connectorForOutputName(output.screen->name()));
        const QString model = output.screen->model().trimmed();
        QCOMPARE(output.displayName, model.isEmpty() ? output.screen->name() : model);
    }
    // Xvfb with two screens of different sizes (the two-screen run of this test).
    if (screens.size() == 2) {
        // Two sizes that differ cannot be taken for mirrors, so neither screen may be missing here
        // and the order has to be that of QGuiApplication.
        QCOMPARE(outputs.size(), 2);
        QCOMPARE(outputs[0].size, screens[0]->geometry().size());
        QCOMPARE(outputs[1].size, screens[1]->geometry().size());
        QCOMPARE(outputs[1].screen.data(), screens[1]);
    }
}

KVP_TEST_GUI_MAIN(TestOutputProvider)
#include "tst_outputprovider.moc"
