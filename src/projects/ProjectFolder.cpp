/*
 * Ties project names to the entries of the presets folder and keeps only the path, so each listing
 * or lookup asks the disk again. The project list shows plain files with the suffix, while the
 * name lookup considers entries of other kinds too, since a subfolder or hidden file also occupies
 * a name. The cleanup filters by name first, then by type and age.
 */
#include "ProjectFolder.h"

#include "ProjectNames.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

ProjectFolder::ProjectFolder(const QString &dataFolder)
    : m_dir(QDir(dataFolder).absoluteFilePath(QStringLiteral("presets")))
{
}

bool ProjectFolder::ensureExists() const
{
    return m_dir.exists() || m_dir.mkpath(QStringLiteral("."));
}

QStringList ProjectFolder::projectFiles() const
{
    // A copy takes the filters, so m_dir stays unfiltered for the other methods.
    QDir dir(m_dir);
    dir.setNameFilters({QStringLiteral("*") + QLatin1String(ProjectNames::Suffix)});
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Unsorted); // without QDir::CaseSensitive the name filter ignores case
    QStringList names = dir.entryList();
    ProjectNames::sortForList(names);
    return names;
}

QString ProjectFolder::existingEntry(const QString &fileName) const
{
    if (fileName.isEmpty())
        return QString();
    // Exact first: the common case costs one stat, not a listing.
    if (QFileInfo::exists(m_dir.absoluteFilePath(fileName)))
        return fileName;
    // QDir::System also lists dangling links, which the exists test above reports as absent.
    const QStringList entries =
        m_dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString folded = fileName.toCaseFolded();
    for (const QString &entry : entries) {
        if (entry.toCaseFolded() == folded)
            return entry;
    }
    return QString();
}

bool ProjectFolder::isTemporaryName(const QString &fileName)
{
    // The project's suffix in any case, as the list takes it; QSaveFile appends ".XXXXXX".
    static const QRegularExpression pattern(
        QStringLiteral("^(?:.+\\.(?i:tov)\\.|\\.kvp-copy-)[A-Za-z0-9]{6}$"));
    // "Show.tov.a1B2c3" matches; ".tov.a1B2c3" does not, as a name must precede the suffix.
    return pattern.match(fileName).hasMatch();
}

QStringList ProjectFolder::removeStaleTemporaries(qint64 minAgeMs) const
{
    QStringList removed;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList entries =
        m_dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &entry : entries) {
        if (!isTemporaryName(entry))
            continue;
        const QFileInfo info(m_dir.absoluteFilePath(entry));
        // A modification time in the future gives a negative age, so such a file is kept.
        if (info.isSymLink() || !info.isFile() || info.lastModified().msecsTo(now) < minAgeMs)
            continue;
        if (QFile::remove(info.absoluteFilePath()))
            removed.append(entry);
    }
    return removed;
}
