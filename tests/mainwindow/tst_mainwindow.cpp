// The desk as the operator meets it: the start-up order and its as-run lines, the order of the
// wiring between subsystems, the toolbar, the locks, the clocks and closing. The program engine
// runs on scripted decks and the time of day is a value the test sets.

#include "AsRunLog.h"
#include "BoardSelector.h"
#include "ClickableFrame.h"
#include "Countdown.h"
#include "Crossfader.h"
#include "DataFolder.h"
#include "DeskNotice.h"
#include "MainWindow.h"
#include "MonitorBoard.h"
#include "OutputWindow.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "PlaylistDesigner.h"
#include "ProgramRouter.h"
#include "scripteddeck.h"
#include "SoundBoard.h"
#include "testenv.h"
#include "UniversalComponents.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

namespace {

// One connection between subsystems as the window reports it while it is built, written like
// "bus.stopped" to "asRunLog". Its position in Desk::wiring is its place in the order of
// connection, which is what wiringOrder() checks.
struct Wire
{
    QString emitter;
    QString receiver;
};

// A main window on scripted decks, the clock at `now`.
struct Desk
{
    // The scripted decks keep this list's address and the window's callbacks capture the Desk.
    // Members are destroyed in reverse order, so the window, declared last, goes first while the
    // list, the wiring and the time are still alive. Keep it last.
    QStringList deckCalls;
    QList<Wire> wiring;
    // The window asks for this value through a callback whenever it needs the time, so a test
    // moves the desk's clock by assigning here, with no waiting.
    QDateTime now{QDate(2026, 3, 1), QTime(9, 0, 0)};
    std::unique_ptr<MainWindow> window;

    // The services must be complete before the window is made, because the wiring trace is called
    // during its construction. The callbacks capture this object's address, so a Desk has to stay
    // where it was built; the tests keep it as a local variable.
    Desk()
    {
        MainWindowServices services;
        services.crossfaderBackends.createPlayer = [this](QObject *parent) {
            auto *deck = new ScriptedDeck(&deckCalls, parent);
            deck->name = QStringLiteral("deck");
            return deck;
        };
        // The crossfader's clock stands still at 0 and is separate from the time of day below, so
        // setting `now` does not move the engine.
        services.crossfaderBackends.clock = [] { return qint64(0); };
        services.clock = [this] { return now; };
        services.wiringTrace = [this](const QString &emitter, const QString &receiver) {
            wiring.append({emitter, receiver});
        };
        window = std::make_unique<MainWindow>(nullptr, services);
    }

    // Searches the window's whole tree by object name. The result is null when the name is absent
    // or belongs to a widget of another type, and most callers use it without a check, so a
    // renamed widget shows up as a crash rather than a failed comparison.
    template <typename T = QWidget> T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Gives the position of the first match, or -1 when the pair was never connected. Being the
    // first match also exposes duplicates: if the same pair were recorded at 3 and 7, looking up
    // entry 7 would give 3, and the check that each entry finds its own index would fail.
    int indexOf(const QString &emitter, const QString &receiver) const
    {
        for (int i = 0; i < wiring.size(); ++i)
            if (wiring.at(i).emitter == emitter && wiring.at(i).receiver == receiver)
                return i;
        return -1;
    }
};

// Reduces the log to its play states in file order. The first two tab-separated fields of a line
// are dropped, so "a, tab, b, tab, PLAYING | Single Pad | x" becomes "PLAYING | Single Pad | x";
// lines with another kind of message are left out. A log not yet written gives an empty list, so a
// caller can poll until the lines arrive.
QStringList asRunPlayStates()
{
    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList states;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString message = line.section(QLatin1Char('\t'), 2);
        if (message.startsWith("PLAYING") || message.startsWith("STOPPED") || message.startsWith("ENDED"))
            states << message;
    }
    return states;
}

// Answers the next modal box or dialog with the button whose text is given (or rejects it).
void answerNextModal(const QString &buttonText, QString *seenText = nullptr)
{
    // Has to be called before the action that opens the box. That action blocks in the box's own
    // event loop, and this timer fires inside that loop to press the button. `seenText` must
    // therefore outlive the action.
    QTimer::singleShot(0, qApp, [buttonText, seenText] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            // Nothing is modal yet, so it queues itself again for the next turn of the event loop.
            // It has no limit of its own: an answer left without a box stays pending and would
            // take the next one that opens.
            answerNextModal(buttonText, seenText);
            return;
        }
        // The text is copied before any button is pressed, because the click can close the box.
        // For a modal dialog that is not a message box, `seenText` keeps its former value.
        if (auto *box = qobject_cast<QMessageBox *>(modal); box && seenText)
            *seenText = box->text();
        // Mnemonic marks are ignored, so a button labelled "&OK" is found as "OK". Only push
        // buttons are searched; tool buttons in a dialog cannot be reached this way.
        for (QPushButton *b : modal->findChildren<QPushButton *>())
            if (b->text().remove(QLatin1Char('&')) == buttonText) {
                b->click();
                return;
            }
        // No button has that text, so the dialog is cancelled. Without this the blocked caller
        // would never return.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startUpPutsColourBarsOnAir();
    void wiringOrder();
    void wiringTraceShowsRealConnections();
    void toolbar();
    void expandTwiceRestores();
    void monitorColumnKeepsItsWidth();
    void locks();
    void countdownTicksAfterDialog();
    void closeRefusedWhileOnAir();
    void aboutNamesTheRunningQt();
    void lostScreenClosesTheOutput();
    void playbackErrorShowsWithoutABox();
    void padMenuReachesThePlaylistDesigner();
    void boardAddedLaterShowsColourBars();
};

void TestMainWindow::init()
{
    // Qt Test calls this before every test function. The log file outlives a Desk, so lines from
    // an earlier test would otherwise be counted, for instance among the three expected at
    // start-up.
    QFile::remove(asRunLogFilePath());
}

// The PGM monitor asks for colour bars once, then the load asks twice: on, off, on.
void TestMainWindow::startUpPutsColourBarsOnAir()
{
    Desk desk;
    BoardSelector *selector = desk.window->boardSelector();
    QCOMPARE(selector->boardCount(), 1);
    QCOMPARE(selector->boardNameAt(0), QStringLiteral("Board 1"));
    QCOMPARE(desk.window->currentPreset(), QStringLiteral("_BlankProject.tov"));
    const QString bars = QDir(dataFolderPath()).filePath(QStringLiteral("ZELT_Colorbars_4K.jpg"));
    QVERIFY(QFile::exists(bars));
    QVERIFY(QFile::exists(QDir(dataFolderPath()).filePath(QStringLiteral("ZELT_Emergency.jpg"))));

    // The load's requests arrive through the event loop after the constructor has returned, so the
    // test waits for all three lines. Each request toggles: an odd number leaves the bars on air.
    QTRY_COMPARE(asRunPlayStates().size(), 3);
    const QString line = QStringLiteral("%1 | Single Pad | ") + bars;
    QCOMPARE(asRunPlayStates(), (QStringList{line.arg("PLAYING"), line.arg("STOPPED"), line.arg("PLAYING")}));
    QCOMPARE(desk.window->programRouter()->currentPGMSource(), selector->currentBoard()->colorBarsPad());
    QCOMPARE(desk.window->monitorBoard()->pgmMonitor()->status(), QStringLiteral("PLAYING"));
}

// Receivers of one signal run in the order they were connected.
void TestMainWindow::wiringOrder()
{
    Desk desk;
    const auto before = [&desk](const char *emitter, const char *first, const char *second) {
        const int a = desk.indexOf(QLatin1String(emitter), QLatin1String(first));
        const int b = desk.indexOf(QLatin1String(emitter), QLatin1String(second));
        QVERIFY2(a >= 0 && b >= 0, qPrintable(QStringLiteral("%1: %2 / %3").arg(emitter, first, second)));
        QVERIFY2(a < b, qPrintable(QStringLiteral("%1: %2 after %3").arg(emitter, first, second)));
    };
    // A deck's end reaches the bus (the as-run log, the monitors) before the router tells the
    // boards.
    before("crossfader.playbackDeckAFinished", "bus.inputDeckAFinished",
           "router.forwardPlaybackDeckAFinished");
    before("crossfader.playbackDeckBFinished", "bus.inputDeckBFinished",
           "router.forwardPlaybackDeckBFinished");
    // A stop is logged and shown before the decks stop.
    before("bus.stopped", "asRunLog", "crossfader.stopFromUniversalComponents");
    before("bus.stopped", "pgmMonitor", "crossfader.stopFromUniversalComponents");
    // The output window draws a frame before the PGM monitor does.
    QVERIFY(desk.indexOf("gpuOutput.screenFrameReady", "outputWindow.setGpuFrame") <
            desk.indexOf("gpuOutput.pgmFrameReady", "pgmMonitor.presentGpuFrame"));

    // Each connection is made once.
    for (int i = 0; i < desk.wiring.size(); ++i)
        QCOMPARE(desk.indexOf(desk.wiring.at(i).emitter, desk.wiring.at(i).receiver), i);

    // The board selector's requests and their handlers, in their order, and nothing else on
    // those signals.
    const QStringList requests = {
        "boardSelector.playlistContentRequested|router.handlePlaylistContent",
        "boardSelector.deckASingleContentRequested|router.handlePlayRequest",
        "boardSelector.playlistDeckAContentRequested|router.handlePlaylistDeckAContent",
        "boardSelector.playlistDeckBContentRequested|router.handlePlaylistDeckBContent",
        "boardSelector.playlistTransitionDurationRequested|router.handleTransitionDuration",
        "crossfader.playlistTransitionFinished|router.forwardPlaylistTransitionFinished",
        "boardSelector.previewRequested|router.handlePreviewRequest",
        "boardSelector.contentStopRequested|router.handleContentStop",
        "boardSelector.padPrepareRequested|router.handlePrepareRequest",
        "boardSelector.preparedMediaReleaseRequested|router.handlePreparedMediaRelease"};
    QStringList emitters;
    for (const QString &request : requests)
        emitters << request.section(QLatin1Char('|'), 0, 0);
    QStringList made;
    for (const Wire &wire : std::as_const(desk.wiring))
        if (emitters.contains(wire.emitter))
            made << wire.emitter + QLatin1Char('|') + wire.receiver;
    QCOMPARE(made, requests);
}

// What the trace names is connected: a recorded connection carries its signal to the receiver
// it names, and a connection that could not be made is not named.
void TestMainWindow::wiringTraceShowsRealConnections()
{
    Desk desk;
    BoardSelector *selector = desk.window->boardSelector();
    ProgramRouter *router = desk.window->programRouter();
    QVERIFY(desk.indexOf("boardSelector.playlistRefused", "router.handlePlaylistRefused") >= 0);
    QVERIFY(desk.indexOf("projectSelector.currentTextChanged", "projects.loadPreset") >= 0);

    // The boards' requests to make a pad ready and to let it go reach the router, which asks
    // the program deck.
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(clip);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    pad *source = selector->currentBoard()->gridPads().value(0);
    QVERIFY(source && source != router->currentPGMSource());
    desk.deckCalls.clear();
    emit selector->padPrepareRequested(source, clip);
    emit selector->preparedMediaReleaseRequested();
    QCOMPARE(desk.deckCalls, (QStringList{"deck prepare clip.mp4", "deck release clip.mp4"}));
}

void TestMainWindow::toolbar()
{
    Desk desk;
    QCOMPARE(desk.window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(desk.window->windowTitle(), QStringLiteral("Kestrune Marlowen Co Video Player"));
    const QList<std::pair<const char *, const char *>> buttons = {{"presetManagerButton", "Preset Manager"},
                                                                  {"savePresetButton", "Save Preset"},
                                                                  {"screenButton", "Screen Output"},
                                                                  {"fadeOutButton", "Fade Out (Shift+Esc)"},
                                                                  {"expandToolbarButton", "Expand toolbar"},
                                                                  {"viewLogButton", "View Log"},
                                                                  {"aboutButton", "About"},
                                                                  {"settings", "Settings"}};
    QWidget *previous = desk.child<QComboBox>("ProjectSelector");
    QVERIFY(previous);
    QCOMPARE(previous->width(), 200);
    for (const auto &[name, tip] : buttons) {
        auto *button = desk.child<QToolButton>(name);
        QVERIFY2(button, name);
        QCOMPARE(button->toolTip(), QLatin1String(tip));
        QCOMPARE(button->iconSize(), QSize(24, 24));
    }
    QCOMPARE(desk.child<QLabel>("runningTimeLabel")->text(), QStringLiteral("09:00:00"));
    QCOMPARE(desk.child<QLabel>("timerValueLabel")->text(), QStringLiteral("00:00:00"));
    // The clock's next change is due when the next second begins, wherever in a second it ticked.
    auto *clockTimer = desk.window->findChild<QTimer *>(QStringLiteral("runningTimeTimer"));
    QVERIFY(clockTimer->isActive());
    QVERIFY(clockTimer->isSingleShot());
    desk.now = desk.now.addMSecs(1750);
    QVERIFY(QMetaObject::invokeMethod(desk.window.get(), "updateRunningTime"));
    QCOMPARE(desk.child<QLabel>("runningTimeLabel")->text(), QStringLiteral("09:00:01"));
    QCOMPARE(clockTimer->interval(), 252);

    QMenu *menu = desk.window->settingsMenu();
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries,
             (QStringList{"Lock Desk", "Lock Pad Swap", "Lock Tab Swap", "-", "Open ZELT Storage Folder", "-",
                          "Set Fallback Content", "Manage Video Editor", "Remote Control...", "-",
                          "Fade-Out Time...", "Double-Trigger Guard...", "Program Sound Device",
                          "Preview Sound Device", "-", "Close ZELT", "-"}));
    QCOMPARE(desk.child<QToolButton>("settings")->popupMode(), QToolButton::InstantPopup);
}

void TestMainWindow::expandTwiceRestores()
{
    Desk desk;
    auto *expand = desk.child<QToolButton>("expandToolbarButton");
    expand->click();
    // Expanding enlarges the About button from 24 to 38 pixels but leaves the screen button at 24,
    // so not every toolbar button takes part.
    QCOMPARE(desk.child<QToolButton>("aboutButton")->iconSize(), QSize(38, 38));
    QCOMPARE(desk.child<QToolButton>("screenButton")->iconSize(), QSize(24, 24));
    QCOMPARE(desk.child<QComboBox>("ProjectSelector")->minimumHeight(), 42);
    expand->click();
    QCOMPARE(desk.child<QToolButton>("aboutButton")->iconSize(), QSize(24, 24));
    // Zero is Qt's value for no minimum height, so the second click removes the 42 pixel limit
    // instead of leaving a smaller one.
    QCOMPARE(desk.child<QComboBox>("ProjectSelector")->minimumHeight(), 0);
}

void TestMainWindow::monitorColumnKeepsItsWidth()
{
    Desk desk;
    desk.window->show();
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720), QSize(920, 600)}) {
        desk.window->resize(size);
        // The window was shown so that its layout is active, and the new geometry may arrive
        // through events, hence the wait. The column must stay at 200 whether the window is 1920
        // or 920 wide.
        QTRY_COMPARE(desk.window->monitorBoard()->width(), 200);
    }
}

void TestMainWindow::locks()
{
    Desk desk;
    QMenu *menu = desk.window->settingsMenu();
    // Taken by position: "Lock Desk" is the first entry and "Lock Pad Swap" the second. A new
    // entry above them would make this test toggle the wrong actions.
    QAction *lockDesk = menu->actions().at(0);
    QAction *lockPads = menu->actions().at(1);
    const QStringList locked = {"ProjectSelector",     "presetManagerButton", "savePresetButton",
                                "expandToolbarButton", "viewLogButton",       "aboutButton",
                                "timerFrame"};
    // These stay usable under the lock: output selection, fade-out, the clock, and the settings
    // menu, which holds the entry that unlocks the desk.
    const QStringList free = {"screenButton", "fadeOutButton", "runningTimeLabel", "settings"};
    QWidget *anyOther = desk.child<QLabel>("timerValueLabel");

    lockDesk->setChecked(true);
    for (const QString &name : locked)
        QVERIFY2(!desk.child(qPrintable(name))->isEnabled(), qPrintable(name));
    for (const QString &name : free)
        QVERIFY2(desk.child(qPrintable(name))->isEnabled(), qPrintable(name));
    // The whole selector is disabled, boards included, while the monitors stay enabled. That is
    // why the shortcut below is handed to the board directly instead of being sent as a key event
    // to a disabled widget.
    QVERIFY(!desk.window->boardSelector()->isEnabled());
    QVERIFY(desk.window->monitorBoard()->isEnabled());

    // The keys still play pads of the current board while the desk is locked.
    SoundBoard *board = desk.window->boardSelector()->currentBoard();
    QTRY_VERIFY(desk.window->programRouter()->currentPGMSource()); // the start-up colour bars
    pad *p = board->padAt(0, 0);
    // The pad needs both media and a key before the trigger. F7 then replaces the colour bars as
    // the program source, which shows that the lock covers the widgets and not playback.
    p->loadMedia(QDir(dataFolderPath()).filePath(QStringLiteral("ZELT_Emergency.jpg")));
    p->setShortcut(Qt::Key_F7);
    QVERIFY(board->triggerShortcut(Qt::Key_F7));
    QCOMPARE(desk.window->programRouter()->currentPGMSource(), p);

    lockDesk->setChecked(false);
    for (const QString &name : locked)
        QVERIFY2(desk.child(qPrintable(name))->isEnabled(), qPrintable(name));
    QVERIFY(desk.window->boardSelector()->isEnabled());
    QVERIFY(anyOther->isEnabled());

    // The pad swap lock reaches boards added later.
    lockPads->setChecked(true);
    SoundBoard *later = desk.window->boardSelector()->addBoard(QStringLiteral("Later"));
    // The lock was set before this board existed, so the new board has to pick up the current
    // state when it is added; a signal sent at the moment of locking would have missed it.
    QVERIFY(later->isPadSwapLocked());
    QVERIFY(desk.window->boardSelector()->currentBoard()->isPadSwapLocked());
}

void TestMainWindow::countdownTicksAfterDialog()
{
    Desk desk;
    auto *frame = desk.child<ClickableFrame>("timerFrame");
    QVERIFY(!desk.window->countdownTimer()->isActive());

    // A right click opens nothing.
    QTest::mouseClick(frame, Qt::RightButton);
    QVERIFY(!desk.window->countdownTimer()->isActive());

    // Cancel keeps the (empty) targets and still starts the ticks.
    answerNextModal(QString());
    QTest::mousePress(frame, Qt::LeftButton);
    QVERIFY(desk.window->countdownTimer()->isActive());
    // The clock reads 09:00:00.000: the next tick comes as the next second begins.
    QCOMPARE(desk.window->countdownTimer()->interval(), Countdown::msToNextSecond(desk.now.time()));
    QVERIFY(desk.window->countdownTargets().isEmpty());
    QTRY_COMPARE(desk.child<QLabel>("timerValueLabel")->text(), QStringLiteral("--:--:--"));

    // "+" makes 09:01:00 from 09:00:20; validated, the countdown shows it.
    desk.now = desk.now.addSecs(20);
    QTimer::singleShot(0, qApp, [] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        dialog->findChild<QToolButton *>(QStringLiteral("removeTimerButton"))->click();
        dialog->findChild<QToolButton *>(QStringLiteral("addTimerButton"))->click();
        dialog->findChild<QToolButton *>(QStringLiteral("validateTimerButton"))->click();
    });
    QTest::mousePress(frame, Qt::LeftButton);
    QCOMPARE(desk.window->countdownTargets(), QList<QTime>{QTime(9, 1)});
    QTRY_COMPARE(desk.child<QLabel>("timerTitleLabel")->text(), QStringLiteral("Next : 09:01:00"));
    QCOMPARE(desk.child<QLabel>("timerValueLabel")->text(), QStringLiteral("00:00:40"));
}

// A pad that owns the program blocks closing, even after its media ended by itself.
void TestMainWindow::closeRefusedWhileOnAir()
{
    Desk desk;
    desk.window->show();
    // Closing is refused only while something owns the program, so the test has to wait for the
    // start-up colour bars first.
    QTRY_VERIFY(desk.window->programRouter()->currentPGMSource());
    QString text;
    answerNextModal(QStringLiteral("OK"), &text);
    // close() blocks while the box is open and returns false because the window refused the event.
    // By then `text` has been filled in.
    QVERIFY(!desk.window->close());
    QCOMPARE(text,
             QStringLiteral("Media is currently playing. Please stop playback before closing the app."));
    QVERIFY(desk.window->isVisible());

    // Taken off air, the quit question comes; Cancel keeps the window.
    desk.window->programRouter()->handleColorBarsRequest();
    // The colour bars request is a toggle: with the bars already on air it takes them off and
    // leaves no program source, which opens the way to the quit question.
    QVERIFY(!desk.window->programRouter()->currentPGMSource());
    answerNextModal(QStringLiteral("Cancel"), &text);
    QVERIFY(!desk.window->close());
    QCOMPARE(text, QStringLiteral("Do you really want to quit Kestrune Marlowen Co Video Player ?"));
    // This button leads straight to closing with no further question, so one queued answer is
    // enough for close() to return true.
    answerNextModal(QStringLiteral("Exit without saving"));
    QVERIFY(desk.window->close());
}

void TestMainWindow::aboutNamesTheRunningQt()
{
    Desk desk;
    QString text;
    answerNextModal(QStringLiteral("OK"), &text);
    desk.child<QToolButton>("aboutButton")->click();
    // Only the first five lines are compared, so text added below them does not break the test.
    // qVersion() reports the Qt library loaded at run time, which can differ from the one the
    // program was built with.
    QCOMPARE(text.split(QLatin1Char('\n')).mid(0, 5),
             (QStringList{"Kestrune Marlowen Co Video Player", "video cartwall", "", "Version 1.0.0",
                          QStringLiteral("Qt ") + QLatin1String(qVersion())}));
}

// A display that goes away is handled as the operator's "close output".
void TestMainWindow::lostScreenClosesTheOutput()
{
    Desk desk;
    QScreen *screen = QGuiApplication::primaryScreen();
    // Describes the real primary screen under a made-up name, so the output window can open on
    // whatever display the test machine has.
    const OutputInfo output{QStringLiteral("HDMI"),
                            QStringLiteral("Stage"),
                            screen->geometry().size(),
                            screen->geometry().topLeft(),
                            screen,
                            true};
    desk.window->programRouter()->acceptOutputSelection(output, false, QStringLiteral("1920x1080"),
                                                        QStringLiteral("Fit to Output"));
    PGMMonitor *pgm = desk.window->monitorBoard()->pgmMonitor();
    QVERIFY(desk.window->outputWindow()->isVisible());
    QVERIFY(pgm->isOutputConnected());
    // Pad keys keep working while the program window is the active one.
    desk.window->outputWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(desk.window->outputWindow()));
    QVERIFY(desk.window->boardSelector()->acceptsPadKeys());

    // The signal is sent by hand in place of unplugging a display. Its receivers run within the
    // call, so the window and the monitor are checked at once without waiting.
    emit desk.window->outputWindow()->outputScreenLost(QStringLiteral("Stage"));
    QVERIFY(!desk.window->outputWindow()->isVisible());
    QVERIFY(!pgm->isOutputConnected());
    // The selection stays, for the next save and the selector.
    QVERIFY(desk.window->programRouter()->isOutputValid());
}

// The error arrives inside the engine's signal, and on air the operator's next click belongs to
// a pad: it shows over the boards, never as a box, and goes by itself.
void TestMainWindow::playbackErrorShowsWithoutABox()
{
    Desk desk;
    desk.window->show();
    emit desk.window->crossfader()->playbackError(QStringLiteral("Deck A: file truncated"));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(desk.window->findChildren<QMessageBox *>().isEmpty());
    DeskNotice *notice = desk.window->deskNotice();
    QVERIFY(notice->isShowing());
    QVERIFY(notice->text().contains(QStringLiteral("Deck A: file truncated")));
    QVERIFY(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isShowing(), DeskNotice::kDefaultDurationMs + 5000);
}

void TestMainWindow::padMenuReachesThePlaylistDesigner()
{
    Desk desk;
    SoundBoard *board = desk.window->boardSelector()->currentBoard();
    pad *origin = board->padAt(0, 0);
    // Stands in for the operator's choice in the pad's menu. The call returns while the designer
    // is open, so the designer does not block the desk.
    emit board->playlistDesignerRequested(board, origin);
    // The designer is a child of the pad it was opened from, not of the board or the window, so it
    // is destroyed with that pad.
    auto *designer = origin->findChild<PlaylistDesigner *>();
    QVERIFY(designer);
    QVERIFY(designer->isVisible());
    designer->close();
}

// A board the operator adds during the show has the built-in pictures on its off-grid pads, so
// colour bars go on air from it too.
void TestMainWindow::boardAddedLaterShowsColourBars()
{
    Desk desk;
    QTRY_VERIFY(desk.window->programRouter()->currentPGMSource());
    desk.window->programRouter()->handleColorBarsRequest(); // off again
    SoundBoard *later = desk.window->boardSelector()->addBoard(QStringLiteral("Later"));
    // An added board becomes the current one at once. The colour bars request further down
    // therefore uses the new board's own pad, not the one on the first board.
    QCOMPARE(desk.window->boardSelector()->currentBoard(), later);
    // Checked without waiting: both off-grid pads must have their pictures by the time addBoard()
    // returns, since the operator may ask for bars or the emergency picture immediately.
    QVERIFY(later->colorBarsPad()->hasMedia());
    QVERIFY(later->emergencyPad()->hasMedia());
    desk.window->programRouter()->handleColorBarsRequest();
    QCOMPARE(desk.window->programRouter()->currentPGMSource(), later->colorBarsPad());
}

KVP_TEST_WIDGETS_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
