#pragma once
// The as-run log: "KestruneMarlowenCoVideoPlayer.log" in the data folder, one line per entry:
// "dd/MM/yyyy HH:mm:ss", a tab, "[Info]" or "[Warning]", a tab, the message.
//
// Thread: GUI thread only; there is no locking. Each entry opens, appends and closes the file,
// so no handle stays open and nothing is buffered.
//
// An entry is always one line: a backslash is stored as "\\", a line feed as "\n" and a
// carriage return as "\r", so a media path holding a line break can neither split an entry nor
// forge another. Readers show the stored text as it is.

#include <QString>

class UniversalComponents;

// The full path of the as-run log file.
QString asRunLogFilePath();

// The message as it is stored: backslash, line feed and carriage return escaped.
QString escapeAsRunText(const QString &text);

// Appends one entry. A file that cannot be opened loses the entry; the first such failure
// after a success is reported once in the diagnostic log.
void writeLogEntry(const QString &type, const QString &message);
void logInfo(const QString &message);
void logWarning(const QString &message);

// Writes "PLAYING | <label> | <media>", "STOPPED | ..." and "ENDED | ..." on the bus's
// signals (a null source is fine: only the label and media are written). Null does nothing.
// Call once per bus.
void attachToUniversalComponents(UniversalComponents *bus);
