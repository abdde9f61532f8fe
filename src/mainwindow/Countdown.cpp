#include "Countdown.h"

namespace Countdown {

namespace {

// A timer may wake a little early or late; a tick this close after the boundary still reads
// the new second.
constexpr int kAfterBoundaryMs = 2;

qint64 msTo(const QDateTime &now, const QTime &target)
{
    return now.msecsTo(QDateTime(now.date(), target, now.timeSpec()));
}

// Whole seconds, rounded up: 0.3 s ahead is 1, the target second itself (0 to -0.999 s) is 0.
qint64 secondsUntil(const QDateTime &now, const QTime &target)
{
    const qint64 ms = msTo(now, target);
    return ms >= 0 ? (ms + 999) / 1000 : -((-ms) / 1000);
}

QString clockText(qint64 seconds)
{
    return QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss"));
}

QString targetText(const QTime &target)
{
    return target.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

CountdownDisplay tick(QList<QTime> &targets, CountdownState &state, const QDateTime &now)
{
    // The target counted down last tick was reached since (even if the tick at zero never came).
    if (state.counting.isValid() && !state.reached.isValid() && secondsUntil(now, state.counting) <= 0) {
        if (targets.removeOne(state.counting))
            state.reached = state.counting;
        state.counting = QTime();
    }
    if (state.reached.isValid()) {
        const qint64 over = -secondsUntil(now, state.reached);
        if (over <= 0)
            return {QStringLiteral("Next : %1").arg(targetText(state.reached)), clockText(0)};
        if (over <= OverrunShownSeconds)
            return {QStringLiteral("Overrun : %1").arg(targetText(state.reached)),
                    QLatin1Char('+') + clockText(over), true};
        state.reached = QTime();
    }

    const CountdownDisplay idle{QStringLiteral("Target Time"), QStringLiteral("--:--:--")};
    int next = -1;
    qint64 nextSeconds = 0;
    for (int i = 0; i < targets.size(); ++i) {
        const qint64 seconds = secondsUntil(now, targets.at(i));
        if (seconds >= 0 && (next < 0 || seconds < nextSeconds)) {
            next = i;
            nextSeconds = seconds;
        }
    }
    if (next < 0) {
        targets.clear();
        state.counting = QTime();
        return idle;
    }
    const QTime target = targets.at(next);
    const CountdownDisplay display{QStringLiteral("Next : %1").arg(targetText(target)),
                                   clockText(nextSeconds)};
    if (nextSeconds == 0) {
        targets.removeAt(next);
        state.reached = target;
        state.counting = QTime();
    } else {
        state.counting = target;
    }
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

int msToNextSecond(const QTime &now)
{
    return 1000 - now.msec() + kAfterBoundaryMs;
}

} // namespace Countdown
