/*
 * Decides from the facts learnt about a file whether it must be examined again, and strips those
 * facts for storage.
 */
#include "PadContent.h"

bool PadContent::needsProbe() const
{
    // Without the undecodable test, a file that cannot be decoded would ask for a probe each time.
    if (!isResolved() || media.undecodable)
        return false;
    switch (media.mediaType) {
    case PadMediaType::Video:
        return media.durationMs <= 0 || media.thumbnail.isNull() || !media.videoSize.isValid();
    case PadMediaType::Audio:
        return media.durationMs <= 0;
    case PadMediaType::Image:
        return media.thumbnail.isNull();
    case PadMediaType::Unknown:
        break;
    }
    return false;
}

PadContent PadContent::persistentPart() const
{
    PadContent stored = *this;
    stored.media = PadMediaFacts();
    return stored;
}
