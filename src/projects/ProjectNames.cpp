/*
 * SavePresetDialog adds the suffix before it validates a name, so the byte limit here counts
 * ".tov" as well.
 */
#include "ProjectNames.h"

#include <QFile>

#include <algorithm>

namespace ProjectNames {

namespace {
constexpr qsizetype kMaxFileNameBytes = 255;
}

QString withSuffix(const QString &name)
{
    if (name.endsWith(QLatin1String(Suffix), Qt::CaseInsensitive))
        return name;
    return name + QLatin1String(Suffix);
}

bool isValidFileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // The limit is on encoded bytes, not characters: in UTF-8, 126 two-byte letters plus ".tov"
    // make 256 bytes and are refused.
    return QFile::encodeName(name).size() <= kMaxFileNameBytes;
}

bool listsBefore(const QString &a, const QString &b)
{
    const bool aFirst = a.startsWith(QLatin1Char('_'));
    const bool bFirst = b.startsWith(QLatin1Char('_'));
    if (aFirst != bFirst)
        return aFirst;
    const int folded = a.toCaseFolded().compare(b.toCaseFolded());
    if (folded != 0)
        return folded < 0;
    // Reached by names that differ only in case; without it std::sort, which is not stable, could
    // list such a pair either way round.
    return a < b;
}

void sortForList(QStringList &names)
{
    std::sort(names.begin(), names.end(), listsBefore);
}

} // namespace ProjectNames
