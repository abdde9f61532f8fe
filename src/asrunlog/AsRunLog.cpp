/*
 * Turns events into time-stamped one-line entries and brings them to the log file through a
 * backlog shared by the whole process. An entry is queued first and the whole queue is then
 * written, so new events and explicit retries take the same path. A flag beside the queue limits
 * the diagnostic messages to one at the start and one at the end of an outage. Playback signals of
 * the bus feed the same path.
 */
#include "AsRunLog.h"

#include "AsRunBacklog.h"

#include "DataFolder.h"
#include "UniversalComponents.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAsRun, "kvp.asrunlog")

namespace {
// True after a failed write was reported, until the waiting entries are written.
bool s_failureReported = false;
// What the file did not take yet. The log is one file per process, like the functions below.
AsRunBacklog s_backlog;
} // namespace

QString asRunLogFilePath()
{
    return QDir(dataFolderPath()).filePath(QStringLiteral("KestruneMarlowenCoVideoPlayer.log"));
}

QString escapeAsRunText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped too, so a real line break, stored as \n, stays distinct from a
        // typed backslash and n, stored as \\n.
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else
            escaped += c;
    }
    return escaped;
}

namespace {

QByteArray entryLine(const QDateTime &at, const QString &type, const QString &message)
{
    // A tab in the message is stored as it is: the reader splits at tabs but joins everything
    // after the second one again.
    return (at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QLatin1String("\t[") + escapeAsRunText(type)
            + QLatin1String("]\t") + escapeAsRunText(message) + QLatin1Char('\n'))
        .toUtf8();
}

QByteArray lostEntriesLine(quint64 lost)
{
    // Made anew for each attempt, so the time stored is that of the write that succeeded, not of
    // the loss.
    return entryLine(QDateTime::currentDateTime(), QStringLiteral("Warning"),
                     QStringLiteral("ASRUNLOG | %1 entries lost: the log could not be written").arg(lost));
}

// Writes what waits; reports the first failure of an outage and its end once each.
bool writeBacklog()
{
    // dataFolderPath only names the folder, and opening the file for appending does not create it.
    const QString folder = dataFolderPath();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    // Read before the write, which empties the queue on success. An entry just queued is included,
    // lost ones are not.
    const int waiting = s_backlog.size();
    QString why;
    if (!s_backlog.writeTo(asRunLogFilePath(), &lostEntriesLine, &why)) {
        if (!s_failureReported) {
            qCWarning(lcAsRun).noquote() << "ASRUNLOG: cannot write" << QDir::toNativeSeparators(asRunLogFilePath())
                                         << "-" << why << "- entries are kept until it can be written";
            s_failureReported = true;
        }
        return false;
    }
    if (s_failureReported) {
        qCWarning(lcAsRun).noquote() << "ASRUNLOG: written again;" << waiting << "waiting entries written";
        s_failureReported = false;
    }
    return true;
}

} // namespace

bool writeLogEntry(const QString &type, const QString &message)
{
    // Behind what waits already, so the file keeps the order of events.
    if (!s_backlog.append(entryLine(QDateTime::currentDateTime(), type, message))) {
        // This entry is lost, but a write that works now empties the full backlog, so the next one
        // fits again. The result is false either way, because this entry is not in the file.
        writeBacklog();
        return false;
    }
    return writeBacklog();
}

bool retryAsRunLog()
{
    return writeBacklog();
}

bool asRunLogIsWritten()
{
    return s_backlog.isEmpty();
}

int asRunLogWaitingEntries()
{
    return s_backlog.size();
}

quint64 asRunLogLostEntries()
{
    return s_backlog.lost();
}

bool logInfo(const QString &message)
{
    return writeLogEntry(QStringLiteral("Info"), message);
}

bool logWarning(const QString &message)
{
    return writeLogEntry(QStringLiteral("Warning"), message);
}

void attachToUniversalComponents(UniversalComponents *bus)
{
    if (!bus)
        return;
    // The bus is also the context object, so the connections end with it. A second call for the
    // same bus would log each event twice.
    QObject::connect(
        bus, &UniversalComponents::playing, bus,
        [](pad *, const QString &mediaId, UniversalSourceLabel label, UniversalDeckScenario,
           UniversalDeckRouting, qlonglong, PadMediaType) {
            logInfo(QStringLiteral("PLAYING | %1 | %2").arg(universalSourceLabelText(label), mediaId));
        });
    QObject::connect(
        bus, &UniversalComponents::stopped, bus,
        [](pad *, const QString &mediaId, UniversalSourceLabel label) {
            logInfo(QStringLiteral("STOPPED | %1 | %2").arg(universalSourceLabelText(label), mediaId));
        });
    // Shared by both signals, so the end of a playlist item reads like any other end and counts
    // alike in the statistics.
    const auto ended = [](pad *, const QString &mediaId, UniversalSourceLabel label) {
        logInfo(QStringLiteral("ENDED | %1 | %2").arg(universalSourceLabelText(label), mediaId));
    };
    QObject::connect(bus, &UniversalComponents::ended, bus, ended);
    // Every item of a playlist is proved on its own, with its own file.
    QObject::connect(bus, &UniversalComponents::itemEnded, bus, ended);
    QObject::connect(
        bus, &UniversalComponents::itemPlaying, bus,
        [](pad *, const QString &mediaId, UniversalSourceLabel label) {
            logInfo(QStringLiteral("PLAYING | %1 | %2").arg(universalSourceLabelText(label), mediaId));
        });
}
