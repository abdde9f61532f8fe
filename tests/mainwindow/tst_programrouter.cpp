// What goes on air: every request of real pads and boards goes through the real board selector
// to the router, which drives a crossfader on scripted decks and the play-state bus. One log
// records, in order, what the decks were asked, what the bus reported and what the monitors were
// told, so each scenario reads as the sequence an operator's action causes.

#include "BoardSelector.h"
#include "Crossfader.h"
#include "DeskRemote.h"
#include "fixtures.h"
#include "OutputWindow.h"
#include "pad.h"
#include "programdesk.h"
#include "ProgramRouter.h"
#include "scripteddeck.h"
#include "SoundBoard.h"
#include "testenv.h"
#include "TOVTabWidget.h"
#include "UniversalComponents.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The program path with one board of pads and playlists, whose every report goes to the log.
struct Desk : ProgramDesk
{
    SoundBoard *board = nullptr;
    QHash<QString, QPointer<pad>> pads;
    quint64 lastSession = 0;

    explicit Desk(const QHash<QString, QString> &files) : ProgramDesk(1000, RouterClock::Test)
    {
        // First, so the log shows each report where the bus makes it.
        recordSignals();

        // As the main window: the deck end reaches the bus before the boards.
        QObject::connect(crossfader.get(), &Crossfader::playbackDeckAFinished, bus.get(),
                         &UniversalComponents::inputDeckAFinished);
        QObject::connect(crossfader.get(), &Crossfader::playbackDeckAFinished, router.get(),
                         &ProgramRouter::forwardPlaybackDeckAFinished);
        QObject::connect(crossfader.get(), &Crossfader::playbackDeckBFinished, bus.get(),
                         &UniversalComponents::inputDeckBFinished);
        QObject::connect(crossfader.get(), &Crossfader::playbackDeckBFinished, router.get(),
                         &ProgramRouter::forwardPlaybackDeckBFinished);
        QObject::connect(crossfader.get(), &Crossfader::playlistDeckAFinished, router.get(),
                         &ProgramRouter::forwardPlaylistDeckAFinished);
        QObject::connect(crossfader.get(), &Crossfader::playlistDeckBFinished, router.get(),
                         &ProgramRouter::forwardPlaylistDeckBFinished);
        connectRouting();
        router->setEmergencyPicturePath(files.value("builtin"));

        board = selector->addBoard(QStringLiteral("Board 1"));
        board->ensureGridSize(3, 3);
        // Row 0 single pads, row 1 playlist members, row 2 one more single pad.
        const QList<std::pair<QString, pad *>> cells = {
            {"p1", board->padAt(0, 0)},     {"p2", board->padAt(0, 1)},
            {"p3", board->padAt(0, 2)},     {"p4", board->padAt(1, 0)},
            {"p5", board->padAt(1, 1)},     {"p6", board->padAt(1, 2)},
            {"p7", board->padAt(2, 0)},     {"emergency", board->emergencyPad()},
            {"bars", board->colorBarsPad()}};
        for (const auto &[name, p] : cells) {
            pads.insert(name, p);
            p->loadMedia(files.value(name));
            QObject::connect(p, &pad::playbackStarted, p, [this, name] { log << name + " started"; });
            QObject::connect(p, &pad::playbackStopped, p, [this, name] { log << name + " stopped"; });
        }
        // Playlist 1: p5 then p6; playlist 2, looping: p4 alone.
        Playlist first;
        first.entries = {{files.value("p5"), 1, 1, 1, 3000}, {files.value("p6"), 1, 2, 2, 2000}};
        first.crossfade = 500;
        Playlist second;
        second.entries = {{files.value("p4"), 1, 0, 1, 4000}};
        second.loop = true;
        board->setPlaylists({first, second});
        log.clear();
    }

    // The router and the boards check files as the desk does; the broken ones fail.
    void breakFile(const QString &path)
    {
        broken << path;
        const ContentCheck check = [this](const QList<QString> &paths) {
            QList<ContentCheckResult> results;
            for (const QString &path : paths) {
                ContentCheckResult result;
                result.ok = !broken.contains(path);
                result.error = result.ok ? QString() : QStringLiteral("no picture could be decoded");
                results << result;
            }
            return results;
        };
        router->setContentCheck(check);
        selector->setContentCheck(check);
    }
    QStringList broken;

    QString nameOf(pad *p) const
    {
        for (auto it = pads.cbegin(); it != pads.cend(); ++it)
            if (it.value() == p)
                return it.key();
        return p ? QStringLiteral("?") : QStringLiteral("none");
    }

    void recordSignals()
    {
        auto *r = router.get();
        QObject::connect(bus.get(), &UniversalComponents::playing, r,
                         [this](pad *, const QString &id, UniversalSourceLabel label) {
                             log << QStringLiteral("bus playing %1 %2")
                                        .arg(universalSourceLabelText(label), QFileInfo(id).fileName());
                         });
        QObject::connect(bus.get(), &UniversalComponents::stopped, r, [this](pad *, const QString &id) {
            log << "bus stopped " + QFileInfo(id).fileName();
        });
        QObject::connect(bus.get(), &UniversalComponents::ended, r, [this](pad *, const QString &id) {
            log << "bus ended " + QFileInfo(id).fileName();
        });
        QObject::connect(bus.get(), &UniversalComponents::itemPlaying, r, [this](pad *, const QString &id) {
            log << "bus item playing " + QFileInfo(id).fileName();
        });
        QObject::connect(bus.get(), &UniversalComponents::itemEnded, r, [this](pad *, const QString &id) {
            log << "bus item ended " + QFileInfo(id).fileName();
        });
        QObject::connect(r, &ProgramRouter::contentRefused, r, [this](pad *, const QString &path) {
            log << "refused " + (path.isEmpty() ? QStringLiteral("playlist") : QFileInfo(path).fileName());
        });
        QObject::connect(r, &ProgramRouter::emergencyContentReplaced, r,
                         [this](pad *, const QString &path) { log << "replaced " + QFileInfo(path).fileName(); });
        QObject::connect(r, &ProgramRouter::pgmShowPlayingRequested, r, [this] { log << "pgm PLAYING"; });
        QObject::connect(r, &ProgramRouter::pgmShowStoppedRequested, r, [this] { log << "pgm STOPPED"; });
        QObject::connect(r, &ProgramRouter::pgmPlaylistEndMarked, r, [this] { log << "pgm playlist ended"; });
        QObject::connect(r, &ProgramRouter::previewLoadRequested, r,
                         [this](const QString &path) { log << "preview " + QFileInfo(path).fileName(); });
        QObject::connect(crossfader.get(), &Crossfader::playbackError, r,
                         [this](const QString &error) { log << "error " + error; });
        QObject::connect(selector.get(), &BoardSelector::playlistContentRequested, r,
                         [this](pad *, qulonglong id) { lastSession = id; });
        QObject::connect(r, &ProgramRouter::previewPrepareRequested, r, [this](const QString &path) {
            log << "preview prepare " + QFileInfo(path).fileName();
        });
        QObject::connect(r, &ProgramRouter::previewPrepareReleaseRequested, r,
                         [this] { log << "preview release"; });
    }

    // One operator or engine event, named as in the scenario table.
    void run(const QString &step)
    {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString verb = words.value(0);
        pad *p = pads.value(words.value(1));
        if (verb == "play")
            p->requestDeckA();
        else if (verb == "list")
            board->startPlaylist(board->playlistOf(p), p);
        else if (verb == "listend")
            emit board->playlistEnded(p);
        else if (verb == "stale") // a deck request of the session that was current before
            emit board->playlistDeckBContentRequested(p, lastSession, p->filePath(), 1000);
        else if (verb == "colorbars")
            router->handleColorBarsRequest();
        else if (verb == "stop")
            emit p->contentStopRequested(p);
        else if (verb == "preview")
            emit p->previewRequested(p, p->filePath());
        else if (verb == "endA")
            a->reachEnd();
        else if (verb == "fadedA") // deck A blended out: deck B's item is on air
            emit crossfader->playlistDeckAFinished();
        else if (verb == "broken") // the pad's file cannot play from now on
            breakFile(p->filePath());
        else if (verb == "fail")
            a->fail(QStringLiteral("decoder lost"));
        else if (verb == "loop")
            p->setLoopEnabled(words.value(2) == "on");
        else if (verb == "removerow")
            QMetaObject::invokeMethod(board, "removeRow");
        else if (verb == "hover") { // until the pointer has rested there long enough
            QSignalSpy ready(board, &SoundBoard::padPrepareRequested);
            board->hoverEnter(p);
            QVERIFY(ready.wait(5000));
        } else if (verb == "leave")
            board->hoverLeave(p);
        else if (verb == "wait") { // until what was made ready is let go
            QSignalSpy released(board, &SoundBoard::preparedMediaReleaseRequested);
            QVERIFY(released.wait(10000));
        } else if (verb == "click")
            p->mainButton()->click();
        else if (verb == "key")
            p->triggerFromShortcut();
        else if (verb == "previewmode")
            p->setPreviewMode(true);
        else if (verb == "projectload")
            router->releaseCurrentPGMSource();
        else if (verb == "closeboard") { // the operator deletes the board with the pointer's pad
            selector->removeBoardWithoutConfirmation(1);
            board = nullptr;
            pads.clear();
        } else
            QFAIL(qPrintable("unknown step " + step));
    }
};

} // namespace

class TestProgramRouter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scenarios_data();
    void scenarios();
    void loopSwitch_data();
    void loopSwitch();
    void ownerDeleted();
    void outputSelection();
    void colorBarsWithoutBoard();
    void doubleTriggerGuard_data();
    void doubleTriggerGuard();
    void fadeOut_data();
    void fadeOut();
    void instantStart_data();
    void instantStart();

private:
    QTemporaryDir m_dir;
    QHash<QString, QString> m_files;
};

void TestProgramRouter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_files = {{"p1", m_dir.filePath("one.mp4")},   {"p2", m_dir.filePath("two.mp4")},
               {"p3", m_dir.filePath("three.png")}, {"p4", m_dir.filePath("four.mp4")},
               {"p5", m_dir.filePath("five.mp4")},  {"p6", m_dir.filePath("six.png")},
               {"p7", m_dir.filePath("seven.mp4")}, {"emergency", m_dir.filePath("emergency.jpg")},
               {"bars", m_dir.filePath("bars.jpg")},       {"builtin", m_dir.filePath("builtin.jpg")}};
    for (const char *clip : {"p1", "p2", "p4", "p5", "p7"})
        QVERIFY(KvpTest::makeVideo(m_files[clip], QSize(64, 36), 1.0, 25, false));
    for (const char *picture : {"p3", "p6"})
        QVERIFY(KvpTest::makeImage(m_files[picture], QSize(64, 36)));
    QVERIFY(QFile::copy(":/content/emergency", m_files["emergency"]));
    QVERIFY(QFile::copy(":/content/emergency", m_files["builtin"]));
    QVERIFY(QFile::copy(":/content/colorbars", m_files["bars"]));
}

// Each row: the steps, then the log they leave and the owner of the program afterwards. Deck
// calls read "<deck> <call>", so "A stop" is a stop of deck A.
void TestProgramRouter::scenarios_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("owner");

    const QStringList playOne = {"A stop",     "B stop",           "A source ",
                                 "B source ",  "A source one.mp4", "bus playing Single Pad one.mp4",
                                 "p1 started", "pgm PLAYING",      "A play one.mp4"};
    // Clean empties both decks; a picture is then taken off deck A's player.
    const QStringList cleanForPicture = {"A stop", "B stop", "A source ", "B source ", "A stop", "A source "};
    // The bus's stop reaches the decks too.
    const QStringList busStopOne = {"bus stopped one.mp4", "A stop", "B stop"};

    QTest::newRow("single pad") << QStringList{"play p1"} << playOne << "p1";

    QTest::newRow("same pad again takes it off")
        << QStringList{"play p1", "play p1"}
        << playOne + QStringList{"p1 stopped", "pgm STOPPED", "A stop", "B stop"} + busStopOne << "none";

    QTest::newRow("pad while another is on air")
        << QStringList{"play p1", "play p2"}
        << playOne + QStringList{"p1 stopped", "pgm STOPPED"} + busStopOne +
               QStringList{"A stop",     "B stop",           "A source ",
                           "B source ",  "A source two.mp4", "bus playing Single Pad two.mp4",
                           "p2 started", "pgm PLAYING",      "A play two.mp4"}
        << "p2";

    QTest::newRow("picture") << QStringList{"play p3"}
                             << cleanForPicture + QStringList{"bus playing Single Pad three.png",
                                                              "p3 started", "pgm PLAYING"}
                             << "p3";

    // The first item goes to air on A, the second (a picture) is preloaded on B.
    const QStringList listStart = {
        "A stop", "B stop",   "bus playing Playlist five.mp4", "A source five.mp4", "A play five.mp4",
        "B stop", "B source "};
    QTest::newRow("playlist start") << QStringList{"list p5"} << listStart << "p5";
    // A run of the picture alone (the item before it passed over, or a start at its pad).
    const QStringList listFromSix = {"A stop", "B stop", "bus playing Playlist six.png", "A stop",
                                     "A source "};

    QTest::newRow("playlist over a single pad")
        << QStringList{"play p1", "list p5"}
        << playOne + QStringList{"A stop", "B stop", "p1 stopped", "pgm STOPPED"} + busStopOne +
               QStringList{"bus playing Playlist five.mp4", "A source five.mp4", "A play five.mp4", "B stop",
                           "B source "}
        << "p5";

    // The single pad cancels the playlist's session: its late preload on B is refused.
    QTest::newRow("single pad cancels a playlist")
        << QStringList{"list p5", "play p1", "stale p5"}
        << listStart + QStringList{"p5 stopped", "bus stopped five.mp4", "A stop", "B stop"} + playOne
        << "p1";

    QTest::newRow("playlist requested again takes it off")
        << QStringList{"list p5", "list p5"}
        << listStart + QStringList{"A stop", "B stop", "bus stopped five.mp4", "A stop", "B stop"} << "none";

    QTest::newRow("playlist ends") << QStringList{"list p5", "listend p5"}
                                   << listStart + QStringList{"bus ended five.mp4", "pgm playlist ended"}
                                   << "none";

    // A looping playlist restarts in place: no stop report, the owner stays.
    const QStringList loopStart = {"A stop", "B stop", "bus playing Playlist four.mp4", "A source four.mp4",
                                   "A play four.mp4"};
    QTest::newRow("playlist loop restart")
        << QStringList{"list p4", "listend p4"}
        << loopStart + QStringList{"bus item ended four.mp4"} + loopStart << "p4";

    const QStringList barsOn =
        cleanForPicture + QStringList{"bus playing Single Pad bars.jpg", "bars started", "pgm PLAYING"};
    QTest::newRow("colour bars") << QStringList{"colorbars"} << barsOn << "bars";
    QTest::newRow("colour bars twice toggle off")
        << QStringList{"colorbars", "colorbars"}
        << barsOn + QStringList{"bars stopped",         "pgm STOPPED", "A stop", "B stop",
                                "bus stopped bars.jpg", "A stop",      "B stop"}
        << "none";

    const QStringList emergencyOn =
        QStringList{"p1 stopped", "pgm STOPPED"} + busStopOne + cleanForPicture +
        QStringList{"bus playing Emergency emergency.jpg", "emergency started", "pgm PLAYING"};
    QTest::newRow("emergency cuts what plays")
        << QStringList{"play p1", "play emergency"} << playOne + emergencyOn << "emergency";
    // The cut is never refused: fallback content that cannot play gives way to the built-in picture.
    QTest::newRow("emergency content that cannot play")
        << QStringList{"play p1", "broken emergency", "play emergency"}
        << playOne + QStringList{"replaced emergency.jpg", "p1 stopped", "pgm STOPPED"} + busStopOne +
               cleanForPicture +
               QStringList{"bus playing Emergency builtin.jpg", "emergency started", "pgm PLAYING"}
        << "emergency";
    QTest::newRow("emergency twice stays on air")
        << QStringList{"play p1", "play emergency", "play emergency"} << playOne + emergencyOn << "emergency";

    // The pad's stop halts the decks only: owner and bus stay.
    QTest::newRow("stop") << QStringList{"play p1", "stop p1"} << playOne + QStringList{"A stop", "B stop"}
                          << "p1";

    QTest::newRow("preview leaves the program alone")
        << QStringList{"play p1", "preview p2"} << playOne + QStringList{"preview two.mp4"} << "p1";

    // A single pad that ended by itself is off the air: its next click plays it from the start.
    QTest::newRow("single pad ends by itself")
        << QStringList{"play p1", "endA"} << playOne + QStringList{"bus ended one.mp4"} << "none";
    QTest::newRow("ended single pad plays again")
        << QStringList{"play p1", "endA", "play p1"} << playOne + QStringList{"bus ended one.mp4"} + playOne
        << "p1";
    // Colour bars are a still: they never end by themselves and stay on air.
    QTest::newRow("colour bars stay after a clip's end")
        << QStringList{"colorbars", "endA"} << barsOn << "bars";

    // Content that cannot play leaves the program exactly as it was.
    QTest::newRow("pad that cannot play leaves the program")
        << QStringList{"play p1", "broken p2", "play p2"} << playOne + QStringList{"refused two.mp4"} << "p1";
    QTest::newRow("playlist whose items cannot play does not start")
        << QStringList{"play p1", "broken p4", "list p4"} << playOne + QStringList{"refused playlist"}
        << "p1";
    QTest::newRow("playlist passes over the item that cannot play")
        << QStringList{"broken p5", "list p5"} << listFromSix << "p5";

    // Every item of a playlist is reported with its own file.
    QTest::newRow("playlist reports each item")
        << QStringList{"list p5", "fadedA"}
        << listStart + QStringList{"bus item ended five.mp4", "bus item playing six.png"} << "p5";
    // A later pad starts the run at its own item.
    QTest::newRow("playlist started from its second pad") << QStringList{"key p6"} << listFromSix << "p6";

    QTest::newRow("playback error keeps the owner")
        << QStringList{"play p1", "fail"} << playOne + QStringList{"error decoder lost"} << "p1";
}

void TestProgramRouter::scenarios()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QString, owner);

    Desk desk(m_files);
    for (const QString &step : steps)
        desk.run(step);
    QCOMPARE(desk.log, expected);
    QCOMPARE(desk.nameOf(desk.router->currentPGMSource()), owner);
}

// The loop switch reaches the engine only for the single pad on air.
void TestProgramRouter::loopSwitch_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("engineLoops");

    QTest::newRow("on-air single pad") << QStringList{"play p1", "loop p1 on"} << true;
    QTest::newRow("on-air pad switched off") << QStringList{"loop p1 on", "play p1", "loop p1 off"} << false;
    QTest::newRow("pad off air") << QStringList{"play p1", "loop p5 on"} << false;
    QTest::newRow("playlist pad") << QStringList{"list p5", "loop p5 on"} << false;
}

void TestProgramRouter::loopSwitch()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, engineLoops);

    Desk desk(m_files);
    for (const QString &step : steps)
        desk.run(step);
    QCOMPARE(desk.crossfader->isLoopEnabled(), engineLoops);
}

// A single pad that ended is no longer busy, so its row can go; the owner then reads none and
// the next request starts cleanly.
void TestProgramRouter::ownerDeleted()
{
    Desk desk(m_files);
    desk.run("play p7");
    desk.run("endA");
    QVERIFY(!desk.board->isPadBusy(desk.pads["p7"]));
    desk.run("removerow");
    QVERIFY(desk.pads["p7"].isNull());
    QCOMPARE(desk.router->currentPGMSource(), nullptr);

    desk.log.clear();
    desk.run("play p1");
    QCOMPARE(desk.log.filter("bus stopped"), QStringList());
    QCOMPARE(desk.log.last(), QStringLiteral("A play one.mp4"));
    QCOMPARE(desk.nameOf(desk.router->currentPGMSource()), QStringLiteral("p1"));
}

void TestProgramRouter::outputSelection()
{
    Desk desk(m_files);
    OutputWindow window;
    desk.router->setOutputWindow(&window);
    QSignalSpy connected(desk.router.get(), &ProgramRouter::pgmOutputConnectedChanged);

    QScreen *screen = QGuiApplication::primaryScreen();
    OutputInfo output{QStringLiteral("HDMI"),
                      QStringLiteral("Test"),
                      screen->geometry().size(),
                      screen->geometry().topLeft(),
                      screen,
                      true};

    // Live signals while the window is hidden are stored, never shown.
    desk.router->setLiveOutput(output);
    desk.router->setLiveAdaptation(OutputAdaptation::FitToOutput);
    QVERIFY(!window.isVisible());
    QVERIFY(desk.router->isOutputValid());

    desk.router->acceptOutputSelection(output, false, QStringLiteral("1920x1080"),
                                       OutputAdaptation::DirectIO);
    QVERIFY(window.isVisible());
    QCOMPARE(window.adaptation(), OutputAdaptation::DirectIO);
    QCOMPARE(connected.takeFirst().at(0).toBool(), true);

    // Live while shown: applied at once.
    desk.router->setLiveAdaptation(OutputAdaptation::AdaptVertically);
    QCOMPARE(window.adaptation(), OutputAdaptation::AdaptVertically);

    // Disconnecting hides the window but keeps the selection for the save and the selector.
    desk.router->disconnectOutput();
    QVERIFY(!window.isVisible());
    QCOMPARE(connected.takeFirst().at(0).toBool(), false);
    QVERIFY(desk.router->isOutputValid());
    QCOMPARE(desk.router->outputFormat(), QStringLiteral("1920x1080"));
    QCOMPARE(desk.router->outputInfo().displayName, QStringLiteral("Test"));
    desk.router->setLiveAdaptation(OutputAdaptation::FitToOutput);
    QVERIFY(!window.isVisible());

    // Apply with nothing selected forgets it and tells the monitor.
    desk.router->acceptOutputSelection(output, true, QStringLiteral("1280x720"),
                                       OutputAdaptation::FitToOutput);
    QVERIFY(window.isVisible());
    QVERIFY(desk.router->isCustomOutput());
    connected.clear();
    desk.router->forgetOutputSelection();
    QVERIFY(!window.isVisible());
    QVERIFY(!desk.router->isOutputValid());
    QVERIFY(!desk.router->isCustomOutput());
    QVERIFY(desk.router->outputInfo().isEmpty());
    QVERIFY(desk.router->outputFormat().isEmpty());
    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected.first().at(0).toBool(), false);
}

// Colour bars need a monitor column and a current board; without either nothing goes to air.
void TestProgramRouter::colorBarsWithoutBoard()
{
    Desk desk(m_files);
    desk.selector->tabWidget()->setCurrentIndex(0); // the "+" tab
    desk.run("colorbars");
    QCOMPARE(desk.router->currentPGMSource(), nullptr);

    desk.selector->tabWidget()->setCurrentIndex(1);
    desk.router->setMonitorBoard(nullptr);
    desk.run("colorbars");
    QCOMPARE(desk.router->currentPGMSource(), nullptr);
    QVERIFY(desk.log.isEmpty());
}

KVP_TEST_WIDGETS_MAIN(TestProgramRouter)

// The second trigger of the pad on air: inside the guard's window it is ignored, whatever
// brought it (mouse, key, remote); after it, or with the guard off, it takes the pad off air.
void TestProgramRouter::doubleTriggerGuard_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("padName");
    QTest::addColumn<int>("guardMs");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("stillOnAir");

    for (const char *road : {"click", "key", "remote pad", "remote key"}) {
        const QString r = QString::fromLatin1(road);
        QTest::newRow(qPrintable(r + ", bounce inside")) << r << "p1" << 300 << 120 << true;
        QTest::newRow(qPrintable(r + ", at the window's end")) << r << "p1" << 300 << 300 << false;
        QTest::newRow(qPrintable(r + ", guard off")) << r << "p1" << 0 << 0 << false;
    }
    QTest::newRow("playlist pad, bounce inside") << "click"
                                                 << "p5" << 300 << 50 << true;
    QTest::newRow("playlist pad, later") << "click"
                                         << "p5" << 300 << 2000 << false;
    // A remote stop is a command of its own, never a bounce.
    QTest::newRow("remote stop inside") << "remote stop"
                                        << "p1" << 300 << 10 << false;
}

void TestProgramRouter::doubleTriggerGuard()
{
    QFETCH(QString, road);
    QFETCH(QString, padName);
    QFETCH(int, guardMs);
    QFETCH(int, gapMs);
    QFETCH(bool, stillOnAir);

    Desk desk(m_files);
    desk.router->setTriggerGuardMs(guardMs);
    DeskRemote::Parts parts;
    parts.boardSelector = desk.selector.get();
    parts.router = desk.router.get();
    parts.crossfader = desk.crossfader.get();
    parts.bus = desk.bus.get();
    DeskRemote remote(parts);
    pad *p = desk.pads.value(padName);
    p->setShortcut(Qt::Key_F7);
    int row = -1, column = -1;
    QVERIFY(desk.board->cellOf(p, &row, &column));

    const auto trigger = [&](const QString &how) {
        if (how == "click") {
            desk.board->hoverEnter(p);
            p->mainButton()->click();
        } else if (how == "key") {
            p->triggerFromShortcut();
        } else if (how == "remote pad") {
            QVERIFY(remote.triggerPad(0, row, column).isOk());
        } else if (how == "remote key") {
            QVERIFY(remote.triggerKey(Qt::Key_F7).isOk());
        } else if (how == "remote stop") {
            QVERIFY(remote.stopProgram().isOk());
        }
    };

    trigger(road == "remote stop" ? QStringLiteral("key") : road);
    QCOMPARE(desk.nameOf(desk.router->currentPGMSource()), padName);
    const QStringList before = desk.log;
    desk.nowMs += gapMs;
    if (stillOnAir)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(">>> DOUBLE TRIGGER IGNORED:.*guard = " +
                                                           QString::number(guardMs)));
    trigger(road);
    QCOMPARE(desk.nameOf(desk.router->currentPGMSource()), stillOnAir ? padName : QStringLiteral("none"));
    if (stillOnAir)
        QCOMPARE(desk.log.filter("bus stopped"), before.filter("bus stopped"));
    else
        QCOMPARE(desk.log.filter("bus stopped").size(), before.filter("bus stopped").size() + 1);
}

// The fade-out takes the sound down over the set time and then stops what is on air as its
// second press would; pressed again during the fade it cuts at once.
void TestProgramRouter::fadeOut_data()
{
    QTest::addColumn<QString>("onAir");
    QTest::addColumn<QStringList>("presses"); // "fade", "wait <ms>", "play <pad>"
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("stopReported");

    QTest::newRow("runs its time") << "p1" << QStringList{"fade", "wait 400", "wait 1000"} << "none" << true;
    QTest::newRow("second press cuts") << "p1" << QStringList{"fade", "fade"} << "none" << true;
    QTest::newRow("picture") << "p3" << QStringList{"fade", "wait 1000"} << "none" << true;
    QTest::newRow("playlist") << "p5" << QStringList{"fade", "wait 1000"} << "none" << true;
    QTest::newRow("another pad during the fade")
        << "p1" << QStringList{"fade", "wait 300", "play p2"} << "p2" << true;
    QTest::newRow("nothing on air") << "" << QStringList{"fade"} << "none" << false;
    QTest::newRow("emergency stays up")
        << "emergency" << QStringList{"fade", "wait 1000"} << "emergency" << false;
}

void TestProgramRouter::fadeOut()
{
    QFETCH(QString, onAir);
    QFETCH(QStringList, presses);
    QFETCH(QString, owner);
    QFETCH(bool, stopReported);

    Desk desk(m_files);
    if (onAir == "p5")
        desk.run("list p5");
    else if (!onAir.isEmpty())
        desk.run("play " + onAir);
    desk.log.clear();
    QSignalSpy finished(desk.crossfader.get(), &Crossfader::fadeOutFinished);
    const int fadeMs = 1000;
    for (const QString &press : presses) {
        const QStringList words = press.split(' ');
        if (words[0] == "fade") {
            QCOMPARE(desk.router->fadeOutProgram(fadeMs), !onAir.isEmpty() && onAir != "emergency");
        } else if (words[0] == "wait") {
            desk.nowMs += words[1].toInt();
            const float expected = std::max(0.0f, 1.0f - float(desk.nowMs - 1000) / fadeMs);
            if (expected > 0.0f && onAir != "emergency") {
                // The current deck's fader follows the fade's time.
                QTRY_VERIFY(qAbs(desk.a->volume() - expected) < 0.01f);
                QVERIFY(desk.router->isFadingOut());
            }
        } else if (words[0] == "play") {
            desk.run(press);
        }
    }
    if (owner == "none" && stopReported)
        QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(desk.nameOf(desk.router->currentPGMSource()), owner);
    QVERIFY(!desk.router->isFadingOut());
    const QString stop = "bus stopped " + QFileInfo(m_files.value(onAir)).fileName();
    QCOMPARE(desk.log.contains(stop), stopReported);
    if (owner == "p2") {
        // Cut short by the next pad: full level for it, no fade end.
        QCOMPARE(finished.size(), 0);
        QCOMPARE(desk.a->volume(), 1.0f);
        QCOMPARE(desk.crossfader->fadeGain(), 1.0f);
    }
    if (onAir == "p1" && owner == "none")
        QVERIFY(desk.log.contains("p1 stopped"));
    if (onAir == "p5")
        QVERIFY(!desk.board->isSessionActive());
}

// The pad under the pointer is made ready on deck A once the pointer has rested there; the
// click on it takes that over, anything else (another pad's key, a pointer gone for a while,
// a picture, the pad on air) leaves nothing extra held.
void TestProgramRouter::instantStart_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("held"); // the file deck A holds ready afterwards

    const auto playing = [](const QString &name, const QString &file, bool prepared) {
        return QStringList{"A stop",
                           "B stop",
                           "A source ",
                           "B source ",
                           "A source " + file + (prepared ? " prepared" : ""),
                           "bus playing Single Pad " + file,
                           name + " started",
                           "pgm PLAYING",
                           "A play " + file};
    };
    QTest::newRow("click takes what the hover made ready")
        << QStringList{"hover p1", "click p1"}
        << QStringList{"A prepare one.mp4"} + playing("p1", "one.mp4", true) << "";
    QTest::newRow("the next pad rested on replaces it")
        << QStringList{"hover p1", "leave p1", "hover p2"}
        << QStringList{"A prepare one.mp4", "A prepare two.mp4"} << "two.mp4";
    QTest::newRow("leaving lets it go after a while")
        << QStringList{"hover p1", "leave p1", "wait"}
        << QStringList{"A prepare one.mp4", "A release one.mp4"} << "";
    QTest::newRow("key of another pad starts cold")
        << QStringList{"hover p1", "key p7"}
        << QStringList{"A prepare one.mp4"} + playing("p7", "seven.mp4", false) << "one.mp4";
    QTest::newRow("the pad on air is not made ready")
        << QStringList{"hover p1", "click p1", "leave p1", "hover p2", "leave p2", "hover p1"}
        << QStringList{"A prepare one.mp4"} + playing("p1", "one.mp4", true) +
               QStringList{"A prepare two.mp4", "A release two.mp4"}
        << "";
    QTest::newRow("a project load lets it go") << QStringList{"hover p1", "projectload"}
                                               << QStringList{"A prepare one.mp4", "A release one.mp4"} << "";
    QTest::newRow("closing the board lets it go")
        << QStringList{"hover p1", "closeboard"} << QStringList{"A prepare one.mp4", "A release one.mp4"}
        << "";
    QTest::newRow("a picture holds nothing") << QStringList{"hover p1", "leave p1", "hover p3"}
                                             << QStringList{"A prepare one.mp4", "A release one.mp4"} << "";
    QTest::newRow("a preview pad is made ready on the preview monitor")
        << QStringList{"previewmode p2", "hover p1", "leave p1", "hover p2", "click p2", "leave p2", "wait"}
        << QStringList{"A prepare one.mp4", "A release one.mp4", "preview prepare two.mp4", "preview two.mp4",
                       "preview release"}
        << "";
}

void TestProgramRouter::instantStart()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QString, held);

    Desk desk(m_files);
    for (const QString &step : steps)
        desk.run(step);
    QCOMPARE(desk.log, expected);
    QCOMPARE(QFileInfo(desk.crossfader->preparedPath()).fileName(), held);
}

#include "tst_programrouter.moc"
