// The PGM monitor as the operator sees it: its start-up colour-bar request, the settings menu
// and its questions, and the status word and time display driven by the play-state bus.

#include "pad.h"
#include "PGMMonitor.h"
#include "PGMMonitorState.h"
#include "SoundBoard.h"
#include "UniversalComponents.h"
#include "Vumeter.h"

#include "monitortesthelpers.h"
#include "testenv.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

// The monitor is driven without the program engine: the tests feed a play-state bus or call the
// monitor's methods, then read labels, bar and meter. Bus calls take effect before they return, so
// those results are compared directly. Waits are needed only for what the event loop delivers,
// namely the start-up request, the layout and the monitor's own clock.
class TestPGMMonitor : public QObject
{
    Q_OBJECT
private slots:
    void startUpAsksOnceForColourBars();
    void freshMonitor();
    void pictureKeepsItsSize();
    void colourBarsQuestion_data();
    void colourBarsQuestion();
    void hoveringColourBarsPreIdentifiesThePad();
    void progressBarEntryFollowsTheBar();
    void outputEntryFollowsTheConnection();
    void busDrivesStatusAndTimes();
    void playlistStartWithoutBoardChangesNothing();
    void playlistStartTakesTheBoardsTotal();
    void padSignalsAndPlaylistEnd();
    void meterFallsSilentWithTheProgram_data();
    void meterFallsSilentWithTheProgram();
};

void TestPGMMonitor::startUpAsksOnceForColourBars()
{
    PGMMonitor monitor;
    QSignalSpy requests(&monitor, &PGMMonitor::colorBarsRequested);
    // The request is sent from the event loop and not from the constructor, which leaves the owner
    // time to connect to the signal. A spy made right after construction therefore still catches
    // it.
    QCOMPARE(requests.count(), 0); // not before the desk is wired
    QTRY_COMPARE(requests.count(), 1);
    QCOMPARE(requests.first().first().value<SourceLabel>(), SourceLabel::Colorbars);
    // The number behind the name is fixed as well, so reordering the enumeration would fail here.
    // The hover test expects the board to report the same 3.
    QCOMPARE(static_cast<int>(requests.first().first().value<SourceLabel>()), 3);
    // Keeps the event loop running a little longer, so that a second request would have time to
    // show up.
    QTest::qWait(50);
    QCOMPARE(requests.count(), 1);
}

void TestPGMMonitor::freshMonitor()
{
    PGMMonitor monitor;
    QCOMPARE(monitor.windowTitle(), QString("PGM"));
    QCOMPARE(monitor.findChild<QLabel *>("titleLabel")->text(), QString("PGM"));
    QCOMPARE(monitor.settingsButton()->objectName(), QString("settingsButton"));
    QCOMPARE(monitor.settingsButton()->size(), QSize(28, 28));
    // isHidden() is true only for a widget hidden on purpose. isVisible() would be of no use here,
    // because it is false for every child of a monitor that has not been shown.
    QVERIFY(monitor.findChild<QWidget *>("videoPlaceholder")->isHidden());
    QVERIFY(monitor.findChild<QLabel *>("imagePlaceholder"));
    QCOMPARE(monitor.vumeter()->objectName(), QString("vumeter"));

    QCOMPARE(monitor.status(), QString("EMPTY"));
    QCOMPARE(monitor.statusLabel()->text(), QString("EMPTY"));
    QCOMPARE(monitor.statusLabel()->styleSheet(), QString("color: #aaaaaa;font-weight: bold;"));
    QCOMPARE(monitor.durationLabel()->text(), QString("<span style='color:#00bfff;'>DUR. 00:00:00</span>"));
    QCOMPARE(monitor.inLabel()->text(), QString("<span style='color:#00ff00;'>IN 00:00:00</span>"));
    QCOMPARE(monitor.outLabel()->text(), QString("<span style='color:#ff1a1a;'>OUT 00:00:00</span>"));

    // Display only: the operator cannot drag the program.
    QSlider *bar = monitor.progressBar();
    QCOMPARE(bar->minimum(), 0);
    // The bar counts in thousandths of the program, so half of it reads 500 whatever the duration.
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 0);
    // Being disabled is only one of three locks: the mouse passes through the bar, and without a
    // focus policy the keyboard cannot reach it either.
    QVERIFY(!bar->isEnabled());
    QVERIFY(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(bar->focusPolicy(), Qt::NoFocus);

    const QList<QAction *> entries = monitor.settingsMenu()->actions();
    // Separators count as entries, which is why the texts skip positions 1 and 4.
    QCOMPARE(entries.size(), 8);
    QCOMPARE(entries.at(0)->text(), QString("Hide progress bar"));
    QVERIFY(entries.at(1)->isSeparator());
    QCOMPARE(entries.at(2)->text(), QString("Show colorbars"));
    QCOMPARE(entries.at(3)->text(), QString("Select PGM output"));
    // The network stream's entries follow; its state line cannot be chosen.
    QVERIFY(entries.at(4)->isSeparator());
    QCOMPARE(entries.at(5)->text(), QString("Stream settings..."));
    QCOMPARE(entries.at(6)->text(), QString("Start stream"));
    QCOMPARE(entries.at(7)->text(), QString("Stream: stopped"));
    QVERIFY(!entries.at(7)->isEnabled());
}

void TestPGMMonitor::pictureKeepsItsSize()
{
    // The monitor sits inside a host window so that the test sets its size itself; a top-level
    // window could be resized by the window system.
    QWidget host;
    auto *monitor = new PGMMonitor(&host);
    host.resize(420, 400);
    monitor->resize(400, 380);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The picture stays at 160 x 90, a 16:9 shape, and the meter beside it has the same height.
    // Layouts settle in the event loop, hence the retry.
    QTRY_COMPARE(monitor->videoFrame()->size(), QSize(160, 90));
    QCOMPARE(monitor->vumeter()->height(), 90);
    // Half the width is still enough for the picture, so its size must not follow the monitor's.
    monitor->resize(200, 300);
    QTRY_COMPARE(monitor->videoFrame()->size(), QSize(160, 90));
}

void TestPGMMonitor::colourBarsQuestion_data()
{
    // The button travels through the data table as a plain int, which QFETCH can read without
    // registering another type, and is cast back when the box is answered.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("requests");
    QTest::newRow("Yes sends colour bars") << int(QMessageBox::Yes) << 1;
    QTest::newRow("No sends nothing") << int(QMessageBox::No) << 0;
}

void TestPGMMonitor::colourBarsQuestion()
{
    QFETCH(int, answer);
    QFETCH(int, requests);
    PGMMonitor monitor;
    QSignalSpy start(&monitor, &PGMMonitor::colorBarsRequested);
    // Without this wait the start-up request could land in the second spy, and the row for "No"
    // would then count 1 instead of 0.
    QTRY_COMPARE(start.count(), 1); // the start-up request is out of the way
    QSignalSpy spy(&monitor, &PGMMonitor::colorBarsRequested);
    QString title, text;
    // This has to be set up before trigger(), which returns only after the question has been
    // answered. The helper's timer fires inside the message box's own event loop and clicks the
    // button from there.
    MonitorTest::answerNextMessageBox(&monitor, QMessageBox::StandardButton(answer), &title, &text);
    monitor.colorBarsAction()->trigger();
    // Title and text were written by the helper just before its click, so they are filled in by
    // now. Had no box appeared, they would still be empty.
    QCOMPARE(title, QString("Show colorbars"));
    QCOMPARE(text, QString("Do you really want to send colorbars to your screen(s)?"));
    QCOMPARE(spy.count(), requests);
}

void TestPGMMonitor::hoveringColourBarsPreIdentifiesThePad()
{
    SoundBoard board;
    PGMMonitor monitor;
    monitor.colorBarsAction()->hover(); // no pad yet: nothing to do
    QVERIFY(!board.isHoverActive());
    // Hovering acts on the board through the pad, so the monitor needs no pointer to the board
    // itself.
    monitor.setColorBarsPad(board.colorBarsPad());
    monitor.colorBarsAction()->hover();
    QCOMPARE(board.hoveredPad(), board.colorBarsPad());
    QCOMPARE(board.preIdScenario(), 3);
}

void TestPGMMonitor::progressBarEntryFollowsTheBar()
{
    PGMMonitor monitor;
    QAction *entry = monitor.progressBarAction();
    entry->trigger();
    QVERIFY(monitor.progressBar()->isHidden());
    QCOMPARE(entry->text(), QString("Show progress bar"));
    entry->trigger();
    QVERIFY(!monitor.progressBar()->isHidden());
    QCOMPARE(entry->text(), QString("Hide progress bar"));
}

void TestPGMMonitor::outputEntryFollowsTheConnection()
{
    PGMMonitor monitor;
    QSignalSpy select(&monitor, &PGMMonitor::pgmOutputSelectionRequested);
    QSignalSpy close(&monitor, &PGMMonitor::pgmOutputDisconnectRequested);
    // One menu entry serves both directions, and the connection state decides which signal it
    // sends. The counts for select and close go from 1 and 0 to 1 and 1, then to 2 and 1, so no
    // click ever sends both.
    monitor.outputAction()->trigger();
    QCOMPARE(select.count(), 1);

    monitor.setOutputConnected(true);
    QVERIFY(monitor.isOutputConnected());
    QCOMPARE(monitor.outputAction()->text(), QString("Close PGM output"));
    monitor.outputAction()->trigger();
    QCOMPARE(close.count(), 1);
    QCOMPARE(select.count(), 1);

    monitor.setOutputConnected(false);
    QCOMPARE(monitor.outputAction()->text(), QString("Select PGM output"));
    monitor.outputAction()->trigger();
    QCOMPARE(select.count(), 2);
    QCOMPARE(close.count(), 1);
}

void TestPGMMonitor::busDrivesStatusAndTimes()
{
    UniversalComponents bus;
    PGMMonitor monitor;
    // A null bus must neither crash nor stop the real bus from being accepted on the next line.
    monitor.setUniversalComponents(nullptr); // ignored
    monitor.setUniversalComponents(&bus);
    pad source;

    // 3,725,000 ms is 3600 + 120 + 5 seconds, which the label shows as 01:02:05. Hours, minutes
    // and seconds are all different, so swapped fields would be noticed.
    bus.inputClick(&source, "/clips/a.mp4", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 3725000,
                   Video);
    QCOMPARE(monitor.statusLabel()->text(), QString("PLAYING"));
    QCOMPARE(monitor.statusLabel()->styleSheet(), QString("color: #00ff00;font-weight: bold;"));
    QCOMPARE(monitor.durationLabel()->text(), QString("<span style='color:#00bfff;'>DUR. 01:02:05</span>"));

    // 61 of 3725 seconds have been played. 3664 seconds remain, which is 01:01:04, and the bar
    // stands at 61000 x 1000 / 3725000 = 16.4, shown as 16.
    monitor.updatePlaybackPosition(61000, 3725000);
    QCOMPARE(monitor.inLabel()->text(), QString("<span style='color:#00ff00;'>IN 00:01:01</span>"));
    QCOMPARE(monitor.outLabel()->text(), QString("<span style='color:#ff1a1a;'>OUT 01:01:04</span>"));
    QCOMPARE(monitor.progressBar()->value(), 16);

    bus.inputStop();
    QCOMPARE(monitor.statusLabel()->text(), QString("STOPPED"));
    QCOMPARE(monitor.statusLabel()->styleSheet(), QString("color: #ff1a1a;font-weight: bold;"));

    // For a picture the media type decides: the 5000 passed as its duration is not shown, and both
    // the duration and the remaining time read N/A.
    bus.inputClick(&source, "/clips/b.png", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 5000,
                   Image);
    QCOMPARE(monitor.durationLabel()->text(), QString("<span style='color:#00bfff;'>DUR. N/A</span>"));
    QCOMPARE(monitor.outLabel()->text(), QString("<span style='color:#ff1a1a;'>OUT N/A</span>"));
    // The clock ticks once a second for a picture, against every 30 ms for a playlist, whose bar
    // has to move smoothly.
    QCOMPARE(monitor.state()->tickTimer()->interval(), 1000);

    bus.inputClick(&source, "/clips/c.mp4", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 2000,
                   Video);
    // No position was reported for this clip, yet the end alone must fill the bar and move "IN" to
    // the full 2 seconds.
    bus.inputEnd(&source, "/clips/c.mp4", UniversalSourceLabel::SinglePad);
    QCOMPARE(monitor.statusLabel()->text(), QString("ENDED"));
    QCOMPARE(monitor.statusLabel()->styleSheet(), QString("color: #00bfff;font-weight: bold;"));
    QCOMPARE(monitor.progressBar()->value(), 1000);
    QCOMPARE(monitor.inLabel()->text(), QString("<span style='color:#00ff00;'>IN 00:00:02</span>"));

    // The word sets the colour: grey for EMPTY, green for PLAYING, red for STOPPED, blue for ENDED
    // and orange for EMERGENCY.
    monitor.setStatus("EMERGENCY");
    QCOMPARE(monitor.statusLabel()->styleSheet(), QString("color: #ff9900;font-weight: bold;"));
    monitor.setProgress(0.2345f);
    // 0.2345 of the range is 234.5 steps, so the expected 235 shows that the value is rounded and
    // not cut off.
    QCOMPARE(monitor.progressBar()->value(), 235);
}

void TestPGMMonitor::playlistStartWithoutBoardChangesNothing()
{
    UniversalComponents bus;
    PGMMonitor monitor;
    monitor.setUniversalComponents(&bus);
    pad orphan;
    // A playlist's total comes from the board that holds the starting pad. This pad has no board,
    // so the start is dropped, even though the bus passes a duration of 9000.
    bus.inputClick(&orphan, "/clips/a.mp4", UniversalSourceLabel::Playlist, PlaylistSequence, DeckAB, 9000,
                   Video);
    QCOMPARE(monitor.statusLabel()->text(), QString("EMPTY"));
    QVERIFY(!monitor.state()->playlistMode());
    // A running clock would move the bar for a program that the monitor never accepted.
    QVERIFY(!monitor.state()->tickTimer()->isActive());
}

void TestPGMMonitor::playlistStartTakesTheBoardsTotal()
{
    SoundBoard board;
    board.ensureGridSize(1, 2);
    pad *first = board.padAt(0, 0);
    pad *second = board.padAt(0, 1);
    QVERIFY(first && second);
    Playlist playlist;
    // The entries name the places 0, 0 and 0, 1, which are those of the two pads fetched above, so
    // the board can tell which playlist the first pad starts.
    playlist.entries = {PlaylistEntry{"/clips/a.mp4", 0, 0, 1, 4000},
                        PlaylistEntry{"/clips/b.mp4", 0, 1, 2, 6000}};
    board.setPlaylists({playlist});
    // The expected total is asked of the board and not worked out here, so the test checks that
    // the monitor takes over that figure and does not depend on how the board arrives at it.
    const qint64 total = board.playlistDuration(first);
    QVERIFY(total > 0);

    UniversalComponents bus;
    PGMMonitor monitor;
    monitor.setUniversalComponents(&bus);
    // The duration sent over the bus is 0, so a total on the monitor can only have come from the
    // board.
    bus.inputClick(first, "/clips/a.mp4", UniversalSourceLabel::Playlist, PlaylistSequence, DeckAB, 0, Video);
    QCOMPARE(monitor.statusLabel()->text(), QString("PLAYING"));
    QVERIFY(monitor.state()->playlistMode());
    QCOMPARE(monitor.state()->durationMs(), total);
    QCOMPARE(monitor.state()->tickTimer()->interval(), 30);
    // The bar advances from the monitor's own clock.
    QTRY_VERIFY(monitor.progressBar()->value() > 0);
    // Such positions describe a single clip. Taken over in playlist mode, the 100 would replace
    // the total of the whole list.
    monitor.updatePlaybackPosition(0, 100); // ignored
    QVERIFY(monitor.state()->durationMs() == total);
}

void TestPGMMonitor::padSignalsAndPlaylistEnd()
{
    PGMMonitor monitor;
    // These two methods are slots for a pad's started and stopped signals. They set the status
    // word even when the monitor has been given no bus, as here.
    monitor.showPlaying();
    QCOMPARE(monitor.statusLabel()->text(), QString("PLAYING"));
    monitor.showStopped();
    QCOMPARE(monitor.statusLabel()->text(), QString("STOPPED"));
    monitor.markPlaylistEnded(); // no playlist: nothing
    QCOMPARE(monitor.statusLabel()->text(), QString("STOPPED"));
}

// The meter keeps its last values until the next measured buffer; content without sound sends
// none, so whatever ends or replaces the program takes the old level off the meter.
void TestPGMMonitor::meterFallsSilentWithTheProgram_data()
{
    // The column holds a keyword that the test turns into one event; the row names say what the
    // operator would see.
    QTest::addColumn<QString>("next");
    QTest::newRow("a picture (the emergency content, colour bars) goes on air") << "picture";
    QTest::newRow("another clip goes on air") << "clip";
    QTest::newRow("stop") << "stop";
    QTest::newRow("end") << "end";
    QTest::newRow("stop shown by the router") << "shown stopped";
}

void TestPGMMonitor::meterFallsSilentWithTheProgram()
{
    QFETCH(QString, next);
    UniversalComponents bus;
    PGMMonitor monitor;
    monitor.setUniversalComponents(&bus);
    pad source;
    // Every row starts with a clip on air, so that there is a program to end or replace.
    bus.inputClick(&source, "/clips/a.mp4", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 5000, Video);
    Vumeter *meter = monitor.vumeter();
    meter->setLevels(-6.0f, -8.0f);
    meter->setPeaks(-6.0f, -8.0f);
    // Confirms that the meter really left its floor; otherwise the checks for silence at the end
    // would pass without any event having worked.
    QCOMPARE(meter->leftLevel(), -6.0f);

    // The first two cases put new content on air with no stop in between, so the start itself has
    // to clear the meter. The next two end the program over the bus.
    if (next == "picture")
        bus.inputClick(&source, "/clips/b.png", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 0, Image);
    else if (next == "clip")
        bus.inputClick(&source, "/clips/c.mp4", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 4000, Video);
    else if (next == "stop")
        bus.inputStop();
    else if (next == "end")
        bus.inputEnd(&source, "/clips/a.mp4", UniversalSourceLabel::SinglePad);
    else
        monitor.showStopped();
    // All four values must be back at the floor of -70 as soon as the call returns. The peaks are
    // checked as well because they are set apart from the levels and could otherwise stay up.
    QCOMPARE(meter->leftLevel(), -70.0f);
    QCOMPARE(meter->rightLevel(), -70.0f);
    QCOMPARE(meter->leftPeak(), -70.0f);
    QCOMPARE(meter->rightPeak(), -70.0f);
}

KVP_TEST_WIDGETS_MAIN(TestPGMMonitor)
#include "tst_pgmmonitor.moc"
