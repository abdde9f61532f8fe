#pragma once
// Still pictures decoded once: the colour bars and a show's stills go on air again and again
// (a project load ends with the colour bars; a still comes back after its board's emergency
// cut), and decoding a 4K picture takes the GUI thread far longer than a frame. The last few
// pictures are kept decoded, in the layout the graphics layer uploads; a file whose size or
// modification time changed is decoded again, and a picture too large to keep is not kept.
//
// Thread: GUI thread (the callers' thread); the cache is the process's own.

#include <QDateTime>
#include <QImage>
#include <QString>

class StillPictureCache
{
public:
    // The picture at `path` as RGBA8888, or a null image when it cannot be read.
    static QImage load(const QString &path);
    // Forgets every picture (tests; memory is given back at exit anyway).
    static void clear();

    static constexpr int kPictures = 2;
    // Larger pictures are decoded each time rather than held (an 8K still would hold 256 MB).
    static constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;
};
