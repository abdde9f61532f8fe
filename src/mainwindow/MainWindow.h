#pragma once
// The desk's one top-level window and the hub of the system: it creates the monitor column, the
// play-state bus, the crossfader, the output router, the output window and the board selector,
// lays out the toolbar, and makes every connection between them in a fixed order (receivers of
// one signal run in the order they were connected, and the desk relies on it). What goes on air
// is decided by the ProgramRouter it owns; boxes and dialogs for the operator stay here.
//
// Thread: GUI thread only. Constructed once by main and kept until the event loop ends; the
// output window is a top-level window of its own, deleted by the destructor before the rest.

#include "ContentCheck.h"
#include "Countdown.h"
#include "Crossfader.h"
#include "OutputInfo.h"
#include "OutputWindow.h"
#include "RemoteTypes.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>

class BoardSelector;
class ClickableFrame;
class DeskNotice;
class DeskProjects;
class OutputProvider;
class DeskRemoteControl;
class DeskStream;
class GpuOutput;
class MonitorBoard;
class PRWMonitor;
class ProgramRouter;
class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QVBoxLayout;
class SoundBoard;
class SoundDeviceRouting;
class UniversalComponents;
class AsRunLogNotice;
class Vumeter;
class pad;

// What tests replace; empty members mean the real ones.
struct MainWindowServices
{
    // The crossfader's players and clock.
    Crossfader::Backends crossfaderBackends;
    // The local date and time, for the running clock and the countdown.
    std::function<QDateTime()> clock;
    // Told of each connection between two subsystems once it is made, in the order made, as
    // "<emitter>.<signal>" and "<receiver>.<slot>".
    std::function<void(const QString &emitter, const QString &receiver)> wiringTrace;
    // Safe mode (after a crash, or --safe-mode): the stored remote settings are not applied at
    // start-up, so nothing listens until the operator turns it on in the dialog.
    bool remoteControlOff = false;
    // The displays a loaded project's output is looked for among; empty: this platform's.
    std::function<std::unique_ptr<OutputProvider>()> outputProvider;
    // What a file must pass before it goes on air; empty means the real check of the files.
    ContentCheck contentCheck;
};

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr, MainWindowServices services = {});
    ~MainWindow() override;
    // The desk ends: content still on air is stopped through the bus, so the as-run log closes
    // its PLAYING line with a STOPPED one. Called once the event loop has returned (a quit, a
    // termination signal) and again by the destructor; does nothing when nothing is on air.
    void endRun();

    // Collaborators, for the project code and for tests.
    BoardSelector *boardSelector() const { return m_boardSelector; }
    MonitorBoard *monitorBoard() const { return m_monitorBoard; }
    Crossfader *crossfader() const { return m_crossfader; }
    UniversalComponents *universalComponents() const { return m_universalComponents; }
    OutputWindow *outputWindow() const { return m_outputWindow; }
    ProgramRouter *programRouter() const { return m_programRouter; }
    Vumeter *vumeter() const { return m_vumeter; }
    QMenu *settingsMenu() const { return m_settingsMenu; }
    // The projects: the selector's list, load, save and the project manager.
    DeskProjects *projects() const { return m_projects; }
    QString currentPreset() const;
    QList<QTime> countdownTargets() const { return m_countdownTargets; }
    QTimer *countdownTimer() const { return m_countdownTimer; }
    bool isDeskLocked() const { return m_deskLocked; }
    DeskRemoteControl *remoteControl() const { return m_remoteControl; }
    QToolButton *fadeOutButton() const { return m_fadeOutButton; }
    SoundDeviceRouting *soundDevices() const { return m_soundDevices; }
    // The message over the boards that tells the operator what they should know without a box:
    // why a request changed nothing on air, why a project's output stays closed.
    DeskNotice *deskNotice() const { return m_deskNotice; }

public slots:
    void addSoundBoardAs(const QString &name);
    // The toolbar's fade-out and Shift+Escape (and a remote's): fades the program out over the
    // operator's fade time; a second call during the fade cuts. False with nothing on air.
    bool fadeOutProgram();
    // Saves the loaded project; false when nothing was saved.
    bool savePreset();

private slots:
    void addSoundBoard();
    void openTimerDialog();
    void updateRunningTime();
    void updateCountdownTimers();
    void expandToolbar();
    void viewLog();
    void showAbout();
    void openBroadcastSelector();
    void disconnectOutput();
    void applyLocks();
    void applyFallbackContent(const QString &path);
    void toggleVumeter();
    void handlePadLoopEnabledChanged(pad *source, bool enabled);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A remote client's project load: the desk's rules, no question and no box.
    RemoteResult loadProjectForRemote(const QString &name);
    // The desk is built in these steps, in this order: receivers of one signal run in the
    // order they were connected.
    void buildToolbar();
    // The body row, the monitor column and the play-state bus with its first listeners.
    void buildBody();
    // The crossfader and the router that decides what goes on air.
    void buildProgramEngine();
    void connectDeckEnds();
    // The program output window, the GPU output router and the stream.
    void buildOutput();
    // The board selector, the main window's meter and the boards' requests.
    void buildBoards();
    void connectBoardRequests();
    void buildRemote();
    void buildProjects();
    // The clocks, the settings menu and the toolbar's buttons.
    void connectToolbar();
    // The on-air settings, the built-in pictures, the start-up load and the remote.
    void startUp();
    void buildSettingsMenu();
    // MainWindowOnAir.cpp: the fade-out, the double-trigger guard and the sound devices.
    void addOnAirSettings();
    void setUpOnAir();
    void editTriggerGuard();
    void editFadeOutTime();
    void fillSoundDeviceMenu(QMenu *menu, bool program);
    void styleClockWidgets();
    void connectMonitorColumn();
    void connectCrossfader();
    void fillBuiltInPads(SoundBoard *board);
    void confirmOutputClose();
    void showPlaybackError(const QString &error);
    void openFolder(const QString &path);
    QToolButton *toolButton(const char *name, const char *icon, const char *toolTip);
    // Every connection the wiring trace names is made here, and named only once it exists:
    // the trace then shows the connections as they are, in the order receivers will run.
    template <typename Sender, typename Signal, typename Receiver, typename Slot>
    void wire(const char *emitter, const Sender *sender, Signal signal, const char *receiver,
              const Receiver *target, Slot slot, Qt::ConnectionType type = Qt::AutoConnection)
    {
        if (connect(sender, signal, target, slot, type))
            trace(QLatin1String(emitter), QLatin1String(receiver));
    }
    // For a subsystem that connects itself to the emitters (the as-run log, the PGM monitor
    // on the bus): its hook runs here, so its place in the order is the one named.
    void wireHook(const QStringList &emitters, const char *receiver, const std::function<void()> &hook);
    void trace(const QString &emitter, const QString &receiver) const;

    MainWindowServices m_services;

    // Toolbar (the widgets a form would hold).
    QWidget *m_centralWidget = nullptr;
    QVBoxLayout *m_centralLayout = nullptr;
    QComboBox *m_projectSelector = nullptr;
    QToolButton *m_presetManagerButton = nullptr;
    QToolButton *m_savePresetButton = nullptr;
    QLabel *m_runningTimeLabel = nullptr;
    ClickableFrame *m_timerFrame = nullptr;
    QLabel *m_timerTitleLabel = nullptr;
    QLabel *m_timerValueLabel = nullptr;
    QToolButton *m_screenButton = nullptr;
    QToolButton *m_expandToolbarButton = nullptr;
    QToolButton *m_viewLogButton = nullptr;
    QToolButton *m_aboutButton = nullptr;
    QToolButton *m_settingsButton = nullptr;
    QToolButton *m_fadeOutButton = nullptr;
    QHBoxLayout *m_bodyLayout = nullptr;

    BoardSelector *m_boardSelector = nullptr;
    MonitorBoard *m_monitorBoard = nullptr;
    Crossfader *m_crossfader = nullptr;
    GpuOutput *m_gpuOutput = nullptr;
    DeskStream *m_deskStream = nullptr;
    PRWMonitor *m_prwMonitor = nullptr; // not owned: the monitor column's
    UniversalComponents *m_universalComponents = nullptr;
    AsRunLogNotice *m_asRunLogNotice = nullptr;
    ProgramRouter *m_programRouter = nullptr;
    QPointer<OutputWindow> m_outputWindow; // top-level, no parent; deleted by the destructor
    DeskProjects *m_projects = nullptr;
    QTimer *m_runningTimeTimer = nullptr;
    QList<QTime> m_countdownTargets;
    CountdownState m_countdownState;
    QTimer *m_countdownTimer = nullptr;
    bool m_deskLocked = false;
    bool m_padSwapLocked = false;
    bool m_tabSwapLocked = false;
    Vumeter *m_vumeter = nullptr;
    bool m_vumeterVisible = false;
    bool m_toolbarExpanded = false;
    QMenu *m_settingsMenu = nullptr;
    QAction *m_lockDeskAction = nullptr;
    QAction *m_lockPadSwapAction = nullptr;
    QAction *m_lockTabSwapAction = nullptr;
    DeskRemoteControl *m_remoteControl = nullptr; // OSC, HTTP and the web remote
    int m_fadeOutMs = 1000;
    SoundDeviceRouting *m_soundDevices = nullptr;
    DeskNotice *m_deskNotice = nullptr;
};
