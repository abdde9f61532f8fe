// The monitor column: its three panels in order, the program meter's path to the PGM meter, the
// emergency button, and the built-in pads it holds when their board is closed.

#include "Addon.h"
#include "BoardSelector.h"
#include "MonitorBoard.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "PRWMonitor.h"
#include "SoundBoard.h"
#include "Vumeter.h"

#include "fixtures.h"
#include "gputesthelpers.h"
#include "testenv.h"

#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QVBoxLayout>

// Builds a MonitorBoard, or just its Addon, from real widgets and checks what comes out the other
// side: layout, meter values, pad signals and log lines. A click on the emergency button goes
// through the Addon to the pad it was given, and from there the request also shows up on the pad's
// SoundBoard. Pads belong to boards, so the column has to drop its references when a board is
// removed and take up those of the board that is current afterwards. The only state the tests
// share is the temporary directory and one picture in it.
class TestMonitorBoard : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_picture;

private slots:
    void initTestCase();
    void panelsInOrder();
    void programMeterReachesThePgmMeter();
    void emergencyClickPlaysTheEmergencyPadOnce();
    void emergencyClickWithoutPadOrBoard_data();
    void emergencyClickWithoutPadOrBoard();
    void closedBoardLeavesNoDeletedPad();
};

void TestMonitorBoard::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Made once for the whole class; both emergency tests load it into a pad, so it must exist
    // before the first of them runs.
    m_picture = m_dir.filePath("emergency.png");
    QVERIFY(KvpTest::makeImage(m_picture, QSize(320, 180)));
}

void TestMonitorBoard::panelsInOrder()
{
    MonitorBoard column;
    QCOMPARE(column.objectName(), QString("MonitorBoard"));
    QCOMPARE(column.maximumWidth(), 420);
    auto *layout = qobject_cast<QVBoxLayout *>(column.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QString("verticalLayout"));
    QCOMPARE(layout->spacing(), 8);
    QCOMPARE(layout->contentsMargins(), QMargins());
    // Three panels, a line after each of the first two, and a stretch at index 5 that takes the
    // spare height, so the panels sit at 0, 2 and 4 and the lines at 1 and 3.
    QCOMPARE(layout->count(), 6);
    QCOMPARE(layout->itemAt(0)->widget(), column.pgmMonitor());
    QCOMPARE(layout->itemAt(2)->widget(), column.prwMonitor());
    QCOMPARE(layout->itemAt(4)->widget(), column.addon());
    for (int i : {1, 3}) {
        auto *line = qobject_cast<QFrame *>(layout->itemAt(i)->widget());
        QVERIFY(line);
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }
    QCOMPARE(layout->stretch(5), 1);
    QCOMPARE(column.pgmMonitor()->parent(), &column);
    QCOMPARE(column.addon()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(column.addon()->sizePolicy().horizontalStretch(), 1);

    QPushButton *button = column.addon()->emergencyStopButton();
    QCOMPARE(column.addon()->objectName(), QString("Addon"));
    QCOMPARE(button->objectName(), QString("emergencyStopButton"));
    QCOMPARE(button->text(), QString("EMERGENCY STOP\nCut to Emergency Content"));
    QCOMPARE(button->minimumHeight(), 48);
}

void TestMonitorBoard::programMeterReachesThePgmMeter()
{
    MonitorBoard column;
    Vumeter *meter = column.pgmMonitor()->vumeter();
    column.setAudioLevels(-12.0f, -80.0f);
    column.setAudioPeaks(-6.0f, -20.0f);
    column.setAudioClip(true, false);
    QCOMPARE(meter->leftLevel(), -12.0f);
    // The right level went in as -80 and reads back as -70, the bottom of the meter's scale; the
    // values inside the scale, such as -12 and -20, come back unchanged.
    QCOMPARE(meter->rightLevel(), -70.0f);
    QCOMPARE(meter->leftPeak(), -6.0f);
    QCOMPARE(meter->rightPeak(), -20.0f);
    QVERIFY(meter->leftClip());
    QVERIFY(!meter->rightClip());
    QVERIFY(column.prwMonitor()->vumeter()->leftLevel() == -70.0f); // the preview meter is its own
}

void TestMonitorBoard::emergencyClickPlaysTheEmergencyPadOnce()
{
    SoundBoard board;
    pad *emergency = board.emergencyPad();
    emergency->loadMedia(m_picture);
    // The media need not be there when loadMedia returns, so the test polls; a click before that
    // would test an empty pad.
    QTRY_VERIFY(emergency->hasMedia());
    MonitorBoard column;
    QSignalSpy padRequests(emergency, &pad::deckASingleContentRequested);
    // Watched next to the pad's own signal to show that one click travels on to the board exactly
    // once, neither lost nor doubled.
    QSignalSpy boardRequests(&board, &SoundBoard::deckASingleContentRequested);

    // Before any project load the panel knows no pad.
    QTest::mouseClick(column.addon()->emergencyStopButton(), Qt::LeftButton);
    QCOMPARE(padRequests.count(), 0);

    column.addon()->setEmergencyPad(emergency);
    // Capture starts after the first click, so the counts below belong to the second click alone.
    GpuTest::LogCapture log;
    QTest::mouseClick(column.addon()->emergencyStopButton(), Qt::LeftButton);
    QCOMPARE(padRequests.count(), 1);
    QCOMPARE(boardRequests.count(), 1);
    QCOMPARE(padRequests.first().at(0).value<pad *>(), emergency);
    QCOMPARE(padRequests.first().at(1).toString(), m_picture);
    QCOMPARE(log.count(">>> EMERGENCY BUTTON CLICKED"), 1);
    QCOMPARE(log.count(">>> EMERGENCY → UNIVERSAL PLAY"), 1);
}

void TestMonitorBoard::emergencyClickWithoutPadOrBoard_data()
{
    QTest::addColumn<bool>("withPad");
    QTest::addColumn<QString>("line");
    QTest::newRow("no pad") << false << ">>> EMERGENCY ABORT: no emergency pad";
    QTest::newRow("pad without board") << true << ">>> EMERGENCY ABORT: no SoundBoard";
}

void TestMonitorBoard::emergencyClickWithoutPadOrBoard()
{
    QFETCH(bool, withPad);
    QFETCH(QString, line);
    // A pad made on its own, with no SoundBoard around it. It does hold a picture, so the missing
    // board is what stops the request in the second row.
    pad loose;
    loose.loadMedia(m_picture);
    QSignalSpy requests(&loose, &pad::deckASingleContentRequested);
    Addon panel;
    if (withPad)
        panel.setEmergencyPad(&loose);
    GpuTest::LogCapture log;
    // Called directly instead of through the button: both rows must end in their own abort line
    // and leave the pad's signal silent.
    panel.triggerEmergency();
    QCOMPARE(log.count(line), 1);
    QCOMPARE(requests.count(), 0);
}

void TestMonitorBoard::closedBoardLeavesNoDeletedPad()
{
    BoardSelector selector;
    SoundBoard *first = selector.addBoard("one");
    SoundBoard *second = selector.addBoard("two"); // current
    QCOMPARE(selector.currentBoard(), second);
    MonitorBoard column;
    // The provider asks the selector anew at each call, so it follows a change of board; the
    // QPointer turns it into a null answer once the selector is gone.
    column.setCurrentBoardProvider(
        [guard = QPointer<BoardSelector>(&selector)] { return guard ? guard->currentBoard() : nullptr; });
    // The project load set the first board's pads.
    column.pgmMonitor()->setColorBarsPad(first->colorBarsPad());
    // Both pads come from the first board although the second is current, so removing the first
    // leaves the column holding pads of a board that was not even showing.
    column.addon()->setEmergencyPad(first->emergencyPad());

    // The number is a position counted from 1, not a lasting id: here it removes "one", and the
    // same call further down removes "two", which has moved up to 1.
    selector.removeBoardWithoutConfirmation(1);
    // Checked before any event is processed: the old pads must be let go by the time the removal
    // returns, while their replacements may come later, hence the polling that follows.
    QVERIFY(!column.pgmMonitor()->colorBarsPad());
    QVERIFY(!column.addon()->emergencyPad());
    QTRY_COMPARE(column.pgmMonitor()->colorBarsPad(), second->colorBarsPad());
    QCOMPARE(column.addon()->emergencyPad(), second->emergencyPad());
    column.pgmMonitor()->colorBarsAction()->hover(); // reaches the live board
    QCOMPARE(second->hoveredPad(), second->colorBarsPad());

    // The last board goes: nothing to point at, and a click only says so.
    selector.removeBoardWithoutConfirmation(1);
    // The expected result is that nothing arrives, which cannot be polled for, so a short run of
    // the event loop gives a late update the chance to show itself.
    QTest::qWait(20);
    QVERIFY(!column.pgmMonitor()->colorBarsPad());
    QVERIFY(!column.addon()->emergencyPad());
    GpuTest::LogCapture log;
    column.addon()->triggerEmergency();
    QCOMPARE(log.count(">>> EMERGENCY ABORT: no emergency pad"), 1);
}

KVP_TEST_WIDGETS_MAIN(TestMonitorBoard)
#include "tst_monitorboard.moc"
