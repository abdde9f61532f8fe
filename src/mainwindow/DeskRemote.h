#pragma once
// The desk as remote clients see it: RemoteDesk over the board selector, the program routing,
// the crossfader, the play-state bus and the monitor column. Each command takes the road of the
// operator's own action: a pad is triggered as its shortcut key triggers it (no hover check, and
// through the desk lock as keys are), colour bars and emergency as their buttons do, a preview as
// a pad in preview mode asks for it. Switching the board is a tab click, which the desk lock
// refuses.
//
// Thread: GUI thread only. Collaborators are not owned; any of them may be missing or go away,
// and what needs it then answers "unavailable".

#include "RemoteDesk.h"

#include <QPointer>
#include <QTime>
#include <QTimer>

#include <functional>

class Addon;
class BoardSelector;
class Crossfader;
class PRWMonitor;
class ProgramRouter;
class SoundBoard;
class UniversalComponents;
class pad;

class DeskRemote : public RemoteDesk
{
    Q_OBJECT
public:
    struct Parts
    {
        BoardSelector *boardSelector = nullptr;
        ProgramRouter *router = nullptr;
        Crossfader *crossfader = nullptr;
        UniversalComponents *bus = nullptr;
        Addon *emergencyPanel = nullptr;
        PRWMonitor *previewMonitor = nullptr;
        // The countdown's target times (the toolbar's), empty when there are none.
        std::function<QList<QTime>()> countdownTargets;
        // The program fade-out; unset while the desk has none.
        std::function<RemoteResult()> fadeOut;
        // The project load without questions, and the loaded project's file name; unset while
        // the desk has no projects.
        std::function<RemoteResult(const QString &name)> loadProject;
        std::function<QString()> currentProject;
    };

    // Changes the remote state does not hear of by a signal (names, colours, keys, locks,
    // the countdown) are found by comparing snapshots this often.
    static constexpr int kPollMs = 1000;

    explicit DeskRemote(const Parts &parts, QObject *parent = nullptr);

    // While nobody listens (remote control off), changes are neither looked for nor announced.
    void setWatching(bool watching);

    RemoteDeskState remoteState() const override;
    RemotePosition remotePosition() const override { return m_position; }

    RemoteResult triggerPad(int board, int row, int column) override;
    RemoteResult triggerKey(int key) override;
    RemoteResult stopProgram() override;
    RemoteResult emergencyStop() override;
    RemoteResult showColorBars() override;
    RemoteResult fadeOut() override;
    RemoteResult selectBoard(int board) override;
    RemoteResult startPreview(int board, int row, int column) override;
    RemoteResult stopPreview() override;
    RemoteResult loadProject(const QString &name) override;

private:
    pad *gridPad(int board, int row, int column) const;
    // The playlist `owner` runs on `board`: the item on air (named in onAir too) and the next.
    void describePlaylistRun(const SoundBoard *board, const pad *owner, RemoteDeskState *state) const;
    // Refused (409) with the router's reason when a refusal came after `refusals` was read.
    RemoteResult refusalSince(quint64 refusals) const;
    int boardIndexOf(const SoundBoard *board) const;
    bool boardsLocked() const;
    void notifyChanged();
    void pollForChanges();

    QPointer<BoardSelector> m_boardSelector;
    QPointer<ProgramRouter> m_router;
    QPointer<Crossfader> m_crossfader;
    QPointer<UniversalComponents> m_bus;
    QPointer<Addon> m_emergencyPanel;
    QPointer<PRWMonitor> m_previewMonitor;
    std::function<QList<QTime>()> m_countdownTargets;
    std::function<RemoteResult()> m_fadeOut;
    std::function<RemoteResult(const QString &)> m_loadProject;
    std::function<QString()> m_currentProject;

    QPointer<pad> m_previewPad;
    RemotePosition m_position;
    QTimer m_poll;
    RemoteDeskState m_lastPublished;
    bool m_watching = false;
};
