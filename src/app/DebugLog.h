#pragma once
// The diagnostic log: one new text file per run in the data folder, named
// "ZELT_debug_<yyyyMMdd>_<index>.log", receiving every Qt log message of every thread.
//
// Thread: initializeDebugLog and closeDebugLog are called by main on the GUI thread (before the
// application exists and after the handler is removed). debugMessageHandler may be entered from
// any thread at any time; it serialises writes with a mutex, drops a message the same thread
// raises while already inside it, and never writes anywhere but the file.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// A run's log stops growing at this size: one line says so, and closing it says how many lines
// were left out. A desk left running, or a flood of remote peers, cannot fill the disk with it.
constexpr qint64 kDebugLogLimitBytes = 64 * 1024 * 1024;

// Chooses, creates and opens the run's log file in the data folder and writes its header.
// True when the file is open. False leaves Qt's default logging untouched.
bool initializeDebugLog();

// The same for an explicit folder (created with its parents), date and size limit; used by
// initializeDebugLog and by tests that must not depend on the current day.
bool initializeDebugLogIn(const QString &folder, const QDate &date, qint64 limitBytes = kDebugLogLimitBytes);

// Installed with qInstallMessageHandler. A fatal message is written and flushed, then the
// process aborts.
void debugMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Flushes and closes the log file (no-op when it is not open), after a line giving the number
// of lines left out past the size limit, if any were. Call only after the handler has
// been uninstalled; messages arriving meanwhile are dropped, never written to a closed file.
void closeDebugLog();

// The full path of the open log file, empty while none is open.
QString debugLogFilePath();

// One log line, with its trailing line feed, exactly as the handler writes it.
QByteArray formatDebugLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                              const QDateTime &time);

// While on, warnings, critical and fatal messages also go to standard error in Qt's usual form,
// and a fatal one names the log file. main turns it on only around the creation of the
// application object, where a failing start (no display) would otherwise only show "Aborted".
void setDebugLogEchoToTerminal(bool on);

// Copies the newest lines written to the log (whole lines, oldest first) into out and returns
// how many bytes it copied. Async-signal-safe: no lock, no allocation; a line being written by
// another thread at that moment may come out torn.
size_t copyRecentDebugLogLines(char *out, size_t capacity);

// The newest diagnostic log in folder other than currentLogPath (by date, then index): the log
// of the run before this one. Empty when there is none.
QString previousDebugLogPath(const QString &folder, const QString &currentLogPath);
