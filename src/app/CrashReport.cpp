/*
 * Prepares a crash report while the program is healthy and writes it when a fatal signal arrives.
 * installCrashReport fills the static path and header buffers, warms up backtrace and swaps in
 * onFatalSignal, keeping the old handlers for uninstallCrashReport. On a signal, onFatalSignal
 * lets one thread through to writeReport, which sends the prepared header and the live details to
 * a file descriptor through Out, then raises the signal again under its default action. The
 * statics are what links the two halves, so they must be filled before the first handler goes in.
 */
#include "CrashReport.h"

#include "CommandLine.h"
#include "DebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Also sizes s_previous, whose entry i holds the old handler of kSignals[i]; both loops over the
// signals rely on that pairing.
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Everything the handler reads, filled in before it can run.
char s_reportPath[4096];
char s_header[4096];
// Length without the terminating zero; writeReport passes it on, so the header is never measured
// in the handler.
size_t s_headerSize = 0;
struct sigaction s_previous[kSignalCount];
bool s_installed = false;
// Set by the first thread to enter the handler and never cleared, so a process writes at most one
// report.
std::atomic<bool> s_reporting{false};

// The main thread's own stack may be what overflowed.
alignas(16) char s_alternateStack[64 * 1024];

// A small writer over a file descriptor: no allocation, no locale, no stdio.
class Out
{
public:
    // Borrows the descriptor: there is no destructor, and writeReport closes it.
    explicit Out(int fd) : m_fd(fd) {}

    void text(const char *s) { bytes(s, std::strlen(s)); }

    void bytes(const char *data, size_t size)
    {
        // write may take only part of the data, so the loop moves on by what was accepted until
        // nothing is left.
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size);
            // An interrupted call wrote nothing and is repeated; any other error drops the rest of
            // this piece silently, as a crashing process has nobody to tell.
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            data += written;
            size -= static_cast<size_t>(written);
        }
    }

    // Digits come out lowest first, are padded with zeros up to minDigits and then reversed: 7
    // with minDigits 2 is stored as "7", "0" and written as "07". The do loop makes 0 print one
    // digit.
    void number(unsigned long long value, int minDigits = 1)
    {
        // The largest 64-bit value has 20 digits, so 24 leaves room.
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 24);
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        char ordered[24];
        for (int i = 0; i < n; ++i)
            ordered[i] = digits[n - 1 - i];
        bytes(ordered, static_cast<size_t>(n));
    }

    void signedNumber(long long value)
    {
        if (value < 0) {
            text("-");
            // Negating the lowest long long directly would overflow. Adding 1 first avoids that:
            // -5 becomes -4, then 4, then 5.
            number(static_cast<unsigned long long>(-(value + 1)) + 1);
        } else {
            number(static_cast<unsigned long long>(value));
        }
    }

    void hex(unsigned long long value)
    {
        char digits[18] = {'0', 'x'};
        // Takes four bits at a time from the top, shifting by 60 down to 0, so the width is fixed
        // at 16 digits with leading zeros.
        for (int i = 0; i < 16; ++i)
            digits[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
        bytes(digits, sizeof(digits));
    }

    // UTC from the epoch by plain arithmetic: localtime is not safe in a signal handler.
    void utcTime(time_t seconds)
    {
        long long days = seconds / 86400;
        long long rest = seconds % 86400;
        // Division rounds toward zero, so a time before the epoch leaves a negative rest: -1
        // second gives day 0, rest -1, corrected here to day -1, rest 86399.
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
        days += 719468;
        // Days now count from 1 March of year 0, in eras of 400 years or 146097 days. The epoch
        // day, 719468, falls in era 4 as day 135080, which gives yearOfEra 369 and dayOfYear 306.
        const long long era = (days >= 0 ? days : days - 146096) / 146097;
        const long long dayOfEra = days - era * 146097;
        const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        // Months are counted from March, which puts the leap day at the end of the year. Day 306
        // gives mp 10, so day 1 and month 1; January and February belong to the next civil year,
        // hence 369 + 1600 + 1 = 1970.
        const long long mp = (5 * dayOfYear + 2) / 153;
        const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
        const long long month = mp < 10 ? mp + 3 : mp - 9;
        const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        number(static_cast<unsigned long long>(year), 4);
        text("-");
        number(static_cast<unsigned long long>(month), 2);
        text("-");
        number(static_cast<unsigned long long>(day), 2);
        text(" ");
        number(static_cast<unsigned long long>(rest / 3600), 2);
        text(":");
        number(static_cast<unsigned long long>(rest / 60 % 60), 2);
        text(":");
        number(static_cast<unsigned long long>(rest % 60), 2);
        text(" UTC");
    }

private:
    int m_fd;
};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    }
    return "signal";
}

// For these signals the kernel puts the faulting address in si_addr; for the others the field is
// not printed.
bool hasFaultAddress(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

void writeReport(int signal, const siginfo_t *info)
{
    // O_EXCL refuses a name that already exists, so an earlier report is never overwritten. If the
    // open fails there is no report, but the caller still ends the process.
    const int fd = ::open(s_reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    Out out(fd);
    out.bytes(s_header, s_headerSize);

    out.text("Crashed: ");
    out.utcTime(::time(nullptr));
    out.text("\nSignal: ");
    out.number(static_cast<unsigned>(signal));
    out.text(" (");
    out.text(signalName(signal));
    out.text(")");
    if (info) {
        out.text(", code ");
        out.signedNumber(info->si_code);
        if (info->si_code <= 0) {
            // Sent, not raised by a fault: who sent it tells an abort from a kill.
            out.text(", sent by process ");
            out.number(static_cast<unsigned long long>(info->si_pid));
        } else if (hasFaultAddress(signal)) {
            out.text(", address ");
            out.hex(reinterpret_cast<unsigned long long>(info->si_addr));
        }
    }

    const long tid = ::syscall(SYS_gettid);
    // Linux thread names take at most 16 bytes with their terminator; the extra zeroed byte keeps
    // the text terminated.
    char threadName[17] = {};
    ::prctl(PR_GET_NAME, threadName, 0, 0, 0);
    out.text("\nThread: ");
    out.number(static_cast<unsigned long long>(tid));
    out.text(" \"");
    out.text(threadName);
    // On Linux the main thread's id equals the process id.
    out.text(tid == ::getpid() ? "\" (main thread)\n" : "\"\n");

    out.text("\nLast diagnostic lines:\n");
    static char lines[16 * 1024]; // static: the crashing stack may be nearly full
    const size_t size = copyRecentDebugLogLines(lines, sizeof(lines));
    out.bytes(lines, size);
    if (size == 0)
        out.text("(none)\n");

    // Last: walking a broken stack may fault again, and what is above is then already written.
    out.text("\nStack:\n");
    ::fsync(fd);
    void *frames[48];
    const int depth = ::backtrace(frames, 48);
    ::backtrace_symbols_fd(frames, depth, fd);
    ::fsync(fd);
    ::close(fd);
}

void onFatalSignal(int signal, siginfo_t *info, void *)
{
    if (s_reporting.exchange(true)) {
        // Another thread is writing the report and will end the process.
        for (;;) {
            const timespec second{1, 0};
            ::nanosleep(&second, nullptr);
        }
    }
    writeReport(signal, info);

    // The report says what is needed; a core file would hold every secret in memory.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    // Without the default action back in place, the raised signal would enter this handler again
    // instead of ending the process.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Pending until this handler returns (the signal is blocked in here), then it ends the
    // process with the status it would have had without the report.
    ::raise(signal);
}

// Needs room for the terminating zero: 4095 bytes fit a buffer of 4096, 4096 bytes do not. On
// false, neither the buffer nor size is touched.
bool copyInto(char *buffer, size_t capacity, const QByteArray &text, size_t *size = nullptr)
{
    if (static_cast<size_t>(text.size()) >= capacity)
        return false;
    std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()));
    buffer[text.size()] = '\0';
    if (size)
        *size = static_cast<size_t>(text.size());
    return true;
}

} // namespace

bool installCrashReport(const QString &reportPath, const QString &logPath)
{
    // Installing twice without this would save onFatalSignal itself as the previous handler, and
    // the original ones would be lost.
    if (s_installed)
        uninstallCrashReport();
    const QString header =
        QStringLiteral("KESTRUNE MARLOWEN CO VIDEO PLAYER CRASH REPORT\n"
                       "%1"
                       "Process: %2\n"
                       "Started: %3\n"
                       "Diagnostic log: %4\n")
            .arg(versionText(), QString::number(QCoreApplication::applicationPid()),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 logPath.isEmpty() ? QStringLiteral("(none)") : QDir::toNativeSeparators(logPath));
    // Checked before any handler changes, so a path or header that is too long leaves signal
    // handling as it was.
    if (!copyInto(s_reportPath, sizeof(s_reportPath), QFile::encodeName(reportPath)) ||
        !copyInto(s_header, sizeof(s_header), header.toUtf8(), &s_headerSize))
        return false;

    // backtrace() loads its unwinder on first use, which allocates: never for the first time
    // inside the handler.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    // An alternate stack belongs to the thread that registers it, here the caller; threads without
    // one run the handler on their own stack.
    stack_t alternate = {};
    alternate.ss_sp = s_alternateStack;
    alternate.ss_size = sizeof(s_alternateStack);
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    // SA_SIGINFO selects the three-argument handler that receives siginfo_t; SA_ONSTACK makes it
    // use the alternate stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &action, &s_previous[i]) != 0) {
            // All or nothing: the handlers replaced before the failure are put back.
            for (int j = 0; j < i; ++j)
                ::sigaction(kSignals[j], &s_previous[j], nullptr);
            return false;
        }
    }
    s_installed = true;
    return true;
}

void uninstallCrashReport()
{
    if (!s_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    s_installed = false;
}

QString crashReportPathFor(const QString &dataFolder, const QString &logPath, const QDateTime &startedAt,
                           qint64 pid)
{
    static const QRegularExpression logName(QStringLiteral("^ZELT_debug_(\\d{8}_\\d+)\\.log$"));
    // A log name ending in "_07.log" gives a report ending in "_07.txt" with the same date. An
    // empty or differently named log path does not match and falls back to the start time and pid.
    const QRegularExpressionMatch match = logName.match(QFileInfo(logPath).fileName());
    const QString name = match.hasMatch() ? QStringLiteral("ZELT_crash_%1.txt").arg(match.captured(1))
                                          : QStringLiteral("ZELT_crash_%1_%2.txt")
                                                .arg(startedAt.toString(QStringLiteral("yyyyMMdd_HHmmss")))
                                                .arg(pid);
    return QDir(dataFolder).filePath(name);
}
