#pragma once
// The texts both monitors show: time codes, the coloured "DUR."/"IN"/"OUT" labels, the status
// word's colour and the progress bar's value. Pure functions, any thread.

#include <QString>
#include <QtGlobal>

namespace MonitorText {

// "%1:%2:%3" (hours not wrapped at 24, each field at least two digits). Negative times count as 0.
QString formatTimecode(qint64 ms);
// The same split of whole seconds.
QString formatSeconds(qint64 seconds);

// The three rich-text labels; `value` is the formatted time or "N/A".
QString durationLabel(const QString &value);
QString inLabel(const QString &value);
QString outLabel(const QString &value);

// The PGM monitor's remaining time, on whole seconds: 0 once the position's second reaches the
// duration's.
qint64 remainingMs(qint64 positionMs, qint64 durationMs);

// The PGM slider value for a fraction: clamped to 0..1, times 1000, rounded half up.
int progressValue(float fraction);
// The preview's slider value: 0 without a duration, else position / duration x 1000 rounded
// half away from zero and clamped to 0..1000.
int previewProgressValue(qint64 positionMs, qint64 durationMs);

// The status word's style sheet, "color: %1;font-weight: bold;".
QString statusStyle(const QString &color);
// The colours of the status words; any other text is #aaaaaa. The PGM monitor knows
// "EMERGENCY", the preview "FALLBACK".
QString pgmStatusColor(const QString &status);
QString prwStatusColor(const QString &status);

} // namespace MonitorText
