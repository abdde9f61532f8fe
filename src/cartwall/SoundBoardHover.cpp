// Hover pre-identification: a mouse click goes to air only when the pointer was first seen on
// that very pad while it held that very file. Once the pointer has rested there, the board asks
// for the pad's media to be made ready, so the click that usually follows starts at once.

#include "SoundBoard.h"

#include "AsRunLog.h"
#include "BoardLogging.h"
#include "pad.h"

#include <QTimer>

pad *SoundBoard::hoveredPad() const
{
    return m_hoveredPad.data();
}

int SoundBoard::hoverEnter(pad *p)
{
    if (!p) {
        clearHover();
        return m_preIdScenario;
    }
    m_hoveredPad = p;
    m_hoverClock.start();
    m_preIdPath = p->filePath();
    m_preIdScenario = scenarioFor(p);
    m_hoverActive = true;
    m_preIdTimer->start();
    return m_preIdScenario;
}

int SoundBoard::scenarioFor(const pad *p) const
{
    if (p == m_emergencyPad)
        return 2;
    if (p == m_colorBarsPad)
        return 3;
    return playlistOf(p) > 0 ? 1 : 0;
}

void SoundBoard::clearHover()
{
    m_hoveredPad = nullptr;
    m_preIdScenario = 4;
    m_hoverActive = false;
    m_preIdTimer->stop();
}

void SoundBoard::hoverLeave(pad *p)
{
    if (!m_hoverActive || !p || p != m_hoveredPad.data())
        return;
    const qint64 t = m_hoverClock.elapsed();
    if (t >= 250)
        logInfo(
            QStringLiteral("MOUSE HOVER time = %1 ms) | Source=%2").arg(QString::number(t), p->filePath()));
    else
        logInfo(QStringLiteral("MOUSE HOVER time under 250 ms) | Source=%1").arg(p->filePath()));
    clearHover();
    m_prepareReleaseTimer->start();
}

bool SoundBoard::validateClick(pad *p)
{
    if (!p)
        return false;
    if (p == m_emergencyPad || p == m_colorBarsPad)
        return true;
    if (!m_hoverActive || p != m_hoveredPad.data())
        return false;
    const QString current = p->filePath();
    if (m_preIdPath.isEmpty() || m_preIdPath != current) {
        qCDebug(lcBoard).noquote() << ">>> MANDATORY ID BLOCKED"
                                   << "Media ID mismatch"
                                   << "PRE-ID =" << m_preIdPath << "CLICK =" << current;
        return false;
    }
    return scenarioFor(p) == m_preIdScenario;
}

qint64 SoundBoard::hoverElapsedMs() const
{
    // A board whose pads were never hovered has no hover start to measure from.
    return m_hoverClock.isValid() ? m_hoverClock.elapsed() : 0;
}

void SoundBoard::preIdReady()
{
    pad *p = m_hoveredPad.data();
    if (!p)
        return;
    m_preIdScenario = scenarioFor(p);
    m_hoverActive = true;
    logInfo(QStringLiteral("UX PRE-ID READY | Pad=%1 | Source=%2 | Scenario=%3")
                .arg(QString::number(quintptr(p)), p->filePath(), QString::number(m_preIdScenario)));
    qCDebug(lcBoard).noquote() << ">>> PRE-ID READY" << p << "scenario =" << m_preIdScenario
                               << "high probability cue on this pad";
    // What was made ready for a pad the pointer left stays only until this one is ready instead.
    m_prepareReleaseTimer->stop();
    if (p->hasMedia())
        emit padPrepareRequested(p, p->filePath());
    else
        emit preparedMediaReleaseRequested();
}
