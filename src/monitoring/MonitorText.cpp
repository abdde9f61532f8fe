/*
 * Turns times, fractions and status words into what the monitors display, without any shared
 * state. Times are cut to whole seconds by integer division, progress is scaled to the slider's 0
 * to 1000, and both status colour functions use one table that differs in a single orange word.
 */
#include "MonitorText.h"

#include <algorithm>
#include <cmath>

namespace MonitorText {

namespace {

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The comparison is exact and case-sensitive; a word that is orange on one monitor falls through
// to grey on the other.
QString statusColor(const QString &status, const QString &orangeWord)
{
    if (status == QLatin1String("PLAYING"))
        return QStringLiteral("#00ff00");
    if (status == QLatin1String("ENDED"))
        return QStringLiteral("#00bfff");
    if (status == QLatin1String("STOPPED"))
        return QStringLiteral("#ff1a1a");
    if (status == orangeWord)
        return QStringLiteral("#ff9900");
    return QStringLiteral("#aaaaaa");
}

} // namespace

QString formatTimecode(qint64 ms)
{
    ms = std::max<qint64>(ms, 0);
    const qint64 hours = ms / 3600000;
    // For 3725999 ms the hours are 1, the minutes (3725 - 3600) / 60 = 2 and the seconds 3725 - 62
    // * 60 = 5, giving 01:02:05.
    const qint64 minutes = (ms / 1000 - hours * 3600) / 60;
    const qint64 seconds = ms / 1000 - (ms / 60000) * 60;
    return QStringLiteral("%1:%2:%3").arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds));
}

QString formatSeconds(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(twoDigits(seconds / 3600), twoDigits((seconds % 3600) / 60), twoDigits(seconds % 60));
}

QString durationLabel(const QString &value)
{
    return QStringLiteral("<span style='color:#00bfff;'>DUR. %1</span>").arg(value);
}

QString inLabel(const QString &value)
{
    return QStringLiteral("<span style='color:#00ff00;'>IN %1</span>").arg(value);
}

QString outLabel(const QString &value)
{
    return QStringLiteral("<span style='color:#ff1a1a;'>OUT %1</span>").arg(value);
}

qint64 remainingMs(qint64 positionMs, qint64 durationMs)
{
    // Both times are cut before subtracting: 1900 of 10500 ms leaves (10 - 1) * 1000 = 9000, not
    // 8600.
    const qint64 positionS = positionMs / 1000;
    const qint64 durationS = durationMs / 1000;
    return positionS < durationS ? (durationS - positionS) * 1000 : 0;
}

int progressValue(float fraction)
{
    if (!(fraction > 0.0f)) // also NaN
        fraction = 0.0f;
    fraction = std::min(fraction, 1.0f);
    return static_cast<int>(std::floor(fraction * 1000.0f + 0.5f));
}

int previewProgressValue(qint64 positionMs, qint64 durationMs)
{
    if (durationMs <= 0)
        return 0;
    const float value = static_cast<float>(positionMs) / static_cast<float>(durationMs) * 1000.0f;
    // Clamping after the scaling also covers a position before the start or past the end; 2500 of
    // 10000 ms gives 250.
    return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1000.0f)));
}

QString statusStyle(const QString &color)
{
    return QStringLiteral("color: %1;font-weight: bold;").arg(color);
}

QString pgmStatusColor(const QString &status)
{
    return statusColor(status, QStringLiteral("EMERGENCY"));
}

QString prwStatusColor(const QString &status)
{
    return statusColor(status, QStringLiteral("FALLBACK"));
}

} // namespace MonitorText
