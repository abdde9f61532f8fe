#pragma once
// What one pad holds, as a plain value: the file, what was learnt about it (type, duration,
// picture, resolution) and the pad's own settings (colour, key, loop, preview mode). The pad
// widget keeps its content in one such value; exchanging, clearing, cloning, sorting, saving and
// loading all work on the value, so its fields are named in this one place.
//
// Thread: a plain value, safe to copy between threads; the desk uses it on the GUI thread.

#include "PadMediaType.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

// What the pad learnt by examining its file. A project file stores none of it: it is learnt
// again when the file is assigned.
struct PadMediaFacts
{
    PadMediaType mediaType = PadMediaType::Unknown; // from the file's content type
    bool hasMedia = false;                          // the file existed when it was assigned
    bool undecodable = false;                       // the file exists but could not be decoded
    qint64 durationMs = 0;                          // 0 while unknown, and for still pictures
    QSize videoSize;                                // resolution of a video, invalid while unknown
    QImage thumbnail;                               // the picture drawn on the face, at most a face's size
    QSize thumbnailSize;                            // the real size of that picture

    friend bool operator==(const PadMediaFacts &, const PadMediaFacts &) = default;
};

struct PadContent
{
    static QColor defaultColor() { return QColor(80, 80, 80, 255); }

    QString filePath; // the pad's media identifier everywhere; empty for none
    PadMediaFacts media;
    QColor color = defaultColor();
    int shortcut = Qt::Key_unknown; // one Qt key without modifiers; Qt::Key_unknown for none
    bool loopEnabled = false;
    bool previewMode = false; // a click goes to the preview monitor instead of the program

    bool isEmpty() const { return filePath.isEmpty(); }
    bool isVideo() const { return media.mediaType == PadMediaType::Video; }
    bool isImage() const { return media.mediaType == PadMediaType::Image; }
    bool hasThumbnail() const { return !media.thumbnail.isNull(); }
    // Whether the file was found and examined: such a content can be shown as it is. A content
    // that names only a path (as a project file does), or a file that was missing, is looked at
    // again by the pad that receives it.
    bool isResolved() const { return !filePath.isEmpty() && media.hasMedia; }
    // A resolved content whose examination was never finished: a video without its picture,
    // duration or resolution, a sound without its duration, a still picture without its picture.
    bool needsProbe() const;
    // The same content without what was learnt about the file: what a project file records.
    PadContent persistentPart() const;

    friend bool operator==(const PadContent &, const PadContent &) = default;
};
