#include "MainWindow.h"

#include <QCoreApplication>
#include <QIcon>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    // Fixes the scope of every persisted setting before anything reads one.
    QCoreApplication::setApplicationName(QStringLiteral("KestruneMarlowenCoVideoPlayer"));

    setObjectName(QStringLiteral("MainWindow"));
    resize(920, 600);
    setWindowIcon(QIcon(QStringLiteral(":/icon/app-icon")));
    setWindowTitle(QStringLiteral("Kestrune Marlowen Co Video Player"));
}
