/*
 * Builds the desk part by part in the constructor and joins the parts with signal connections.
 * Requests from the boards and monitors go to the program router, toolbar actions to the project
 * code or to dialogs, and frames, levels and deck ends come back from the crossfader to the output
 * window, the monitors and the router. The order of building is a rule, because later steps use
 * objects made by earlier ones and because receivers of one signal run in the order they were
 * connected. Two single-shot timers drive the clock and the countdown, each re-armed by its own
 * slot. The destructor takes the desk down in a set order too: the stop on the bus, remote
 * control, stream, output window, then the widgets.
 */
#include "MainWindow.h"

#include "Addon.h"
#include "AsRunLog.h"
#include "AsRunLogNotice.h"
#include "AudioEditorDialog.h"
#include "BoardSelector.h"
#include "BroadcastSelector.h"
#include "BuiltInPictures.h"
#include "ClickableFrame.h"
#include "DataFolder.h"
#include "DeskNotice.h"
#include "DeskProjects.h"
#include "DeskRemoteControl.h"
#include "DeskStartup.h"
#include "DeskStream.h"
#include "FallbackContentDialog.h"
#include "GpuOutput.h"
#include "LogMaker.h"
#include "MenuStyle.h"
#include "MonitorBoard.h"
#include "NewSoundBoardDialog.h"
#include "OutputWindow.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "PlaylistDesigner.h"
#include "ProgramRouter.h"
#include "PRWMonitor.h"
#include "Settings.h"
#include "SoundBoard.h"
#include "TimerDialog.h"
#include "TOVTabWidget.h"
#include "UniversalComponents.h"
#include "Vumeter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString RunningTimeStyle =
    QStringLiteral("QLabel {background-color: #202020;color: #ff0000;border: 2px solid #555555;"
                   "border-radius: 6px;font-family: 'Consolas';font-size: 18pt;font-weight: bold;"
                   "padding: 2px 8px;}");
const QString TimerFrameStyle =
    QStringLiteral("QFrame {background-color:#202020;border:2px solid #555555;border-radius:6px;}");
const QString TimerTitleStyle = QStringLiteral("QLabel {border:none;background:transparent;color:#d0d0d0;"
                                               "font-family:'Segoe UI';font-size:9pt;}");
const QString TimerValueStyle = QStringLiteral("QLabel {border:none;background:transparent;color:#3399ff;"
                                               "font-family:'Consolas';font-size:18pt;font-weight:bold;}");
// Differs from TimerValueStyle only in its colour, so the value keeps its size and place when
// updateCountdownTimers() changes from one to the other.
const QString TimerOverrunStyle = QStringLiteral("QLabel {border:none;background:transparent;color:#ff3030;"
                                                 "font-family:'Consolas';font-size:18pt;font-weight:bold;}");

} // namespace

// The calls below depend on each other. buildToolbar() makes the central widget that buildBody()
// fills, buildProgramEngine() needs the bus and the monitor board, buildOutput() needs the
// crossfader's device, and buildBoards() needs the router and the output window. connectToolbar()
// must follow buildRemote(), since the settings menu takes an entry from the remote control, and
// startUp() uses the projects and the remote control, so it stays last.
MainWindow::MainWindow(QWidget *parent, MainWindowServices services)
    : QMainWindow(parent), m_services(std::move(services))
{
    // Filled in when the caller gave none, so the clock, the countdown and the timer dialog can
    // use it without a check of their own.
    if (!m_services.clock)
        m_services.clock = [] { return QDateTime::currentDateTime(); };
    // The scope of every persisted setting is fixed before anything reads one.
    QCoreApplication::setApplicationName(QStringLiteral("KestruneMarlowenCoVideoPlayer"));

    buildToolbar();
    buildBody();
    buildProgramEngine();
    connectDeckEnds();
    buildOutput();
    buildBoards();
    buildRemote();
    buildProjects();
    connectToolbar();
    startUp();
}

// For connections that another class makes inside itself. The hook is run first, then one pair is
// reported for each emitter name. The names are not checked against what the hook connects, so the
// list has to be changed by hand together with the hook.
void MainWindow::wireHook(const QStringList &emitters, const char *receiver,
                          const std::function<void()> &hook)
{
    hook();
    for (const QString &emitter : emitters)
        trace(emitter, QLatin1String(receiver));
}

void MainWindow::buildBody()
{
    auto *body = new QWidget(m_centralWidget);
    body->setObjectName(QStringLiteral("bodyWidget"));
    m_bodyLayout = new QHBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(6);
    m_monitorBoard = new MonitorBoard(body);

    // The play-state bus, heard by the as-run log and the PGM monitor before anything else:
    // a stop is logged and shown before the decks stop.
    m_universalComponents = new UniversalComponents(this);
    m_universalComponents->setObjectName(QStringLiteral("UniversalComponents"));
    // These names serve the trace only. With three names and two hooks below, six pairs are
    // reported; the connections themselves are made inside the hooks.
    const QStringList busStates = {QStringLiteral("bus.playing"), QStringLiteral("bus.stopped"),
                                   QStringLiteral("bus.ended")};
    wireHook(busStates, "asRunLog", [this] { attachToUniversalComponents(m_universalComponents); });
    m_asRunLogNotice = new AsRunLogNotice(this);
    wireHook(busStates, "pgmMonitor",
             [this] { m_monitorBoard->pgmMonitor()->setUniversalComponents(m_universalComponents); });

    m_prwMonitor = m_monitorBoard->prwMonitor();
    // Only the path is handed over here. On a first run the picture itself is written later, by
    // extractBuiltInPictures() in startUp().
    m_prwMonitor->setColorBarsPath(BuiltInPictures::colorBarsPicturePath(dataFolderPath()));
    // Stretch 3 stands against the board selector's 1 in buildBoards(). Once resizeEvent() has
    // fixed the monitor board at 200 pixels the ratio no longer decides, and the selector gets the
    // width that is left.
    m_bodyLayout->addWidget(m_monitorBoard, 3);
}

// Both GPU references go in empty, and buildOutput() asks the crossfader afterwards for the device
// and context. Whatever draws with that device therefore has to be built after this step.
void MainWindow::buildProgramEngine()
{
    // Deck A's converter creates the device the desk shares.
    m_crossfader =
        new Crossfader(GpuRef<GpuDevice>(), GpuRef<GpuDeviceContext>(), this, m_services.crossfaderBackends);
    m_crossfader->setObjectName(QStringLiteral("Crossfader"));
    m_crossfader->setUniversalComponents(m_universalComponents);
    // The router starts without an output window and a board selector; buildOutput() and
    // buildBoards() hand them in once they exist, and the destructor takes the selector and the
    // monitor board away again.
    m_programRouter = new ProgramRouter(m_crossfader, m_universalComponents, this);
    m_programRouter->setMonitorBoard(m_monitorBoard);
}

void MainWindow::connectDeckEnds()
{
    // A deck's end reaches the bus before the boards: the as-run log and the monitors learn of
    // the end before a playlist reacts to it. The router reads the board selector and the owner
    // when the end comes, so these may be made before the selector exists.
    wire("crossfader.playbackDeckAFinished", m_crossfader, &Crossfader::playbackDeckAFinished,
         "bus.inputDeckAFinished", m_universalComponents, &UniversalComponents::inputDeckAFinished);
    // Qt runs direct connections of one signal in the order they were made. That alone puts the
    // bus ahead of the router here, so the two calls for a deck must not change places.
    wire("crossfader.playbackDeckAFinished", m_crossfader, &Crossfader::playbackDeckAFinished,
         "router.forwardPlaybackDeckAFinished", m_programRouter,
         &ProgramRouter::forwardPlaybackDeckAFinished);
    wire("crossfader.playbackDeckBFinished", m_crossfader, &Crossfader::playbackDeckBFinished,
         "bus.inputDeckBFinished", m_universalComponents, &UniversalComponents::inputDeckBFinished);
    wire("crossfader.playbackDeckBFinished", m_crossfader, &Crossfader::playbackDeckBFinished,
         "router.forwardPlaybackDeckBFinished", m_programRouter,
         &ProgramRouter::forwardPlaybackDeckBFinished);
}

void MainWindow::buildOutput()
{
    // A top-level window of its own, kept for the whole run.
    m_outputWindow = new OutputWindow(nullptr);
    // Closing this window only hides it. The router, the GPU output and the stream all hold it, so
    // it must live until the destructor deletes it, which has to be done by hand as it has no
    // parent.
    m_outputWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    // GPU resources belong to the device that made them. The output here and the PGM monitor below
    // get the crossfader's own device and context, so they can work with the frames it delivers.
    m_gpuOutput = new GpuOutput(this, m_crossfader->d3dDevice(), m_crossfader->d3dContext());
    m_gpuOutput->setObjectName(QStringLiteral("GpuOutput"));
    m_gpuOutput->setScreenWindow(m_outputWindow);
    m_monitorBoard->pgmMonitor()->setSharedGpuDevice(m_crossfader->d3dDevice(), m_crossfader->d3dContext());
    m_programRouter->setOutputWindow(m_outputWindow);

    // Connects the output window, the GPU output and the monitor board, so all three must exist by
    // now.
    connectCrossfader();
    // After the output window on the router's screen signal: the stream takes what it showed.
    m_deskStream =
        new DeskStream(m_crossfader, m_gpuOutput, m_monitorBoard->pgmMonitor(), m_outputWindow, this);
}

void MainWindow::buildBoards()
{
    // The body widget is not kept as a member; it is reached again as the widget its layout was
    // set on in buildBody().
    QWidget *body = m_bodyLayout->parentWidget();
    m_boardSelector = new BoardSelector(body);
    // The operator often clicks on the program window while the show runs: pad keys must
    // keep working there.
    m_boardSelector->addShortcutWindow(m_outputWindow);
    m_programRouter->setBoardSelector(m_boardSelector);
    wire("boardSelector.playlistEnded", m_boardSelector, &BoardSelector::playlistEnded,
         "router.handlePlaylistEnded", m_programRouter, &ProgramRouter::handlePlaylistEnded);
    wire("boardSelector.playlistRefused", m_boardSelector, &BoardSelector::playlistRefused,
         "router.handlePlaylistRefused", m_programRouter, &ProgramRouter::handlePlaylistRefused);
    m_bodyLayout->addWidget(m_boardSelector, 1);
    // The body enters the central layout only here, after the toolbar, which places it below.
    m_centralLayout->addWidget(body);
    // A board added during the run gets the built-in pictures on its off-grid pads, so colour
    // bars and the emergency cut work on every board the operator turns to.
    connect(m_boardSelector->tabWidget(), &QTabWidget::currentChanged, this, [this] {
        // The tab widget also reports a change when its last tab goes, and then there may be no
        // current board; fillBuiltInPads() uses its argument unchecked, so null has to stop here.
        if (SoundBoard *board = m_boardSelector->currentBoard())
            fillBuiltInPads(board);
    });
    // The lambda keeps its own QPointer instead of reading a member. The selector and the monitor
    // board are both deleted with the body, and a question that comes after the selector has gone
    // gets null instead of a dangling pointer.
    QPointer<BoardSelector> selector(m_boardSelector);
    m_monitorBoard->setCurrentBoardProvider(
        [selector]() -> SoundBoard * { return selector ? selector->currentBoard() : nullptr; });

    // The main window's own meter, hidden.
    m_vumeter = new Vumeter(m_centralWidget);
    m_vumeter->setObjectName(QStringLiteral("vumeter"));
    m_vumeter->hide();
    m_centralLayout->addWidget(m_vumeter);
    // Connected although the meter is hidden, so it already follows the sound when toggleVumeter()
    // shows it.
    connect(m_boardSelector, &BoardSelector::audioLevelChanged, m_vumeter, &Vumeter::setLevels);
    connect(m_boardSelector, &BoardSelector::audioPeakChanged, m_vumeter, &Vumeter::setPeaks);
    connect(m_boardSelector, &BoardSelector::audioClipChanged, m_vumeter, &Vumeter::setClip);
    // A pad's menu asks for its board's playlist designer; the cartwall cannot link it.
    connect(m_boardSelector, &BoardSelector::playlistDesignerRequested, this,
            [](SoundBoard *board, pad *origin) {
                // A request without a pad uses the board as the dialog's parent. The cast is
                // needed because pad and SoundBoard pointers have no common type the conditional
                // could pick by itself.
                PlaylistDesigner::open(board, origin ? static_cast<QWidget *>(origin) : board);
            });

    connectBoardRequests();
    connect(m_programRouter, &ProgramRouter::previewLoadRequested, this, [this](const QString &path) {
        if (!m_prwMonitor)
            return;
        // Loading and playing follow each other in one handler, so a preview the router asks for
        // starts without a further click.
        m_prwMonitor->loadPreview(path);
        m_prwMonitor->play();
    });

    // Every stop reported to the bus also stops both decks, after the log and the monitor.
    wire("bus.stopped", m_universalComponents, &UniversalComponents::stopped,
         "crossfader.stopFromUniversalComponents", m_crossfader, &Crossfader::stopFromUniversalComponents);
}

// All of these connections end at the router, and all but one start at the board selector;
// playlistTransitionFinished comes from the crossfader. The trace names are plain text beside the
// member pointers, so renaming a signal or slot means changing its text as well.
void MainWindow::connectBoardRequests()
{
    wire("boardSelector.playlistContentRequested", m_boardSelector, &BoardSelector::playlistContentRequested,
         "router.handlePlaylistContent", m_programRouter, &ProgramRouter::handlePlaylistContent);
    wire("boardSelector.deckASingleContentRequested", m_boardSelector,
         &BoardSelector::deckASingleContentRequested, "router.handlePlayRequest", m_programRouter,
         &ProgramRouter::handlePlayRequest);
    wire("boardSelector.playlistDeckAContentRequested", m_boardSelector,
         &BoardSelector::playlistDeckAContentRequested, "router.handlePlaylistDeckAContent", m_programRouter,
         &ProgramRouter::handlePlaylistDeckAContent);
    wire("boardSelector.playlistDeckBContentRequested", m_boardSelector,
         &BoardSelector::playlistDeckBContentRequested, "router.handlePlaylistDeckBContent", m_programRouter,
         &ProgramRouter::handlePlaylistDeckBContent);
    wire("boardSelector.playlistTransitionDurationRequested", m_boardSelector,
         &BoardSelector::playlistTransitionDurationRequested, "router.handleTransitionDuration",
         m_programRouter, &ProgramRouter::handleTransitionDuration);
    wire("crossfader.playlistTransitionFinished", m_crossfader, &Crossfader::playlistTransitionFinished,
         "router.forwardPlaylistTransitionFinished", m_programRouter,
         &ProgramRouter::forwardPlaylistTransitionFinished);
    wire("boardSelector.previewRequested", m_boardSelector, &BoardSelector::previewRequested,
         "router.handlePreviewRequest", m_programRouter, &ProgramRouter::handlePreviewRequest);
    wire("boardSelector.contentStopRequested", m_boardSelector, &BoardSelector::contentStopRequested,
         "router.handleContentStop", m_programRouter, &ProgramRouter::handleContentStop);
    wire("boardSelector.padPrepareRequested", m_boardSelector, &BoardSelector::padPrepareRequested,
         "router.handlePrepareRequest", m_programRouter, &ProgramRouter::handlePrepareRequest);
    wire("boardSelector.preparedMediaReleaseRequested", m_boardSelector,
         &BoardSelector::preparedMediaReleaseRequested, "router.handlePreparedMediaRelease", m_programRouter,
         &ProgramRouter::handlePreparedMediaRelease);
}

void MainWindow::buildRemote()
{
    // Remote clients reach the desk through the same collaborators as the operator's actions.
    DeskRemote::Parts remoteParts;
    remoteParts.boardSelector = m_boardSelector;
    remoteParts.router = m_programRouter;
    remoteParts.crossfader = m_crossfader;
    remoteParts.bus = m_universalComponents;
    remoteParts.emergencyPanel = m_monitorBoard->addon();
    remoteParts.previewMonitor = m_prwMonitor;
    // Asked anew at each request, and each call returns its own copy. openTimerDialog() replaces
    // the targets during the run, so a list copied here once would go stale.
    remoteParts.countdownTargets = [this] { return m_countdownTargets; };
    // A false from fadeOutProgram() is not a failure of the desk: the client gets Refused with the
    // reason in words.
    remoteParts.fadeOut = [this] {
        return fadeOutProgram()
                   ? RemoteResult::ok()
                   : RemoteResult::error(RemoteStatus::Refused,
                                         QStringLiteral("nothing is on air, or the emergency content "
                                                        "is, which stays until a pad is played"));
    };
    // This callback and the next reach m_projects, which buildProjects() makes only after the
    // remote control. Both targets check for null: a load then answers Unavailable and the current
    // project is an empty name.
    remoteParts.loadProject = [this](const QString &name) { return loadProjectForRemote(name); };
    remoteParts.currentProject = [this] { return currentPreset(); };
    m_remoteControl = new DeskRemoteControl(remoteParts, this);
}

void MainWindow::buildProjects()
{
    DeskProjects::Desk projectDesk;
    projectDesk.window = this;
    projectDesk.projectSelector = m_projectSelector;
    projectDesk.boardSelector = m_boardSelector;
    projectDesk.monitorBoard = m_monitorBoard;
    projectDesk.crossfader = m_crossfader;
    projectDesk.router = m_programRouter;
    projectDesk.dataFolder = dataFolderPath();
    // A function, unlike the data folder above, which is read once. The fallback content can be
    // changed from the settings menu during the run, so it is read when the project code asks for
    // it.
    projectDesk.fallbackContent = [] { return readFallbackContent(); };
    projectDesk.outputProvider = m_services.outputProvider;
    // Must exist before the connection that follows. QComboBox sends currentTextChanged for
    // changes made in code as well as for the operator's picks, so from then on filling the
    // selector without blocking its signals also reaches loadPreset().
    m_projects = new DeskProjects(projectDesk, this);
    // The selector loads what the operator picks in it.
    wire("projectSelector.currentTextChanged", m_projectSelector, &QComboBox::currentTextChanged,
         "projects.loadPreset", m_projects, &DeskProjects::loadPreset);
    connect(m_presetManagerButton, &QToolButton::clicked, m_projects, &DeskProjects::openPresetManager);
}

void MainWindow::connectToolbar()
{
    connect(m_countdownTimer, &QTimer::timeout, this, &MainWindow::updateCountdownTimers);
    connect(m_timerFrame, &ClickableFrame::clicked, this, &MainWindow::openTimerDialog);

    // Needs m_remoteControl, which adds its own entry to this menu.
    buildSettingsMenu();
    styleClockWidgets();

    m_runningTimeTimer = new QTimer(this);
    m_runningTimeTimer->setObjectName(QStringLiteral("runningTimeTimer"));
    connect(m_runningTimeTimer, &QTimer::timeout, this, &MainWindow::updateRunningTime);
    // Re-armed at every tick for the next second's boundary: a free 1 s timer drifts up to a
    // second behind the clock it shows.
    m_runningTimeTimer->setSingleShot(true);
    m_runningTimeTimer->setTimerType(Qt::PreciseTimer);
    // The first call does two jobs: it replaces the 00:00:00 placeholder and arms the timer, which
    // is not started anywhere else in this setup.
    updateRunningTime();

    connect(m_savePresetButton, &QToolButton::clicked, this, &MainWindow::savePreset);
    connect(m_screenButton, &QToolButton::clicked, this, [this] {
        qDebug() << ">>> SCREEN BUTTON CLICKED";
        openBroadcastSelector();
    });
    connect(m_expandToolbarButton, &QToolButton::clicked, this, &MainWindow::expandToolbar);
    connect(m_viewLogButton, &QToolButton::clicked, this, &MainWindow::viewLog);
    connect(m_aboutButton, &QToolButton::clicked, this, &MainWindow::showAbout);

    QFile style(QStringLiteral(":/style/style.css"));
    // If the resource cannot be opened the application simply keeps the style it has; nothing is
    // reported.
    if (style.open(QIODevice::ReadOnly | QIODevice::Text))
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    // Hides the small arrow Qt draws on a button that has a menu. A widget's own sheet takes
    // precedence over the application's, so this holds whatever style.css says about tool buttons.
    m_settingsButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator {image: none;}"));
}

void MainWindow::startUp()
{
    // The program stops while the media engine still runs: main shuts the engine down once the
    // event loop has ended, and its players may not be used after that.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_crossfader->clean();
        if (m_outputWindow)
            m_outputWindow->hide();
    });

    // The fade-out, the double-trigger guard and the sound devices, as the operator set them.
    setUpOnAir();

    // The built-in pictures, then the start-up load.
    extractBuiltInPictures(dataFolderPath());
    // Runs even if a picture could not be written, as the result above is not used. That is no
    // obstacle for fillBuiltInPads(), which looks for the file before it loads a pad.
    m_projects->startUp();
    // Remote control, when the operator turned it on, once the desk has its boards.
    if (m_services.remoteControlOff)
        qDebug("MAINWINDOW: safe mode: remote control stays off");
    else
        m_remoteControl->start();
}

// Has to run while the bus and its listeners are still alive and connected, which is why the
// destructor calls it before deleting anything. With nothing on air it does nothing, so no stray
// stop is logged.
void MainWindow::endRun()
{
    // Through the bus, as any stop: the as-run log's STOPPED line closes the item's PLAYING
    // line, and whatever else listens to a stop hears it too.
    if (m_universalComponents && m_universalComponents->isOnAir()) {
        qDebug() << "MAINWINDOW: the desk ends with content on air: stopped";
        m_universalComponents->inputStop();
    }
}

// The order of the steps is the point here. Leaving the deletion to Qt's parent-child cleanup
// would run it after this class's own members are gone, while the parts still call back into the
// window and into each other.
MainWindow::~MainWindow()
{
    endRun();
    // The network thread ends before anything it may still ask the desk about goes.
    delete m_remoteControl;
    m_remoteControl = nullptr;
    // The stream ends first (its last frames sent), while the program path it reads still exists.
    delete m_deskStream;
    m_deskStream = nullptr;
    // Not a child: it goes first, before the device its swap chain lives on.
    delete m_outputWindow.data();
    // The widgets go while this is still a whole MainWindow: closing the boards emits signals
    // whose receivers here must not run on a half-destroyed window.
    delete m_centralWidget;
    // These widgets went with the central widget. The pointers are cleared by hand so that code
    // which still runs and tests them, such as applyLocks() or resizeEvent(), finds null.
    m_boardSelector = nullptr;
    m_monitorBoard = nullptr;
    m_prwMonitor = nullptr;
    m_vumeter = nullptr;
    // The router is a child of this window and outlives this destructor's body, so it must not
    // keep pointers to the board selector and monitor board deleted above.
    if (m_programRouter) {
        m_programRouter->setBoardSelector(nullptr);
        m_programRouter->setMonitorBoard(nullptr);
    }
}

// Reports one emitter and receiver pair to the callback from the services. Without a callback the
// call costs nothing more than the test, and no connection depends on it.
void MainWindow::trace(const QString &emitter, const QString &receiver) const
{
    if (m_services.wiringTrace)
        m_services.wiringTrace(emitter, receiver);
}

// The central widget is only the first parent: adding the button to the toolbar's layout moves it
// to the toolbar. Name and icon are read as Latin-1, so the literals passed in should stay plain
// ASCII.
QToolButton *MainWindow::toolButton(const char *name, const char *icon, const char *toolTip)
{
    auto *button = new QToolButton(m_centralWidget);
    button->setObjectName(QLatin1String(name));
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tr(toolTip));
    return button;
}

void MainWindow::buildToolbar()
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(920, 600);
    setWindowIcon(QIcon(QStringLiteral(":/icon/app-icon")));
    setWindowTitle(tr("Kestrune Marlowen Co Video Player"));

    m_centralWidget = new QWidget(this);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    m_centralLayout = new QVBoxLayout(m_centralWidget);
    m_centralLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_centralLayout->setSpacing(6);
    m_centralLayout->setContentsMargins(9, 9, 9, 9);
    setCentralWidget(m_centralWidget);

    auto *toolbar = new QWidget(m_centralWidget);
    toolbar->setObjectName(QStringLiteral("toolbarWidget"));
    auto *row = new QHBoxLayout(toolbar);
    row->setObjectName(QStringLiteral("toolbarLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    // Called three times below. The expanding gaps share the row's spare width and so keep the
    // groups of buttons apart at any window width.
    const auto spacer = [row] {
        row->addItem(new QSpacerItem(40, 24, QSizePolicy::Expanding, QSizePolicy::Minimum));
    };

    m_projectSelector = new QComboBox(toolbar);
    m_projectSelector->setObjectName(QStringLiteral("ProjectSelector"));
    m_projectSelector->setFixedWidth(200);
    row->addWidget(m_projectSelector);
    m_presetManagerButton = toolButton("presetManagerButton", ":/icon/preset-manager", "Preset Manager");
    row->addWidget(m_presetManagerButton);
    m_savePresetButton = toolButton("savePresetButton", ":/icon/save", "Save Preset");
    row->addWidget(m_savePresetButton);

    m_runningTimeLabel = new QLabel(tr("00:00:00"), toolbar);
    m_runningTimeLabel->setObjectName(QStringLiteral("runningTimeLabel"));
    // A first lower limit; styleClockWidgets() raises it once the large font is set.
    m_runningTimeLabel->setMinimumSize(90, 24);
    m_runningTimeLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(m_runningTimeLabel);

    m_timerFrame = new ClickableFrame(toolbar);
    m_timerFrame->setObjectName(QStringLiteral("timerFrame"));
    m_timerFrame->setFrameShape(QFrame::StyledPanel);
    m_timerFrame->setFrameShadow(QFrame::Raised);
    auto *timerLayout = new QHBoxLayout(m_timerFrame);
    timerLayout->setObjectName(QStringLiteral("horizontalLayoutTimer"));
    timerLayout->setContentsMargins(6, 2, 6, 2);
    m_timerTitleLabel = new QLabel(tr("Target Time"), m_timerFrame);
    m_timerTitleLabel->setObjectName(QStringLiteral("timerTitleLabel"));
    m_timerValueLabel = new QLabel(tr("00:00:00"), m_timerFrame);
    m_timerValueLabel->setObjectName(QStringLiteral("timerValueLabel"));
    m_timerValueLabel->setAlignment(Qt::AlignCenter);
    timerLayout->addWidget(m_timerTitleLabel);
    timerLayout->addWidget(m_timerValueLabel);
    row->addWidget(m_timerFrame);

    spacer();
    m_screenButton = toolButton("screenButton", ":/icon/screen", "Screen Output");
    row->addWidget(m_screenButton);
    m_fadeOutButton = toolButton("fadeOutButton", ":/icon/fade-out", "Fade Out (Shift+Esc)");
    row->addWidget(m_fadeOutButton);
    spacer();
    m_expandToolbarButton = toolButton("expandToolbarButton", ":/icon/expand-toolbar", "Expand toolbar");
    row->addWidget(m_expandToolbarButton);
    m_viewLogButton = toolButton("viewLogButton", ":/icon/view-log", "View Log");
    row->addWidget(m_viewLogButton);
    m_aboutButton = toolButton("aboutButton", ":/icon/about", "About");
    row->addWidget(m_aboutButton);
    spacer();
    m_settingsButton = toolButton("settings", ":/icon/settings", "Settings");
    row->addWidget(m_settingsButton);

    m_centralLayout->addWidget(toolbar);

    // Started by the timer dialog.
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setObjectName(QStringLiteral("countdownTimer"));
    // Fires once per arming, and updateCountdownTimers() arms it again at each tick. It is not
    // armed here, so the value stays at its placeholder until that slot first runs.
    m_countdownTimer->setSingleShot(true);
    m_countdownTimer->setTimerType(Qt::PreciseTimer);
}

void MainWindow::connectCrossfader()
{
    // A program frame goes from the crossfader into GpuOutput::setInput, which feeds two exits:
    // screenFrameReady for the output window and pgmFrameReady for the monitor.
    PGMMonitor *pgm = m_monitorBoard->pgmMonitor();
    wire("crossfader.gpuVideoFrameReady", m_crossfader, &Crossfader::gpuVideoFrameReady, "gpuOutput.setInput",
         m_gpuOutput, &GpuOutput::setInput);
    // With UniqueConnection Qt refuses a second connection of the same pair, so a frame could not
    // be presented twice if this were called again. It works here because the receiver is a member
    // function; it has no effect for lambdas.
    wire("gpuOutput.screenFrameReady", m_gpuOutput, &GpuOutput::screenFrameReady, "outputWindow.setGpuFrame",
         m_outputWindow.data(), &OutputWindow::setGpuFrame, Qt::UniqueConnection);
    wire("gpuOutput.pgmFrameReady", m_gpuOutput, &GpuOutput::pgmFrameReady, "pgmMonitor.presentGpuFrame", pgm,
         &PGMMonitor::presentGpuFrame, Qt::UniqueConnection);
    wire("pgmMonitor.pgmImageChanged", pgm, &PGMMonitor::pgmImageChanged, "outputWindow.setImage",
         m_outputWindow.data(), &OutputWindow::setImage);
    wire("pgmMonitor.pgmOutputSelectionRequested", pgm, &PGMMonitor::pgmOutputSelectionRequested,
         "mainWindow.openBroadcastSelector", this, &MainWindow::openBroadcastSelector);
    wire("pgmMonitor.pgmOutputDisconnectRequested", pgm, &PGMMonitor::pgmOutputDisconnectRequested,
         "mainWindow.confirmOutputClose", this, &MainWindow::confirmOutputClose);
    wire("pgmMonitor.colorBarsRequested", pgm, &PGMMonitor::colorBarsRequested,
         "router.handleColorBarsRequest", m_programRouter, &ProgramRouter::handleColorBarsRequest);
    wire("crossfader.playlistDeckAFinished", m_crossfader, &Crossfader::playlistDeckAFinished,
         "router.forwardPlaylistDeckAFinished", m_programRouter,
         &ProgramRouter::forwardPlaylistDeckAFinished);
    wire("crossfader.playlistDeckBFinished", m_crossfader, &Crossfader::playlistDeckBFinished,
         "router.forwardPlaylistDeckBFinished", m_programRouter,
         &ProgramRouter::forwardPlaylistDeckBFinished);
    wire("crossfader.playbackError", m_crossfader, &Crossfader::playbackError, "mainWindow.showPlaybackError",
         this, &MainWindow::showPlaybackError);
    wire("crossfader.playbackPositionChanged", m_crossfader, &Crossfader::playbackPositionChanged,
         "pgmMonitor.updatePlaybackPosition", pgm, &PGMMonitor::updatePlaybackPosition);
    wire("crossfader.audioLevelChanged", m_crossfader, &Crossfader::audioLevelChanged,
         "monitorBoard.setAudioLevels", m_monitorBoard, &MonitorBoard::setAudioLevels);
    wire("crossfader.audioPeakChanged", m_crossfader, &Crossfader::audioPeakChanged,
         "monitorBoard.setAudioPeaks", m_monitorBoard, &MonitorBoard::setAudioPeaks);
    wire("crossfader.audioClipChanged", m_crossfader, &Crossfader::audioClipChanged,
         "monitorBoard.setAudioClip", m_monitorBoard, &MonitorBoard::setAudioClip);
    wire("crossfader.audioSilenced", m_crossfader, &Crossfader::audioSilenced, "monitorBoard.resetAudioMeter",
         m_monitorBoard, &MonitorBoard::resetAudioMeter);

    // What the router tells the monitors, and a display that went away.
    connect(m_programRouter, &ProgramRouter::pgmShowPlayingRequested, pgm, &PGMMonitor::showPlaying);
    connect(m_programRouter, &ProgramRouter::pgmShowStoppedRequested, pgm, &PGMMonitor::showStopped);
    connect(m_programRouter, &ProgramRouter::pgmPlaylistEndMarked, pgm, &PGMMonitor::markPlaylistEnded);
    connect(m_programRouter, &ProgramRouter::pgmOutputConnectedChanged, pgm, &PGMMonitor::setOutputConnected);
    // The display is already gone, so the output is disconnected without the question that
    // confirmOutputClose() asks.
    connect(m_outputWindow.data(), &OutputWindow::outputScreenLost, this, [this](const QString &displayName) {
        qWarning() << "MAINWINDOW: output display lost:" << displayName;
        disconnectOutput();
    });
}

void MainWindow::buildSettingsMenu()
{
    m_settingsMenu = new QMenu(this);
    m_settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
    // One helper serves all three locks: the pointer to member says which flag an entry sets. The
    // entry is unchecked before the connection is made, so building the menu does not call
    // applyLocks(), and each later toggle applies all the flags together.
    const auto lock = [this](const QString &text, bool MainWindow::*flag) {
        QAction *action = m_settingsMenu->addAction(text);
        action->setCheckable(true);
        action->setChecked(false);
        connect(action, &QAction::toggled, this, [this, flag](bool on) {
            this->*flag = on;
            applyLocks();
        });
        return action;
    };
    m_lockDeskAction = lock(tr("Lock Desk"), &MainWindow::m_deskLocked);
    m_lockPadSwapAction = lock(tr("Lock Pad Swap"), &MainWindow::m_padSwapLocked);
    m_lockTabSwapAction = lock(tr("Lock Tab Swap"), &MainWindow::m_tabSwapLocked);
    m_settingsMenu->addSeparator();
    connect(m_settingsMenu->addAction(QIcon(QStringLiteral(":/icon/folder-open")),
                                      tr("Open ZELT Storage Folder")),
            &QAction::triggered, this, [this] { openFolder(dataFolderPath()); });
    m_settingsMenu->addSeparator();
    connect(m_settingsMenu->addAction(tr("Set Fallback Content")), &QAction::triggered, this, [this] {
        // The dialog lives on the stack, and its connection ends with it. The signal is handled
        // inside exec(), so applied content takes effect while the dialog is still open.
        FallbackContentDialog dialog(this);
        connect(&dialog, &FallbackContentDialog::fallbackContentApplied, this,
                &MainWindow::applyFallbackContent);
        dialog.exec();
    });
    connect(m_settingsMenu->addAction(tr("Manage Video Editor")), &QAction::triggered, this, [this] {
        AudioEditorDialog dialog(this);
        dialog.exec();
    });
    m_remoteControl->addMenuEntry(m_settingsMenu);
    addOnAirSettings();
    m_settingsMenu->addSeparator();
    // Goes through close(), so this entry meets the same checks and questions in closeEvent() as
    // the window's own close button.
    connect(m_settingsMenu->addAction(tr("Close ZELT")), &QAction::triggered, this, &QWidget::close);
    m_settingsMenu->addSeparator();

    m_settingsButton->setMenu(m_settingsMenu);
    // The menu opens on the press itself; the button therefore needs no clicked handler.
    m_settingsButton->setPopupMode(QToolButton::InstantPopup);
}

void MainWindow::styleClockWidgets()
{
    m_runningTimeLabel->setToolTip(tr("Running Time"));
    m_runningTimeLabel->setCursor(Qt::PointingHandCursor);
    m_runningTimeLabel->setStyleSheet(RunningTimeStyle);
    // Never narrower than its digits in the large font: a narrow window must not cut the clock.
    m_runningTimeLabel->ensurePolished();
    // The style sheet has to be set and polished before this line, or the size hint would still be
    // that of the default font. A hint of 150 gives a minimum of 150, while a hint of 70 leaves it
    // at 90.
    m_runningTimeLabel->setMinimumWidth(std::max(90, m_runningTimeLabel->sizeHint().width()));
    m_timerFrame->setCursor(Qt::PointingHandCursor);
    m_timerFrame->setStyleSheet(TimerFrameStyle);
    m_timerTitleLabel->setToolTip(tr("Target Time Timer"));
    m_timerTitleLabel->setStyleSheet(TimerTitleStyle);
    m_timerValueLabel->setToolTip(tr("Target Time Timer"));
    m_timerValueLabel->setStyleSheet(TimerValueStyle);
}

// ---- built-in pads ------------------------------------------------------------------------

void MainWindow::fillBuiltInPads(SoundBoard *board)
{
    // Runs at each change of tab, so it must be harmless to repeat: a pad that already has media
    // is left alone, which also keeps what a project or the operator put there.
    const QString dataFolder = dataFolderPath();
    pad *colorBars = board->colorBarsPad();
    const QString colorBarsFile = BuiltInPictures::colorBarsPicturePath(dataFolder);
    if (colorBars && !colorBars->hasMedia() && QFileInfo::exists(colorBarsFile))
        colorBars->loadMedia(colorBarsFile);
    pad *emergency = board->emergencyPad();
    if (emergency && !emergency->hasMedia()) {
        // The stored fallback content is read at each call, so a board turned to later gets the
        // present choice. If the resulting file does not exist the pad stays empty.
        const QString content = BuiltInPictures::contentForBoard(readFallbackContent(), dataFolder);
        if (QFileInfo::exists(content))
            emergency->loadMedia(content);
    }
}

// ---- slots --------------------------------------------------------------------------------

bool MainWindow::savePreset()
{
    // The result matters to closeEvent(): on false the desk stays open.
    return m_projects->savePreset();
}

QString MainWindow::currentPreset() const
{
    // A remote client may ask through buildRemote()'s callback, so a missing project object gives
    // an empty name instead of a crash.
    return m_projects ? m_projects->currentPreset() : QString();
}

void MainWindow::addSoundBoard()
{
    // The name comes back through the signal while exec() still runs, so the dialog's result code
    // is not needed.
    NewSoundBoardDialog dialog(this);
    connect(&dialog, &NewSoundBoardDialog::addSoundBoardAs, this, &MainWindow::addSoundBoardAs);
    dialog.exec();
}

void MainWindow::addSoundBoardAs(const QString &name)
{
    if (m_boardSelector)
        m_boardSelector->addBoard(name);
}

// Turns the outcome of an unattended load into an answer for the remote client. The cases separate
// what the client can act on: a bad name, an unknown project, content on air that must be stopped
// first, and a file that cannot be read.
RemoteResult MainWindow::loadProjectForRemote(const QString &name)
{
    if (!m_projects)
        return RemoteResult::error(RemoteStatus::Unavailable, QStringLiteral("the desk is not ready"));
    using Outcome = DeskProjects::LoadOutcome;
    switch (m_projects->loadProjectUnattended(name)) {
    case Outcome::Loaded:
        return RemoteResult::ok();
    case Outcome::InvalidName:
        // The client's own text is echoed, so it is cut: a name of 200 characters comes back as
        // its first 64.
        return RemoteResult::error(RemoteStatus::BadRequest,
                                   QStringLiteral("\"%1\" cannot name a project").arg(name.left(64)));
    case Outcome::NotFound:
        return RemoteResult::error(
            RemoteStatus::NotFound,
            QStringLiteral("no project \"%1\" in the project folder").arg(name.left(64)));
    case Outcome::OnAir:
        return RemoteResult::error(RemoteStatus::Refused,
                                   QStringLiteral("content is on air: stop it before loading a project"));
    case Outcome::Unreadable:
        return RemoteResult::error(
            RemoteStatus::Refused,
            QStringLiteral("the project \"%1\" cannot be read; the desk is unchanged").arg(name.left(64)));
    }
    // Reached only by an outcome that matches no case above. The switch has no default, so a
    // compiler can warn when a new enumerator is left out.
    return RemoteResult::error(RemoteStatus::Unavailable, QStringLiteral("the project was not loaded"));
}

void MainWindow::updateRunningTime()
{
    // The time is read once and used for both the text and the wait, so the digits shown and the
    // next tick refer to the same moment.
    const QTime now = m_services.clock().time();
    m_runningTimeLabel->setText(now.toString(QStringLiteral("HH:mm:ss")));
    m_runningTimeLabel->setStyleSheet(RunningTimeStyle);
    // Measured from the current time instead of a fixed second, so lateness does not add up: a
    // tick handled at 10:15:07.250 has 750 ms left to the next boundary, not 1000.
    m_runningTimeTimer->start(Countdown::msToNextSecond(now));
}

void MainWindow::updateCountdownTimers()
{
    const QDateTime now = m_services.clock();
    // The state is handed in with the targets at every tick and kept as a member in between;
    // openTimerDialog() resets it when the targets change.
    const CountdownDisplay display = Countdown::tick(m_countdownTargets, m_countdownState, now);
    m_timerTitleLabel->setText(display.title);
    m_timerValueLabel->setText(display.value);
    const QString &style = display.overrun ? TimerOverrunStyle : TimerValueStyle;
    // Setting a style sheet makes Qt work out the widget's style again, so it is done only when
    // the overrun state has changed, not every second.
    if (m_timerValueLabel->styleSheet() != style)
        m_timerValueLabel->setStyleSheet(style);
    // Armed whether or not a target is set, so once started the countdown keeps ticking and needs
    // no restart when targets appear.
    m_countdownTimer->start(Countdown::msToNextSecond(now.time()));
}

void MainWindow::openTimerDialog()
{
    // Gets the same clock as the countdown, so the dialog and the display cannot disagree about
    // the present time.
    TimerDialog dialog(this, m_services.clock);
    dialog.setTimers(m_countdownTargets);
    if (dialog.exec() == QDialog::Accepted) {
        m_countdownTargets = dialog.timers();
        // The old state belongs to the old targets; a fresh one makes the next tick judge the new
        // list from the start.
        m_countdownState = CountdownState();
    }
    // Also runs after a cancelled dialog, which refreshes the display and arms the timer. Starting
    // a QTimer that already runs only restarts it, so no second chain of ticks arises.
    updateCountdownTimers();
}

void MainWindow::expandToolbar()
{
    m_toolbarExpanded = !m_toolbarExpanded;
    // 24 pixels is the size toolButton() sets, so collapsing restores the first look. The screen
    // and fade-out buttons are not in the list below and keep that size in both states.
    const QSize icon = m_toolbarExpanded ? QSize(38, 38) : QSize(24, 24);
    for (QToolButton *button : {m_presetManagerButton, m_savePresetButton, m_expandToolbarButton,
                                m_viewLogButton, m_aboutButton, m_settingsButton})
        button->setIconSize(icon);
    // A minimum of 0 counts as unset, which gives the selector back its natural height.
    m_projectSelector->setMinimumHeight(m_toolbarExpanded ? 42 : 0);
}

void MainWindow::viewLog()
{
    LogMaker dialog(this);
    dialog.exec();
}

void MainWindow::showAbout()
{
    // qVersion() names the Qt library loaded at run time, which can be newer than the one the
    // program was built with.
    QMessageBox::about(this, tr("About"),
                       tr("Kestrune Marlowen Co Video Player\nvideo cartwall\n\nVersion 1.0.0\nQt %1")
                           .arg(QString::fromLatin1(qVersion())));
}

void MainWindow::openBroadcastSelector()
{
    qDebug() << ">>> OPEN BROADCAST SELECTOR";
    BroadcastSelector dialog(m_boardSelector, this);
    // These connections act while the dialog is still open, so the router follows each change as
    // the operator tries it. They are made before the restore below, so signals sent during the
    // restore arrive as well.
    connect(&dialog, &BroadcastSelector::outputChanged, m_programRouter, &ProgramRouter::setLiveOutput);
    connect(&dialog, &BroadcastSelector::outputFormatChanged, m_programRouter,
            &ProgramRouter::setLiveOutputFormat);
    connect(&dialog, &BroadcastSelector::adaptationChanged, m_programRouter,
            &ProgramRouter::setLiveAdaptation);
    connect(&dialog, &BroadcastSelector::disconnectOutputRequested, this, &MainWindow::disconnectOutput);
    // The dialog starts from the router's present output, if it has a valid one. A custom output
    // takes its own restore call, as the router keeps that distinction apart from the output's
    // data.
    if (m_programRouter->isOutputValid()) {
        if (m_programRouter->isCustomOutput())
            dialog.restoreCustomSelection(m_programRouter->outputInfo(), m_programRouter->outputFormat(),
                                          m_programRouter->outputAdaptation());
        else
            dialog.restoreSelection(m_programRouter->outputInfo(), m_programRouter->outputFormat(),
                                    m_programRouter->outputAdaptation());
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Accepting with nothing valid selected is a choice too: the router then forgets the selection
    // it had.
    if (dialog.hasValidSelection())
        m_programRouter->acceptOutputSelection(dialog.selectedOutput(), dialog.isCustomOutput(),
                                               dialog.selectedFormat(), dialog.selectedAdaptation());
    else
        m_programRouter->forgetOutputSelection();
}

// The common way to end the output, without a question. The lost display, the selector dialog, the
// confirmed request from the PGM monitor and the closing window all come through here.
void MainWindow::disconnectOutput()
{
    m_programRouter->disconnectOutput();
}

void MainWindow::confirmOutputClose()
{
    // Cancel is the default button, so a stray Enter keeps the output on screen.
    const auto answer =
        QMessageBox::question(this, tr("Close Output"), tr("Are you sure to close the screen output ?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        disconnectOutput();
}

void MainWindow::showPlaybackError(const QString &error)
{
    // Over the boards, not a box: the error arrives inside the engine's signal, and a box would
    // take the operator's next click, which on air belongs to a pad.
    qWarning().noquote() << "MAINWINDOW: PGM Playback Error:" << error;
    // The notice may not be there when an error arrives; the warning above is logged in either
    // case.
    if (m_deskNotice)
        m_deskNotice->showNotice(tr("PGM Playback Error: %1").arg(error));
}

void MainWindow::applyLocks()
{
    // Everything is set again from the three flags, so the order in which locks are toggled does
    // not matter. With desk and pad swap both locked, releasing the desk lock enables the widgets
    // and leaves pad swap locked.
    const bool open = !m_deskLocked;
    // The list's type is written out because the entries are pointers to different classes. The
    // screen and fade-out buttons are absent, so they stay usable on a locked desk.
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_projectSelector, m_presetManagerButton, m_savePresetButton, m_expandToolbarButton,
             m_viewLogButton, m_aboutButton, m_boardSelector, m_timerFrame})
        if (w)
            w->setEnabled(open);
    if (m_boardSelector) {
        m_boardSelector->setPadSwapLocked(m_padSwapLocked);
        m_boardSelector->setTabSwapLocked(m_tabSwapLocked);
    }
    // This button must stay enabled: its menu holds the Lock Desk entry, the way to unlock the
    // desk again.
    m_settingsButton->setEnabled(true);
}

void MainWindow::applyFallbackContent(const QString &path)
{
    m_projects->applyFallbackContent(path);
}

void MainWindow::toggleVumeter()
{
    m_vumeterVisible = !m_vumeterVisible;
    m_vumeter->setVisible(m_vumeterVisible);
}

void MainWindow::handlePadLoopEnabledChanged(pad *source, bool enabled)
{
    m_programRouter->handlePadLoopEnabledChanged(source, enabled);
}

void MainWindow::openFolder(const QString &path)
{
    // fromLocalFile() builds a proper file URL, so spaces and special characters in the path
    // survive; openUrl() then leaves the folder to the desktop's file manager.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        QMessageBox::warning(this, tr("Open Folder"), tr("Unable to open the folder:\n%1").arg(path));
}

// ---- events -------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent *event)
{
    // With a source on program the close is refused outright, before any question, so a stray
    // click cannot end a show.
    if (m_programRouter->currentPGMSource()) {
        QMessageBox::warning(this, tr("Playback"),
                             tr("Media is currently playing. Please stop playback before closing the app."));
        event->ignore();
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Quit ZELT"),
                    tr("Do you really want to quit Kestrune Marlowen Co Video Player ?"),
                    QMessageBox::NoButton, this);
    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    QPushButton *save = box.addButton(tr("Save && Exit"), QMessageBox::AcceptRole);
    QPushButton *exit = box.addButton(tr("Exit without saving"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    // Enter, Escape and the box's own close button all lead to Cancel, so only a deliberate click
    // ends the desk.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) {
        // A project that could not be saved keeps the desk open.
        if (!savePreset()) {
            event->ignore();
            return;
        }
        // The output window has no parent and does not close with this one, so the output is
        // disconnected before the close is accepted.
        disconnectOutput();
        event->accept();
    } else if (box.clickedButton() == exit) {
        disconnectOutput();
        event->accept();
    } else {
        // Any other result, including Cancel, keeps the desk open. The ignore is needed because a
        // close event that nobody ignores lets the window close.
        event->ignore();
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // A resize can come while there is no monitor board: buildToolbar() sizes the window before
    // buildBody() makes the board, and the destructor clears the pointer.
    if (m_monitorBoard)
        m_monitorBoard->setFixedWidth(200);
}
