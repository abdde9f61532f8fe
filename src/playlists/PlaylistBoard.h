#pragma once
// What the playlist designer needs of a board, so the designer builds without the cartwall:
// the grid size, the media of the pad at a cell, and the playlists to read and write. The
// board also tells an open designer about membership changes made elsewhere meanwhile (a
// playlist-removal drop, contents exchanged by a drag or a sort), so "OK" does not undo them.
//
// Thread: GUI thread only.

#include "Playlist.h"

#include <QList>
#include <QObject>
#include <QString>

// The media of one grid pad, as the designer shows it.
struct PlaylistTrack
{
    QString path;         // empty for a pad without a file
    bool isImage = false; // a still picture: its display time is the entry's own
    qint64 durationMs = 0;
};

// Notifications of a board for whoever edits its playlists. Owned by the board and destroyed
// with it, so a guarded pointer to it also tells whether the board still exists.
class PlaylistBoardEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The pad at the cell was taken out of every playlist.
    void padLeftPlaylists(int row, int column);
    // The contents of two cells were exchanged; playlist entries followed them.
    void cellsExchanged(int rowA, int columnA, int rowB, int columnB);
};

class PlaylistBoard
{
public:
    virtual int rows() const = 0;
    virtual int columns() const = 0;
    // The media of the pad at (row, column); false when there is no pad there.
    virtual bool trackAt(int row, int column, PlaylistTrack *track) const = 0;
    virtual QList<Playlist> playlists() const = 0;
    virtual void setPlaylists(const QList<Playlist> &list) = 0;
    virtual PlaylistBoardEvents *playlistEvents() const = 0;

protected:
    ~PlaylistBoard() = default;
};
