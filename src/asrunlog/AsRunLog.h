#pragma once
// The as-run log: "KestruneMarlowenCoVideoPlayer.log" in the data folder, one line per entry:
// "dd/MM/yyyy HH:mm:ss", a tab, "[Info]" or "[Warning]", a tab, the message.
//
// Thread: GUI thread only; there is no locking. Each entry opens, appends and closes the file,
// so no handle stays open. An entry the file does not take (a full disk) waits in memory, in
// order and bounded (AsRunBacklog), and goes into the file with the next entry or retry that
// can be written.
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

// Appends one entry, after any still waiting. True only when it is in the file; otherwise it
// waits (or, the backlog full, is counted as lost). The first failure of an outage and its end
// are reported once each in the diagnostic log.
bool writeLogEntry(const QString &type, const QString &message);
bool logInfo(const QString &message);
bool logWarning(const QString &message);

// Writes the waiting entries; true when none waits any more.
bool retryAsRunLog();
// No entry waits (and none was lost since the file last took everything).
bool asRunLogIsWritten();
int asRunLogWaitingEntries();
quint64 asRunLogLostEntries();

// Writes "PLAYING | <label> | <media>", "STOPPED | ..." and "ENDED | ..." on the bus's
// signals (a null source is fine: only the label and media are written). Null does nothing.
// Call once per bus.
void attachToUniversalComponents(UniversalComponents *bus);
