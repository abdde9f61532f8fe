/*
 * Clamps incoming dB values to the bar scale, ages the held peaks and clip marks, and paints what
 * is stored. Setters store values and paintEvent only reads them; setLevels, setClip and reset ask
 * for a repaint, setPeaks does not. No timer runs here, so a hold runs out only when a later
 * setPeaks or setClip call looks at the clock.
 */
#include "Vumeter.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// fillHeight has this range written out as 70, so the two must change together.
constexpr float kFloorDb = -70.0f;
constexpr qint64 kPeakHoldMs = 1000;
constexpr qint64 kClipHoldMs = 500;

float clampDb(float db)
{
    // NaN from a broken measurement shows as silence rather than poisoning the hold.
    if (!(db >= kFloorDb))
        return kFloorDb;
    // Values over full scale, such as +6 dB, are pinned to 0 so that a fill never grows taller
    // than its bar.
    return std::min(db, 0.0f);
}

qint64 monotonicMs()
{
    // One timer, started on first use, serves every meter. Its readings are never negative, which
    // matters because HoldClock takes a negative start as "not started".
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

int fillHeight(int barHeight, float db)
{
    // Linear in dB and rounded down: with a 70 pixel bar, -20 dB gives 70 * 50 / 70 = 50 pixels,
    // -70 dB gives 0 and 0 dB the full 70.
    return int(barHeight * (db + 70.0f) / 70.0f);
}

// Green from the bottom up to 70 % of the bar, yellow over the next 20 %, and red drawn from the
// top edge down, so below full scale an unlit gap stays between yellow and red.
void paintSegments(QPainter &painter, const QRect &bar, int fill)
{
    if (fill <= 0)
        return;
    const int height = bar.height();
    const int bottom = bar.y() + height - 1;
    const int greenMax = int(height * 0.7);
    const int yellowMax = int(height * 0.2);
    const int green = std::min(fill, greenMax);
    if (green > 0)
        painter.fillRect(QRect(bar.x(), bottom - green + 1, bar.width(), green), QColor(0x20, 0xc0, 0x60));
    if (fill > greenMax) {
        const int yellow = std::min(fill - greenMax, yellowMax);
        painter.fillRect(QRect(bar.x(), bottom - greenMax - yellow + 1, bar.width(), yellow),
                         QColor(0xe0, 0xc0, 0x20));
    }
    // For a 100 pixel bar filled to 95, green takes 70, yellow 20 and red the remaining 5, which
    // are the top 5 rows.
    if (fill > greenMax + yellowMax) {
        const int red = std::min(fill, height) - greenMax - yellowMax;
        painter.fillRect(QRect(bar.x(), bar.y(), bar.width(), red), QColor(0xe0, 0x40, 0x40));
    }
}

} // namespace

Vumeter::Vumeter(QWidget *parent) : QWidget(parent), m_clock(&monotonicMs)
{
    setObjectName(QStringLiteral("Vumeter"));
    resize(800, 40);
    setMinimumHeight(40);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Vumeter::~Vumeter() = default;

void Vumeter::setClock(Clock clock)
{
    // An empty function falls back to the built-in clock, so nowMs can call m_clock without a
    // check.
    m_clock = clock ? std::move(clock) : Clock(&monotonicMs);
    // Times taken on the old clock mean nothing on the new one.
    m_leftPeakClock = m_rightPeakClock = m_leftClipClock = m_rightClipClock = HoldClock();
}

qint64 Vumeter::nowMs() const
{
    return m_clock();
}

void Vumeter::setLevels(float leftDb, float rightDb)
{
    m_leftLevel = clampDb(leftDb);
    m_rightLevel = clampDb(rightDb);
    update();
}

void Vumeter::holdPeak(float incomingDb, float levelDb, float *peakDb, HoldClock *clock)
{
    const float p = clampDb(incomingDb);
    // An equal peak also restarts the hold, so a steady tone keeps its line in place.
    if (p >= *peakDb) {
        *peakDb = p;
        clock->startMs = nowMs();
    }
    if (clock->isValid()) {
        const qint64 elapsed = elapsedMs(*clock);
        if (elapsed > kPeakHoldMs) {
            // The cap starts at the incoming peak and loosens by 20 dB per second. With -10 held
            // and -40 coming in 1100 ms after the hold began, it is -38, and the line drops there
            // in one step.
            const float cap = p + 20.0f * float(elapsed - kPeakHoldMs) / 1000.0f;
            if (*peakDb > cap)
                *peakDb = cap;
            // Once the hold is over, the line is not left below the level bar.
            if (levelDb > *peakDb)
                *peakDb = levelDb;
        }
    }
}

void Vumeter::setPeaks(float leftDb, float rightDb)
{
    holdPeak(leftDb, m_leftLevel, &m_leftPeak, &m_leftPeakClock);
    holdPeak(rightDb, m_rightLevel, &m_rightPeak, &m_rightPeakClock);
}

void Vumeter::setClip(bool leftClip, bool rightClip)
{
    if (leftClip) {
        m_leftClip = true;
        m_leftClipClock.startMs = nowMs();
    }
    if (rightClip) {
        m_rightClip = true;
        m_rightClipClock.startMs = nowMs();
    }
    // A clip reported in this call has just restarted its time, so only older marks go out: still
    // lit at 500 ms, dark at 501.
    if (m_leftClip && m_leftClipClock.isValid() && elapsedMs(m_leftClipClock) > kClipHoldMs)
        m_leftClip = false;
    if (m_rightClip && m_rightClipClock.isValid() && elapsedMs(m_rightClipClock) > kClipHoldMs)
        m_rightClip = false;
    update();
}

void Vumeter::reset()
{
    m_leftLevel = m_rightLevel = kFloorDb;
    m_leftPeak = m_rightPeak = kFloorDb;
    m_leftClip = m_rightClip = false;
    m_leftPeakClock = m_rightPeakClock = m_leftClipClock = m_rightClipClock = HoldClock();
    update();
}

void Vumeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width();
    const int h = height();
    // Comes before the early returns, so a widget too small for bars is still fully painted.
    painter.fillRect(rect(), QColor(0x15, 0x15, 0x15));
    if (w <= 2 || h <= 20)
        return;
    const int barHeight = h - 25;
    if (barHeight <= 2)
        return;
    const int barWidth = (w - 1) / 2;
    if (barWidth <= 0)
        return;

    // Bars cover rows 10 to h - 16, leaving room for the lamp above and the captions below.
    const QRect leftBar(0, 10, barWidth, barHeight);
    const QRect rightBar(barWidth + 1, 10, barWidth, barHeight);
    painter.fillRect(leftBar, QColor(0x25, 0x25, 0x25));
    painter.fillRect(rightBar, QColor(0x25, 0x25, 0x25));
    paintSegments(painter, leftBar, fillHeight(barHeight, m_leftLevel));
    paintSegments(painter, rightBar, fillHeight(barHeight, m_rightLevel));
    painter.fillRect(QRect(barWidth, 10, 1, barHeight), QColor(0x15, 0x15, 0x15));

    QPen peakPen(QColor(0xf0, 0xf0, 0xf0), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(peakPen);
    // Lands on the top lit row of an equal level: with h = 95 and -20 dB, y = 95 - 50 - 15 = 30.
    // At -70 dB it lies one row under the bar.
    const int leftPeakY = h - fillHeight(barHeight, m_leftPeak) - 15;
    const int rightPeakY = h - fillHeight(barHeight, m_rightPeak) - 15;
    painter.drawLine(0, leftPeakY, barWidth - 1, leftPeakY);
    painter.drawLine(barWidth + 1, rightPeakY, 2 * barWidth, rightPeakY);

    painter.setPen(QColor(0x66, 0x66, 0x66));
    for (int db = -70; db <= 0; db += 10) {
        const int y = h - fillHeight(barHeight, float(db)) - 15;
        painter.drawLine(0, y, 2, y);
        painter.drawLine(2 * barWidth - 1, y, 2 * barWidth, y);
    }

    const bool clip = m_leftClip || m_rightClip;
    painter.fillRect(QRect(0, 2, w, 5), clip ? QColor(0xff, 0x20, 0x20) : QColor(0x40, 0x18, 0x18));

    painter.setPen(QColor(0x44, 0x44, 0x44));
    painter.setBrush(Qt::NoBrush);
    // A one pixel outline reaches one past the given size, hence the - 1 to keep it inside.
    painter.drawRect(0, 0, w - 1, h - 1);

    QFont font = painter.font();
    font.setPixelSize(7);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(0xaa, 0xaa, 0xaa));
    painter.drawText(QRect(0, h - 12, barWidth, 10), Qt::AlignCenter, QStringLiteral("L"));
    painter.drawText(QRect(barWidth + 1, h - 12, barWidth, 10), Qt::AlignCenter, QStringLiteral("R"));
}
