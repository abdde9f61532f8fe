// The desk side of the remote control on real boards: the command layer drives DeskRemote over
// the board selector, the program routing and a crossfader on scripted decks, as the main window
// wires them. Remote triggers go on air without any hover, and through the desk lock (the boards
// disabled), as keys do; the lock refuses only what a mouse would do, such as switching the board.

#include "Addon.h"
#include "BoardSelector.h"
#include "Crossfader.h"
#include "DeskProjects.h"
#include "DeskRemote.h"
#include "DeskRemoteControl.h"
#include "fixtures.h"
#include "httptesthelpers.h"
#include "MainWindow.h"
#include "pad.h"
#include "programdesk.h"
#include "ProgramRouter.h"
#include "RemoteCommandLayer.h"
#include "RemoteService.h"
#include "RemoteSettingsDialog.h"
#include "RemoteToken.h"
#include "scripteddeck.h"
#include "SoundBoard.h"
#include "testenv.h"
#include "TOVTabWidget.h"
#include "UniversalComponents.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The program path with two boards, under the remote's command layer.
struct Desk : ProgramDesk
{
    // Held in the order of their dependence: the layer points at the remote, and the remote is
    // given a raw pointer to the panel. A new member that uses one of these belongs below it.
    std::unique_ptr<Addon> emergencyPanel;
    std::unique_ptr<DeskRemote> remote;
    std::unique_ptr<RemoteCommandLayer> layer;
    // Raw pointers to boards that the selector made; this struct never deletes them. The board is
    // "Main", the one current at the start of a test, and the second is reached by index 1.
    SoundBoard *board = nullptr;
    SoundBoard *second = nullptr;

    // Builds the same starting point for each test. "Main" is 2 x 2: clip "one" at (0,0), clip
    // "two" at (0,1) with the key F5, and an empty lower row. "Second" has one pad, a still.
    // Nothing is triggered here, so a test begins with an empty program.
    explicit Desk(const QHash<QString, QString> &files) : ProgramDesk(0, RouterClock::Real)
    {
        connectRouting();

        board = selector->addBoard(QStringLiteral("Main"));
        board->ensureGridSize(2, 2);
        board->padAt(0, 0)->loadMedia(files.value("one"));
        board->padAt(0, 1)->loadMedia(files.value("two"));
        board->padAt(0, 1)->setShortcut(Qt::Key_F5);
        board->emergencyPad()->loadMedia(files.value("emergency"));
        board->colorBarsPad()->loadMedia(files.value("bars"));
        second = selector->addBoard(QStringLiteral("Second"));
        second->ensureGridSize(1, 1);
        second->padAt(0, 0)->loadMedia(files.value("three"));
        // Tab indexes run one ahead of board indexes: after selecting tab 1,
        // stateDescribesTheBoards() expects the current board to be 0, which is "Main". Adding the
        // second board must not decide which board is current, since keys are looked up on the
        // current one.
        selector->tabWidget()->setCurrentIndex(1);

        emergencyPanel = std::make_unique<Addon>();
        emergencyPanel->setEmergencyPad(board->emergencyPad());

        // Parts not named here keep their defaults. keyStopBoardAndPreview() depends on that:
        // without a monitor, StopPreview has to answer Unavailable.
        DeskRemote::Parts parts;
        parts.boardSelector = selector.get();
        parts.router = router.get();
        parts.crossfader = crossfader.get();
        parts.bus = bus.get();
        parts.emergencyPanel = emergencyPanel.get();
        remote = std::make_unique<DeskRemote>(parts);
        layer = std::make_unique<RemoteCommandLayer>(remote.get());
    }

    // Takes down the users before what they use: the layer, then the remote, then the panel. This
    // body runs before the base class is destroyed, so the selector, router, crossfader and bus
    // are still there while the remote goes.
    ~Desk()
    {
        layer.reset();
        remote.reset();
        emergencyPanel.reset();
    }

    // Sends one command through the command layer, the way a front end would, and returns its
    // answer. The value -1 means "not given": StopProgram passes no place at all, SelectBoard only
    // a board index, and TriggerKey only the key text.
    RemoteResult run(RemoteCommandKind kind, int boardIndex = -1, int row = -1, int column = -1,
                     const QString &key = {})
    {
        RemoteCommand command;
        command.kind = kind;
        command.board.index = boardIndex;
        command.row = row;
        command.column = column;
        command.keyText = key;
        command.origin = QStringLiteral("test");
        return layer->execute(command);
    }

    // Takes a new snapshot at each call. A copy kept by a test does not follow later commands, so
    // ask again after each one.
    RemoteOnAir onAir() const { return remote->remoteState().onAir; }
};

} // namespace

// Each test builds its own desk, so boards and program never carry over from one to the next. The
// media files are shared, and so are the stored remote settings: the menu test clears them first
// and the HTTP test writes its own.
class TestDeskRemote : public QObject
{
    Q_OBJECT

private slots:
    // Makes the media once for all tests. If a check fails here, Qt Test runs none of the test
    // functions, so a missing encoder shows up as one failure and not as many.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_files = {{"one", m_dir.filePath("one.mp4")},
                   {"two", m_dir.filePath("two.mp4")},
                   {"three", m_dir.filePath("three.png")},
                   {"emergency", m_dir.filePath("emergency.jpg")},
                   {"bars", m_dir.filePath("bars.jpg")}};
        QVERIFY(KvpTest::makeVideo(m_files["one"], QSize(64, 36), 1.0, 25, false));
        QVERIFY(KvpTest::makeVideo(m_files["two"], QSize(64, 36), 2.0, 25, false));
        QVERIFY(KvpTest::makeImage(m_files["three"], QSize(64, 36)));
        QVERIFY(QFile::copy(":/content/emergency", m_files["emergency"]));
        QVERIFY(QFile::copy(":/content/colorbars", m_files["bars"]));
        // A clip whose index was cut away: it never opens.
        m_files.insert("broken", m_dir.filePath("broken.mp4"));
        // The copy keeps the first 600 bytes of a good clip. The last check also proves that the
        // source had that many to give. Both files close at the end of this function, so the cut
        // file is fully written before a pad loads it.
        QFile whole(m_files["one"]);
        QFile cut(m_files["broken"]);
        QVERIFY(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
        QVERIFY(cut.write(whole.read(600)) == 600);
    }

    void stateDescribesTheBoards()
    {
        Desk desk(m_files);
        // The length of a clip is known only some time after loadMedia(). The state below is a
        // single snapshot, so taking it before this wait could give a duration of 0 and fail the
        // check further down.
        QTRY_VERIFY(desk.board->padAt(0, 1)->duration() > 0);
        const RemoteDeskState state = desk.remote->remoteState();
        QCOMPARE(state.boards.size(), 2);
        QCOMPARE(state.currentBoard, 0);
        const RemoteBoardInfo &main = state.boards.at(0);
        QCOMPARE(main.name, QString("Main"));
        QCOMPARE(main.rows, 2);
        // Every cell is listed, empty ones included, row by row: with two columns, index 1 is
        // (0,1) and index 3 is (1,1), the last empty cell.
        QCOMPARE(main.pads.size(), 4);
        QCOMPARE(main.pads.at(1).fileName, QString("two.mp4"));
        QCOMPARE(main.pads.at(1).name, QString("two"));
        QCOMPARE(main.pads.at(1).key, QString("F5"));
        QCOMPARE(main.pads.at(1).type, RemoteMediaType::Video);
        // The clip is made 2.0 s long; the 100 ms of slack allows for a container length that is
        // not exactly 2000.
        QVERIFY(main.pads.at(1).durationMs >= 1900);
        QVERIFY(!main.pads.at(3).hasMedia);
        QCOMPARE(state.boards.at(1).pads.at(0).type, RemoteMediaType::Image);
        QCOMPARE(state.onAir.source, RemoteSource::None);
    }

    // No pointer ever entered the pad: the remote trigger bypasses the hover check, as a key.
    void triggerGoesOnAirAndToggles()
    {
        Desk desk(m_files);
        // The spy has to exist before the trigger, or the signal it should count is already gone.
        QSignalSpy changed(desk.remote.get(), &RemoteDesk::stateChanged);
        QVERIFY(desk.run(RemoteCommandKind::TriggerPad, 0, 0, 1).isOk());
        QCOMPARE(desk.router->currentPGMSource(), desk.board->padAt(0, 1));
        RemoteOnAir onAir = desk.onAir();
        QCOMPARE(onAir.source, RemoteSource::Pad);
        QCOMPARE(onAir.board, 0);
        QCOMPARE(onAir.column, 1);
        QCOMPARE(onAir.fileName, QString("two.mp4"));
        QVERIFY(!changed.isEmpty());

        // The pad is named by board index, so it goes on air although "Main" is still the current
        // board. It replaces the clip without a stop in between.
        QVERIFY(desk.run(RemoteCommandKind::TriggerPad, 1, 0, 0).isOk());
        QCOMPARE(desk.router->currentPGMSource(), desk.second->padAt(0, 0));
        // The same command has the opposite effect the second time and still reports success, so a
        // client that simply repeats a trigger takes its own content off the air.
        QVERIFY(desk.run(RemoteCommandKind::TriggerPad, 1, 0, 0).isOk()); // again: off
        QCOMPARE(desk.router->currentPGMSource(), nullptr);
    }

    void keyStopBoardAndPreview()
    {
        Desk desk(m_files);
        // A key carries no board: it is looked up on the current one. F5 is found here and F6 is
        // not, and further down F5 is no longer found once the second board is selected.
        QVERIFY(desk.run(RemoteCommandKind::TriggerKey, -1, -1, -1, "F5").isOk());
        QCOMPARE(desk.router->currentPGMSource(), desk.board->padAt(0, 1));
        QCOMPARE(desk.run(RemoteCommandKind::TriggerKey, -1, -1, -1, "F6").status, RemoteStatus::NotFound);
        QVERIFY(desk.run(RemoteCommandKind::StopProgram).isOk());
        QCOMPARE(desk.router->currentPGMSource(), nullptr);
        QVERIFY(desk.run(RemoteCommandKind::StopProgram).isOk()); // nothing on air: still fine

        QVERIFY(desk.run(RemoteCommandKind::SelectBoard, 1).isOk());
        QCOMPARE(desk.selector->currentBoard(), desk.second);
        QCOMPARE(desk.remote->remoteState().currentBoard, 1);
        // Keys now belong to the second board.
        QCOMPARE(desk.run(RemoteCommandKind::TriggerKey, -1, -1, -1, "F5").status, RemoteStatus::NotFound);

        // There is no preview player to look at, so the test listens for the router's request,
        // whose first argument is the media path. The pad is on board 0 while board 1 is current:
        // a preview, too, goes by index.
        QSignalSpy preview(desk.router.get(), &ProgramRouter::previewLoadRequested);
        QVERIFY(desk.run(RemoteCommandKind::StartPreview, 0, 0, 0).isOk());
        QCOMPARE(preview.count(), 1);
        QCOMPARE(preview.first().first().toString(), m_files["one"]);
        QCOMPARE(desk.router->currentPGMSource(), nullptr); // the program is not touched
        QCOMPARE(desk.run(RemoteCommandKind::StopPreview).status,
                 RemoteStatus::Unavailable); // no monitor here
        QCOMPARE(desk.run(RemoteCommandKind::FadeOut).status, RemoteStatus::Unavailable);
    }

    void deskLockLeavesPadsToRemoteAsToKeys()
    {
        Desk desk(m_files);
        desk.selector->setEnabled(false); // what the desk lock does to the boards
        QVERIFY(desk.remote->remoteState().locks.desk);
        QVERIFY(desk.run(RemoteCommandKind::TriggerPad, 0, 0, 0).isOk());
        QCOMPARE(desk.router->currentPGMSource(), desk.board->padAt(0, 0));
        // F5 resolves because "Main" is still current. The lock does not change where keys are
        // looked up.
        QVERIFY(desk.run(RemoteCommandKind::TriggerKey, -1, -1, -1, "F5").isOk());
        QCOMPARE(desk.router->currentPGMSource(), desk.board->padAt(0, 1));
        // A tab click is what the lock refuses.
        QCOMPARE(desk.run(RemoteCommandKind::SelectBoard, 1).status, RemoteStatus::Refused);
        QCOMPARE(desk.selector->currentBoard(), desk.board);

        QVERIFY(desk.run(RemoteCommandKind::ColorBars).isOk());
        QCOMPARE(desk.onAir().source, RemoteSource::ColorBars);
        QVERIFY(desk.run(RemoteCommandKind::EmergencyStop).isOk());
        QCOMPARE(desk.onAir().source, RemoteSource::Emergency);
        // The emergency pad has no place in the grid, so its row is reported as -1. A client must
        // read the source before it uses row and column.
        QCOMPARE(desk.onAir().row, -1);
        // As on the desk, a stop does not take the fallback to black, and says so.
        QCOMPARE(desk.run(RemoteCommandKind::StopProgram).status, RemoteStatus::Refused);
        QCOMPARE(desk.onAir().source, RemoteSource::Emergency);

        desk.selector->setEnabled(true);
        QVERIFY(desk.run(RemoteCommandKind::SelectBoard, 1).isOk());
        // After the refused stop, this shows the way out of the fallback: a pad trigger replaces
        // it, even for a pad on a board that is not the current one.
        QVERIFY(desk.run(RemoteCommandKind::TriggerPad, 0, 0, 1).isOk());
        QCOMPARE(desk.onAir().source, RemoteSource::Pad);
    }

    // Changes without a signal of their own (a colour, a lock) reach the clients by the poll.
    void unsignalledChangesArePublished()
    {
        Desk desk(m_files);
        QSignalSpy changed(desk.remote.get(), &RemoteDesk::stateChanged);
        desk.board->padAt(0, 0)->setColor(QColor("#123456"));
        // Allows up to three poll periods, so one late timer tick does not fail the test.
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 3 * DeskRemote::kPollMs);
        QCOMPARE(desk.remote->remoteState().boards.at(0).pads.at(0).color, QString("#123456"));
        changed.clear();
        // One and a half periods are certain to contain a poll. A shorter wait could pass without
        // any poll having compared the state.
        QTest::qWait(int(1.5 * DeskRemote::kPollMs));
        QVERIFY(changed.isEmpty()); // nothing changed: nothing sent
    }

    // The main window's part: nothing listens on a fresh installation; the menu entry's dialog
    // stores and applies the operator's choice; the next start follows the stored settings.
    void menuEntryAndStoredSettings()
    {
        // Empties the stored settings so that the first start() sees what a fresh installation
        // has. Settings left by an earlier run could otherwise open a port here.
        QSettings("Orlenby", "KestruneMarlowenCoVideoPlayer").clear();
        Desk desk(m_files);
        DeskRemote::Parts parts;
        parts.boardSelector = desk.selector.get();
        parts.router = desk.router.get();
        QWidget window;
        auto *control = new DeskRemoteControl(parts, &window);
        control->start();
        QVERIFY(!control->service()->status().httpListening);
        QVERIFY(!control->service()->status().oscListening);

        QMenu menu(&window);
        QAction *entry = control->addMenuEntry(&menu);
        QCOMPARE(entry->text(), QString("Remote Control..."));
        const int port = freePort();
        // The menu entry opens a modal dialog, so trigger() does not return until that dialog
        // closes. The callback must be queued beforehand; it then runs in the dialog's own event
        // loop, fills in the fields and accepts.
        QTimer::singleShot(0, &window, [port] {
            auto *dialog = qobject_cast<RemoteSettingsDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
                box->setChecked(box->text().startsWith("HTTP"));
            // The port field is picked by position, not by name. A spin box added after it in the
            // dialog would receive the port instead.
            const QList<QSpinBox *> ports = dialog->findChildren<QSpinBox *>();
            ports.last()->setValue(port); // the HTTP port
            dialog->accept();
        });
        entry->trigger();
        QVERIFY(control->service()->status().httpListening);
        QCOMPARE(control->service()->status().httpPort, quint16(port));
        QVERIFY(!control->service()->status().oscListening);
        const RemoteSettings stored = readRemoteSettings();
        QVERIFY(stored.httpEnabled);
        QCOMPARE(stored.address, QString("127.0.0.1"));
        // The callback typed no token, so this one was made for the operator. The next start has
        // to bring back the same token, or clients already set up would be turned away.
        QCOMPARE(stored.token.size(), 43);

        // The first control has to be gone before the next one starts, because both listen on the
        // same stored port.
        delete control; // stops the network thread
        auto *next = new DeskRemoteControl(parts, &window);
        next->start();
        QVERIFY(next->service()->status().httpListening);
        QCOMPARE(next->service()->settings().token, stored.token);
        delete next;
    }

    // The whole desk from a client's side: the main window starts the HTTP front end the stored
    // settings turn on, and a client plays pads on it, the desk locked or not.
    void realDeskOverHttp()
    {
        RemoteSettings settings;
        settings.httpEnabled = true;
        settings.httpPort = quint16(freePort());
        settings.token = generateRemoteToken();
        // Must come before the main window is built: it reads the settings while it is
        // constructed, and the check right after construction expects the port to be open.
        writeRemoteSettings(settings);

        // Declared before the window because the scripted decks keep its address; locals are
        // destroyed in reverse order, so the list outlives them.
        QStringList deckCalls;
        MainWindowServices services;
        services.crossfaderBackends.createPlayer = [&deckCalls](QObject *parent) {
            return new ScriptedDeck(&deckCalls, parent);
        };
        // The crossfader's clock stands still at 0, so no result here depends on how long a
        // request takes.
        services.crossfaderBackends.clock = [] { return qint64(0); };
        MainWindow window(nullptr, services);
        QVERIFY(window.remoteControl()->service()->status().httpListening);
        SoundBoard *board = window.boardSelector()->currentBoard();
        QVERIFY(board);
        board->ensureGridSize(1, 3);
        board->padAt(0, 0)->loadMedia(m_files["one"]);
        board->padAt(0, 1)->loadMedia(m_files["two"]);
        board->padAt(0, 2)->loadMedia(m_files["broken"]);

        const QByteArray host = "127.0.0.1:" + QByteArray::number(settings.httpPort);
        const QByteArray token = settings.token.toUtf8();
        HttpClient client(settings.httpPort);
        const HttpAnswer state = client.request(HttpClient::get("/api/state", host, token));
        QCOMPARE(state.status, 200);
        QCOMPARE(state.json()["boards"].toArray().size(), window.boardSelector()->boardCount());
        QCOMPARE(state.json()["boards"]
                     .toArray()
                     .at(0)
                     .toObject()["pads"]
                     .toArray()
                     .at(0)
                     .toObject()["file"]
                     .toString(),
                 QString("one.mp4"));

        const QByteArray trigger = "{\"board\":0,\"row\":0,\"column\":0}";
        // The answer comes after the pad has acted, not before: the program source is compared
        // right away, with no wait.
        QCOMPARE(client.request(HttpClient::post("/api/pad/trigger", host, token, trigger)).status, 200);
        QCOMPARE(window.programRouter()->currentPGMSource(), board->padAt(0, 0));
        // Content that cannot play is refused with the reason, and what plays stays on air.
        const HttpAnswer refused = client.request(
            HttpClient::post("/api/pad/trigger", host, token, "{\"board\":0,\"row\":0,\"column\":2}"));
        QCOMPARE(refused.status, 409);
        QVERIFY(refused.json()["error"].toObject()["message"].toString().contains("broken.mp4"));
        QCOMPARE(window.programRouter()->currentPGMSource(), board->padAt(0, 0));
        QCOMPARE(client.request(HttpClient::get("/api/state", host, token))
                     .json()["onAir"]
                     .toObject()["file"]
                     .toString(),
                 QString("one.mp4"));

        QAction *lockDesk = nullptr;
        // The action is found by its menu text, so renaming the entry in the main window breaks
        // this lookup and the check below it.
        for (QAction *action : window.settingsMenu()->actions())
            if (action->text() == "Lock Desk")
                lockDesk = action;
        QVERIFY(lockDesk);
        lockDesk->trigger();
        QVERIFY(window.isDeskLocked());
        const QByteArray other = "{\"board\":0,\"row\":0,\"column\":1}";
        QCOMPARE(client.request(HttpClient::post("/api/pad/trigger", host, token, other)).status, 200);
        QCOMPARE(window.programRouter()->currentPGMSource(), board->padAt(0, 1));
        // Board 0 is already the current one, and the request is refused all the same: the lock is
        // tested before asking whether anything would change.
        QCOMPARE(client.request(HttpClient::post("/api/board", host, token, "{\"board\":0}")).status, 409);
        const HttpAnswer locked = client.request(HttpClient::get("/api/state", host, token));
        QVERIFY(locked.json()["locks"].toObject()["desk"].toBool());
        QCOMPARE(locked.json()["onAir"].toObject()["column"].toInt(), 1);
        // Stopping the program stays possible under the lock, like triggering a pad.
        QCOMPARE(client.request(HttpClient::post("/api/stop", host, token, "{}")).status, 200);
        QCOMPARE(window.programRouter()->currentPGMSource(), nullptr);
        // The lock freezes the project list: a remote load is refused as well.
        QCOMPARE(client.request(HttpClient::post("/api/project", host, token, "{\"name\":\"_BlankProject\"}"))
                     .status,
                 409);
        lockDesk->trigger();

        // Projects: loaded by name from the project folder, never while content is on air.
        QVERIFY(window.projects()->savePresetAs("Show"));
        // Posts a project load. The name is put into the JSON as it stands, so pass only names
        // without quotes or backslashes.
        const auto project = [&](const QByteArray &name) {
            return client.request(
                HttpClient::post("/api/project", host, token, "{\"name\":\"" + name + "\"}"));
        };
        QCOMPARE(client.request(HttpClient::get("/api/state", host, token)).json()["project"].toString(),
                 QString("Show.tov"));
        // Two different failures: a plain name that matches no project gives 404, while a name
        // with a path in it gives 400, even though this one ends in the name of an existing
        // project.
        QCOMPARE(project("Nowhere").status, 404);
        QCOMPARE(project("../presets/Show.tov").status, 400);
        QCOMPARE(client.request(HttpClient::post("/api/pad/trigger", host, token, trigger)).status, 200);
        const HttpAnswer onAir = project("_BlankProject");
        QCOMPARE(onAir.status, 409);
        QVERIFY(onAir.json()["error"].toObject()["message"].toString().contains("on air"));
        // The refused load left the current project as it was, so the check against content on air
        // comes before anything is changed.
        QCOMPARE(window.currentPreset(), QString("Show.tov"));
        QCOMPARE(client.request(HttpClient::post("/api/stop", host, token, "{}")).status, 200);
        QCOMPARE(project("_BlankProject").status, 200);
        QCOMPARE(window.currentPreset(), QString("_BlankProject.tov"));
        QCOMPARE(client.request(HttpClient::get("/api/state", host, token)).json()["project"].toString(),
                 QString("_BlankProject.tov"));
        // Colour bars on air do not hold a load back.
        QTest::qWait(20); // the load's own deferred colour-bar requests
        // The load may already have put the bars on air by itself. Asking only when the program is
        // empty brings both cases to the same state. The bars pad is then fetched from the current
        // board again, not from the pointer taken before the load.
        if (!window.programRouter()->currentPGMSource())
            QCOMPARE(client.request(HttpClient::post("/api/colorbars", host, token, "{}")).status, 200);
        QCOMPARE(window.programRouter()->currentPGMSource(),
                 window.boardSelector()->currentBoard()->colorBarsPad());
        // The name works with its suffix as well as without, as "_BlankProject" did above.
        QCOMPARE(project("Show.tov").status, 200);
        QCOMPARE(window.currentPreset(), QString("Show.tov"));
    }

private:
    // Binding to port 0 lets the system choose an unused port. The probe closes on return, which
    // frees the number for the service under test. If listening fails, the result is 0.
    static int freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QTemporaryDir m_dir;
    // Maps the short names used by the tests to full paths in the temporary directory. The
    // "broken" entry is loaded only by realDeskOverHttp().
    QHash<QString, QString> m_files;
};

KVP_TEST_WIDGETS_MAIN(TestDeskRemote)
#include "tst_deskremote.moc"
