#pragma once
// What the PGM monitor shows, as a value with its rules: the status word, the position and
// duration of the time display in its three modes (plain, playlist, still picture), the progress
// bar's value and the clock and tick timer that drive the display while a playlist or a picture
// is on air. The monitor widget feeds it the play-state events and renders it on every change.
//
// Modes: a play event chooses the mode; a stop freezes the display without leaving it; only
// markPlaylistEnded or the next play event leaves playlist mode.
//
// Thread: GUI thread (it owns a QTimer); no widget.

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

class PGMMonitorState : public QObject
{
    Q_OBJECT
public:
    // A monotonic time source in milliseconds for the play clock; tests replace it.
    using Clock = std::function<qint64()>;

    static constexpr int PlaylistTickMs = 30;
    static constexpr int ImageTickMs = 1000;

    explicit PGMMonitorState(QObject *parent = nullptr);
    ~PGMMonitorState() override;

    void setClock(Clock clock);

    // --- play-state events --------------------------------------------------------------------
    // A playlist started; its total running time comes from its board.
    void startPlaylist(qint64 totalDurationMs);
    // A single content started: a still picture counts up from its start with no total; anything
    // else shows the deck's position against `durationMs`.
    void startContent(qint64 durationMs, bool image);
    void stop();
    void end();
    // The program routing's word that a playlist ended; ignored outside playlist mode.
    void markPlaylistEnded();
    // The deck's position report; ignored while a playlist runs.
    void updatePlaybackPosition(qint64 positionMs, qint64 durationMs);
    // One tick of the tick timer (public for tests).
    void tick();

    void setStatus(const QString &status);
    // The progress bar for a fraction of the content: clamped to 0..1, x 1000, rounded half up.
    void setProgress(float fraction);

    // --- the shown values ---------------------------------------------------------------------
    QString status() const { return m_status; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    bool playlistMode() const { return m_playlistMode; }
    bool imageMode() const { return m_imageMode; }
    int progressValue() const { return m_progressValue; } // 0..1000
    QTimer *tickTimer() const { return m_tickTimer; }
    bool isPlayClockValid() const { return m_playClockStartMs >= 0; }

    // The three label texts for the current values (rich text).
    QString durationText() const;
    QString inText() const;
    QString outText() const;

signals:
    void statusChanged(const QString &status);
    void progressChanged(int value);
    // Position, duration or mode changed: the time labels are to be drawn again.
    void timecodesChanged();

private:
    qint64 nowMs() const;
    qint64 playClockElapsedMs() const { return nowMs() - m_playClockStartMs; }
    void restartPlayClock() { m_playClockStartMs = nowMs(); }
    void setProgressValue(int value);

    Clock m_clock;
    QTimer *m_tickTimer = nullptr;
    QString m_status = QStringLiteral("EMPTY");
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    bool m_playlistMode = false;
    bool m_imageMode = false;
    qint64 m_playClockStartMs = -1; // invalid until a playlist or picture starts
    int m_progressValue = 0;
};
