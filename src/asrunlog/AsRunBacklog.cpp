/*
 * Holds lines in arrival order and writes them as one block; the queue and its lost count are
 * emptied only after the file took the whole block, so a failed write can be repeated.
 */
#include "AsRunBacklog.h"

#include <QFile>

bool AsRunBacklog::append(const QByteArray &line)
{
    // With a maximum of 2, a third line leaves the two queued and raises the lost count to 1.
    if (m_lines.size() >= m_maxEntries) {
        ++m_lost;
        return false;
    }
    m_lines.append(line);
    return true;
}

bool AsRunBacklog::writeTo(const QString &path, QByteArray (*lostLine)(quint64 lost), QString *error)
{
    if (isEmpty())
        return true;
    QFile file(path);
    // Unbuffered, so a full disk shows in the write's own count, not in a flush at close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes;
    for (const QByteArray &line : std::as_const(m_lines))
        bytes += line;
    if (m_lost > 0 && lostLine)
        bytes += lostLine(m_lost);
    // Taken before the write, as the length to cut back to.
    const qint64 sizeBefore = file.size();
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.resize(sizeBefore);
        return false;
    }
    m_lines.clear();
    m_lost = 0;
    return true;
}
