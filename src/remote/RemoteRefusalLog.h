#pragma once
// Says whether a refusal of a peer should be logged: once per peer (and kind of refusal) per
// minute, with the count of the refusals the line stands for, so a client hammering the desk
// cannot flood the diagnostic log. All peers together get at most kMaxLinesPerWindow lines a
// minute, since a flood may come from many addresses. It remembers a bounded number of peers;
// past that it forgets the oldest.
//
// Thread: one thread at a time (each network front end owns its own).

#include <QElapsedTimer>
#include <QHash>
#include <QString>

class RemoteRefusalLog
{
public:
    static constexpr qint64 kWindowMs = 60 * 1000;
    static constexpr int kMaxPeers = 256;
    static constexpr int kMaxLinesPerWindow = 60;

    RemoteRefusalLog() { m_clock.start(); }

    // Counts one refusal of `peer`. 0 when it is not to be logged now; else the number of
    // refusals of `peer` the line stands for (this one and those not logged since its last line).
    qint64 take(const QString &peer);
    bool shouldLog(const QString &peer) { return take(peer) > 0; }
    // What a line adds for take()'s count: nothing for a single refusal.
    static QString countText(qint64 refusals);
    // For tests: moves this log's clock on.
    void advanceForTest(qint64 ms) { m_offsetMs += ms; }

private:
    struct Peer
    {
        qint64 lastLoggedMs = 0;
        bool logged = false;
        qint64 pending = 0; // refusals not logged since the last line
        qint64 lastSeenMs = 0;
    };
    qint64 nowMs() const { return m_clock.elapsed() + m_offsetMs; }
    void makeRoom(qint64 now);

    QElapsedTimer m_clock;
    qint64 m_offsetMs = 0;
    QHash<QString, Peer> m_peers;
    qint64 m_windowStartMs = 0;
    int m_linesInWindow = 0;
};
