#pragma once
// The icons on every pad's face, made once per board and shared by its pads. Making an icon
// from a resource sniffs the resource's content type (the names carry no suffix); for a board
// of a hundred pads that cost more than building the pads themselves. QIcon is implicitly
// shared, so every pad holds copies of the same icons, and their rendered pixmaps are cached once.
//
// Thread: GUI thread (QIcon).

#include <QIcon>

struct PadIcons
{
    QIcon settings;  // ":/icon/settings-white"
    QIcon eye;       // ":/icon/eye", the preview switch while off
    QIcon eyeOff;    // ":/icon/eye-off", the preview switch while on
    QIcon loopWhite; // ":/icon/loop-white", the loop button at construction
    QIcon loop;      // the pixmap ":/icon/loop", null when it does not load

    static PadIcons load();
    const QIcon &previewSwitch(bool previewMode) const { return previewMode ? eyeOff : eye; }
};
