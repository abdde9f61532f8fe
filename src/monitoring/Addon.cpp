/*
 * Builds the emergency button and turns a click into a play request on the pad the panel was last
 * given. The pad arrives through setEmergencyPad and can vanish at any time, so triggerEmergency
 * looks it up again on each click. Separately, an event filter on the button refits the caption's
 * font whenever the button is resized.
 */
#include "Addon.h"

#include "MonitorLogging.h"
#include "pad.h"
#include "SoundBoard.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kEmergencyButtonStyle[] =
    "QPushButton { background-color: #7a0000; color: white; font-weight: bold; border: 1px solid #ff3333;"
    " border-radius: 4px; padding: 0px 12px; }"
    "QPushButton:hover { background-color: #a00000; }"
    "QPushButton:pressed { background-color: #500000; }";

} // namespace

Addon::Addon(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Addon"));
    setMinimumHeight(60);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // MonitorBoard's setPanelPolicy edits the existing policy instead of replacing it, so this
    // stretch survives there.
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(4);
    layout->setContentsMargins(4, 4, 4, 4);

    m_emergencyStopButton = new QPushButton(QStringLiteral("EMERGENCY STOP\nCut to Emergency Content"), this);
    m_emergencyStopButton->setObjectName(QStringLiteral("emergencyStopButton"));
    QSizePolicy buttonPolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttonPolicy.setHorizontalStretch(1);
    m_emergencyStopButton->setSizePolicy(buttonPolicy);
    m_emergencyStopButton->setMinimumHeight(48);
    m_emergencyStopButton->setStyleSheet(QLatin1String(kEmergencyButtonStyle));
    layout->addWidget(m_emergencyStopButton);

    connect(m_emergencyStopButton, &QPushButton::clicked, this, &Addon::triggerEmergency);
    // The panel watches the button's own resize events because the fit depends on the button's
    // width, not the panel's.
    m_emergencyStopButton->installEventFilter(this);
}

bool Addon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_emergencyStopButton && event->type() == QEvent::Resize)
        fitButtonText();
    // The event is passed on, not consumed, so the button still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void Addon::fitButtonText()
{
    // The padding and border of the button's style sheet take this much of its width.
    constexpr int kHorizontalChromePx = 2 * 12 + 2 * 1 + 4;
    // Shrinking stops here even if the text is still too wide; the caption may then be cut.
    constexpr int kSmallestPointSize = 6;
    const int available = m_emergencyStopButton->width() - kHorizontalChromePx;
    QFont font = m_emergencyStopButton->font();
    font.setBold(true);
    // The search starts from the panel's font, not the button's already shrunken one, so the text
    // grows back when the column widens.
    int pointSize = QWidget::font().pointSize();
    const QStringList lines = m_emergencyStopButton->text().split(QLatin1Char('\n'));
    // The caption has two lines, so the longest one decides, not their sum.
    const auto widest = [&lines](const QFont &f) {
        const QFontMetrics metrics(f);
        int width = 0;
        for (const QString &line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        return width;
    };
    font.setPointSize(pointSize);
    // With a button 200 px wide, 170 px remain for text; a line of 190 px loses one point per pass
    // until it fits.
    while (pointSize > kSmallestPointSize && widest(font) > available)
        font.setPointSize(--pointSize);
    // Setting a font can trigger a new layout and resize, so an unchanged size is left alone.
    if (font.pointSize() != m_emergencyStopButton->font().pointSize())
        m_emergencyStopButton->setFont(font);
}

Addon::~Addon() = default;

pad *Addon::emergencyPad() const
{
    return m_emergencyPad.data();
}

void Addon::setEmergencyPad(pad *emergencyPad)
{
    // Without this, the deletion of a pad given earlier would still report the current one as
    // lost, and setting the same pad twice would report its loss twice.
    disconnect(m_padDestroyed);
    m_emergencyPad = emergencyPad;
    if (emergencyPad)
        m_padDestroyed = connect(emergencyPad, &QObject::destroyed, this, &Addon::emergencyPadLost);
}

void Addon::triggerEmergency()
{
    pad *emergency = m_emergencyPad.data();
    qCDebug(lcMonitoring) << ">>> EMERGENCY BUTTON CLICKED" << static_cast<const void *>(emergency);
    // Covers both a pad never set and one deleted since, as the guarded pointer reads null in
    // either case.
    if (!emergency) {
        qCDebug(lcMonitoring) << ">>> EMERGENCY ABORT: no emergency pad";
        return;
    }
    SoundBoard *board = emergency->board();
    qCDebug(lcMonitoring) << ">>> EMERGENCY PAD" << emergency->filePath() << static_cast<const void *>(board);
    if (!board) {
        qCDebug(lcMonitoring) << ">>> EMERGENCY ABORT: no SoundBoard";
        return;
    }
    qCDebug(lcMonitoring) << ">>> EMERGENCY → UNIVERSAL PLAY";
    emergency->requestDeckA();
}
