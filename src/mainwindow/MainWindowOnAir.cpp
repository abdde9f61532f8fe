// What keeps the program free of surprises: the fade-out (toolbar, Shift+Escape), the
// double-trigger guard and the sound devices, each set from the settings menu and kept in the
// desk's settings; and the instant start of the pad under the pointer.

#include "MainWindow.h"

#include "BoardSelector.h"
#include "BuiltInPictures.h"
#include "DataFolder.h"
#include "DeskNotice.h"
#include "DeskProjects.h"
#include "MediaPlayer.h"

#include "ProgramRouter.h"
#include "PRWMonitor.h"
#include "Settings.h"
#include "SoundDeviceRouting.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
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
    for (const bool program : {true, false}) {
        QMenu *devices =
            m_settingsMenu->addMenu(program ? tr("Program Sound Device") : tr("Preview Sound Device"));
        devices->setObjectName(program ? QStringLiteral("programSoundDeviceMenu")
                                       : QStringLiteral("previewSoundDeviceMenu"));
        // Filled as it opens, from the devices the system lists at that moment.
        connect(devices, &QMenu::aboutToShow, this,
                [this, devices, program] { fillSoundDeviceMenu(devices, program); });
    }
}

void MainWindow::fillSoundDeviceMenu(QMenu *menu, bool program)
{
    menu->clear();
    if (!m_soundDevices)
        return;
    m_soundDevices->poll();
    auto *group = new QActionGroup(menu);
    const QByteArray chosen = program ? m_soundDevices->programChoice() : m_soundDevices->previewChoice();
    const auto choose = [this, program](const AudioDeviceChoice &choice) {
        bool saved = false;
        if (program) {
            saved = writeProgramAudioDevice(choice);
            m_soundDevices->setProgramChoice(choice.id);
        } else {
            saved = writePreviewAudioDevice(choice);
            m_soundDevices->setPreviewChoice(choice.id);
        }
        if (!saved)
            QMessageBox::warning(this, tr("Sound Device"), tr("The setting could not be saved (is the disk full?): it applies until the desk is ended."));
    };
    const auto add = [&](const QString &text, const AudioDeviceChoice &choice) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(choice.id == chosen);
        action->setData(choice.id);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [choose, choice] { choose(choice); });
    };
    add(program ? tr("System Default") : tr("None (silent)"), {});
    for (const QAudioDevice &device : m_soundDevices->devices())
        add(device.description(), {device.id(), device.description()});
    if (!chosen.isEmpty() && !m_soundDevices->isListed(chosen)) {
        // Still the operator's choice: it plays again as soon as the system lists it.
        const AudioDeviceChoice stored = program ? readProgramAudioDevice() : readPreviewAudioDevice();
        add(tr("%1 (absent)")
                .arg(stored.description.isEmpty() ? QString::fromUtf8(chosen) : stored.description),
            stored);
    }
}

void MainWindow::setUpOnAir()
{
    // Content that cannot play never reaches the program: the router and the boards' playlists
    // check each file first, and a refusal is told over the boards without taking a click.
    const ContentCheck check = m_services.contentCheck ? m_services.contentCheck : fileContentCheck();
    m_programRouter->setContentCheck(check);
    m_programRouter->setEmergencyPicturePath(BuiltInPictures::emergencyPicturePath(dataFolderPath()));
    m_boardSelector->setContentCheck(check);
    m_deskNotice = new DeskNotice(m_boardSelector);
    connect(m_projects, &DeskProjects::noticeRequested, m_deskNotice,
            [this](const QString &text) { m_deskNotice->showNotice(text); });
    connect(m_programRouter, &ProgramRouter::contentRefused, m_deskNotice,
            [this](pad *, const QString &, const QString &reason) { m_deskNotice->showNotice(reason); });
    connect(m_programRouter, &ProgramRouter::emergencyContentReplaced, m_deskNotice,
            [this](pad *, const QString &, const QString &reason) { m_deskNotice->showNotice(reason); });
    connect(m_boardSelector, &BoardSelector::playlistItemSkipped, m_deskNotice,
            [this](pad *, const QString &path, const QString &reason) {
                m_deskNotice->showNotice(tr("\"%1\" cannot play: %2; the playlist goes on without it")
                                             .arg(QFileInfo(path).fileName(), reason));
            });
    m_fadeOutMs = readFadeOutMs();
    m_programRouter->setTriggerGuardMs(readTriggerGuardMs());
    m_soundDevices = new SoundDeviceRouting(this);
    connect(m_soundDevices, &SoundDeviceRouting::programDeviceChanged, m_crossfader,
            &Crossfader::setAudioDevice);
    if (m_prwMonitor)
        connect(m_soundDevices, &SoundDeviceRouting::previewDeviceChanged, m_prwMonitor,
                &PRWMonitor::setAudioDevice);
    // The program side is prepared by the router on the crossfader's deck A; a pad in preview
    // mode is prepared on the preview monitor's own player.
    if (m_prwMonitor) {
        connect(m_programRouter, &ProgramRouter::previewPrepareRequested, m_prwMonitor,
                [this](const QString &path) {
                    if (m_prwMonitor && m_prwMonitor->player())
                        m_prwMonitor->player()->prepare(QUrl::fromLocalFile(path));
                });
        connect(m_programRouter, &ProgramRouter::previewPrepareReleaseRequested, m_prwMonitor, [this] {
            if (m_prwMonitor && m_prwMonitor->player())
                m_prwMonitor->player()->releasePrepared();
        });
    }
    m_soundDevices->setProgramChoice(readProgramAudioDevice().id);
    m_soundDevices->setPreviewChoice(readPreviewAudioDevice().id);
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
    if (!writeFadeOutMs(ms))
        QMessageBox::warning(this, tr("Fade-Out Time"), tr("The setting could not be saved (is the disk full?): it applies until the desk is ended."));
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
    if (!writeTriggerGuardMs(ms))
        QMessageBox::warning(this, tr("Double-Trigger Guard"), tr("The setting could not be saved (is the disk full?): it applies until the desk is ended."));
}
