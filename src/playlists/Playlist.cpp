/*
 * Numbers playlist entries and adds up running times.
 */
#include "Playlist.h"

namespace Playlists {

void renumberPositions(Playlist &playlist)
{
    qint32 position = 1;
    for (PlaylistEntry &entry : playlist.entries)
        entry.position = position++;
}

qint64 totalDurationMs(const QList<qint64> &itemMs, qint64 crossfadeMs)
{
    qint64 total = 0;
    for (qint64 ms : itemMs)
        total += ms > 0 ? ms : DefaultItemMs;
    // Three items of 10000, 0 and 4000 ms with a crossfade of 500 give 10000 + 5000 + 4000 - 2 *
    // 500 = 18000; an empty list has no transition, not -1.
    const qint64 transitions = itemMs.size() > 1 ? itemMs.size() - 1 : 0;
    total -= transitions * nonNegativeMs(crossfadeMs);
    return nonNegativeMs(total);
}

} // namespace Playlists
