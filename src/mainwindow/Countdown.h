#pragma once
// The countdown of the toolbar as plain values: up to fifteen target times of today, the next
// one counted down each second; a reached target's overrun is counted up for a minute, then the
// countdown moves to the next target. Past targets that were never counted are dropped.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

struct CountdownDisplay
{
    QString title; // "Target Time", "Next : HH:mm:ss" or "Overrun : HH:mm:ss"
    QString value; // "--:--:--", the remaining time as "HH:mm:ss", or the overrun as "+HH:mm:ss"
    bool overrun = false;
};

// What one tick leaves for the next: the target counted down (a tick that comes late must not
// lose it) and the one whose overrun is shown.
struct CountdownState
{
    QTime counting;
    QTime reached;
};

namespace Countdown {

constexpr int MaxTargets = 15;
// How long a reached target's overrun is shown before the next target is counted.
constexpr int OverrunShownSeconds = 60;

// One tick at `now`. The remaining time is rounded up to whole seconds, so "00:00:00" shows
// during the target second itself. The nearest target still ahead today (the first of equal
// ones) is shown; it leaves the list when reached and its overrun follows. Targets behind `now`
// are ignored while one lies ahead; when none does (and no overrun is shown), the list is
// emptied. Targets are times of today only, so nothing rolls over midnight.
CountdownDisplay tick(QList<QTime> &targets, CountdownState &state, const QDateTime &now);

// The time a new target row starts with: `now` rounded up to the next whole minute.
QTime nextWholeMinute(const QTime &now);

// The wait from `now` until just after the next second begins: a one-second display changes
// when the second does, not up to a second later.
int msToNextSecond(const QTime &now);

} // namespace Countdown
