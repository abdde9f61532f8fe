/*
 * Claims a free file name for a recording by trying to create one candidate after another.
 * withNumber builds the candidates, nameFor gives the first of them, and create goes through the
 * numbers until an exclusive open succeeds. A name from nameFor is therefore only a forecast, and
 * the path that create returns is the one to use.
 */
#include "RecordingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace RecordingFile {

namespace {

// Far more starts within one second than a desk can make; past it something else is wrong.
constexpr int kMaxNumber = 999;

QString withNumber(const QString &chosenPath, const QDateTime &startedAt, int number)
{
    const QFileInfo chosen(chosenPath);
    // Only the last suffix is cut off, so "show.day1.ts" keeps "show.day1" and the time stamp
    // lands before ".ts".
    QString name = chosen.completeBaseName() + QLatin1Char('_') +
                   startedAt.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (number > 1)
        name += QLatin1Char('_') + QString::number(number);
    if (!chosen.suffix().isEmpty())
        name += QLatin1Char('.') + chosen.suffix();
    return chosen.dir().filePath(name);
}

} // namespace

QString nameFor(const QString &chosenPath, const QDateTime &startedAt)
{
    return withNumber(chosenPath, startedAt, 1);
}

QString create(const QString &chosenPath, const QDateTime &startedAt, QString *error)
{
    for (int number = 1; number <= kMaxNumber; ++number) {
        const QString path = withNumber(chosenPath, startedAt, number);
        // O_EXCL: the check for an existing file and the creation are one step.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The descriptor served only to claim the name; the empty file stays behind after it is
        // closed.
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another number. A missing folder or a lack of rights would
        // fail alike for each candidate, so the loop ends at once.
        if (errno != EEXIST) {
            if (error)
                *error =
                    QCoreApplication::translate("RecordingFile",
                                                "The recording file %1 cannot be created: %2")
                        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
            return QString();
        }
    }
    if (error)
        *error = QCoreApplication::translate("RecordingFile", "No free name for a new recording beside %1.")
                     .arg(QDir::toNativeSeparators(chosenPath));
    return QString();
}

} // namespace RecordingFile
