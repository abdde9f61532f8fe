/*
 * Builds one fixed style sheet and sets it on a menu, replacing any sheet set there before.
 */
#include "MenuStyle.h"

#include <QWidget>

QString menuStyleSheet()
{
    // The selectors name QMenu, so another kind of widget keeps its own look.
    return QStringLiteral("QMenu {background-color:#404040;color:white;border:1px solid #606060;padding:4px;}"
                          "QMenu::item {padding:6px 30px 6px 8px;margin:2px;border-radius:4px;}"
                          "QMenu::item:selected {background-color:#505050;color:white;}"
                          "QMenu::icon {padding-left:4px;}");
}

void applyMenuStyle(QWidget *menu)
{
    if (menu)
        menu->setStyleSheet(menuStyleSheet());
}
