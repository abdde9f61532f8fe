/*
 * Works out the countdown from a list of times and a given moment, with no clock or timer of its
 * own: the caller supplies the moment and owns the list, which tick() edits in place.
 */
#include "Countdown.h"

namespace Countdown {

CountdownDisplay tick(QList<QTime> &targets, const QDateTime &now)
{
    const CountdownDisplay idle{QStringLiteral("Target Time"), QStringLiteral("--:--:--")};
    if (targets.isEmpty())
        return idle;

    int next = -1;
    int nextSeconds = 0;
    for (int i = 0; i < targets.size(); ++i) {
        const int seconds = int(now.secsTo(QDateTime(now.date(), targets.at(i), now.timeSpec())));
        // At 10:00:00, targets 09:00, 10:05 and 10:02 give -3600, 300 and 120 seconds, so 10:02
        // wins and shows 00:02:00.
        if (seconds >= 0 && (next < 0 || seconds < nextSeconds)) {
            next = i;
            nextSeconds = seconds;
        }
    }
    if (next < 0) {
        targets.clear();
        return idle;
    }
    CountdownDisplay display{
        QStringLiteral("Next : %1").arg(targets.at(next).toString(QStringLiteral("HH:mm:ss"))),
        QTime(0, 0).addSecs(nextSeconds).toString(QStringLiteral("HH:mm:ss"))};
    if (nextSeconds == 0)
        targets.removeAt(next);
    return display;
}

QTime nextWholeMinute(const QTime &now)
{
    const QTime whole(now.hour(), now.minute(), now.second());
    if (whole.second() == 0)
        return whole;
    // 10:07:30 becomes 10:08:00, and 23:59:30 wraps to 00:00:00.
    return QTime(whole.hour(), whole.minute()).addSecs(60);
}

} // namespace Countdown
