#pragma once
// A board's playlists as plain values: what the designer edits, the project file stores and
// the session engine plays. No widgets and no pads here; an entry names its pad only by the
// grid cell it sits in, so a board can always tell whether the cell still exists.
//
// Thread: plain values, safe to copy between threads; the desk uses them on the GUI thread.

#include <QList>
#include <QString>
#include <QtGlobal>

struct PlaylistEntry
{
    QString path;        // media file played for this item (the member pad's file is not consulted)
    qint32 row = 0;      // grid row of the member pad (0-based)
    qint32 column = 0;   // grid column of the member pad (0-based)
    qint32 position = 0; // 1-based order in its playlist, shown on the member's badge
    qint64 duration = 0; // ms, handed to the crossfader; fallback for still pictures
    // The pad the entry was made for has gone (its row or column was removed). The entry stays
    // and still plays its path, but no pad is its member, not even one created later in the
    // same cell, until the designer writes the playlist again. Not stored in project files.
    bool detached = false;

    friend bool operator==(const PlaylistEntry &, const PlaylistEntry &) = default;
};

struct Playlist
{
    QList<PlaylistEntry> entries;   // play order
    qint32 crossfade = 0;           // ms between consecutive items
    bool loop = false;              // restarted at its natural end by the program routing
    int shortcut = Qt::Key_unknown; // keyboard key of the playlist, Qt::Key_unknown for none

    friend bool operator==(const Playlist &, const Playlist &) = default;
};

namespace Playlists {

// Times below 0 are meaningless on a desk (a damaged project, a hand-edited file): they count as 0
// wherever a time is shown, summed or handed on.
constexpr qint64 nonNegativeMs(qint64 ms)
{
    return ms < 0 ? 0 : ms;
}

// The display time of an item whose own length is unknown or not positive.
constexpr qint64 DefaultItemMs = 5000;

// Numbers the entries 1, 2, 3 ... in list order.
void renumberPositions(Playlist &playlist);

// Total running time: the sum of `itemMs` (each item's length, already resolved by the caller;
// DefaultItemMs for one that is 0 or less) minus one crossfade per transition; never below 0.
qint64 totalDurationMs(const QList<qint64> &itemMs, qint64 crossfadeMs);

} // namespace Playlists
