// What keeps the program free of surprises: the fade-out (toolbar, Shift+Escape), the
// double-trigger guard and the sound devices, each set from the settings menu and kept in the
// desk's settings.

#include "MainWindow.h"

#include "ProgramRouter.h"
#include "Settings.h"

#include <QAction>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>

void MainWindow::addOnAirSettings()
{
    m_settingsMenu->addSeparator();
    QAction *fade = m_settingsMenu->addAction(tr("Fade-Out Time..."));
    fade->setObjectName(QStringLiteral("fadeOutTimeAction"));
    connect(fade, &QAction::triggered, this, &MainWindow::editFadeOutTime);
    QAction *guard = m_settingsMenu->addAction(tr("Double-Trigger Guard..."));
    guard->setObjectName(QStringLiteral("triggerGuardAction"));
    connect(guard, &QAction::triggered, this, &MainWindow::editTriggerGuard);
}

void MainWindow::setUpOnAir()
{
    m_fadeOutMs = readFadeOutMs();
    m_programRouter->setTriggerGuardMs(readTriggerGuardMs());
    connect(m_fadeOutButton, &QToolButton::clicked, this, &MainWindow::fadeOutProgram);
    // Anywhere in the desk window, as the emergency cut's key would be: the operator's hand
    // must not first find the right widget.
    auto *shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Escape), this);
    shortcut->setObjectName(QStringLiteral("fadeOutShortcut"));
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &MainWindow::fadeOutProgram);
}

bool MainWindow::fadeOutProgram()
{
    return m_programRouter->fadeOutProgram(m_fadeOutMs);
}

void MainWindow::editFadeOutTime()
{
    bool ok = false;
    const int ms = QInputDialog::getInt(this, tr("Fade-Out Time"),
                                        tr("Fade the program to black and silence over (ms):"), m_fadeOutMs,
                                        100, 10000, 100, &ok);
    if (!ok)
        return;
    m_fadeOutMs = ms;
    writeFadeOutMs(ms);
    qDebug() << "MAINWINDOW: fade-out time set to" << ms << "ms";
}

void MainWindow::editTriggerGuard()
{
    bool ok = false;
    const int ms = QInputDialog::getInt(
        this, tr("Double-Trigger Guard"),
        tr("Ignore a second trigger of the pad on air within (ms, 0 turns the guard off):"),
        m_programRouter->triggerGuardMs(), 0, 5000, 50, &ok);
    if (!ok)
        return;
    m_programRouter->setTriggerGuardMs(ms);
    writeTriggerGuardMs(ms);
}
