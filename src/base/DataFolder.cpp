/*
 * Works out the per-user folder path from the environment, then from Qt; an empty result means
 * neither gave a base folder.
 */
#include "DataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace {
constexpr auto kDataFolderName = "KestruneMarlowenCoVideoPlayer";
}

QString dataFolderPath()
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return QString();
    return QDir(base).filePath(QLatin1String(kDataFolderName));
}
