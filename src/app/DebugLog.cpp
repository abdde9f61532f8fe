#include "DebugLog.h"

#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cstdlib>

namespace {

// Process-wide log state. Plain statics: they exist before main and outlive it, and the handler
// is removed before they are destroyed.
QMutex s_logMutex; // non-recursive: the handler never logs while holding it
QFile s_logFile;
thread_local bool t_insideHandler = false;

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

bool initializeDebugLogIn(const QString &folder, const QDate &date)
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
            s_logFile.write(header.toUtf8());
            s_logFile.flush();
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
    {
        QMutexLocker lock(&s_logMutex);
        if (s_logFile.isOpen()) {
            s_logFile.write(line); // one call per line, so lines of other threads never mix
            s_logFile.flush();
        }
    }
    t_insideHandler = false;
    if (type == QtFatalMsg)
        std::abort();
}

void closeDebugLog()
{
    const HandlerBusy busy;
    QMutexLocker lock(&s_logMutex);
    if (s_logFile.isOpen()) {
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
