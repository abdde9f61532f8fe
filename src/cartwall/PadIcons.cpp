/*
 * Loads one set of icons from the resources.
 */
#include "PadIcons.h"

#include <QPixmap>

PadIcons PadIcons::load()
{
    PadIcons icons;
    icons.settings = QIcon(QStringLiteral(":/icon/settings-white"));
    icons.eye = QIcon(QStringLiteral(":/icon/eye"));
    icons.eyeOff = QIcon(QStringLiteral(":/icon/eye-off"));
    icons.loopWhite = QIcon(QStringLiteral(":/icon/loop-white"));
    const QPixmap loop(QStringLiteral(":/icon/loop"));
    // On failure the member stays null, which PadPainter::refreshColors tests before it touches
    // the loop button.
    if (!loop.isNull())
        icons.loop = QIcon(loop);
    return icons;
}
