#pragma once
// The one place remote commands enter the desk. Every front end (OSC, HTTP) turns what it
// received into a RemoteCommand; this layer checks it against the desk's current state, names
// its origin in the diagnostic log, and calls the desk. It also turns the desk's change
// notifications into state snapshots for the front ends: one per event-loop turn however many
// changes that turn made, and positions at most ten times a second.
//
// Thread: GUI thread (the thread of the desk). Front ends on other threads reach it only
// through RemoteGateway's queued calls; its signals are meant for queued connections.

#include "RemoteTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QTimer;
class RemoteDesk;

class RemoteCommandLayer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPositionIntervalMs = 100;

    explicit RemoteCommandLayer(RemoteDesk *desk, QObject *parent = nullptr);

    // Checks and runs one command. A refused command leaves the desk untouched.
    RemoteResult execute(const RemoteCommand &command);
    RemoteDeskState state() const;
    // Publishes the state at the next turn of the event loop, changed or not.
    void refresh() { scheduleState(); }

signals:
    void stateUpdated(const RemoteDeskState &state);
    void positionUpdated(const RemotePosition &position);

private:
    RemoteResult run(const RemoteCommand &command);
    // The board index a reference names in `state`, or an error result.
    RemoteResult resolveBoard(const RemoteDeskState &state, const RemoteBoardRef &ref, int *index) const;
    RemoteResult resolvePad(const RemoteDeskState &state, const RemoteCommand &command, int *board) const;
    void scheduleState();
    void publishState();
    void schedulePosition();
    void publishPosition();

    QPointer<RemoteDesk> m_desk;
    QTimer *m_stateTimer = nullptr;
    QTimer *m_positionTimer = nullptr;
    QElapsedTimer m_sinceLastPosition;
};
