#pragma once
// A short report of a crash: the signal, the thread, the time and the last diagnostic lines,
// written by the crashing thread into a file named before anything went wrong.
//
// The handler runs in a signal context, so everything it needs is prepared by
// installCrashReport (the path, the header) and it uses only async-signal-safe calls: open,
// write, fsync, close, sigaction, raise, and reads of prepared buffers. It writes no
// environment, only lines that already went to the diagnostic log, and the file is mode 0600.
// After writing it turns core dumps off and lets the signal end the process as it would have.

#include <QDateTime>
#include <QString>

// Prepares the report for this run and installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP and SIGSYS. Call once on the main thread, after the diagnostic log is open.
// False when the path is too long for the prepared buffer or a handler could not be installed.
bool installCrashReport(const QString &reportPath, const QString &logPath);

// Restores the handlers that were there before; the clean end of a run.
void uninstallCrashReport();

// The report's file in the data folder: "ZELT_crash_<date>_<index>.txt" beside the run's
// "ZELT_debug_<date>_<index>.log", so the two are found together; without a log, one named
// by the start time and process id.
QString crashReportPathFor(const QString &dataFolder, const QString &logPath, const QDateTime &startedAt,
                           qint64 pid);
