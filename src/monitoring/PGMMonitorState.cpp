/*
 * Play-state events come in here and leave as signals. Each event sets the mode flags, position
 * and duration, starts or stops the tick timer where the mode needs it, and then emits. The label
 * texts are not stored: they are worked out from the current fields when asked for, so a listener
 * reads them back after timecodesChanged. That is why the fields are written before the signals go
 * out. While a playlist or a still picture runs, the position comes from the play clock; otherwise
 * it comes from the deck's reports.
 */
#include "PGMMonitorState.h"

#include "MonitorText.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

PGMMonitorState::PGMMonitorState(QObject *parent) : QObject(parent), m_tickTimer(new QTimer(this))
{
    m_tickTimer->setInterval(PlaylistTickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &PGMMonitorState::tick);
}

PGMMonitorState::~PGMMonitorState() = default;

void PGMMonitorState::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 PGMMonitorState::nowMs() const
{
    // Without a replacement clock the steady clock is used, which does not jump when the system
    // time is changed. Only differences between two readings have a meaning.
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void PGMMonitorState::startPlaylist(qint64 totalDurationMs)
{
    m_tickTimer->stop();
    m_positionMs = 0;
    m_imageMode = false;
    m_playlistMode = true;
    m_durationMs = totalDurationMs;
    // The clock start is taken before the timer runs, so the first tick measures from this start
    // and not from an earlier playlist or picture.
    restartPlayClock();
    m_tickTimer->start(PlaylistTickMs);
    setProgress(0.0f);
    emit timecodesChanged();
    setStatus(QStringLiteral("PLAYING"));
}

void PGMMonitorState::startContent(qint64 durationMs, bool image)
{
    m_tickTimer->stop();
    m_playlistMode = false;
    m_imageMode = image;
    m_positionMs = 0;
    if (image) {
        m_durationMs = 0;
        restartPlayClock();
        m_tickTimer->start(ImageTickMs);
    } else {
        m_durationMs = durationMs;
        // With no known duration the bar keeps its value until a position report brings a positive
        // duration.
        if (m_durationMs > 0)
            setProgress(0.0f);
    }
    emit timecodesChanged();
    setStatus(QStringLiteral("PLAYING"));
}

void PGMMonitorState::stop()
{
    if (m_imageMode || m_playlistMode) {
        m_tickTimer->stop();
        if (isPlayClockValid())
            m_positionMs = playClockElapsedMs();
        if (m_playlistMode && m_durationMs > 0) {
            // The clock can run past the total before a stop arrives: 12000 ms elapsed of 10000 ms
            // is shown as 10000, which gives a fraction of 1.0 and a bar value of 1000.
            m_positionMs = std::min(m_positionMs, m_durationMs);
            setProgress(static_cast<float>(m_positionMs) / static_cast<float>(m_durationMs));
        }
        emit timecodesChanged();
    }
    setStatus(QStringLiteral("STOPPED"));
}

void PGMMonitorState::end()
{
    if (m_imageMode) {
        // A picture has no end of its own to show: its "IN" stops where it was, rather than
        // counting on under "ENDED".
        m_tickTimer->stop();
        if (isPlayClockValid())
            m_positionMs = playClockElapsedMs();
        emit timecodesChanged();
    } else if (!m_playlistMode) {
        // The last position report may fall short of the end, so the position is set to the
        // duration, and no time remains. In playlist mode neither branch runs and just the status
        // word changes.
        m_positionMs = m_durationMs;
        if (m_durationMs > 0)
            setProgress(1.0f);
        emit timecodesChanged();
    }
    setStatus(QStringLiteral("ENDED"));
}

void PGMMonitorState::markPlaylistEnded()
{
    if (!m_playlistMode)
        return;
    m_tickTimer->stop();
    m_positionMs = m_durationMs;
    // Set directly rather than as a fraction, so the bar goes full even when the total is zero and
    // no division is possible.
    setProgressValue(1000);
    emit timecodesChanged();
    // From here on updatePlaybackPosition accepts the deck's reports again.
    m_playlistMode = false;
    setStatus(QStringLiteral("ENDED"));
}

void PGMMonitorState::updatePlaybackPosition(qint64 positionMs, qint64 durationMs)
{
    if (m_playlistMode)
        return;
    m_positionMs = positionMs;
    m_durationMs = durationMs;
    if (m_durationMs > 0)
        setProgress(static_cast<float>(m_positionMs) / static_cast<float>(m_durationMs));
    emit timecodesChanged();
}

void PGMMonitorState::tick()
{
    if (m_imageMode) {
        m_positionMs = playClockElapsedMs();
        emit timecodesChanged();
        return;
    }
    if (!m_playlistMode || m_durationMs <= 0)
        return;
    // The position is read from the clock rather than counted in ticks, so late or merged timer
    // events cause no drift. With 30000 ms elapsed of 120000 ms the fraction is 0.25 and the bar
    // value 250.
    m_positionMs = std::min(playClockElapsedMs(), m_durationMs);
    setProgress(static_cast<float>(m_positionMs) / static_cast<float>(m_durationMs));
    emit timecodesChanged();
    // The display has nothing left to count. The status word and the mode stay as they are until
    // markPlaylistEnded or another event.
    if (m_positionMs >= m_durationMs)
        m_tickTimer->stop();
}

void PGMMonitorState::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged(m_status);
}

void PGMMonitorState::setProgress(float fraction)
{
    setProgressValue(MonitorText::progressValue(fraction));
}

void PGMMonitorState::setProgressValue(int value)
{
    m_progressValue = value;
    emit progressChanged(m_progressValue);
}

QString PGMMonitorState::durationText() const
{
    return MonitorText::durationLabel(m_imageMode ? QStringLiteral("N/A")
                                                  : MonitorText::formatTimecode(m_durationMs));
}

QString PGMMonitorState::inText() const
{
    return MonitorText::inLabel(MonitorText::formatTimecode(m_positionMs));
}

QString PGMMonitorState::outText() const
{
    return MonitorText::outLabel(
        m_imageMode ? QStringLiteral("N/A")
                    : MonitorText::formatTimecode(MonitorText::remainingMs(m_positionMs, m_durationMs)));
}
