// The toolbar countdown: which target is next, when targets leave the list, and the operator's
// target dialog. Time is a value the test sets.

#include "ClickableFrame.h"
#include "Countdown.h"
#include "TimerDialog.h"

#include "testenv.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

namespace {

// Feeds fixed times to the countdown and compares the title, the value and the targets left in the
// list; the target dialog and the clickable frame are driven through their widgets.
// Countdown::tick() changes both the list and the CountdownState it is given, so tests that follow
// a target over several seconds pass the same pair to every tick, with time moving forward. The
// remaining tests cover the wait until the next tick and the rounding of a new dialog row.
const QDate Today(2026, 3, 1);

QDateTime at(const char *time)
{
    return QDateTime(Today, QTime::fromString(QLatin1String(time), QStringLiteral("HH:mm:ss")));
}

// Keeps order and duplicates as given, since the tests compare whole lists.
QList<QTime> times(const QStringList &texts)
{
    QList<QTime> result;
    for (const QString &text : texts)
        result.append(QTime::fromString(text, QStringLiteral("HH:mm:ss")));
    return result;
}

} // namespace

class TestCountdown : public QObject
{
    Q_OBJECT

private slots:
    void tick_data();
    void tick();
    void equalTargetsLeaveOneByOne();
    void zeroAtTheTargetSecondThenOverrun();
    void ticksFollowTheSecondsBoundary_data();
    void ticksFollowTheSecondsBoundary();
    void nextWholeMinute_data();
    void nextWholeMinute();
    void dialogRows();
    void frameClicksWithLeftButtonOnly();
};

// Each row is a single tick on a fresh state; "left" is the target list expected afterwards.
void TestCountdown::tick_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("no target") << QStringList() << "09:00:00"
                               << "Target Time"
                               << "--:--:--" << QStringList();
    // The nearest target is found without sorting: the list must come back in the order entered.
    QTest::newRow("nearest of two, in any order") << QStringList{"10:00:00", "09:30:00"} << "09:00:00"
                                                  << "Next : 09:30:00"
                                                  << "00:30:00" << QStringList{"10:00:00", "09:30:00"};
    // A past target is ignored while another lies ahead, and stays in the list.
    QTest::newRow("past one kept while another is ahead")
        << QStringList{"08:00:00", "09:00:05"} << "09:00:00"
        << "Next : 09:00:05"
        << "00:00:05" << QStringList{"08:00:00", "09:00:05"};
    // A target equal to the current second counts as reached, not past, so it is still shown while
    // it leaves the list.
    QTest::newRow("reached: shown as zero and removed") << QStringList{"09:00:00", "11:00:00"} << "09:00:00"
                                                        << "Next : 09:00:00"
                                                        << "00:00:00" << QStringList{"11:00:00"};
    // No roll-over to tomorrow: only past targets empty the list.
    QTest::newRow("all past") << QStringList{"08:00:00", "08:59:59"} << "09:00:00"
                              << "Target Time"
                              << "--:--:--" << QStringList();
    QTest::newRow("hours") << QStringList{"23:59:59"} << "00:00:00"
                           << "Next : 23:59:59"
                           << "23:59:59" << QStringList{"23:59:59"};
}

void TestCountdown::tick()
{
    QFETCH(QStringList, targets);
    QFETCH(QString, now);
    QFETCH(QString, title);
    QFETCH(QString, value);
    QFETCH(QStringList, left);

    QList<QTime> list = times(targets);
    // A fresh state remembers no earlier target, so a past target cannot show as an overrun here.
    CountdownState state;
    const CountdownDisplay display = Countdown::tick(list, state, at(qPrintable(now)));
    QCOMPARE(display.title, title);
    QCOMPARE(display.value, value);
    QCOMPARE(list, times(left));
}

// Reaching a time removes one entry, not every entry equal to it. The twin stays because 09:10:00
// is still ahead, and at 09:01:01 that target is 8 minutes 59 seconds away.
void TestCountdown::equalTargetsLeaveOneByOne()
{
    QList<QTime> list = times({"09:00:00", "09:00:00", "09:10:00"});
    CountdownState state;
    QCOMPARE(Countdown::tick(list, state, at("09:00:00")).value, QStringLiteral("00:00:00"));
    QCOMPARE(list, times({"09:00:00", "09:10:00"}));
    // After the reached one's overrun the twin is past and ignored; the later target is shown.
    QVERIFY(Countdown::tick(list, state, at("09:00:01")).overrun);
    const CountdownDisplay next = Countdown::tick(list, state, at("09:01:01"));
    QCOMPARE(next.title, QStringLiteral("Next : 09:10:00"));
    QCOMPARE(next.value, QStringLiteral("00:08:59"));
    QCOMPARE(list, times({"09:00:00", "09:10:00"}));
}

// Ticks as the desk makes them, just after each second's boundary (and one that came late).
void TestCountdown::zeroAtTheTargetSecondThenOverrun()
{
    QList<QTime> list = times({"09:00:00", "09:05:00"});
    CountdownState state;
    // Captures the list and the state by reference, so every call carries on from the one before;
    // the milliseconds place the tick within its second.
    const auto tickAt = [&](const char *time, int ms) {
        return Countdown::tick(list, state, at(time).addMSecs(ms));
    };
    // Not a second early: 0.3 s before the target is still 00:00:01.
    QCOMPARE(tickAt("08:59:59", 700).value, QStringLiteral("00:00:01"));
    // 998 ms remain here and 300 ms in the check before, and both show one second: the fraction of
    // the current second does not count.
    QCOMPARE(tickAt("08:59:59", 2).value, QStringLiteral("00:00:01"));
    const CountdownDisplay zero = tickAt("09:00:00", 2);
    QCOMPARE(zero.title, QStringLiteral("Next : 09:00:00"));
    QCOMPARE(zero.value, QStringLiteral("00:00:00"));
    QVERIFY(!zero.overrun);
    const CountdownDisplay over = tickAt("09:00:01", 2);
    QCOMPARE(over.title, QStringLiteral("Overrun : 09:00:00"));
    QCOMPARE(over.value, QStringLiteral("+00:00:01"));
    QVERIFY(over.overrun);
    // The overrun is still shown at 60 seconds and gone at 61, when the next target takes over:
    // 09:05:00 less 09:01:01 is 3:59.
    QCOMPARE(tickAt("09:01:00", 2).value, QStringLiteral("+00:01:00"));
    const CountdownDisplay next = tickAt("09:01:01", 2);
    QCOMPARE(next.title, QStringLiteral("Next : 09:05:00"));
    QCOMPARE(next.value, QStringLiteral("00:03:59"));
    QVERIFY(!next.overrun);

    // A tick that missed the target second still shows the overrun, and the last target's
    // overrun ends in the idle display.
    QCOMPARE(tickAt("09:04:59", 2).value, QStringLiteral("00:00:01"));
    // The tick two seconds earlier had this target as next, and that is what the state adds: on a
    // fresh state a list of past targets only gives the idle display, as in the "all past" row.
    QCOMPARE(tickAt("09:05:02", 2).value, QStringLiteral("+00:00:02"));
    // The target has left the list while its overrun is on show, so the overrun lives in the state
    // alone.
    QVERIFY(list.isEmpty());
    QCOMPARE(tickAt("09:06:03", 2).value, QStringLiteral("--:--:--"));
}

// The wait runs to 2 ms past the next full second, so that a tick reads the new second and not the
// old one. At .750 that is 250 + 2 = 252, at .999 it is 1 + 2 = 3, and exactly on a boundary a
// whole second more, 1002.
void TestCountdown::ticksFollowTheSecondsBoundary_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("three quarters late") << QTime(9, 0, 0, 750) << 252;
    QTest::newRow("on the boundary") << QTime(9, 0, 0, 0) << 1002;
    QTest::newRow("just before") << QTime(9, 0, 0, 999) << 3;
}

void TestCountdown::ticksFollowTheSecondsBoundary()
{
    QFETCH(QTime, now);
    QFETCH(int, waitMs);
    QCOMPARE(Countdown::msToNextSecond(now), waitMs);
}

// Rounds up to the minute by whole seconds: 09:14:01 becomes 09:15, but the 700 ms after 09:15:00
// do not push it on. 23:59:30 wraps to 00:00.
void TestCountdown::nextWholeMinute_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QTime>("row");
    QTest::newRow("seconds go up") << QTime(9, 14, 1) << QTime(9, 15);
    QTest::newRow("whole minute stays") << QTime(9, 15, 0, 700) << QTime(9, 15);
    QTest::newRow("midnight") << QTime(23, 59, 30) << QTime(0, 0);
}

void TestCountdown::nextWholeMinute()
{
    QFETCH(QTime, now);
    QFETCH(QTime, row);
    QCOMPARE(Countdown::nextWholeMinute(now), row);
}

void TestCountdown::dialogRows()
{
    // The dialog gets its clock from the test, so the row added at 09:14:20 must propose 09:15.
    TimerDialog dialog(nullptr, [] { return at("09:14:20"); });
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Target times for countdown"));
    QCOMPARE(dialog.rowCount(), 1);

    // Opening with no target shows an empty list; "+" numbers from 1.
    dialog.setTimers({});
    QCOMPARE(dialog.rowCount(), 0);
    auto *add = dialog.findChild<QToolButton *>(QStringLiteral("addTimerButton"));
    auto *remove = dialog.findChild<QToolButton *>(QStringLiteral("removeTimerButton"));
    QVERIFY(add && remove);
    add->click();
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("timerListWidget"));
    QWidget *row = list->itemWidget(list->item(0));
    QCOMPARE(row->findChild<QLabel *>()->text(), QStringLiteral("TIMER 1"));
    QCOMPARE(row->findChild<QTimeEdit *>()->displayFormat(), QStringLiteral("HH:mm:ss"));
    QCOMPARE(dialog.timers(), QList<QTime>{QTime(9, 15)});

    // Fifteen rows at most: the sixteenth "+" does nothing.
    for (int i = 0; i < 20; ++i)
        add->click();
    // One row plus twenty clicks would make 21. The row count and the list widget are checked
    // together because they must stay in step.
    QCOMPARE(dialog.rowCount(), 15);
    QCOMPARE(list->count(), 15);
    remove->click();
    QCOMPARE(dialog.rowCount(), 14);
    QCOMPARE(list->count(), 14);

    const QList<QTime> targets = times({"10:00:00", "09:30:00", "09:30:00"});
    // Replaces the 14 rows and returns the times unsorted and with their duplicate.
    dialog.setTimers(targets);
    QCOMPARE(dialog.timers(), targets);
    add->click();
    // Item 3 is the fourth row: numbering goes on from the rows that setTimers() made.
    QCOMPARE(list->itemWidget(list->item(3))->findChild<QLabel *>()->text(), QStringLiteral("TIMER 4"));

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.findChild<QToolButton *>(QStringLiteral("validateTimerButton"))->click();
    QCOMPARE(accepted.size(), 1);
}

// Sends presses without releases, so the signal is tied to the press itself. The two other buttons
// go first, so the final count of one can only come from the left button.
void TestCountdown::frameClicksWithLeftButtonOnly()
{
    ClickableFrame frame;
    QSignalSpy clicked(&frame, &ClickableFrame::clicked);
    QTest::mousePress(&frame, Qt::RightButton);
    QTest::mousePress(&frame, Qt::MiddleButton);
    QCOMPARE(clicked.size(), 0);
    QTest::mousePress(&frame, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
}

KVP_TEST_WIDGETS_MAIN(TestCountdown)
#include "tst_countdown.moc"
