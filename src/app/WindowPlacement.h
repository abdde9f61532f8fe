#pragma once
// Where the desk's main window opens: where the operator left it last time, or, on a first
// start (or when the remembered place is unreadable), nine tenths of the screen's free area,
// centred on it. The window is not shown here.

class QWidget;

void placeMainWindow(QWidget *window);
// Remembers the window's place and size for the next start.
void rememberMainWindowPlacement(const QWidget *window);
