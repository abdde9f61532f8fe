#pragma once
// Says whether a refusal of a peer should be logged: once per peer per minute, so a client
// hammering the desk with a wrong token cannot flood the diagnostic log. It remembers a bounded
// number of peers; past that it forgets the oldest.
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

    RemoteRefusalLog() { m_clock.start(); }

    // True when `peer` was not logged within the last minute; records it then.
    bool shouldLog(const QString &peer);
    // For tests: moves this log's clock on.
    void advanceForTest(qint64 ms) { m_offsetMs += ms; }

private:
    qint64 nowMs() const { return m_clock.elapsed() + m_offsetMs; }

    QElapsedTimer m_clock;
    qint64 m_offsetMs = 0;
    QHash<QString, qint64> m_lastLoggedMs;
};
