#include "PadMediaType.h"

#include <QMimeType>
#include <QStringList>

namespace {

// Containers that hold video, yet are named outside "video/" by the shared MIME database.
// A sound-only variant has an "audio/" type of its own (audio/x-matroska, audio/ogg), which
// is tested first.
constexpr const char *kVideoContainers[] = {
    "application/x-matroska",    "application/mxf",        "application/ogg",
    "application/x-ogg",         "application/vnd.ms-asf", "application/vnd.rn-realmedia",
    "application/x-flash-video",
};

bool isVideoContainer(const QString &name)
{
    for (const char *container : kVideoContainers) {
        if (name == QLatin1String(container))
            return true;
    }
    return false;
}

} // namespace

PadMediaType padMediaTypeOf(const QMimeType &mime)
{
    const QString name = mime.name();
    if (name.startsWith(QLatin1String("image/")))
        return Image;
    if (name.startsWith(QLatin1String("video/")))
        return Video;
    if (name.startsWith(QLatin1String("audio/")))
        return Audio;
    if (isVideoContainer(name))
        return Video;
    // A subtype of a video container (an Ogg flavour the table does not name, say).
    for (const QString &ancestor : mime.allAncestors()) {
        if (ancestor.startsWith(QLatin1String("video/")) || isVideoContainer(ancestor))
            return Video;
    }
    return Unknown;
}
