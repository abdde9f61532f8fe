#pragma once
// Paints a pad's face and lays out its top band: colour, black bands, thumbnail, title,
// progress overlay and the glow ring; the badge row (right to left from the eye button), the
// child geometry on resize and the colour styles of the face.
//
// Holds nothing but its pad; every operation reads the pad's state and never changes its media.
// Thread: GUI thread only.

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;
class pad;

class PadPainter
{
public:
    explicit PadPainter(pad *owner) : m_pad(owner) {}

    // The whole face, in order: glow ring, face, bands, thumbnail, title, progress, glow ring.
    void paint(QPainter &painter) const;
    void paintGlowRing(QPainter &painter) const;

    // Places the visible badges right to left from the eye button, y = 12, and styles them.
    void layoutBadges() const;
    // Shrinks the info label's font (never below a legible minimum) until its text fits beside
    // the settings button: on a small pad the duration must stay readable.
    void fitInfoLabel() const;
    // Child geometry after a resize (info label, settings button, badges).
    void applyGeometry() const;
    // Main button style, info-label colour, loop icon.
    void refreshColors() const;
    // The info label's text colour: green while on air, white otherwise.
    void applyInfoLabelColour() const;

    QRect faceRect() const;
    QRect titleRect() const;
    QString titleText() const;

    // Asks the operator for a new pad colour; true when one was chosen and applied.
    bool pickColor() const;

    static QString infoLabelStyle(bool onAir);
    static QString eyeButtonStyle(bool previewMode);

private:
    pad *m_pad;
};
