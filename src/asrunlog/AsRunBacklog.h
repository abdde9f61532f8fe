#pragma once
// The as-run entries that could not be written yet (a full disk, a folder gone read-only), kept
// in order until the file takes them again. Bounded: once full, the oldest entries are kept and
// later ones are counted as lost; that count goes into the file as one more entry when
// writing works again, so the log says where it has a hole.
// Thread: the owner's; no locking.

#include <QByteArray>
#include <QList>
#include <QString>

class AsRunBacklog
{
public:
    static constexpr int kDefaultMaxEntries = 10000;

    explicit AsRunBacklog(int maxEntries = kDefaultMaxEntries) : m_maxEntries(maxEntries) {}

    // Queues one whole line (its line feed included); false when the backlog is full and the
    // line is counted as lost instead.
    bool append(const QByteArray &line);

    // Appends everything waiting to the file at `path`, all or nothing: a write cut short (the
    // disk filled mid-way) is cut back off the file, so no half line stays there and nothing
    // is written twice. `lostLine` makes the entry that reports a count of lost entries.
    // True when nothing is waiting any more; false with *error otherwise.
    bool writeTo(const QString &path, QByteArray (*lostLine)(quint64 lost), QString *error = nullptr);

    int size() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty() && m_lost == 0; }
    quint64 lost() const { return m_lost; }

private:
    QList<QByteArray> m_lines;
    quint64 m_lost = 0;
    int m_maxEntries;
};
