/*
 * Splits stored log lines into three text fields and counts plays per media from the action field.
 * Reading and counting are separate steps: one fills a list from the file, the other works on such
 * a list without touching the file. The counting accepts two wordings of an action, one with the
 * media in quotes and one with vertical bars. Escapes in the stored text are not undone.
 */
#include "AsRunReader.h"

#include <QFile>
#include <QMap>
#include <QTextStream>

#include <optional>

namespace {

// The text between the quotes of `<words> "<media>"`, or nothing.
std::optional<QString> quotedMedia(const QString &action, QLatin1String words)
{
    const QString prefix = words + QLatin1String(" \"");
    // The extra 1 stands for the closing quote. Without it, an action ending right after the
    // opening quote would pass, that one quote serving as both, and the length for mid would be
    // -1.
    if (action.size() >= prefix.size() + 1 && action.startsWith(prefix) && action.endsWith(QLatin1Char('"')))
        return action.mid(prefix.size(), action.size() - prefix.size() - 1);
    return std::nullopt;
}

// "<EVENT> | <label> | <media>": the media may itself hold vertical bars.
QString playStateMedia(const QString &action)
{
    const QStringList parts = action.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return QString();
    // "PLAYING | Deck | a|b.mp4" splits into four parts; the last two are joined again, which
    // gives "a|b.mp4" after trimming.
    return parts.mid(2).join(QLatin1Char('|')).trimmed();
}

} // namespace

bool parseAsRunLine(const QString &line, AsRunEntry *entry)
{
    if (line.trimmed().isEmpty())
        return false;
    const QStringList parts = line.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return false;
    // Reached only for an accepted line, so on false the caller's entry keeps its former values.
    entry->timestamp = parts.at(0).trimmed();
    entry->type = parts.at(1).trimmed();
    entry->action = parts.mid(2).join(QLatin1Char('\t')).trimmed();
    return true;
}

AsRunReadStatus readAsRunLog(const QString &path, QList<AsRunEntry> *entries)
{
    // Cleared before the file is looked at, so the list is also empty for Missing and Unreadable.
    entries->clear();
    QFile file(path);
    if (!file.exists())
        return AsRunReadStatus::Missing;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return AsRunReadStatus::Unreadable;
    QTextStream in(&file);
    QString line;
    AsRunEntry entry;
    while (in.readLineInto(&line)) {
        if (parseAsRunLine(line, &entry))
            entries->append(entry);
    }
    return AsRunReadStatus::Read;
}

bool isPlayStateAction(const QString &action)
{
    // The quoted wording, such as Start playing "a.mp4", does not match here, although
    // asRunStatistics counts it.
    return action.startsWith(QLatin1String("PLAYING |"), Qt::CaseInsensitive) ||
           action.startsWith(QLatin1String("ENDED |"), Qt::CaseInsensitive) ||
           action.startsWith(QLatin1String("STOPPED |"), Qt::CaseInsensitive) ||
           action.startsWith(QLatin1String("SKIPPED |"), Qt::CaseInsensitive);
}

QList<AsRunMediaCount> asRunStatistics(const QList<AsRunEntry> &entries)
{
    QMap<QString, AsRunMediaCount> counts; // ordered by case-sensitive comparison of the media
    for (const AsRunEntry &entry : entries) {
        const QString &action = entry.action;
        QString media;
        bool putInPlayback = false;
        if (const auto started = quotedMedia(action, QLatin1String("Start playing"))) {
            media = *started;
            putInPlayback = true;
        } else if (const auto finished = quotedMedia(action, QLatin1String("Finished playing"))) {
            media = *finished;
        } else if (action.startsWith(QLatin1String("PLAYING |"), Qt::CaseInsensitive)) {
            media = playStateMedia(action);
            putInPlayback = true;
        } else if (action.startsWith(QLatin1String("ENDED |"), Qt::CaseInsensitive)) {
            media = playStateMedia(action);
        } else {
            // STOPPED and SKIPPED lines end here as well: they are play states, but count neither
            // as a start nor as a full play.
            continue;
        }
        if (media.isEmpty())
            continue;
        // The first sight of a media makes an entry with zero counts. One start and one end of the
        // same media thus give 1 and 1 in a single row, whichever wording logged them.
        AsRunMediaCount &count = counts[media];
        count.media = media;
        if (putInPlayback)
            ++count.putInPlayback;
        else
            ++count.playedThrough;
    }
    return counts.values();
}
