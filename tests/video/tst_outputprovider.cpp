// The display list: connectors from output names, the listing rules (mirrors once, screens
// without geometry left out), the real screens of the X server, and finding a saved display
// again among identical ones.

#include "OutputMatch.h"
#include "OutputProvider.h"
#include "ScreenOutputProvider.h"
#include "testenv.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using Record = ScreenOutputProvider::ScreenRecord;

// The tests go from fixed input to real screens. Output names and hand-made screen records are fed
// to static functions of ScreenOutputProvider, then the provider from createOutputProvider() is
// compared with what Qt reports, and at the end findSavedOutput() is run on made-up display lists.
// Qt Test pairs a slot with the _data slot of the same name and calls it once for each row, so the
// column names and types there must match the QFETCH lines. No state is shared between the slots.
class TestOutputProvider : public QObject
{
    Q_OBJECT
private slots:
    void connectorFromOutputName_data();
    void connectorFromOutputName();
    void listingRules();
    void listsTheRealScreens();
    void savedDisplayFoundAgain_data();
    void savedDisplayFoundAgain();
};

void TestOutputProvider::connectorFromOutputName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("connector");
    // Several rows rule out a plain search for "DP": "eDP-1" contains it but is an internal panel,
    // and "DPI-1" begins with it but is "Other".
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
    // The empty name gets a readable row label, so that a failure there can be told from the
    // others.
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
    QScreen *primary = QGuiApplication::primaryScreen();
    // Six records go in and four come out: the mirror and the screen without geometry drop out, so
    // records 0, 2, 4 and 5 become outputs 0 to 3. A mirror is known by equal geometry together
    // with an equal X screen number, which is why "screen" survives with the same rectangle as
    // HDMI-1.
    const QList<Record> screens = {
        {"HDMI-1", "  DELL U2415 ", QRect(0, 0, 1920, 1080), primary, 0, " DEL ", "CN0 123 "},
        {"HDMI-2", "Mirror", QRect(0, 0, 1920, 1080), nullptr, 0}, // a clone of the first: once
        {"DP-1", "", QRect(1920, 0, 1280, 720), nullptr, 0},       // no model: the output name
        {"VGA-1", "Off", QRect(), nullptr, 0},                     // inactive: no geometry
        {"screen", "", QRect(0, 0, 1920, 1080), nullptr, 1},       // same geometry, other X screen
        {"eDP-1", "Panel", QRect(3200, 0, 1707, 960), nullptr, 0}, // 150 %: logical size
    };
    const QList<OutputInfo> outputs = ScreenOutputProvider::outputsFor(screens);
    QCOMPARE(outputs.size(), 4);
    QCOMPARE(outputs[0].connector, QStringLiteral("HDMI"));
    // The blanks around the model, manufacturer and serial number are trimmed, while blanks
    // inside, as in "CN0 123", stay.
    QCOMPARE(outputs[0].displayName, QStringLiteral("DELL U2415"));
    QCOMPARE(outputs[0].size, QSize(1920, 1080));
    QCOMPARE(outputs[0].screen.data(), primary);
    QVERIFY(outputs[0].connected);
    // The raw output name is kept beside the display name, even where a model supplies the latter.
    QCOMPARE(outputs[0].screenName, QStringLiteral("HDMI-1"));
    QCOMPARE(outputs[0].model, QStringLiteral("DELL U2415"));
    QCOMPARE(outputs[0].manufacturer, QStringLiteral("DEL"));
    QCOMPARE(outputs[0].serialNumber, QStringLiteral("CN0 123"));
    QCOMPARE(outputs[1].connector, QStringLiteral("DisplayPort"));
    QCOMPARE(outputs[1].displayName, QStringLiteral("DP-1"));
    QCOMPARE(outputs[1].position, QPoint(1920, 0));
    // Without a model the output name stands in, and this is the record that shares its geometry
    // with the first on another X screen.
    QCOMPARE(outputs[2].displayName, QStringLiteral("screen"));
    QCOMPARE(outputs[3].connector, QStringLiteral("Internal Display"));
    // The logical size is passed on unscaled: a 2560x1440 panel at 150 % is 2560 / 1.5 = 1707 by
    // 960.
    QCOMPARE(outputs[3].size, QSize(1707, 960));
}

void TestOutputProvider::listsTheRealScreens()
{
    std::unique_ptr<OutputProvider> provider = createOutputProvider();
    QVERIFY(provider);
    const QList<OutputInfo> outputs = provider->availableOutputs();
    const QList<QScreen *> screens = QGuiApplication::screens();
    QVERIFY(!outputs.isEmpty());
    // Mirrors and screens without geometry are left out, so the list may be shorter than Qt's but
    // not longer.
    QVERIFY(outputs.size() <= screens.size());
    for (const OutputInfo &output : outputs) {
        QVERIFY(output.screen);
        QVERIFY(output.connected);
        QCOMPARE(output.size, output.screen->geometry().size());
        QCOMPARE(output.position, output.screen->geometry().topLeft());
        QCOMPARE(output.connector, ScreenOutputProvider::connectorForOutputName(output.screen->name()));
        // The naming rule is worked out again here from the QScreen: the trimmed model, or the
        // output name if nothing is left of it.
        const QString model = output.screen->model().trimmed();
        QCOMPARE(output.displayName, model.isEmpty() ? output.screen->name() : model);
    }
    // Xvfb with two screens of different sizes (the two-screen run of this test).
    if (screens.size() == 2) {
        // Different sizes make a swapped order visible; outputs must come in the order of
        // QGuiApplication::screens().
        QCOMPARE(outputs.size(), 2);
        QCOMPARE(outputs[0].size, screens[0]->geometry().size());
        QCOMPARE(outputs[1].size, screens[1]->geometry().size());
        QCOMPARE(outputs[1].screen.data(), screens[1]);
    }
}

namespace {
// Two identical monitors as Xvfb shows its screens: one name, told apart by geometry alone. The
// desk is on the first, the primary screen; the other is one Qt cannot make here (no screen).
QScreen *deskScreen()
{
    // A function and not a constant, because constants at namespace level are set before the
    // application object exists, when there is no primary screen to ask for.
    return QGuiApplication::primaryScreen();
}
QScreen *const kOtherScreen = nullptr;

// Connector and names are the same for each display made here, so only screen, geometry and serial
// number can tell two of them apart.
OutputInfo display(QScreen *screen, QRect geometry, const QString &serial = {})
{
    OutputInfo info;
    info.connector = QStringLiteral("Other");
    info.displayName = QStringLiteral("screen");
    info.screenName = QStringLiteral("screen");
    info.serialNumber = serial;
    info.size = geometry.size();
    info.position = geometry.topLeft();
    info.screen = screen;
    info.connected = true;
    return info;
}

// Called without arguments it gives a record with a null geometry and no serial number, which the
// rows below call an old file.
OutputIdentity saved(QRect geometry = {}, const QString &serial = {})
{
    OutputIdentity identity;
    identity.connector = QStringLiteral("Other");
    identity.displayName = QStringLiteral("screen");
    identity.serialNumber = serial;
    identity.geometry = geometry;
    return identity;
}

// Both start at (0, 0), as screens of separate X screens do, so here the size makes the difference
// and not the position.
const QRect kBig(0, 0, 1920, 1080);
const QRect kSmall(0, 0, 1280, 720);
} // namespace

void TestOutputProvider::savedDisplayFoundAgain_data()
{
    QTest::addColumn<QList<OutputInfo>>("present");
    QTest::addColumn<OutputIdentity>("record");
    // The outcome travels as an int, and the test casts the result of the lookup to match.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("foundIndex"); // in `present`; -1: none

    const QList<OutputInfo> both = {display(deskScreen(), kBig), display(kOtherScreen, kSmall)};
    using O = OutputLookup::Outcome;
    QTest::newRow("old file, two of the name") << both << saved() << int(O::Ambiguous) << -1;
    QTest::newRow("geometry names the second") << both << saved(kSmall) << int(O::Found) << 1;
    // The desk's own display is accepted when the saved geometry points to it. The next row has
    // the same display with no geometry saved: a match by name alone does not take the control
    // screen.
    QTest::newRow("geometry names the desk's, without doubt") << both << saved(kBig) << int(O::Found) << 0;
    QTest::newRow("old file, only the desk's display left")
        << QList<OutputInfo>{display(deskScreen(), kBig)} << saved() << int(O::ControlDisplay) << -1;
    QTest::newRow("old file, only the other display")
        << QList<OutputInfo>{display(kOtherScreen, kSmall)} << saved() << int(O::Found) << 0;
    // The size equals kSmall but x is 1920 instead of 0, so the position counts as well as the
    // size.
    QTest::newRow("moved display is not the saved one")
        << both << saved(QRect(1920, 0, 1280, 720)) << int(O::NotPresent) << -1;
    QTest::newRow("same geometry on two X screens")
        << QList<OutputInfo>{display(deskScreen(), kBig), display(kOtherScreen, kBig)} << saved(kBig)
        << int(O::Ambiguous) << -1;
    // Name and geometry fit both displays, so only "B2" can decide, and it picks index 1.
    QTest::newRow("serial number tells them apart")
        << QList<OutputInfo>{display(deskScreen(), kBig, "A1"), display(kOtherScreen, kBig, "B2")}
        << saved(kBig, "B2") << int(O::Found) << 1;
    // Name and geometry agree here, yet the differing serial number rules the display out.
    QTest::newRow("another monitor in its place") << QList<OutputInfo>{display(kOtherScreen, kSmall, "C3")}
                                                  << saved(kSmall, "B2") << int(O::NotPresent) << -1;
}

void TestOutputProvider::savedDisplayFoundAgain()
{
    QFETCH(QList<OutputInfo>, present);
    QFETCH(OutputIdentity, record);
    QFETCH(int, outcome);
    QFETCH(int, foundIndex);
    // The desk's screen is passed in as the control screen; without it the ControlDisplay row
    // could not be told from a plain find.
    const OutputLookup lookup = findSavedOutput(present, record, deskScreen());
    QCOMPARE(int(lookup.outcome), outcome);
    if (foundIndex < 0) {
        QVERIFY(lookup.output.isEmpty());
    } else {
        // Size alone would not prove the choice: in the serial number row both displays are
        // 1920x1080 and differ only in the screen pointer.
        QCOMPARE(lookup.output.screen.data(), present.at(foundIndex).screen.data());
        QCOMPARE(lookup.output.size, present.at(foundIndex).size);
    }
}

KVP_TEST_GUI_MAIN(TestOutputProvider)
#include "tst_outputprovider.moc"
