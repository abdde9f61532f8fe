/*
 * Keeps one replaceable callback and forwards requests for the designer to it.
 */
#include "PlaylistDesignerOpener.h"

#include <QDebug>

namespace {
PlaylistDesignerOpener &installedOpener()
{
    // Constructed on first use, so it exists even if the opener is installed during static
    // initialisation.
    static PlaylistDesignerOpener opener;
    return opener;
}
} // namespace

void setPlaylistDesignerOpener(PlaylistDesignerOpener opener)
{
    installedOpener() = std::move(opener);
}

void openPlaylistDesigner(SoundBoard *board, pad *origin)
{
    if (!installedOpener()) {
        qWarning() << "[ZELT SYSTEM] no playlist designer is installed; the designer cannot open";
        return;
    }
    installedOpener()(board, origin);
}
