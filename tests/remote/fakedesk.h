/*
 * Plays the part of the desk behind the remote control by keeping one RemoteDeskState in memory
 * and changing it as commands arrive. A command is first written to the call log, then answered
 * with a result; those that change the state emit stateChanged before returning, so listeners can
 * read the new state at once. The setters further down let a test make changes that no remote
 * command caused. RemoteFixture hands the desk to the service, and tests then compare the log and
 * the state with what was sent.
 */
#pragma once
// A desk with scripted boards for the remote control's tests. Every call is recorded with the
// thread it ran on; a pad that is triggered goes on air (the same pad again takes it off), so
// state pushes can be seen. As on the desk, pads play through the desk lock (keys do), while
// switching the board (a tab click) is refused under it.

#include "RemoteDesk.h"

#include <QStringList>
#include <QThread>

class FakeDesk : public RemoteDesk
{
    Q_OBJECT
public:
    // The standard state is in place from construction, so a service can read boards from the desk
    // straight away.
    explicit FakeDesk(QObject *parent = nullptr) : RemoteDesk(parent) { m_state = standardState(); }

    // Board 0 "Main" 2 x 3 (pad (1, 2) empty, key A on (0, 0), F2 on (0, 1)); board 1 "Second" 1 x 2.
    static RemoteDeskState standardState()
    {
        RemoteDeskState state;
        RemoteBoardInfo main{QStringLiteral("Main"), 2, 3, {}};
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) {
                RemotePadInfo pad;
                pad.row = row;
                pad.column = column;
                // Pads are appended row by row, so pad (1, 2) has index 1 * 3 + 2 = 5. It keeps
                // its position but gets no name, type, colour or duration.
                pad.hasMedia = !(row == 1 && column == 2);
                if (pad.hasMedia) {
                    pad.name = QStringLiteral("Clip %1%2").arg(row).arg(column);
                    pad.fileName = pad.name + QStringLiteral(".mp4");
                    pad.type = RemoteMediaType::Video;
                    pad.color = QStringLiteral("#2060a0");
                    // Durations differ by column, 10000, 11000 and 12000 ms, so a position report
                    // shows which column is on air.
                    pad.durationMs = 10000 + 1000 * column;
                }
                main.pads.append(pad);
            }
        }
        // Indexes 0 and 1 are the pads (0, 0) and (0, 1) in that row-by-row order.
        main.pads[0].key = QStringLiteral("A");
        main.pads[1].key = QStringLiteral("F2");
        RemoteBoardInfo second{QStringLiteral("Second"), 1, 2, {}};
        for (int column = 0; column < 2; ++column) {
            RemotePadInfo pad;
            pad.column = column;
            pad.hasMedia = true;
            pad.name = QStringLiteral("Second %1").arg(column);
            pad.fileName = pad.name + QStringLiteral(".wav");
            pad.type = RemoteMediaType::Audio;
            pad.color = QStringLiteral("#a02020");
            second.pads.append(pad);
        }
        state.boards = {main, second};
        state.currentBoard = 0;
        return state;
    }

    RemoteDeskState remoteState() const override { return m_state; }
    RemotePosition remotePosition() const override { return m_state.position; }

    // The indices must name an existing pad, as at() requires. Triggering pad (0, 2) of board 0
    // puts Clip 02 on air at position 0 of 12000 ms; the same call again clears both on-air and
    // position. The desk lock isn't consulted.
    RemoteResult triggerPad(int board, int row, int column) override
    {
        record(QStringLiteral("trigger %1 %2 %3").arg(board).arg(row).arg(column));
        const RemoteOnAir &onAir = m_state.onAir;
        if (onAir.source == RemoteSource::Pad && onAir.board == board && onAir.row == row &&
            onAir.column == column) {
            m_state.onAir = {};
            m_state.position = {};
        } else {
            const RemotePadInfo &pad =
                m_state.boards.at(board).pads.at(row * m_state.boards.at(board).columns + column);
            m_state.onAir = {RemoteSource::Pad, board, row, column, pad.name, pad.fileName, pad.type};
            m_state.position = {0, pad.durationMs};
        }
        emit stateChanged();
        return RemoteResult::ok();
    }
    // Only logged: the state stays as it is and no signal is sent, even for a key that is assigned
    // to a pad.
    RemoteResult triggerKey(int key) override
    {
        record(QStringLiteral("key %1").arg(key));
        return RemoteResult::ok();
    }
    RemoteResult stopProgram() override { return plain(QStringLiteral("stop")); }
    RemoteResult emergencyStop() override { return plain(QStringLiteral("emergency")); }
    RemoteResult showColorBars() override { return plain(QStringLiteral("colorbars")); }
    RemoteResult fadeOut() override
    {
        record(QStringLiteral("fadeout"));
        // Gives tests a command that fails in every state, so the path of an error answer can be
        // checked.
        return RemoteResult::error(RemoteStatus::Unavailable, QStringLiteral("no fade-out on this desk"));
    }
    RemoteResult selectBoard(int board) override
    {
        // Logged before the lock is checked, so a refused call still appears in calls.
        record(QStringLiteral("board %1").arg(board));
        if (m_state.locks.desk)
            return RemoteResult::error(RemoteStatus::Refused, QStringLiteral("the desk is locked"));
        m_state.currentBoard = board;
        emit stateChanged();
        return RemoteResult::ok();
    }
    RemoteResult startPreview(int board, int row, int column) override
    {
        return plain(QStringLiteral("preview %1 %2 %3").arg(board).arg(row).arg(column));
    }
    RemoteResult stopPreview() override { return plain(QStringLiteral("preview/stop")); }
    RemoteResult loadProject(const QString &name) override
    {
        record(QStringLiteral("project %1").arg(name));
        // Both spellings are accepted, but the state always stores Show.tov. Any other name leaves
        // the state alone and sends no signal.
        if (name != QLatin1String("Show") && name != QLatin1String("Show.tov"))
            return RemoteResult::error(RemoteStatus::NotFound, QStringLiteral("no project \"%1\"").arg(name));
        m_state.project = QStringLiteral("Show.tov");
        emit stateChanged();
        return RemoteResult::ok();
    }

    void setLocked(bool locked)
    {
        m_state.locks.desk = locked;
        emit stateChanged();
    }
    void setPosition(qint64 positionMs)
    {
        m_state.position.positionMs = positionMs;
        // A moving position has its own signal; stateChanged isn't sent, so the two kinds of push
        // can be tested apart.
        emit positionChanged();
    }
    void setBoardName(int board, const QString &name)
    {
        m_state.boards[board].name = name;
        // Pad 0 takes the name too, so one call changes text at both the board and the pad level.
        m_state.boards[board].pads[0].name = name;
        emit stateChanged();
    }

    // The two lists grow together in record(): callThreads[i] is the thread on which calls[i] ran.
    QStringList calls;
    QList<QThread *> callThreads;

private:
    void record(const QString &call)
    {
        calls.append(call);
        callThreads.append(QThread::currentThread());
    }
    // For commands that always succeed and change nothing: they are logged, and no signal follows.
    RemoteResult plain(const QString &call)
    {
        record(call);
        return RemoteResult::ok();
    }

    RemoteDeskState m_state;
};
