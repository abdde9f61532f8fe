#pragma once
// What the remote front ends may ask of the desk. The desk implements it; the command layer
// (RemoteCommandLayer) is its only caller.
//
// Thread: GUI thread only, for every call and every signal. The calls run inside the event loop
// like a key press would: they must not block, must not open a modal dialog (no operator stands
// behind a remote command to answer it) and must take the same road as the operator's own
// action, so that every rule of that road (routing, desk lock, guards) holds for them too.
// Arguments are checked by the caller against remoteState() first; an implementation still
// refuses anything that no longer fits (the desk may have changed in between) with an error
// result, and never crashes or changes anything on a refused command.

#include "RemoteTypes.h"

#include <QObject>

class RemoteDesk : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A snapshot of what the desk shows now. Cheap enough to be taken for every state query.
    virtual RemoteDeskState remoteState() const = 0;
    // The position of the content on air; zero while nothing plays.
    virtual RemotePosition remotePosition() const = 0;

    // The pad at (row, column) of board `board` (0-based), as its shortcut key would trigger it:
    // no hover check, the desk lock as for keys.
    virtual RemoteResult triggerPad(int board, int row, int column) = 0;
    // The pad of the current board whose shortcut is `key` (a Qt::Key), as the keyboard does.
    virtual RemoteResult triggerKey(int key) = 0;
    virtual RemoteResult stopProgram() = 0;
    virtual RemoteResult emergencyStop() = 0;
    // Colour bars on the program (off again when they are on air, as the desk's own button).
    virtual RemoteResult showColorBars() = 0;
    virtual RemoteResult fadeOut() = 0;
    virtual RemoteResult selectBoard(int board) = 0;
    virtual RemoteResult startPreview(int board, int row, int column) = 0;
    virtual RemoteResult stopPreview() = 0;
    // Loads the project of the project folder named `name` (".tov" may be left out), as the
    // toolbar's list does but asking nothing: refused while content other than the colour bars
    // is on air (a load would take it off); a name of no project is not found.
    virtual RemoteResult loadProject(const QString &name) = 0;

signals:
    // Anything of remoteState() other than the position changed.
    void stateChanged();
    // The position of the content on air moved.
    void positionChanged();
};
