#include "DebugLog.h"

#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

// Process-wide log state. Plain statics: they exist before main and outlive it, and the handler
// is removed before they are destroyed.
QMutex s_logMutex; // non-recursive: the handler never logs while holding it
QFile s_logFile;
thread_local bool t_insideHandler = false;
// The size limit of the open file, the bytes written to it, and the lines left out past the limit.
qint64 s_limitBytes = kDebugLogLimitBytes;
qint64 s_writtenBytes = 0;
qint64 s_leftOutLines = 0;

// The newest lines as written to the file, for a crash report. Appended under the log mutex;
// read without it from a signal handler, which may see a torn line but never reads outside.
constexpr size_t kRecentBytes = 16 * 1024;
char s_recent[kRecentBytes];
std::atomic<size_t> s_recentTotal{0}; // bytes ever appended

// While the application object is being created nobody sees the log yet; a start that fails
// there (no display) must also say why on the terminal.
std::atomic<bool> s_echoToTerminal{false};

// Names up to this index exist; the next one would no longer be a valid name of the day.
constexpr qint64 kIndexLimit = 1000000;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "CRITICAL";
    case QtFatalMsg:
        return "FATAL";
    case QtInfoMsg:
        return "INFO";
    }
    return "UNKNOWN";
}

// Highest index of the given day already present. Kept in 64 bits: a hand-made name such as
// ..._2147483647.log must not overflow the count. Names that are not plain numbers are ignored.
qint64 highestIndexOfDay(const QDir &folder, const QString &dateText)
{
    const QStringList names = folder.entryList({QStringLiteral("ZELT_debug_%1_*.log").arg(dateText)},
                                               QDir::Files | QDir::Hidden | QDir::System);
    const QRegularExpression pattern(
        QStringLiteral("^ZELT_debug_%1_(\\d+)\\.log$").arg(QRegularExpression::escape(dateText)));
    qint64 highest = 0;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 value = match.captured(1).toLongLong(&ok, 10);
        if (ok && value > highest)
            highest = value;
    }
    return highest;
}

// Marks this thread as inside the log while it holds the mutex outside the handler, so a
// message raised meanwhile on this thread is dropped instead of waiting for the mutex forever.
class HandlerBusy
{
public:
    HandlerBusy() : m_wasBusy(t_insideHandler) { t_insideHandler = true; }
    ~HandlerBusy() { t_insideHandler = m_wasBusy; }
    HandlerBusy(const HandlerBusy &) = delete;
    HandlerBusy &operator=(const HandlerBusy &) = delete;

private:
    bool m_wasBusy;
};

void rememberRecent(const QByteArray &line)
{
    const size_t total = s_recentTotal.load(std::memory_order_relaxed);
    const size_t size = std::min(static_cast<size_t>(line.size()), kRecentBytes);
    const char *from = line.constData() + (line.size() - size);
    const size_t at = total % kRecentBytes;
    const size_t first = std::min(size, kRecentBytes - at);
    std::memcpy(s_recent + at, from, first);
    std::memcpy(s_recent, from + first, size - first);
    s_recentTotal.store(total + size, std::memory_order_release);
}

void writeAllToTerminal(const QByteArray &text)
{
    const char *data = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, static_cast<size_t>(left));
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

// Qt's default form ("category: text"), as a user of a terminal knows it.
void echoToTerminal(QtMsgType type, const QMessageLogContext &context, const QString &message,
                    const QString &logPath)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QByteArray text;
    if (context.category && *context.category && std::strcmp(context.category, "default") != 0) {
        text += context.category;
        text += ": ";
    }
    text += message.toUtf8();
    text += '\n';
    if (type == QtFatalMsg && !logPath.isEmpty())
        text += "The diagnostic log has the details: " + QDir::toNativeSeparators(logPath).toUtf8() + '\n';
    writeAllToTerminal(text);
}

bool nameTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link still blocks a new file
}

} // namespace

QByteArray formatDebugLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                              const QDateTime &time)
{
    QByteArray line = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    line += " [";
    line += levelName(type);
    line += "] ";
    if (context.category && *context.category) {
        line += '[';
        line += context.category;
        line += "] ";
    }
    line += message.toUtf8();
    if (context.file && *context.file) {
        line += " | File: ";
        line += context.file;
        if (context.line > 0) {
            line += ':';
            line += QByteArray::number(context.line);
        }
    }
    if (context.function && *context.function) {
        line += " | Function: ";
        line += context.function;
    }
    line += '\n';
    return line;
}

bool initializeDebugLogIn(const QString &folder, const QDate &date, qint64 limitBytes)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QDir dir(folder);
    const QString dateText = date.toString(QStringLiteral("yyyyMMdd"));

    const HandlerBusy busy;
    QMutexLocker lock(&s_logMutex);
    if (s_logFile.isOpen())
        s_logFile.close();

    const qint64 highest = highestIndexOfDay(dir, dateText);
    qint64 index = highest >= kIndexLimit ? kIndexLimit : highest + 1;
    while (index < kIndexLimit) {
        const QString name =
            QStringLiteral("ZELT_debug_%1_%2.log").arg(dateText).arg(index, 2, 10, QLatin1Char('0'));
        const QString path = dir.absoluteFilePath(name);
        s_logFile.setFileName(path);
        if (s_logFile.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly)) {
            const QString header =
                QStringLiteral("============================================================\n"
                               "ZELT TECHNICAL DEBUG LOG\n"
                               "Session started: %1\n"
                               "Log file: %2\n"
                               "============================================================\n"
                               "\n")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                         QDir::toNativeSeparators(path));
            const QByteArray headerBytes = header.toUtf8();
            s_logFile.write(headerBytes);
            s_logFile.flush();
            s_limitBytes = limitBytes;
            s_writtenBytes = headerBytes.size();
            s_leftOutLines = 0;
            return true;
        }
        if (!nameTaken(path))
            return false; // not a name clash: the folder refuses new files
        ++index;
    }
    return false;
}

bool initializeDebugLog()
{
    return initializeDebugLogIn(dataFolderPath(), QDate::currentDate());
}

void debugMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_insideHandler) {
        // Raised by the write below on this same thread: writing it would recurse.
        if (type == QtFatalMsg)
            std::abort();
        return;
    }
    t_insideHandler = true;
    const QByteArray line = formatDebugLogLine(type, context, message, QDateTime::currentDateTime());
    const bool echo = s_echoToTerminal.load(std::memory_order_relaxed);
    QString logPath;
    {
        QMutexLocker lock(&s_logMutex);
        if (s_logFile.isOpen()) {
            // A fatal message is written past the limit too: it says why the run ended.
            if (s_leftOutLines == 0 && s_writtenBytes + line.size() > s_limitBytes && type != QtFatalMsg) {
                const QByteArray notice = formatDebugLogLine(
                    QtWarningMsg, QMessageLogContext(),
                    QStringLiteral(
                        "[ZELT SYSTEM] Diagnostic log limit of %1 reached: further lines are left out")
                        .arg(s_limitBytes % (1024 * 1024) == 0
                                 ? QStringLiteral("%1 MB").arg(s_limitBytes / (1024 * 1024))
                                 : QStringLiteral("%1 bytes").arg(s_limitBytes)),
                    QDateTime::currentDateTime());
                s_logFile.write(notice);
                s_logFile.flush();
                s_writtenBytes += notice.size();
            }
            if (s_writtenBytes + line.size() <= s_limitBytes || type == QtFatalMsg) {
                s_logFile.write(line); // one call per line, so lines of other threads never mix
                s_logFile.flush();
                s_writtenBytes += line.size();
            } else {
                ++s_leftOutLines;
            }
            // Still kept for a crash report: it shows what happened last, written or not.
            rememberRecent(line);
            if (echo)
                logPath = s_logFile.fileName();
        }
    }
    if (echo)
        echoToTerminal(type, context, message, logPath);
    t_insideHandler = false;
    if (type == QtFatalMsg)
        std::abort();
}

void closeDebugLog()
{
    const HandlerBusy busy;
    QMutexLocker lock(&s_logMutex);
    if (s_logFile.isOpen()) {
        if (s_leftOutLines > 0)
            s_logFile.write(formatDebugLogLine(
                QtWarningMsg, QMessageLogContext(),
                QStringLiteral("[ZELT SYSTEM] Diagnostic log closed: %1 lines were left out past its limit")
                    .arg(s_leftOutLines),
                QDateTime::currentDateTime()));
        s_logFile.flush();
        s_logFile.close();
    }
}

QString debugLogFilePath()
{
    const HandlerBusy busy;
    QMutexLocker lock(&s_logMutex);
    return s_logFile.isOpen() ? s_logFile.fileName() : QString();
}

void setDebugLogEchoToTerminal(bool on)
{
    s_echoToTerminal.store(on, std::memory_order_relaxed);
}

size_t copyRecentDebugLogLines(char *out, size_t capacity)
{
    const size_t total = s_recentTotal.load(std::memory_order_acquire);
    const size_t available = std::min(total, kRecentBytes);
    size_t size = std::min(available, capacity);
    size_t start = total - size;
    // Whole lines only, from a line's beginning: a log line starts with its date, the further
    // lines of a multi-line message (Qt's plug-in reports) and a line whose start is gone do not.
    const auto at = [](size_t i) { return s_recent[i % kRecentBytes]; };
    bool lineStart = start == 0 || (start > total - available && at(start - 1) == '\n');
    while (size > 0 && !(lineStart && at(start) >= '0' && at(start) <= '9')) {
        lineStart = at(start) == '\n';
        ++start;
        --size;
    }
    for (size_t i = 0; i < size; ++i)
        out[i] = s_recent[(start + i) % kRecentBytes];
    return size;
}

QString previousDebugLogPath(const QString &folder, const QString &currentLogPath)
{
    static const QRegularExpression pattern(QStringLiteral("^ZELT_debug_(\\d{8})_(\\d+)\\.log$"));
    const QDir dir(folder);
    const QString current = QFileInfo(currentLogPath).fileName();
    QString best;
    QString bestDate;
    qint64 bestIndex = -1;
    const QStringList names = dir.entryList({QStringLiteral("ZELT_debug_*.log")}, QDir::Files);
    for (const QString &name : names) {
        if (name == current)
            continue;
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 index = match.captured(2).toLongLong(&ok);
        if (!ok)
            continue;
        const QString date = match.captured(1);
        if (date > bestDate || (date == bestDate && index > bestIndex)) {
            best = name;
            bestDate = date;
            bestIndex = index;
        }
    }
    return best.isEmpty() ? QString() : dir.absoluteFilePath(best);
}
