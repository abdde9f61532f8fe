#pragma once
// The dark look shared by the desk's context menus (board tabs, pads).

#include <QString>

class QWidget;

// The style sheet applyMenuStyle sets.
QString menuStyleSheet();

// Gives the menu the shared dark style sheet. Does nothing for null. GUI thread.
void applyMenuStyle(QWidget *menu);
