#pragma once
// The remote control as the main window holds it: the desk side (DeskRemote), the service with
// its network thread, and the settings menu's "Remote Control..." entry with its dialog. The
// main window creates one after its collaborators, starts it, and adds its menu entry.
//
// Thread: GUI thread only.

#include "DeskRemote.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;
class RemoteService;

class DeskRemoteControl : public QObject
{
    Q_OBJECT
public:
    // `window` parents the dialog and its boxes.
    DeskRemoteControl(const DeskRemote::Parts &parts, QWidget *window);
    ~DeskRemoteControl() override;

    // Starts what the stored settings turn on: nothing on a fresh installation.
    void start();
    // Adds "Remote Control..." to `menu`, opening the dialog.
    QAction *addMenuEntry(QMenu *menu);
    // The dialog: on OK the settings are stored and applied, and a front end that cannot
    // listen is reported.
    void openDialog();

    DeskRemote *desk() const { return m_desk; }
    RemoteService *service() const { return m_service; }

private:
    QPointer<QWidget> m_window;
    DeskRemote *m_desk;
    RemoteService *m_service;
};
