#pragma once
// The countdown of the toolbar as plain values: up to fifteen target times of today, the next
// one counted down each second, reached and past ones dropped.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

struct CountdownDisplay
{
    QString title; // "Target Time" or "Next : HH:mm:ss"
    QString value; // "--:--:--" or the remaining time as "HH:mm:ss"
};

namespace Countdown {

constexpr int MaxTargets = 15;

// One tick at `now`: the display for the nearest target still ahead today (the first of equal
// ones), which leaves the list when its remaining time is 0. Targets behind `now` are ignored
// while one lies ahead; when none does, the list is emptied. Targets are times of today only,
// so nothing rolls over midnight.
CountdownDisplay tick(QList<QTime> &targets, const QDateTime &now);

// The time a new target row starts with: `now` rounded up to the next whole minute.
QTime nextWholeMinute(const QTime &now);

} // namespace Countdown
