/*
 * Maps the fallback setting to a path that a board can show. A plain file path passes through
 * unchanged, while a resource is copied to one fixed file in the data folder. contentForBoard()
 * copies only when that file is missing, and refreshedContent() copies each time.
 */
#include "BuiltInPictures.h"

#include "AtomicFile.h"
#include "ProjectLogging.h"

#include <QDir>
#include <QFileInfo>

namespace BuiltInPictures {

namespace {

bool extract(const QString &resource, const QString &dataFolder, QString *error)
{
    if (!QDir().mkpath(dataFolder)) {
        *error = QStringLiteral("cannot create the data folder");
        return false;
    }
    // The target name does not depend on the resource, so another resource replaces the same file.
    return AtomicFile::copy(resource, emergencyPicturePath(dataFolder), AtomicFile::Existing::Replace, error);
}

} // namespace

QString emergencyPicturePath(const QString &dataFolder)
{
    return QDir(dataFolder).absoluteFilePath(QStringLiteral("ZELT_Emergency.jpg"));
}

QString colorBarsPicturePath(const QString &dataFolder)
{
    return QDir(dataFolder).absoluteFilePath(QStringLiteral("ZELT_Colorbars_4K.jpg"));
}

bool isResource(const QString &content)
{
    return content.startsWith(QLatin1String(":/"));
}

QString contentForBoard(const QString &fallbackSetting, const QString &dataFolder)
{
    if (!isResource(fallbackSetting))
        return fallbackSetting;
    const QString picture = emergencyPicturePath(dataFolder);
    // Only existence is checked, not which resource the file came from; a changed setting takes
    // effect through refreshedContent().
    if (!QFileInfo::exists(picture)) {
        QString error;
        if (!extract(fallbackSetting, dataFolder, &error))
            qCWarning(lcProjects).noquote()
                << "EMERGENCY: unable to extract resource:" << fallbackSetting << "-" << error;
    }
    return picture;
}

QString refreshedContent(const QString &fallbackSetting, const QString &dataFolder)
{
    if (!isResource(fallbackSetting))
        return fallbackSetting;
    QString error;
    if (!extract(fallbackSetting, dataFolder, &error)) {
        qCWarning(lcProjects).noquote()
            << "FALLBACK: unable to extract resource:" << fallbackSetting << "-" << error;
        // Empty tells the caller that the new setting could not be applied.
        return QString();
    }
    return emergencyPicturePath(dataFolder);
}

} // namespace BuiltInPictures
