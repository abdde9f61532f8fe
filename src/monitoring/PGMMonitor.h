#pragma once
// The program monitor at the top of the monitor column: what is on air as a 160 x 90 picture
// (drawn by PGMPresentation from the output router's frames), a coloured status word, the
// "DUR."/"IN"/"OUT" time display and a display-only progress bar, with a settings menu to put
// colour bars on air, open or close the screen output and hide the progress bar. What it shows
// lives in PGMMonitorState; this widget feeds it and draws it.
//
// Right after construction (next turn of the event loop) it asks once for colour bars on air
// (colorBarsRequested), so the desk starts on a defined picture.
//
// Thread: GUI thread only. The bus and the colour-bar pad are not owned; the pad is guarded.

#include "gpu/GpuDevice.h"
#include "gpu/GpuDeviceContext.h"
#include "GpuVideoFrame.h"
#include "PadMediaType.h"
#include "SourceLabel.h"
#include "UniversalComponents.h"

#include <QPixmap>
#include <QPointer>
#include <QVideoFrame>
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QStackedLayout;
class QTimer;
class QVideoWidget;
class PGMMonitorState;
class PGMPresentation;
class Vumeter;
class pad;

class PGMMonitor : public QWidget
{
    Q_OBJECT
public:
    explicit PGMMonitor(QWidget *parent = nullptr);
    ~PGMMonitor() override;

    // The play-state bus (not owned); ignored if null. Its playing, stopped and ended drive
    // the status word and the time display. Called once by the main window.
    void setUniversalComponents(UniversalComponents *universalComponents);
    // The device and context the whole GPU pipeline shares; the picture is drawn on them.
    void setSharedGpuDevice(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context);
    // The current board's colour-bar pad, set by the project load. Hovering "Show colorbars"
    // pre-identifies it on its board. Guarded: a deleted pad reads as none.
    void setColorBarsPad(pad *colorBarsPad);
    pad *colorBarsPad() const;

    // Whether a program screen output is connected; false at start. The menu's output entry
    // reads "Close PGM output" while true and "Select PGM output" while false. Called by the
    // main window after it connects or closes the output and after loading a project.
    void setOutputConnected(bool connected);
    bool isOutputConnected() const { return m_outputConnected; }

    // The status word: "PLAYING" #00ff00, "ENDED" #00bfff, "STOPPED" #ff1a1a, "EMPTY" #aaaaaa,
    // "EMERGENCY" #ff9900; any other text #aaaaaa.
    void setStatus(const QString &status);
    QString status() const;
    // The progress bar for a fraction of the content: clamped to 0..1, x 1000, rounded half up.
    void setProgress(float progress);
    // Draws the three time labels from the state.
    void updateTimecodes();

    // The network stream's entries at the end of the settings menu: "Stream settings...", then
    // "Start stream" or, while active, "Stop stream", then a line with its state. The stream
    // lives in the main window, which reports its state here.
    void setStreamState(bool active, const QString &stateText);
    bool isStreamActive() const { return m_streamActive; }

    PGMMonitorState *state() const { return m_state; }
    PGMPresentation *presentation() const { return m_presentation; }
    Vumeter *vumeter() const { return m_vumeter; }
    QFrame *videoFrame() const { return m_videoFrame; }
    QSlider *progressBar() const { return m_progressBar; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *durationLabel() const { return m_durationLabel; }
    QLabel *inLabel() const { return m_inLabel; }
    QLabel *outLabel() const { return m_outLabel; }
    QPushButton *settingsButton() const { return m_settingsButton; }
    QMenu *settingsMenu() const { return m_settingsMenu; }
    QAction *progressBarAction() const { return m_progressBarAction; }
    QAction *colorBarsAction() const { return m_colorBarsAction; }
    QAction *outputAction() const { return m_outputAction; }
    QAction *streamSettingsAction() const { return m_streamSettingsAction; }
    QAction *streamAction() const { return m_streamAction; }
    QAction *streamStateAction() const { return m_streamStateAction; }

public slots:
    // Crossfader::playbackPositionChanged: the deck's position and duration in ms; ignored
    // while a playlist runs (its time comes from the monitor's own clock).
    void updatePlaybackPosition(qint64 position, qint64 duration);
    // The program routing: a playlist has ended. Only in playlist mode: the bar goes full,
    // "IN" equals "DUR." and the status reads "ENDED".
    void markPlaylistEnded();
    // The played pad's playbackStarted / playbackStopped (single pads).
    void showPlaying();
    void showStopped();
    // GpuOutput::pgmFrameReady (unique connection): draws the frame into the picture.
    void presentGpuFrame(const GpuVideoFrame &frame);

signals:
    // The operator chose "Select PGM output" / "Close PGM output".
    void pgmOutputSelectionRequested();
    void pgmOutputDisconnectRequested();
    // Colour bars are to go on air (source is Colorbars): once right after start-up and when
    // the operator confirms "Show colorbars". The receiver plays the current board's colour-bar pad.
    void colorBarsRequested(SourceLabel source);
    // Declared for the output window's picture input; the monitor never emits them.
    void pgmImageChanged(QPixmap pixmap);
    void pgmVideoFrameChanged(QVideoFrame frame);
    // The colour-bar pad was deleted (its board was closed).
    void colorBarsPadLost();
    // The operator chose "Stream settings...", "Start stream" or "Stop stream".
    void streamSettingsRequested();
    void streamStartRequested();
    void streamStopRequested();

protected:
    // Keeps the picture at 160 x 90 (plus the frame's border) and the meter 90 high.
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUi();
    void buildSettingsMenu();
    void fixMonitorSizes();
    void silenceMeter();
    void askForColorBars();
    void hoverColorBarsPad();
    void onOutputTriggered();
    void onPlaying(pad *source, const QString &mediaId, UniversalSourceLabel label,
                   UniversalDeckScenario scenario, UniversalDeckRouting routing, qlonglong duration,
                   PadMediaType mediaType);
    void onFrameShown();
    void applyStatus(const QString &status);

    PGMMonitorState *m_state = nullptr;
    PGMPresentation *m_presentation = nullptr;
    QPointer<UniversalComponents> m_universalComponents;
    QPointer<pad> m_colorBarsPad;
    QMetaObject::Connection m_colorBarsPadDestroyed;
    bool m_outputConnected = false;

    Vumeter *m_vumeter = nullptr;
    QFrame *m_videoFrame = nullptr;
    QStackedLayout *m_videoLayout = nullptr;
    QVideoWidget *m_videoPlaceholder = nullptr;
    QLabel *m_imagePlaceholder = nullptr;
    QSlider *m_progressBar = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_inLabel = nullptr;
    QLabel *m_outLabel = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QMenu *m_settingsMenu = nullptr;
    QAction *m_progressBarAction = nullptr;
    QAction *m_colorBarsAction = nullptr;
    QAction *m_outputAction = nullptr;
    QAction *m_streamSettingsAction = nullptr;
    QAction *m_streamAction = nullptr;
    QAction *m_streamStateAction = nullptr;
    bool m_streamActive = false;
};
