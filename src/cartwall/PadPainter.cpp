/*
 * Draws a pad's face and places the child widgets that lie over it. Resizing goes through
 * applyGeometry, which lays out the badge row first and fits the info label last. Painting then
 * depends on that layout, because the title's width is measured from where the visible badges sit.
 * Style sheets, icons and fonts are compared with the current ones in most places before they are
 * set, so repeated refreshes stay cheap. The pad's state is read directly on every call and
 * nothing is cached here.
 */
#include "PadPainter.h"

#include "pad.h"

#include <QColorDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int FaceInset = 6;
constexpr qreal FaceRadius = 12.0;
constexpr int BandHeight = 36;
constexpr int BadgeY = 12;
constexpr int BadgeSize = 24;
constexpr int BadgeGap = 4;
constexpr int PlaylistBadgeWidth = 46;
constexpr int BadgeRadius = 4;

// Used by titleText to measure and by paint to draw, so a title shortened to fit is drawn in the
// same weight and size it was measured in.
QFont titleFont(const QFont &base)
{
    QFont f = base;
    f.setBold(true);
    f.setPointSize(10);
    return f;
}

// Explicitly hidden children are out of the band even while the pad itself is not shown yet.
bool shown(const QWidget *w)
{
    return w && !w->isHidden();
}

} // namespace

namespace {
// Style sheets are costly to apply (the widget is re-polished); most refreshes change nothing.
void restyle(QWidget *widget, const QString &style)
{
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}
} // namespace

QString PadPainter::infoLabelStyle(bool onAir)
{
    return QStringLiteral("QLabel {color: %1;background: transparent;}")
        .arg(onAir ? QStringLiteral("#00FF00") : QStringLiteral("white"));
}

QString PadPainter::eyeButtonStyle(bool previewMode)
{
    return QStringLiteral(
               "QToolButton { background-color: %1; color: white; border: none; border-radius: %2px; "
               "padding: 0px; }QToolButton:hover { background-color: %3; }")
        .arg(previewMode ? QStringLiteral("#3A3A3A") : QStringLiteral("#D83B43"))
        .arg(BadgeRadius)
        .arg(previewMode ? QStringLiteral("#2A2A2A") : QStringLiteral("#B92D35"));
}

void PadPainter::applyInfoLabelColour() const
{
    restyle(m_pad->m_infoLabel, infoLabelStyle(m_pad->isPlaying()));
}

void PadPainter::refreshColors() const
{
    restyle(m_pad->m_button,
            QStringLiteral("QPushButton {background: transparent;border: none;color: white;}"));
    applyInfoLabelColour();
    const QIcon &loop = m_pad->m_icons.loop;
    // Comparing cache keys shows whether the button already holds a copy of this icon, as QIcon
    // has no equality operator. When the loop icon is null the button keeps the one it has.
    if (!loop.isNull() && m_pad->m_loopButton->icon().cacheKey() != loop.cacheKey())
        m_pad->m_loopButton->setIcon(loop);
}

void PadPainter::layoutBadges() const
{
    pad *p = m_pad;
    const int width = p->width();

    QToolButton *eye = p->m_eyeButton;
    eye->setGeometry(width - 40, BadgeY, BadgeSize, BadgeSize);
    eye->setIconSize(QSize(18, 18));
    restyle(eye, eyeButtonStyle(p->m_content.previewMode));
    eye->raise();
    // From here x is the right edge for the next badge, and a hidden badge does not move it, so
    // the row closes up. On a pad 200 wide the eye sits at 160, the shortcut at 132, the loop at
    // 104 and the playlist badge at 54; without a shortcut the loop moves to 132.
    int x = eye->x() - BadgeGap;

    if (shown(p->m_shortcutBadge)) {
        p->m_shortcutBadge->setGeometry(x - BadgeSize, BadgeY, BadgeSize, BadgeSize);
        p->m_shortcutBadge->setAlignment(Qt::AlignCenter);
        restyle(
            p->m_shortcutBadge,
            QStringLiteral("QLabel { background-color: #FFD700; color: #202020; border: none; border-radius: "
                           "%1px; font-weight: bold; }")
                .arg(BadgeRadius));
        p->m_shortcutBadge->raise();
        x = p->m_shortcutBadge->x() - BadgeGap;
    }
    if (shown(p->m_loopButton)) {
        p->m_loopButton->setGeometry(x - BadgeSize, BadgeY, BadgeSize, BadgeSize);
        p->m_loopButton->setIconSize(QSize(16, 16));
        restyle(p->m_loopButton,
                QStringLiteral(
                    "QToolButton { background-color: #287BC1; color: white; border: none; border-radius: "
                    "%1px; padding: 0px; }")
                    .arg(BadgeRadius));
        p->m_loopButton->raise();
        x = p->m_loopButton->x() - BadgeGap;
    }
    if (shown(p->m_playlistBadge)) {
        p->m_playlistBadge->setGeometry(x - PlaylistBadgeWidth, BadgeY, PlaylistBadgeWidth, BadgeSize);
        p->m_playlistBadge->setAlignment(Qt::AlignCenter);
        restyle(
            p->m_playlistBadge,
            QStringLiteral("QLabel { background-color: #FF69B4; color: #202020; border: none; border-radius: "
                           "%1px; font-weight: bold; }")
                .arg(BadgeRadius));
        p->m_playlistBadge->raise();
    }
}

void PadPainter::applyGeometry() const
{
    pad *p = m_pad;
    layoutBadges();
    p->m_infoLabel->setGeometry(30, p->height() - 37, p->width() - 70, 24);
    p->m_infoLabel->raise();
    p->m_settingsButton->setGeometry(p->width() - 45, p->height() - 40, 30, 30);
    p->m_settingsButton->raise();
    // Has to come last, because it measures the label width and the settings button position that
    // were set just above.
    fitInfoLabel();
}

void PadPainter::fitInfoLabel() const
{
    constexpr qreal MinimumPointSize = 6.5;
    QLabel *label = m_pad->m_infoLabel;
    int room = label->width();
    // The label may reach under the settings button, so the text has to stop 2 pixels before it.
    // On a pad 300 wide the label starts at 30 and is 230 wide, the button starts at 255, and the
    // room is 223.
    if (shown(m_pad->m_settingsButton))
        room = std::min(room, m_pad->m_settingsButton->x() - label->x() - 2);
    // Starts from the pad's font rather than the label's already reduced one, so the text grows
    // back when it gets shorter or the pad gets wider.
    QFont f = m_pad->font();
    if (f.pointSizeF() <= 0) // a font sized in pixels is left as it is
        return;
    const QString text = label->text();
    // Steps down by half a point, with the last step held at the minimum: 6.8 goes to 6.5, not
    // 6.3. Text that is still too wide at the minimum stays that size, and a pad font already at
    // or below it is not changed.
    while (f.pointSizeF() > MinimumPointSize && QFontMetrics(f).horizontalAdvance(text) > room)
        f.setPointSizeF(std::max(MinimumPointSize, f.pointSizeF() - 0.5));
    if (label->font() != f)
        label->setFont(f);
}

QRect PadPainter::faceRect() const
{
    return m_pad->rect().adjusted(FaceInset, FaceInset, -FaceInset, -FaceInset);
}

QRect PadPainter::titleRect() const
{
    const QRect r = faceRect();
    // The title ends 8 pixels before the leftmost visible badge, or 12 inside the face when there
    // is none. On a pad 200 wide with only the eye at 160, the limit drops from 181 to 152;
    // starting at 18, the title is 134 wide.
    int limit = r.right() - 12;
    for (const QWidget *w : {static_cast<const QWidget *>(m_pad->m_playlistBadge),
                             static_cast<const QWidget *>(m_pad->m_loopButton),
                             static_cast<const QWidget *>(m_pad->m_shortcutBadge),
                             static_cast<const QWidget *>(m_pad->m_eyeButton)}) {
        if (shown(w))
            limit = std::min(limit, w->x() - 8);
    }
    const int left = r.left() + 12;
    // On a very narrow pad the limit can fall left of the start, so the width is held at 0 instead
    // of going negative.
    return QRect(left, r.top(), std::max(0, limit - left), BandHeight);
}

QString PadPainter::titleText() const
{
    if (m_pad->m_content.filePath.isEmpty())
        return QString();
    const QFontMetrics metrics(titleFont(m_pad->font()));
    const int width = titleRect().width();
    const QFileInfo info(m_pad->m_content.filePath);
    const QString fileName = info.fileName();
    // Tries the full name first, then the name without its last suffix ("a.b.mp4" becomes "a.b"),
    // and only then cuts that shorter name with an ellipsis.
    if (metrics.horizontalAdvance(fileName) <= width)
        return fileName;
    const QString base = info.completeBaseName();
    if (metrics.horizontalAdvance(base) > width)
        return metrics.elidedText(base, Qt::ElideRight, width);
    return base;
}

void PadPainter::paintGlowRing(QPainter &painter) const
{
    const pad *p = m_pad;
    if (!p->m_play.glowActive)
        return;
    // Clamped so that an intensity outside 0 to 1 cannot push the stroke opacities out of range;
    // at 0 there is nothing to draw.
    const qreal intensity = std::clamp<qreal>(p->m_play.glowIntensity, 0.0, 1.0);
    if (intensity <= 0.0)
        return;

    QPainterPath path;
    path.addRoundedRect(QRectF(faceRect()), FaceRadius, FaceRadius);
    const QColor base = p->glowRingColor();
    struct Stroke
    {
        qreal width;
        qreal opacity;
    };
    // Goes from wide and faint to narrow and strong, so the overlapping strokes add up to a glow
    // that fades away from the outline. Each opacity is scaled by the intensity: at 0.5 the widest
    // stroke gets 0.03 and the narrowest 0.275. The widest reaches 7 pixels to either side of the
    // outline, slightly more than the 6 pixel inset of the face.
    static constexpr Stroke strokes[] = {{14, 0.06}, {10, 0.10}, {7, 0.16},
                                         {6, 0.24},  {4, 0.38},  {3.2, 0.55}};

    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (const Stroke &s : strokes) {
        QColor c = base;
        c.setAlphaF(static_cast<float>(std::clamp<qreal>(s.opacity * intensity, 0.0, 1.0)));
        QPen pen(c, s.width);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPath(path);
    }
    painter.restore();
}

void PadPainter::paint(QPainter &painter) const
{
    const pad *p = m_pad;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    paintGlowRing(painter);

    const QRect r = faceRect();
    QPainterPath face;
    face.addRoundedRect(QRectF(r), FaceRadius, FaceRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(p->m_content.color);
    painter.drawPath(face);

    painter.save();
    // Without the clip, the square corners of the bands would stick out past the rounded face.
    painter.setClipPath(face);
    painter.fillRect(QRect(r.left(), r.top(), r.width(), BandHeight), Qt::black);
    painter.fillRect(QRect(r.left(), r.bottom() - BandHeight, r.width(), BandHeight), Qt::black);

    if (!p->m_content.media.thumbnail.isNull()) {
        const QRect area = r.adjusted(0, BandHeight, 0, -BandHeight);
        // On a pad too low for both bands nothing is left between them, and the thumbnail is
        // skipped.
        if (area.width() > 0 && area.height() > 0) {
            // Scales the picture to fit whole and centres it, leaving the pad colour visible at
            // the sides. A 1920 by 1080 thumbnail in an area of 188 by 100 becomes 177 by 100 and
            // starts 5 pixels in.
            const QSize fitted = p->m_content.media.thumbnail.size().scaled(area.size(), Qt::KeepAspectRatio);
            const QRect target(area.left() + (area.width() - fitted.width()) / 2,
                               area.top() + (area.height() - fitted.height()) / 2, fitted.width(),
                               fitted.height());
            painter.drawImage(target, p->m_content.media.thumbnail);
        }
    }
    painter.restore();

    if (!p->m_content.filePath.isEmpty()) {
        painter.save();
        painter.setFont(titleFont(painter.font()));
        painter.setPen(Qt::white);
        painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, titleText());
        painter.restore();
    }

    if (p->m_content.media.hasMedia && p->m_play.progress > 0.0f) {
        const QRect inner = p->rect().adjusted(12, 12, -12, -12);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(inner), FaceRadius, FaceRadius);
        painter.save();
        painter.setClipPath(clip);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 70));
        // The overlay grows from the left edge. On a pad 200 wide the inner width is 176, so a
        // progress of 0.25 darkens 44 pixels; values above 1 stop at the full width.
        const qreal progress = std::clamp<qreal>(p->m_play.progress, 0.0, 1.0);
        painter.drawRect(QRectF(inner.left(), inner.top(), inner.width() * progress, inner.height()));
        painter.restore();
    }

    // Drawn a second time because the face, bands and thumbnail have covered the inner half of the
    // first ring. Outside the face the two passes add up, which makes the glow stronger there.
    paintGlowRing(painter);
}

bool PadPainter::pickColor() const
{
    const QColor chosen = QColorDialog::getColor(m_pad->m_content.color, m_pad, pad::tr("Select pad color"));
    // Cancelling the dialog yields an invalid colour, and the pad then keeps its old one.
    if (!chosen.isValid())
        return false;
    m_pad->m_content.color = chosen;
    m_pad->m_settingsButton->setIcon(m_pad->m_icons.settings);
    m_pad->refreshColors();
    m_pad->update();
    return true;
}
