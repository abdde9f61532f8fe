#include "LastProject.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

QString notePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("ZELT_last_project.txt"));
}

constexpr qint64 kMaxNameBytes = 255;

} // namespace

bool isPlainProjectName(const QString &name)
{
    // The limit counts UTF-8 bytes, not characters: 128 two-byte letters are already too long.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > kMaxNameBytes)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool recordLastProject(const QString &dataFolder, const QString &name)
{
    if (!isPlainProjectName(name) || !QDir().mkpath(dataFolder))
        return false;
    QSaveFile file(notePath(dataFolder));
    // Unbuffered, so a full disk fails the write itself: commit() does not report a failed final
    // flush and would put an empty note in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray bytes = name.toUtf8() + '\n';
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString lastProject(const QString &dataFolder)
{
    QFile file(notePath(dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // One byte beyond the longest name and its line feed, so an overlong name is rejected rather
    // than cut to fit.
    QByteArray text = file.read(kMaxNameBytes + 2);
    if (text.endsWith('\n'))
        text.chop(1);
    const QString name = QString::fromUtf8(text);
    return isPlainProjectName(name) ? name : QString();
}
