/*
 * Limits refusal lines per peer and across all peers, while counting what was held back. take()
 * does the accounting on a table that makeRoom() keeps bounded, and countText() words the count it
 * returns.
 */
#include "RemoteRefusalLog.h"

#include <utility>

qint64 RemoteRefusalLog::take(const QString &peer)
{
    const qint64 now = nowMs();
    if (now - m_windowStartMs >= kWindowMs) {
        m_windowStartMs = now;
        m_linesInWindow = 0;
    }
    auto it = m_peers.find(peer);
    if (it == m_peers.end()) {
        // Before the insert, so the new peer cannot be the one evicted.
        makeRoom(now);
        it = m_peers.insert(peer, Peer{});
    }
    Peer &entry = it.value();
    entry.lastSeenMs = now;
    ++entry.pending;
    // Refusals at 0, 10 and 65 seconds return 1, 0 and 2 if the shared budget lasts. A peer
    // stopped by that budget keeps its pending count.
    if ((entry.logged && now - entry.lastLoggedMs < kWindowMs) || m_linesInWindow >= kMaxLinesPerWindow)
        return 0;
    ++m_linesInWindow;
    entry.logged = true;
    entry.lastLoggedMs = now;
    return std::exchange(entry.pending, 0);
}

void RemoteRefusalLog::makeRoom(qint64 now)
{
    if (m_peers.size() < kMaxPeers)
        return;
    // Peers with nothing left to say go first, then the one seen longest ago.
    for (auto entry = m_peers.begin(); entry != m_peers.end();) {
        // A peer logged within the minute stays in this pass, since forgetting it would let it log
        // again at once.
        if (entry->pending == 0 && now - entry->lastLoggedMs >= kWindowMs)
            entry = m_peers.erase(entry);
        else
            ++entry;
    }
    if (m_peers.size() < kMaxPeers)
        return;
    auto oldest = m_peers.begin();
    for (auto entry = m_peers.begin(); entry != m_peers.end(); ++entry) {
        if (entry->lastSeenMs < oldest->lastSeenMs)
            oldest = entry;
    }
    m_peers.erase(oldest);
}

QString RemoteRefusalLog::countText(qint64 refusals)
{
    if (refusals <= 1)
        return {};
    return QStringLiteral(" (%1 refusals like it since the last line)").arg(refusals);
}
