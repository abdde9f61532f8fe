#pragma once
// The pad menu opens the playlist designer, which lives in a library built on top of the
// cartwall. The designer's library installs the opener at start-up, so the cartwall never
// depends on it.
//
// Thread: GUI thread only.

#include <functional>

class QWidget;
class SoundBoard;
class pad;

// Opens a designer for `board`, started from `origin` (the pad whose menu asked), as a
// non-modal window. Installed once by whoever links the designer (the main window, tests).
using PlaylistDesignerOpener = std::function<void(SoundBoard *board, pad *origin)>;

void setPlaylistDesignerOpener(PlaylistDesignerOpener opener);

// Calls the installed opener; without one it logs a warning and does nothing.
void openPlaylistDesigner(SoundBoard *board, pad *origin);
