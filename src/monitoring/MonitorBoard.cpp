/*
 * Stacks the three panels and relays meter values to the PGM monitor's vu meter. Its own logic is
 * replacing lost built-in pads: a loss signal from either panel schedules one deferred refresh,
 * which asks the provider for the current board and fills whichever pad is missing. Apart from the
 * provider and the pending flag, the column keeps no state of its own.
 */
#include "MonitorBoard.h"

#include "Addon.h"
#include "MonitorLogging.h"
#include "PGMMonitor.h"
#include "PRWMonitor.h"
#include "SoundBoard.h"
#include "Vumeter.h"

#include <QFrame>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The caller places the line in a layout; the parent owns and deletes it.
QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMinimumHeight(2);
    line->setMaximumHeight(20);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

// Keeps the stretch a panel gave itself (the emergency panel has one).
void setPanelPolicy(QWidget *panel)
{
    // Reads the policy first and changes only the two directions; a newly built policy would reset
    // the stretch to 0.
    QSizePolicy policy = panel->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    policy.setVerticalPolicy(QSizePolicy::Preferred);
    panel->setSizePolicy(policy);
    panel->setMinimumWidth(0);
}

} // namespace

MonitorBoard::MonitorBoard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MonitorBoard"));
    setMinimumSize(0, 0);
    setMaximumWidth(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_pgmMonitor = new PGMMonitor(this);
    m_prwMonitor = new PRWMonitor(this);
    m_addon = new Addon(this);
    for (QWidget *panel : {static_cast<QWidget *>(m_pgmMonitor), static_cast<QWidget *>(m_prwMonitor),
                           static_cast<QWidget *>(m_addon)})
        setPanelPolicy(panel);

    layout->addWidget(m_pgmMonitor);
    layout->addWidget(separator(this));
    layout->addWidget(m_prwMonitor);
    layout->addWidget(separator(this));
    layout->addWidget(m_addon);
    // Takes up spare height below the panels, keeping them together at the top.
    layout->addStretch(1);

    // Both losses lead to the same slot, as closing one board usually takes both pads with it.
    connect(m_pgmMonitor, &PGMMonitor::colorBarsPadLost, this, &MonitorBoard::scheduleBuiltInPadsRefresh);
    connect(m_addon, &Addon::emergencyPadLost, this, &MonitorBoard::scheduleBuiltInPadsRefresh);
}

MonitorBoard::~MonitorBoard() = default;

// The provider is only stored here and first called at a refresh; an empty one counts as having no
// current board.
void MonitorBoard::setCurrentBoardProvider(CurrentBoardProvider provider)
{
    m_currentBoard = std::move(provider);
}

void MonitorBoard::scheduleBuiltInPadsRefresh()
{
    // The pad goes while its board is being destroyed; the selector knows its next current board
    // only once that is over.
    if (m_refreshPending)
        return;
    // Two pads lost in the same turn give two signals but one refresh.
    m_refreshPending = true;
    // With this object as context, the call is dropped if the column is destroyed first.
    QTimer::singleShot(0, this, &MonitorBoard::refreshBuiltInPads);
}

void MonitorBoard::refreshBuiltInPads()
{
    // Cleared before the early return below; otherwise one refresh without a board would block
    // every later one.
    m_refreshPending = false;
    SoundBoard *board = m_currentBoard ? m_currentBoard() : nullptr;
    // Nothing is retried from here: the pads stay empty until another loss signal arrives or they
    // are set from outside.
    if (!board) {
        qCDebug(lcMonitoring) << "MONITORBOARD: built-in pads gone, no current board to take them from";
        return;
    }
    // Only an empty place is filled, so a pad set between the loss and this call is kept.
    if (!m_pgmMonitor->colorBarsPad())
        m_pgmMonitor->setColorBarsPad(board->colorBarsPad());
    if (!m_addon->emergencyPad())
        m_addon->setEmergencyPad(board->emergencyPad());
    qCDebug(lcMonitoring) << "MONITORBOARD: built-in pads taken from the current board"
                          << static_cast<const void *>(board);
}

// Levels are in dB per channel. Like the other meter slots, this does nothing when there is no
// meter to pass them to.
void MonitorBoard::setAudioLevels(float leftDb, float rightDb)
{
    if (m_pgmMonitor && m_pgmMonitor->vumeter())
        m_pgmMonitor->vumeter()->setLevels(leftDb, rightDb);
}

void MonitorBoard::setAudioPeaks(float leftDb, float rightDb)
{
    if (m_pgmMonitor && m_pgmMonitor->vumeter())
        m_pgmMonitor->vumeter()->setPeaks(leftDb, rightDb);
}

void MonitorBoard::resetAudioMeter()
{
    if (m_pgmMonitor && m_pgmMonitor->vumeter())
        m_pgmMonitor->vumeter()->reset();
}

void MonitorBoard::setAudioClip(bool leftClip, bool rightClip)
{
    if (m_pgmMonitor && m_pgmMonitor->vumeter())
        m_pgmMonitor->vumeter()->setClip(leftClip, rightClip);
}
