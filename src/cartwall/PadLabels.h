#pragma once
// The texts of a pad: the main button's text and icon, the info label (idle and on-air time
// read-outs), the shortcut and playlist badges, and the pad menu with every entry.
//
// Holds nothing but its pad. Thread: GUI thread only.

#include <QString>

class QMenu;
class pad;

class PadLabels
{
public:
    explicit PadLabels(pad *owner) : m_pad(owner) {}

    void refreshButtonText() const;
    // Idle text when off air; the on-air read-out (and timecodeChanged) while on air.
    void refreshTimecode() const;
    // The info label's text for a pad that is not on air.
    QString idleText() const;
    void refreshShortcutBadge() const;
    void refreshPlaylistBadge() const;

    // Fills `menu` with the pad menu's entries, wired to the pad.
    void populateMenu(QMenu *menu) const;

    // "Dur.: %1 | In: %2 | Out: %3", "D: ... | I: ... | O: ..." or "%1 | %2 | %3" by pad width.
    static QString onAirText(int padWidth, int durationSeconds, int elapsedSeconds, int remainingSeconds);
    // "P%1/%2" (position two digits), empty unless both are positive.
    static QString playlistBadgeText(int playlistNumber, int position);
    // The key's portable text, empty for Qt::Key_unknown.
    static QString keyText(int key);

private:
    pad *m_pad;
};
