#pragma once
// The monitor column on the left of the main window: the PGM monitor, the preview monitor and
// the emergency panel, top to bottom, separated by sunken lines. It passes the program meter's
// values on to the vu meter inside the PGM monitor.
//
// When the board that the PGM monitor's colour-bar pad or the panel's emergency pad belongs to
// is closed, the column points them at the current board's own pads on the next turn of the
// event loop, so that no monitor is left without them (see setCurrentBoardProvider).
//
// Thread: GUI thread only.

#include <QWidget>

#include <functional>

class Addon;
class PGMMonitor;
class PRWMonitor;
class SoundBoard;

class MonitorBoard : public QWidget
{
    Q_OBJECT
public:
    // The board the operator has in front of him, or null (the board selector's currentBoard()).
    using CurrentBoardProvider = std::function<SoundBoard *()>;

    explicit MonitorBoard(QWidget *parent = nullptr);
    ~MonitorBoard() override;

    PGMMonitor *pgmMonitor() const { return m_pgmMonitor; }
    PRWMonitor *prwMonitor() const { return m_prwMonitor; }
    Addon *addon() const { return m_addon; }

    // Where the column finds the current board when a board it holds pads of is closed. The
    // provider must stay callable for the column's life (capture a guarded selector).
    void setCurrentBoardProvider(CurrentBoardProvider provider);

public slots:
    // Crossfader::audioLevelChanged, audioPeakChanged, audioClipChanged: the PGM meter's
    // setLevels, setPeaks and setClip, in that order per buffer.
    void setAudioLevels(float leftDb, float rightDb);
    void setAudioPeaks(float leftDb, float rightDb);
    void setAudioClip(bool leftClip, bool rightClip);
    // The program went silent: the meter shows silence at once, peaks and clip lamp included.
    void resetAudioMeter();

private:
    void scheduleBuiltInPadsRefresh();
    void refreshBuiltInPads();

    PGMMonitor *m_pgmMonitor = nullptr;
    PRWMonitor *m_prwMonitor = nullptr;
    Addon *m_addon = nullptr;
    CurrentBoardProvider m_currentBoard;
    bool m_refreshPending = false;
};
