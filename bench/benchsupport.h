// Pieces every benchmark uses: the process's resident memory, waiting on the event loop, and the
// `name value` line a figure is printed as.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace Bench {

// Resident memory of this process now, in MiB; 0 where /proc cannot be read.
inline double rssMb()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Runs the event loop until done() holds or timeoutMs pass. False on time-out. Each round
// processes events with flags for at most sliceMs.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs,
                    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents |
                                                           QEventLoop::WaitForMoreEvents,
                    int sliceMs = 5)
{
    QElapsedTimer t;
    t.start();
    // processEvents(flags, ms) leaves WaitForMoreEvents out and spins: the waiting benchmark
    // took a whole core from what it measured (half of a two-core run). A timer wakes a
    // blocking wait instead, so done() is still looked at every sliceMs.
    const bool block = flags.testFlag(QEventLoop::WaitForMoreEvents);
    QTimer wake;
    if (block)
        wake.start(sliceMs);
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        if (block)
            QCoreApplication::processEvents(flags);
        else
            QCoreApplication::processEvents(flags, sliceMs);
    }
    return true;
}

// One figure as a `name value` line, flushed at once so a run cut short keeps what it measured.
inline void print(const char *name, double value, int decimals = 2)
{
    std::printf("%s %.*f\n", name, decimals, value);
    std::fflush(stdout);
}

} // namespace Bench
