// The command layer against a scripted desk: each command reaches the desk once and on the
// GUI thread, every refusal leaves the desk untouched, and changes come out as one snapshot
// per event-loop turn and positions at most ten times a second.

#include "fakedesk.h"
#include "RemoteCommandLayer.h"
#include "RemoteGateway.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

// Sends commands through RemoteCommandLayer to a FakeDesk that records each call as text, then
// checks the result, the recorded calls and the signals. The gateway tests add a worker thread: it
// blocks inside RemoteGateway until the desk's thread, which is the test's own, turns its event
// loop and runs the command. Whether a test turns that loop therefore decides if a command can run
// at all. Registering the status as a metatype lets it serve as a data column.
Q_DECLARE_METATYPE(RemoteStatus)

namespace {

// The default -1 fills the places that a command such as stop does not use. For a pad command the
// same value is an index out of range, which the refusal rows rely on.
RemoteCommand command(RemoteCommandKind kind, int board = -1, int row = -1, int column = -1)
{
    RemoteCommand c;
    c.kind = kind;
    c.board.index = board;
    c.row = row;
    c.column = column;
    c.origin = QStringLiteral("test");
    return c;
}

// The index stays -1, so a layer that overlooked byName would find no board instead of silently
// hitting the wrong one.
RemoteCommand byName(RemoteCommandKind kind, const QString &board, int row = -1, int column = -1)
{
    RemoteCommand c = command(kind, -1, row, column);
    c.board.byName = true;
    c.board.name = board;
    return c;
}

// The text goes in unparsed. Turning it into a Qt key is left to the layer, as the recorded "key"
// calls with their numbers show.
RemoteCommand key(const QString &text)
{
    RemoteCommand c = command(RemoteCommandKind::TriggerKey);
    c.keyText = text;
    return c;
}

} // namespace

class TestRemoteCommands : public QObject
{
    Q_OBJECT

private slots:
    void commandReachesDesk_data()
    {
        QTest::addColumn<RemoteCommand>("command");
        QTest::addColumn<QString>("call");
        // The second column is the text FakeDesk records. Names and key texts are resolved before
        // the desk is called: "Second" arrives as board 1, and "a" as the number of Key_A.
        QTest::newRow("trigger by index")
            << command(RemoteCommandKind::TriggerPad, 0, 1, 0) << "trigger 0 1 0";
        QTest::newRow("trigger by name")
            << byName(RemoteCommandKind::TriggerPad, "Second", 0, 1) << "trigger 1 0 1";
        QTest::newRow("key") << key("F2") << QString("key %1").arg(int(Qt::Key_F2));
        QTest::newRow("key lower case") << key("a") << QString("key %1").arg(int(Qt::Key_A));
        QTest::newRow("stop") << command(RemoteCommandKind::StopProgram) << "stop";
        QTest::newRow("emergency") << command(RemoteCommandKind::EmergencyStop) << "emergency";
        QTest::newRow("colorbars") << command(RemoteCommandKind::ColorBars) << "colorbars";
        QTest::newRow("board by index") << command(RemoteCommandKind::SelectBoard, 1) << "board 1";
        QTest::newRow("board by name") << byName(RemoteCommandKind::SelectBoard, "Main") << "board 0";
        QTest::newRow("preview") << command(RemoteCommandKind::StartPreview, 1, 0, 0) << "preview 1 0 0";
        QTest::newRow("preview stop") << command(RemoteCommandKind::StopPreview) << "preview/stop";
    }
    void commandReachesDesk()
    {
        QFETCH(RemoteCommand, command);
        QFETCH(QString, call);
        FakeDesk desk;
        RemoteCommandLayer layer(&desk);
        const RemoteResult result = layer.execute(command);
        QVERIFY2(result.isOk(), qPrintable(result.message));
        // Comparing the whole list catches a repeated or additional call as well as a wrong one.
        QCOMPARE(desk.calls, QStringList{call});
    }

    // Refused before the desk is asked: the desk sees nothing and its state stays as it was.
    void refusedCommandLeavesDeskUntouched_data()
    {
        QTest::addColumn<RemoteCommand>("command");
        QTest::addColumn<RemoteStatus>("status");
        // The status tells the kinds of refusal apart: NotFound for a board or pad that does not
        // exist, Refused for an existing pad without media, BadRequest for text that is not a
        // single key.
        QTest::newRow("board below range")
            << command(RemoteCommandKind::TriggerPad, -1, 0, 0) << RemoteStatus::NotFound;
        QTest::newRow("board above range")
            << command(RemoteCommandKind::TriggerPad, 2, 0, 0) << RemoteStatus::NotFound;
        // 1 << 30 still fits an int, but multiplying it by 2 would overflow. It has to fail a
        // range check before being used in arithmetic.
        QTest::newRow("huge board") << command(RemoteCommandKind::TriggerPad, 1 << 30, 0, 0)
                                    << RemoteStatus::NotFound;
        // Board names are case-sensitive: "Main" exists, "main" does not.
        QTest::newRow("unknown board name")
            << byName(RemoteCommandKind::TriggerPad, "main", 0, 0) << RemoteStatus::NotFound;
        QTest::newRow("row out of grid")
            << command(RemoteCommandKind::TriggerPad, 0, 2, 0) << RemoteStatus::NotFound;
        QTest::newRow("negative column")
            << command(RemoteCommandKind::TriggerPad, 0, 0, -1) << RemoteStatus::NotFound;
        // Column 2 exists on board 0 but not on board 1, so the limit must come from the addressed
        // board.
        QTest::newRow("column of the wider board")
            << command(RemoteCommandKind::TriggerPad, 1, 0, 2) << RemoteStatus::NotFound;
        QTest::newRow("empty pad") << command(RemoteCommandKind::TriggerPad, 0, 1, 2)
                                   << RemoteStatus::Refused;
        QTest::newRow("preview of empty pad")
            << command(RemoteCommandKind::StartPreview, 0, 1, 2) << RemoteStatus::Refused;
        QTest::newRow("empty key") << key("") << RemoteStatus::BadRequest;
        QTest::newRow("key with modifier") << key("Ctrl+A") << RemoteStatus::BadRequest;
        QTest::newRow("two keys") << key("A, B") << RemoteStatus::BadRequest;
        QTest::newRow("not a key") << key("NoSuchKey") << RemoteStatus::BadRequest;
        QTest::newRow("long key text") << key(QString(5000, 'A')) << RemoteStatus::BadRequest;
        QTest::newRow("select missing board")
            << command(RemoteCommandKind::SelectBoard, 7) << RemoteStatus::NotFound;
    }
    void refusedCommandLeavesDeskUntouched()
    {
        QFETCH(RemoteCommand, command);
        QFETCH(RemoteStatus, status);
        FakeDesk desk;
        // Kept for the final comparison, which would reveal a change of state that left no entry
        // in the call list.
        const RemoteDeskState before = desk.remoteState();
        RemoteCommandLayer layer(&desk);
        const RemoteResult result = layer.execute(command);
        QCOMPARE(result.status, status);
        QVERIFY(!result.message.isEmpty());
        QVERIFY(desk.calls.isEmpty());
        QVERIFY(desk.remoteState() == before);
    }

    // The desk has the last word: what it refuses (here a board switch under its lock) reaches
    // the client unchanged.
    void deskRefusalComesBack()
    {
        FakeDesk desk;
        desk.setLocked(true);
        RemoteCommandLayer layer(&desk);
        const RemoteResult result = layer.execute(command(RemoteCommandKind::SelectBoard, 1));
        QCOMPARE(result.status, RemoteStatus::Refused);
        QCOMPARE(result.message, QString("the desk is locked"));
        QCOMPARE(desk.remoteState().currentBoard, 0);
        // The lock holds back the board switch but not pads, and an emergency stop must get
        // through at any time.
        QVERIFY(layer.execute(command(RemoteCommandKind::TriggerPad, 0, 0, 0)).isOk()); // as keys do
        QVERIFY(layer.execute(command(RemoteCommandKind::EmergencyStop)).isOk());
    }

    void layerWithoutDeskRefuses()
    {
        // Created on the heap so that it can be destroyed before the layer. The layer must notice
        // this and answer, not follow a dangling pointer.
        auto *desk = new FakeDesk;
        RemoteCommandLayer layer(desk);
        delete desk;
        QCOMPARE(layer.execute(command(RemoteCommandKind::StopProgram)).status, RemoteStatus::Unavailable);
    }

    void changesOfOneTurnMakeOneSnapshot()
    {
        FakeDesk desk;
        RemoteCommandLayer layer(&desk);
        // Connected before the first change, so that no snapshot goes uncounted.
        QSignalSpy spy(&layer, &RemoteCommandLayer::stateUpdated);
        QVERIFY(layer.execute(command(RemoteCommandKind::TriggerPad, 0, 0, 1)).isOk());
        desk.setLocked(true);
        desk.setBoardName(1, "Renamed");
        // The trigger, the lock and the rename all happen before the event loop turns. wait()
        // returns at the first signal, and the extra 20 ms give a second one time to show up.
        QVERIFY(spy.wait());
        QTest::qWait(20);
        QCOMPARE(spy.count(), 1);
        const auto state = spy.first().first().value<RemoteDeskState>();
        // All three changes are in the one snapshot, so it must be taken when the turn ends and
        // not at the first change.
        QCOMPARE(state.onAir.column, 1);
        QVERIFY(state.locks.desk);
        QCOMPARE(state.boards.at(1).name, QString("Renamed"));
    }

    // A burst of position changes gives the first at once and the last one later, not each.
    void positionsAreThrottled()
    {
        FakeDesk desk;
        RemoteCommandLayer layer(&desk);
        QSignalSpy spy(&layer, &RemoteCommandLayer::positionUpdated);
        // Positions 10 to 1000 arrive without a turn of the event loop between them.
        for (int i = 1; i <= 100; ++i)
            desk.setPosition(i * 10);
        // The empty check has to come first, as last() needs an element. The final position must
        // not be lost: without a later signal, clients would keep showing an old one.
        QTRY_VERIFY(!spy.isEmpty() && spy.last().first().value<RemotePosition>().positionMs == 1000);
        QVERIFY2(spy.count() <= 2, qPrintable(QString::number(spy.count())));
    }

    void gatewayRunsCommandsOnTheDesksThread()
    {
        FakeDesk desk;
        RemoteCommandLayer layer(&desk);
        RemoteGateway gateway(&layer);
        QFuture<RemoteResult> future = QtConcurrent::run(
            [&gateway] { return gateway.execute(command(RemoteCommandKind::TriggerPad, 0, 0, 0)); });
        // Turns the event loop while polling, which is what lets the desk's thread serve the
        // worker. Blocking on the future here would hold up the very thread that has to run the
        // command.
        QTRY_VERIFY(future.isFinished());
        QVERIFY(future.result().isOk());
        QCOMPARE(desk.calls, QStringList{"trigger 0 0 0"});
        // The call came from a worker thread but must reach the desk on this one.
        QCOMPARE(desk.callThreads.first(), QThread::currentThread());

        QFuture<std::optional<RemoteDeskState>> state =
            QtConcurrent::run([&gateway] { return gateway.state(); });
        QTRY_VERIFY(state.isFinished());
        QVERIFY(state.result().has_value());
        QCOMPARE(state.result()->onAir.row, 0);
    }

    void gatewayRefusesTheDesksOwnThread()
    {
        FakeDesk desk;
        RemoteCommandLayer layer(&desk);
        RemoteGateway gateway(&layer);
        // Waiting here would block the thread that has to do the work, so the gateway answers at
        // once instead of locking up.
        QCOMPARE(gateway.execute(command(RemoteCommandKind::StopProgram)).status, RemoteStatus::Unavailable);
        QVERIFY(!gateway.state().has_value());
        QVERIFY(desk.calls.isEmpty());
    }

    // A command whose client was told "no answer" must not happen later after all.
    void commandAnsweredAsTimedOutNeverRuns()
    {
        FakeDesk desk;
        RemoteCommandLayer layer(&desk);
        RemoteGateway gateway(&layer);
        // The GUI thread does not turn its event loop while it waits for the future here.
        QFuture<RemoteResult> future = QtConcurrent::run([&gateway] {
            return gateway.execute(command(RemoteCommandKind::StopProgram), std::chrono::milliseconds(1));
        });
        future.waitForFinished();
        QCOMPARE(future.result().status, RemoteStatus::Unavailable);
        // The caller already has its answer. Turning the loop now gives a call that is still
        // queued its chance to run, and the desk must see nothing.
        QCoreApplication::processEvents();
        QTest::qWait(10);
        QVERIFY(desk.calls.isEmpty());
    }

    void closingAnswersWaitingCalls()
    {
        FakeDesk desk;
        RemoteCommandLayer layer(&desk);
        RemoteGateway gateway(&layer);
        QFuture<RemoteResult> future = QtConcurrent::run([&gateway] {
            // The timeout is far longer than the test should take, so an early answer comes from
            // close() and not from the clock.
            return gateway.execute(command(RemoteCommandKind::StopProgram), std::chrono::seconds(60));
        });
        // Without turning the event loop, so the call cannot run: only close() can end the wait.
        QTest::qSleep(50);
        gateway.close();
        future.waitForFinished();
        QCOMPARE(future.result().status, RemoteStatus::Unavailable);
        QCoreApplication::processEvents();
        QVERIFY(desk.calls.isEmpty());
        // Closing is final: a later call is answered as unavailable too, and needs no turn of the
        // event loop for it.
        QFuture<RemoteResult> later = QtConcurrent::run(
            [&gateway] { return gateway.execute(command(RemoteCommandKind::StopProgram)); });
        later.waitForFinished();
        QCOMPARE(later.result().status, RemoteStatus::Unavailable);
    }
};

KVP_TEST_GUILESS_MAIN(TestRemoteCommands)
#include "tst_remotecommands.moc"
