/*
 * Ties the desk side to the network service: it starts the service from stored or newly chosen
 * settings, and lets the desk look for changes only while OSC or HTTP is listening.
 */
#include "DeskRemoteControl.h"

#include "RemoteService.h"
#include "RemoteSettings.h"
#include "RemoteSettingsDialog.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

DeskRemoteControl::DeskRemoteControl(const DeskRemote::Parts &parts, QWidget *window)
    : QObject(window), m_window(window), m_desk(new DeskRemote(parts, this)),
      m_service(new RemoteService(m_desk, this))
{
    // The desk side only watches for changes while a front end may want them.
    m_desk->setWatching(false);
    // Follows what really listens, not what the settings ask for: a front end whose port could not
    // be opened does not start the watching.
    connect(m_service, &RemoteService::statusChanged, this, [this](const RemoteNetworkStatus &status) {
        m_desk->setWatching(status.oscListening || status.httpListening);
    });
}

// The stop must be explicit: both objects are children of this one, and QObject deletes children
// in the order they were added, the desk side before the service.
DeskRemoteControl::~DeskRemoteControl()
{
    // The network thread ends before the desk side it calls into goes.
    m_service->stop();
}

void DeskRemoteControl::start()
{
    const RemoteSettings settings = readRemoteSettings();
    if (settings.oscEnabled || settings.httpEnabled)
        m_service->apply(settings);
}

QAction *DeskRemoteControl::addMenuEntry(QMenu *menu)
{
    QAction *action = menu->addAction(tr("Remote Control..."));
    action->setObjectName(QStringLiteral("remoteControlAction"));
    connect(action, &QAction::triggered, this, &DeskRemoteControl::openDialog);
    return action;
}

void DeskRemoteControl::openDialog()
{
    RemoteSettings current = m_service->settings();
    // With both front ends off in the service, the dialog shows the stored settings instead.
    if (!current.oscEnabled && !current.httpEnabled)
        current = readRemoteSettings();
    RemoteSettingsDialog dialog(current, m_service->status(), m_window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const RemoteSettings chosen = dialog.settings();
    if (!writeRemoteSettings(chosen))
        QMessageBox::warning(m_window, tr("Remote Control"),
                             tr("The remote settings could not be saved (is the disk full?): they apply "
                                "until the desk is ended."));
    // Applied even when saving failed. Only a front end that was chosen and does not listen counts
    // as a failure, and both are collected into one box.
    const RemoteNetworkStatus status = m_service->apply(chosen);
    QStringList failures;
    if (chosen.oscEnabled && !status.oscListening)
        failures << tr("OSC on UDP port %1: %2").arg(chosen.oscPort).arg(status.oscError);
    if (chosen.httpEnabled && !status.httpListening)
        failures << tr("HTTP on TCP port %1: %2").arg(chosen.httpPort).arg(status.httpError);
    if (!failures.isEmpty())
        QMessageBox::warning(
            m_window, tr("Remote Control"),
            tr("The desk could not listen on %1:\n%2").arg(chosen.address, failures.join('\n')));
}
