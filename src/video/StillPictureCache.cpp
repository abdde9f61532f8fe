/*
 * Looks a file up by absolute path, size and modification time in a fixed table, and on a miss
 * decodes it and overwrites the entry used longest ago.
 */
#include "StillPictureCache.h"

#include <QFileInfo>

#include <array>

namespace {

struct Entry
{
    QString path;
    qint64 size = -1;
    QDateTime modified;
    QImage picture;
    quint64 used = 0;
};

std::array<Entry, StillPictureCache::kPictures> g_entries;
quint64 g_uses = 0;

} // namespace

QImage StillPictureCache::load(const QString &path)
{
    const QFileInfo info(path);
    const QString key = info.absoluteFilePath();
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    for (Entry &entry : g_entries) {
        if (!entry.picture.isNull() && entry.path == key && entry.size == size && entry.modified == modified) {
            entry.used = ++g_uses;
            return entry.picture;
        }
    }
    QImage picture(path);
    if (picture.isNull())
        return picture;
    picture.convertTo(QImage::Format_RGBA8888);
    // A 3840x2160 picture takes 33,177,600 bytes and is kept.
    if (picture.sizeInBytes() > kMaxBytes)
        return picture;
    Entry *oldest = &g_entries.front();
    for (Entry &entry : g_entries) {
        // Unfilled entries have used 0 and real uses count from 1, so free places go first.
        if (entry.used < oldest->used)
            oldest = &entry;
    }
    *oldest = Entry{key, size, modified, picture, ++g_uses};
    return picture;
}

void StillPictureCache::clear()
{
    g_entries = {};
}
