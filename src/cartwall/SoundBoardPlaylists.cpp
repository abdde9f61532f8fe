// The board's playlists: membership lookups, the decorations of member pads, membership that
// follows content, and the session that plays them.

#include "SoundBoard.h"

#include "AsRunLog.h"
#include "BoardLogging.h"
#include "pad.h"
#include "PlaylistSession.h"

#include <algorithm>

namespace {
// Member pads keep their own key in step with their playlist's; the pad hands its key changes
// back to the board, so the board's own writes must not come back as an assignment.
class ReentryGuard
{
public:
    // Saving the earlier value and restoring that, instead of plain false, lets guards nest: an
    // inner guard that ends leaves the flag set for the outer one.
    explicit ReentryGuard(bool &flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~ReentryGuard() { m_flag = m_previous; }
    // A copy would write the saved value back a second time, possibly while another guard still
    // needs the flag set.
    ReentryGuard(const ReentryGuard &) = delete;
    ReentryGuard &operator=(const ReentryGuard &) = delete;

private:
    // Held by reference, so the flag must outlive the guard.
    bool &m_flag;
    bool m_previous;
};
} // namespace

// Entries store a cell, not a pad, so membership is resolved against the grid at each call. Null
// means the entry is detached or no pad stands at its cell. The membership lookups below go
// through here, which is why a detached entry belongs to no pad.
pad *SoundBoard::padAtEntry(const PlaylistEntry &entry) const
{
    return entry.detached ? nullptr : padAt(entry.row, entry.column);
}

// Has to run while the doomed pads still stand on the grid, because they are recognised through
// their cells. The entry keeps its path, position and duration but no longer resolves, so a pad
// put at the same cell later does not inherit the membership.
void SoundBoard::detachEntriesOf(const QList<pad *> &doomed)
{
    for (Playlist &playlist : m_playlists) {
        for (PlaylistEntry &entry : playlist.entries) {
            if (doomed.contains(padAtEntry(entry)))
                entry.detached = true;
        }
    }
}

// Gives "(0, 2) none" for an entry without a pad, otherwise the cell followed by the pad's address
// in hexadecimal.
QString SoundBoard::describeCell(const PlaylistEntry &entry) const
{
    pad *p = padAtEntry(entry);
    if (!p)
        return QStringLiteral("(%1, %2) none").arg(entry.row).arg(entry.column);
    return QStringLiteral("(%1, %2) 0x%3").arg(entry.row).arg(entry.column).arg(quintptr(p), 0, 16);
}

// Playlist numbers start at 1. A number out of range, such as the 0 that playlistOf() returns for
// no playlist, gives an empty list, so callers can pass that result on unchecked. Pads come in
// entry order, and a pad listed twice appears once.
QList<pad *> SoundBoard::memberPads(int n) const
{
    QList<pad *> members;
    if (n < 1 || n > m_playlists.size())
        return members;
    for (const PlaylistEntry &entry : m_playlists.at(n - 1).entries) {
        pad *p = padAtEntry(entry);
        if (p && !members.contains(p))
            members.append(p);
    }
    return members;
}

// Returns the 1-based number of the first playlist that lists the pad, or 0. A pad in playlists 2
// and 3 therefore belongs to 2.
int SoundBoard::playlistOf(const pad *p) const
{
    // Needed because padAtEntry() gives null for detached entries: a null pad would otherwise
    // match the first of them and seem to be a member.
    if (!p)
        return 0;
    for (int n = 0; n < m_playlists.size(); ++n) {
        for (const PlaylistEntry &entry : m_playlists.at(n).entries) {
            if (padAtEntry(entry) == p)
                return n + 1;
        }
    }
    return 0;
}

bool SoundBoard::playlistLoopOf(const pad *p) const
{
    const int n = playlistOf(p);
    return n > 0 && m_playlists.at(n - 1).loop;
}

int SoundBoard::playlistKeyOf(const pad *p) const
{
    const int n = playlistOf(p);
    return n > 0 ? m_playlists.at(n - 1).shortcut : int(Qt::Key_unknown);
}

// Uses the same search order as playlistOf(), so the position belongs to that playlist. A pad
// listed twice there reports its first entry, and 0 means no membership.
int SoundBoard::positionOf(const pad *p) const
{
    if (!p)
        return 0;
    for (const Playlist &playlist : m_playlists) {
        for (const PlaylistEntry &entry : playlist.entries) {
            if (padAtEntry(entry) == p)
                return entry.position;
        }
    }
    return 0;
}

qint64 SoundBoard::playlistDuration(const pad *p) const
{
    const int n = playlistOf(p);
    if (n == 0)
        return 0;
    const Playlist &playlist = m_playlists.at(n - 1);
    QList<qint64> items;
    for (const PlaylistEntry &entry : playlist.entries) {
        const pad *member = padAtEntry(entry);
        // A member's own duration is preferred because it follows the file now on the pad.
        // Pictures have none to learn, and detached or empty cells have no pad to ask, so these
        // use the duration stored in the entry. A pad listed twice counts twice.
        items.append(member && !member->isImage() ? member->duration() : entry.duration);
    }
    return Playlists::totalDurationMs(items, playlist.crossfade);
}

// Playlists are matched with the current ones by index. Where one already exists at an index, its
// loop and key replace those in the incoming list. With two playlists held and three given, the
// first two keep their settings and the third takes its own from its members.
void SoundBoard::setPlaylists(const QList<Playlist> &list)
{
    QList<Playlist> next = list;
    for (int b = 0; b < next.size(); ++b) {
        Playlist &playlist = next[b];
        if (b < m_playlists.size()) {
            playlist.loop = m_playlists.at(b).loop;
            playlist.shortcut = m_playlists.at(b).shortcut;
        }
        bool anyMemberLoops = false;
        for (const PlaylistEntry &entry : std::as_const(playlist.entries)) {
            const pad *member = padAtEntry(entry);
            if (!member)
                continue;
            // The first member with a key supplies it, also for an existing playlist that has none
            // yet.
            if (playlist.shortcut == Qt::Key_unknown && member->shortcut() != Qt::Key_unknown)
                playlist.shortcut = member->shortcut();
            anyMemberLoops = anyMemberLoops || member->isLoopEnabled();
        }
        // Only for a playlist that is new at this index. Otherwise a looping member would switch a
        // loop back on that was turned off for the whole playlist.
        if (b >= m_playlists.size() && anyMemberLoops)
            playlist.loop = true;
    }
    // Replaced only now, because the loop above still reads the old list for the settings to carry
    // over.
    m_playlists = next;

    qCDebug(lcBoard).noquote() << "[GLOW] PLAYLISTS LOADED" << m_playlists.size();
    for (int n = 0; n < m_playlists.size(); ++n) {
        const Playlist &playlist = m_playlists.at(n);
        qCDebug(lcBoard).noquote() << "[GLOW] PLAYLIST" << n + 1 << "entries =" << playlist.entries.size();
        for (const PlaylistEntry &entry : playlist.entries)
            qCDebug(lcBoard).noquote() << "[GLOW] MEMBER" << entry.position << entry.row << entry.column
                                       << padAtEntry(entry) << entry.path;
    }
    applyPlaylistDecorations();
}

// Brings the pads in line with m_playlists in two passes, first the members' own keys, then the
// marks of every pad on the grid. It is called after each change of membership, loop or key.
// Without the guard, setShortcut() on a member would come back through assignPlaylistKey() and
// start this method again.
void SoundBoard::applyPlaylistDecorations()
{
    {
        ReentryGuard guard(m_writingOwnKeys);
        for (int n = 1; n <= m_playlists.size(); ++n) {
            const int key = m_playlists.at(n - 1).shortcut;
            if (key == Qt::Key_unknown)
                continue;
            // A pad that also sits in an earlier playlist belongs to that one: its key is not ours.
            QList<pad *> members;
            for (pad *p : memberPads(n)) {
                if (playlistOf(p) == n)
                    members.append(p);
            }
            if (members.isEmpty())
                continue;
            // Exactly one member holds the key itself. One that already has it is preferred, so
            // the key does not wander to the first pad. With key F5 and members holding none, F5
            // and F6, the second stays holder and the third loses F6.
            pad *holder = members.first();
            for (pad *p : std::as_const(members)) {
                if (p->shortcut() == key) {
                    holder = p;
                    break;
                }
            }
            for (pad *p : std::as_const(members)) {
                const int own = p == holder ? key : int(Qt::Key_unknown);
                if (p->shortcut() != own)
                    p->setShortcut(own);
            }
        }
    }
    // Covers the whole grid and not just the members, so that pads which left a playlist lose its
    // loop mark and key badge.
    for (const QList<pad *> &row : std::as_const(m_grid)) {
        for (pad *p : row) {
            const int n = playlistOf(p);
            if (n > 0) {
                p->setPlaylistDecoration(true, m_playlists.at(n - 1).loop);
                p->setPlaylistShortcut(m_playlists.at(n - 1).shortcut);
            } else {
                p->setPlaylistDecoration(false, false);
                p->setPlaylistShortcut(Qt::Key_unknown);
            }
            p->refreshPlaylistBadge();
        }
    }
    dimPadsThatLeftTheLitPlaylist();
}

// Called by pad::setLoopEnabled() after the pad stored its own flag. The other members' own flags
// stay as they are; they show the playlist's loop through their decoration.
void SoundBoard::assignPlaylistLoop(pad *p, bool loop)
{
    const int n = playlistOf(p);
    if (n > 0)
        m_playlists[n - 1].loop = loop;
    applyPlaylistDecorations();
}

// Called by pad::setShortcut() after the pad stored the key. It makes the key the playlist's,
// takes any key off the other members, and leaves the pad given as holder. Key_unknown removes the
// key from the playlist too.
void SoundBoard::assignPlaylistKey(pad *p, int key)
{
    if (m_writingOwnKeys)
        return; // our own write of a member's key, not the operator's choice
    const int n = playlistOf(p);
    if (n > 0) {
        m_playlists[n - 1].shortcut = key;
        ReentryGuard guard(m_writingOwnKeys);
        for (pad *member : memberPads(n)) {
            if (member != p && member->shortcut() != Qt::Key_unknown)
                member->setShortcut(Qt::Key_unknown);
        }
        // The key stays on (or goes with) the pad it was given to, however the call came.
        if (p->shortcut() != key)
            p->setShortcut(key);
    }
    applyPlaylistDecorations();
}

// On false the track is left untouched. The pointer must not be null.
bool SoundBoard::trackAt(int row, int column, PlaylistTrack *track) const
{
    const pad *p = padAt(row, column);
    if (!p)
        return false;
    track->path = p->filePath();
    track->isImage = p->isImage();
    track->durationMs = p->duration();
    return true;
}

void SoundBoard::removePadFromPlaylists(pad *p)
{
    if (!p)
        return;
    int row = -1, column = -1;
    cellOf(p, &row, &column);
    {
        // Runs before the entries are removed, since memberPads() needs them. The guard keeps this
        // clearing from reaching the playlist, whose key then passes to a remaining member in
        // applyPlaylistDecorations(). A key of the pad's own that differs from the playlist's
        // stays.
        ReentryGuard guard(m_writingOwnKeys);
        for (int n = 1; n <= m_playlists.size(); ++n) {
            const int key = m_playlists.at(n - 1).shortcut;
            if (key != Qt::Key_unknown && memberPads(n).contains(p) && p->shortcut() == key)
                p->setShortcut(Qt::Key_unknown);
        }
    }
    for (Playlist &playlist : m_playlists) {
        playlist.entries.removeIf([this, p](const PlaylistEntry &entry) { return padAtEntry(entry) == p; });
        Playlists::renumberPositions(playlist);
    }
    applyPlaylistDecorations();
    if (row >= 0)
        emit m_playlistEvents->padLeftPlaylists(row, column);
}

// pad::exchangeContent() calls this once the contents are swapped. Entries trade cells and keep
// position and path: with a at (0, 1) and b at (2, 3), an entry at (0, 1) now points to (2, 3).
void SoundBoard::contentMoved(pad *a, pad *b)
{
    int rowA = -1, columnA = -1, rowB = -1, columnB = -1;
    if (!cellOf(a, &rowA, &columnA) || !cellOf(b, &rowB, &columnB))
        return;
    for (Playlist &playlist : m_playlists) {
        for (PlaylistEntry &entry : playlist.entries) {
            // Resolved once, before the cell is rewritten. Testing again afterwards would find the
            // other pad and move the entry straight back.
            const pad *at = padAtEntry(entry);
            if (at == a) {
                entry.row = rowB;
                entry.column = columnB;
            } else if (at == b) {
                entry.row = rowA;
                entry.column = columnA;
            }
        }
    }
    applyPlaylistDecorations();
    emit m_playlistEvents->cellsExchanged(rowA, columnA, rowB, columnB);
}

// Lighting uses one colour for all members, that of the pad with the lowest position.
// m_playlistLit remembers who was lit, so that switching off also reaches pads that have left
// since.
void SoundBoard::setPlaylistGlow(pad *p, bool on)
{
    const int n = playlistOf(p);
    if (!on) {
        // Every pad the playlist lit goes dark, members or not any more.
        QList<pad *> dark = memberPads(n);
        for (const QPointer<pad> &lit : std::as_const(m_playlistLit)) {
            if (lit && !dark.contains(lit.data()))
                dark.append(lit.data());
        }
        m_playlistLit.clear();
        m_litPlaylist = 0;
        for (pad *member : std::as_const(dark)) {
            member->setGlowActive(false);
            member->setGlowColorOverride(false);
            member->update();
        }
        return;
    }
    if (n == 0 || m_playlists.at(n - 1).entries.isEmpty())
        return;
    const QList<PlaylistEntry> &entries = m_playlists.at(n - 1).entries;
    // Chosen by position, since list order need not follow it. If that entry has no pad there is
    // no colour to take, and nothing is lit.
    const PlaylistEntry *lowest = &entries.first();
    for (const PlaylistEntry &entry : entries) {
        if (entry.position < lowest->position)
            lowest = &entry;
    }
    const pad *leader = padAtEntry(*lowest);
    if (!leader)
        return;
    const QColor color = leader->color();
    m_litPlaylist = n;
    for (pad *member : memberPads(n)) {
        member->setGlowColorOverride(true);
        member->setGlowColor(color);
        member->setGlowActive(true);
        if (!m_playlistLit.contains(member))
            m_playlistLit.append(member);
    }
}

void SoundBoard::dimPadsThatLeftTheLitPlaylist()
{
    if (m_litPlaylist == 0)
        return;
    // The designer may renumber the playlists: the one that plays is the owner's, while it is one.
    if (const pad *owner = sessionOwner(); owner && playlistOf(owner) > 0)
        m_litPlaylist = playlistOf(owner);
    // Runs backwards, so that removing an item does not shift those still to be visited.
    for (qsizetype i = m_playlistLit.size() - 1; i >= 0; --i) {
        pad *lit = m_playlistLit.at(i).data();
        if (lit && playlistOf(lit) == m_litPlaylist)
            continue;
        m_playlistLit.removeAt(i);
        if (!lit)
            continue;
        qCDebug(lcBoard).noquote() << "[GLOW] pad left the playing playlist, glow off" << lit;
        lit->setGlowActive(false);
        lit->setGlowColorOverride(false);
    }
}

// --- session ------------------------------------------------------------------------------------

void SoundBoard::startPlaylist(int n, pad *owner, PlaylistStart from)
{
    if (!owner || n < 1 || n > m_playlists.size() || m_playlists.at(n - 1).entries.isEmpty())
        return;
    // A copy: trimming and filtering below shape this run only and leave the board's playlist
    // whole.
    Playlist run = m_playlists.at(n - 1);
    if (from == PlaylistStart::FromOwner) {
        const auto own =
            std::find_if(run.entries.cbegin(), run.entries.cend(),
                         [this, owner](const PlaylistEntry &e) { return padAtEntry(e) == owner; });
        // Drops what comes before the owner's first entry: A, B, C, D started from C runs as C, D.
        // An owner that is no entry, or already the first, leaves the list whole.
        if (own != run.entries.cend() && own != run.entries.cbegin()) {
            qCDebug(lcBoard).noquote()
                << ">>> PLAYLIST STARTS AT ITEM" << own->position << "of" << run.entries.size();
            run.entries.erase(run.entries.cbegin(), own);
        }
    }
    if (m_contentCheck) {
        QList<QString> paths;
        for (const PlaylistEntry &entry : std::as_const(run.entries))
            paths << entry.path;
        const QList<ContentCheckResult> results = m_contentCheck(paths);
        QList<PlaylistEntry> playable;
        QString lastError;
        for (qsizetype i = 0; i < run.entries.size(); ++i) {
            const PlaylistEntry &entry = run.entries.at(i);
            // Results are matched to entries by index; value() gives a default-constructed result
            // where the check returned fewer.
            const ContentCheckResult result = results.value(i);
            if (result.ok) {
                playable << entry;
                continue;
            }
            lastError = result.error;
            qCWarning(lcBoard).noquote()
                << ">>> PLAYLIST ITEM SKIPPED:"
                << "position =" << entry.position << "path =" << entry.path << "-" << result.error;
            logWarning(QStringLiteral("SKIPPED | Playlist | %1").arg(entry.path));
        }
        if (!playable.isEmpty()) {
            // Reads run.entries before it is replaced below, while its indexes still match the
            // results. When nothing is playable, these signals are withheld and one refusal goes
            // out instead.
            for (qsizetype i = 0; i < run.entries.size(); ++i)
                if (!results.value(i).ok)
                    emit playlistItemSkipped(owner, run.entries.at(i).path, results.value(i).error);
        }
        if (playable.isEmpty()) {
            qCWarning(lcBoard).noquote() << ">>> PLAYLIST NOT STARTED: no item can play"
                                         << "playlist =" << n;
            emit playlistRefused(owner, tr("No item of the playlist can play (%1)").arg(lastError));
            return;
        }
        run.entries = playable;
    }
    m_session->start(n, run, owner);
}

void SoundBoard::cancelSession(pad *keep)
{
    m_session->cancel(keep);
}

// The flag tells the session which deck ended: true for deck A, false for deck B.
void SoundBoard::handleDeckAFinished()
{
    m_session->handleDeckFinished(true);
}

void SoundBoard::handleDeckBFinished()
{
    m_session->handleDeckFinished(false);
}

void SoundBoard::switchDeck()
{
    m_session->switchDeck();
}

void SoundBoard::checkFinalEnd(bool deckA)
{
    m_session->checkFinalEnd(deckA);
}

bool SoundBoard::isSessionActive() const
{
    return m_session->isActive();
}

pad *SoundBoard::sessionOwner() const
{
    return m_session->owner();
}

quint64 SoundBoard::sessionId() const
{
    return m_session->id();
}

void SoundBoard::onNaturalEnd(pad *owner)
{
    // The glow goes out before the signal, so a playlist that a receiver starts in response is not
    // darkened afterwards.
    setPlaylistGlow(owner, false);
    emit playlistEnded(owner);
}
