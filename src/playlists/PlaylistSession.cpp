/*
 * Deals a playlist's entries alternately onto two queues, one per deck, and walks each queue with
 * its own index. The first entry of each queue is requested at the start; after that, every deck
 * reported free advances its index and either requests its next entry or is marked finished. The
 * flag for the deck on air changes only through the separate switch call, so the indices and that
 * flag move independently. The end is confirmed once both indices have passed their queues and
 * both decks are marked finished. Signals run receivers that may call back in, so state is settled
 * before each one.
 */
#include "PlaylistSession.h"

#include <QLoggingCategory>

#include <algorithm>

// The session's own lines (">>> PLAYLIST ...") keep the prefixes the board logs with.
Q_LOGGING_CATEGORY(lcSession, "kvp.playlists.session", QtDebugMsg)

PlaylistSession::PlaylistSession(QObject *parent) : QObject(parent) {}

// Falls back to the bare grid cell, such as "(2, 5)", while no describer is set.
QString PlaylistSession::describe(const PlaylistEntry &entry) const
{
    if (m_describeCell)
        return m_describeCell(entry);
    return QStringLiteral("(%1, %2)").arg(entry.row).arg(entry.column);
}

void PlaylistSession::begin(int number, const Playlist &playlist, pad *owner, QObject *ownerObject)
{
    // These checks come before any state changes, so a rejected start leaves a session that is
    // already running untouched.
    if (!owner || number < 1 || playlist.entries.isEmpty())
        return;

    ++m_id;
    m_owner = owner;
    m_ownerGuard = ownerObject;

    m_queueA.clear();
    m_queueB.clear();
    // Even list indices go to A and odd ones to B: five entries give A the items 0, 2, 4 and B the
    // items 1, 3. nextEntry() relies on this interleaving.
    for (qsizetype i = 0; i < playlist.entries.size(); ++i)
        (i % 2 == 0 ? m_queueA : m_queueB).append(playlist.entries.at(i));

    qCDebug(lcSession).noquote() << ">>> PLAYLIST QUEUES:";
    qCDebug(lcSession).noquote() << "    Queue A:" << m_queueA.size() << "entries";
    for (qsizetype i = 0; i < m_queueA.size(); ++i)
        qCDebug(lcSession).noquote() << QStringLiteral("      A[%1] playlist position =").arg(i)
                                     << m_queueA.at(i).position << "path =" << m_queueA.at(i).path;
    qCDebug(lcSession).noquote() << "    Queue B:" << m_queueB.size() << "entries";
    for (qsizetype i = 0; i < m_queueB.size(); ++i)
        qCDebug(lcSession).noquote() << QStringLiteral("      B[%1] playlist position =").arg(i)
                                     << m_queueB.at(i).position << "path =" << m_queueB.at(i).path;
    qCDebug(lcSession).noquote() << ">>> PLAYLIST QUEUE A SIZE:" << m_queueA.size();
    qCDebug(lcSession).noquote() << ">>> PLAYLIST QUEUE B SIZE:" << m_queueB.size();

    m_active = true;
    m_currentDeckIsA = true;
    m_naturalEndConfirmed = false;
    m_playlistNumber = number;
    m_indexA = 0;
    m_indexB = 0;
    // A playlist of one entry leaves queue B empty, so deck B counts as finished from the start
    // and the end of the single item on A is enough to end the session.
    m_deckAFinished = m_queueA.isEmpty();
    m_deckBFinished = m_queueB.isEmpty();

    emit transitionDurationRequested(int(Playlists::nonNegativeMs(playlist.crossfade)));

    // A receiver that cancels during the signal above also empties the queue, and first() below
    // must not be called on an empty list.
    if (m_queueA.isEmpty()) { // cannot happen with entries, kept for a playlist edited meanwhile
        m_active = false;
        m_playlistNumber = 0;
        m_owner = nullptr;
        m_ownerGuard.clear();
        return;
    }

    // Id and entry are copied because a receiver of the next signal may change m_id or clear the
    // queues.
    const quint64 id = m_id;
    const PlaylistEntry first = m_queueA.first();
    qCDebug(lcSession).noquote() << ">>> PLAYLIST START A:"
                                 << "owner =" << static_cast<const void *>(owner) << "path =" << first.path
                                 << "duration =" << first.duration << "pad =" << describe(first);
    emit contentRequested(owner, id, first.path, Playlists::nonNegativeMs(first.duration));

    // A receiver may have cancelled or restarted the session while handling the first item;
    // the preload then belongs to nobody.
    if (!m_active || m_id != id || m_queueB.isEmpty() || !this->owner())
        return;
    const PlaylistEntry second = m_queueB.first();
    qCDebug(lcSession).noquote() << ">>> PLAYLIST PRELOAD B:"
                                 << "path =" << second.path << "duration =" << second.duration
                                 << "pad =" << describe(second);
    emit deckBContentRequested(this->owner(), id, second.path, Playlists::nonNegativeMs(second.duration));
}

bool PlaylistSession::cancel(const pad *keep)
{
    if (!m_active)
        return false;
    // An owner that has been destroyed reads as null here and matches no `keep`, so its session is
    // still cancelled.
    if (keep && keep == owner())
        return false;
    qCDebug(lcSession).noquote() << ">>> CANCEL PLAYLIST SESSION:"
                                 << "owner =" << static_cast<const void *>(owner())
                                 << "playlist =" << m_playlistNumber;
    // The id moves on so that one handed out with an earlier request no longer equals the current
    // id.
    ++m_id;
    m_active = false;
    m_naturalEndConfirmed = false;
    m_playlistNumber = 0;
    m_owner = nullptr;
    m_ownerGuard.clear();
    m_queueA.clear();
    m_queueB.clear();
    m_indexA = 0;
    m_indexB = 0;
    m_currentDeckIsA = true;
    return true;
}

void PlaylistSession::handleDeckFinished(bool deckA)
{
    if (!m_active)
        return;
    const char deck = deckA ? 'A' : 'B';
    qCDebug(lcSession).noquote() << QStringLiteral(">>> PLAYLIST HANDLE DECK %1 FINISHED").arg(QChar(deck));

    // References, so that the one body below updates the members of whichever deck was freed.
    bool &finished = deckA ? m_deckAFinished : m_deckBFinished;
    int &index = deckA ? m_indexA : m_indexB;
    const QList<PlaylistEntry> &queue = deckA ? m_queueA : m_queueB;

    finished = false;
    index += 1;
    // With three items, A holds two and B one: the first release of A moves its index to 1 and
    // requests the third item, while the first release of B moves its index to 1, equal to its
    // size, and marks B finished.
    if (index < queue.size()) {
        const PlaylistEntry item = queue.at(index);
        qCDebug(lcSession).noquote() << QStringLiteral(">>> PLAYLIST PRELOAD %1:").arg(QChar(deck))
                                     << "index =" << index << "path =" << item.path
                                     << "duration =" << item.duration;
        const qlonglong ms = Playlists::nonNegativeMs(item.duration);
        if (deckA)
            emit deckAContentRequested(owner(), m_id, item.path, ms);
        else
            emit deckBContentRequested(owner(), m_id, item.path, ms);
        return;
    }
    finished = true;
    qCDebug(lcSession).noquote() << QStringLiteral(">>> PLAYLIST DECK %1 EMPTY:").arg(QChar(deck))
                                 << "index =" << index << "size =" << queue.size()
                                 << "finished =" << finished;
    validateEnd();
}

void PlaylistSession::switchDeck()
{
    if (!m_active)
        return;
    const bool wasA = m_currentDeckIsA;
    m_currentDeckIsA = !m_currentDeckIsA;
    if (wasA)
        qCDebug(lcSession).noquote() << ">>> PLAYLIST DECK SWITCH:"
                                     << "current = B"
                                     << "free = A";
    else
        qCDebug(lcSession).noquote() << ">>> PLAYLIST DECK SWITCH:"
                                     << "current = A"
                                     << "free = B";
}

void PlaylistSession::checkFinalEnd(bool deckA)
{
    // Only the deck on air can bring the final end; a report from the other deck, or a repeated
    // one after confirmation, is ignored.
    if (!m_active || m_naturalEndConfirmed || m_currentDeckIsA != deckA)
        return;
    const QList<PlaylistEntry> &queue = deckA ? m_queueA : m_queueB;
    int &index = deckA ? m_indexA : m_indexB;
    // An index below the last one means this deck still has entries to play, so its media ending
    // is not the end of the playlist.
    if (queue.isEmpty() || index < queue.size() - 1)
        return;
    qCDebug(lcSession).noquote() << ">>> PLAYLIST FINAL NATURAL END"
                                 << "deck =" << (deckA ? "A" : "B") << "index =" << index
                                 << "size =" << queue.size();
    // The index is moved past the queue here as handleDeckFinished() would do on a release. If the
    // other deck still has an entry, validateEnd() finds it unexhausted and confirms nothing.
    index = int(queue.size());
    (deckA ? m_deckAFinished : m_deckBFinished) = true;
    validateEnd();
}

void PlaylistSession::validateEnd()
{
    if (!m_active || m_naturalEndConfirmed)
        return;
    const bool aExhausted = m_indexA >= m_queueA.size();
    const bool bExhausted = m_indexB >= m_queueB.size();
    qCDebug(lcSession).noquote() << ">>> PLAYLIST END VALIDATION:"
                                 << "queue A exhausted =" << aExhausted << "queue B exhausted =" << bExhausted
                                 << "deck A finished =" << m_deckAFinished
                                 << "deck B finished =" << m_deckBFinished;
    pad *source = owner();
    if (!(aExhausted && bExhausted && m_deckAFinished && m_deckBFinished) || !source)
        return;
    // Set before the signal: a receiver may start the next run from inside it, and begin() clears
    // the flag for that run. The session stays active until it is cancelled or restarted.
    m_naturalEndConfirmed = true;
    qCDebug(lcSession).noquote() << ">>> PLAYLIST NATURAL END CONFIRMED:"
                                 << "owner =" << static_cast<const void *>(source) << "session =" << m_id;
    emit naturalEndReached(source);
}

bool PlaylistSession::currentEntry(PlaylistEntry *entry) const
{
    if (!m_active)
        return false;
    const QList<PlaylistEntry> &queue = m_currentDeckIsA ? m_queueA : m_queueB;
    // After the final end the index equals the queue size, so it is clamped and the last item is
    // still reported: size 2 and index 2 give entry 1. An empty queue gives -1.
    const int index = std::min(m_currentDeckIsA ? m_indexA : m_indexB, int(queue.size()) - 1);
    if (index < 0)
        return false;
    *entry = queue.at(index);
    return true;
}

bool PlaylistSession::nextEntry(PlaylistEntry *entry) const
{
    if (!m_active || m_naturalEndConfirmed)
        return false;
    // Items alternate between the decks: the next one is the other deck's, loaded or to come.
    const QList<PlaylistEntry> &queue = m_currentDeckIsA ? m_queueB : m_queueA;
    const int currentIndex = m_currentDeckIsA ? m_indexA : m_indexB;
    // Worked out from the deck on air, because the other deck's index may not have advanced yet.
    // A[1] is list item 2 and is followed by B[1], item 3; B[1] is followed by A[2], item 4.
    const int index = m_currentDeckIsA ? currentIndex : currentIndex + 1;
    if (index < 0 || index >= queue.size())
        return false;
    *entry = queue.at(index);
    return true;
}
