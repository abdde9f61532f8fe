/*
 * Remembers when a peer was last logged and answers from that, making room only when the table is
 * full.
 */
#include "RemoteRefusalLog.h"

bool RemoteRefusalLog::shouldLog(const QString &peer)
{
    const qint64 now = nowMs();
    const auto it = m_lastLoggedMs.constFind(peer);
    // A refused repeat does not renew the time: logged at 1000 ms, a peer stays quiet until 61000
    // ms, when the difference of 60000 is no longer below the window.
    if (it != m_lastLoggedMs.constEnd() && now - it.value() < kWindowMs)
        return false;
    if (m_lastLoggedMs.size() >= kMaxPeers) {
        for (auto entry = m_lastLoggedMs.begin(); entry != m_lastLoggedMs.end();) {
            if (now - entry.value() >= kWindowMs)
                entry = m_lastLoggedMs.erase(entry);
            else
                ++entry;
        }
        // Still full means that all the entries are recent. The oldest goes, so that peer may be
        // logged again before its minute is over.
        if (m_lastLoggedMs.size() >= kMaxPeers) {
            auto oldest = m_lastLoggedMs.begin();
            for (auto entry = m_lastLoggedMs.begin(); entry != m_lastLoggedMs.end(); ++entry) {
                if (entry.value() < oldest.value())
                    oldest = entry;
            }
            m_lastLoggedMs.erase(oldest);
        }
    }
    m_lastLoggedMs.insert(peer, now);
    return true;
}
