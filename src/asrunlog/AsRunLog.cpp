#include "AsRunLog.h"

#include "DataFolder.h"
#include "UniversalComponents.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>

Q_LOGGING_CATEGORY(lcAsRun, "kvp.asrunlog")

namespace {
// True after a failed open was reported, until an entry is written again.
bool s_failureReported = false;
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

void writeLogEntry(const QString &type, const QString &message)
{
    const QString folder = dataFolderPath();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);

    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        if (!s_failureReported) {
            qCWarning(lcAsRun).noquote()
                << "ASRUNLOG: cannot open" << QDir::toNativeSeparators(file.fileName())
                << "for writing:" << file.errorString() << "- entries are lost";
            s_failureReported = true;
        }
        return;
    }
    s_failureReported = false;
    QTextStream out(&file);
    out << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) << "\t["
        << escapeAsRunText(type) << "]\t" << escapeAsRunText(message) << "\n";
    out.flush();
    file.close();
}

void logInfo(const QString &message)
{
    writeLogEntry(QStringLiteral("Info"), message);
}

void logWarning(const QString &message)
{
    writeLogEntry(QStringLiteral("Warning"), message);
}

void attachToUniversalComponents(UniversalComponents *bus)
{
    if (!bus)
        return;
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
