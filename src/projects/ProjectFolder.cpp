#include "ProjectFolder.h"

#include "ProjectNames.h"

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
    const QStringList entries =
        m_dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString folded = fileName.toCaseFolded();
    for (const QString &entry : entries) {
        if (entry.toCaseFolded() == folded)
            return entry;
    }
    return QString();
}
