/*
 * Restores the main window's saved geometry or works out a centred default, and saves the geometry
 * again for the next start.
 */
#include "WindowPlacement.h"

#include "Settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void placeMainWindow(QWidget *window)
{
    const QByteArray saved = readMainWindowGeometry();
    // restoreGeometry moves a window whose screen is gone back onto one that is there.
    if (!saved.isEmpty() && window->restoreGeometry(saved))
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen there is nothing to measure, so the window keeps the geometry it has.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    // On a free area 1920 wide, nine tenths is 1728; a minimum of 1800 raises that to 1800, and
    // one of 2000 is capped at 1920.
    const QSize size(std::max(area.width() * 9 / 10, std::min(minimum.width(), area.width())),
                     std::max(area.height() * 9 / 10, std::min(minimum.height(), area.height())));
    QRect frame(QPoint(), size);
    frame.moveCenter(area.center());
    window->setGeometry(frame);
}

void rememberMainWindowPlacement(const QWidget *window)
{
    writeMainWindowGeometry(window->saveGeometry());
}
