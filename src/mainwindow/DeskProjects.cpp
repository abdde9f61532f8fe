/*
 * Moves whole projects between the files of the project folder and the desk's boards, monitors and
 * output. A load ends in finishLoad(), which reads the file, replaces the boards and the output,
 * prepares the current board's pads and then notes the name in m_currentPreset. That name is what
 * a plain save writes to and what the toolbar list shows. The ways in differ in what comes first:
 * loadPreset() asks the operator, loadProjectUnattended() answers with an outcome,
 * openProjectFile() imports a file from elsewhere. Saves gather the desk into a ProjectDocument
 * and write that.
 */
#include "DeskProjects.h"

#include "Addon.h"
#include "AtomicFile.h"
#include "BoardSelector.h"
#include "BroadcastSelector.h"
#include "BuiltInPictures.h"
#include "Crossfader.h"
#include "LastProject.h"
#include "MonitorBoard.h"
#include "OutputMatch.h"
#include "OutputProvider.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "ProgramRouter.h"
#include "ProjectFile.h"
#include "ProjectFolder.h"
#include "ProjectLogging.h"
#include "ProjectManagerDialog.h"
#include "ProjectNames.h"
#include "SavePresetDialog.h"
#include "SoundBoard.h"

#include <QComboBox>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

namespace {

const QString BlankProject = QLatin1String(ProjectNames::BlankProject);

// Loading the same picture again would decode it again (a 4K picture on every board of a load).
void loadUnlessLoaded(pad *p, const QString &file)
{
    // The path alone is not enough: a pad that has the path but holds no media is loaded again.
    if (p->filePath() != file || !p->hasMedia())
        p->loadMedia(file);
}

QString padState(const pad *p)
{
    return QStringLiteral("file=%1 hasMedia=%2 image=%3")
        .arg(p->filePath())
        .arg(p->hasMedia())
        .arg(p->isImage());
}

} // namespace

DeskProjects::DeskProjects(Desk desk, QObject *parent) : QObject(parent), m_desk(std::move(desk))
{
    m_presetDir = ProjectFolder(m_desk.dataFolder).dir();
}

// ---- the list -----------------------------------------------------------------------------

void DeskProjects::refreshPresetList()
{
    const ProjectFolder folder(m_desk.dataFolder);
    m_presetDir = folder.dir();
    if (!folder.ensureExists())
        qCWarning(lcProjects).noquote() << "Unable to create the project folder:" << folder.path();
    QComboBox *list = m_desk.projectSelector;
    if (!list)
        return;
    // Emptying and refilling the list changes its current text, and a change of text loads a
    // project. Without the blocker a mere refresh would start a load.
    const QSignalBlocker blocker(list);
    list->clear();
    list->addItems(folder.projectFiles());
    list->setMaxVisibleItems(qMax(1, list->count()));
    selectCurrentPreset();
}

// Also called after a failed or refused load, when the list may already show the name the operator
// picked while m_currentPreset still names the project on the desk.
void DeskProjects::selectCurrentPreset()
{
    // The toolbar shows the project the desk holds (the first item while none is loaded), so
    // the operator never reads another project's name over the boards in front of him.
    QComboBox *list = m_desk.projectSelector;
    const int index = m_currentPreset.isEmpty()
                          ? -1
                          : list->findText(m_currentPreset, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    const QSignalBlocker blocker(list);
    // A current project that is no longer in the list falls back to the first item; only an empty
    // list gets -1. The blocker above keeps this from loading the project it selects.
    list->setCurrentIndex(index >= 0 ? index : (list->count() > 0 ? 0 : -1));
}

// ---- start-up -----------------------------------------------------------------------------

void DeskProjects::startUp()
{
    // A save or copy killed half-way leaves its temporary file behind; the project it was
    // writing is whole (old or new), so the leftover only takes space.
    const ProjectFolder folder(m_desk.dataFolder);
    for (const QString &name : folder.removeStaleTemporaries())
        qCInfo(lcProjects).noquote() << "Removed the temporary file of an interrupted save:"
                                     << folder.filePath(name);
    // The first refresh also creates the folder that the blank project is written into. The second
    // one, below, puts a newly written blank project into the list before it is searched.
    refreshPresetList();
    const QString blankPath = m_presetDir.absoluteFilePath(BlankProject);
    if (!QFileInfo::exists(blankPath) && !writePresetFile(blankPath)) {
        QMessageBox::critical(m_desk.window, tr("Project Initialization"),
                              tr("Unable to create the blank project:\n\n") + blankPath);
    }
    refreshPresetList();
    // m_currentPreset is still empty at start-up, so loadPreset() does not ask about saving a
    // current project.
    if (m_desk.projectSelector &&
        m_desk.projectSelector->findText(BlankProject, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
        loadPreset(BlankProject);

    // Whatever happened to the blank project, the desk opens with a board to work on.
    if (m_desk.boardSelector && m_desk.boardSelector->boardCount() == 0) {
        // Reached when no load left a board behind. m_currentPreset then stays empty, so
        // savePreset() answers that no project is loaded, while savePresetAs() can still store the
        // desk.
        qCWarning(lcProjects) << "[ZELT SYSTEM] No project loaded at start-up; creating the system Board.";
        m_desk.boardSelector->addBoard(QStringLiteral("Board 1"));
        if (SoundBoard *board = m_desk.boardSelector->currentBoard())
            setUpBoardPads(board,
                           BuiltInPictures::contentForBoard(m_desk.fallbackContent(), m_desk.dataFolder));
        setUpCurrentBoardPads();
        showColorBarsLater();
    }
}

// ---- load ---------------------------------------------------------------------------------

void DeskProjects::loadPreset(const QString &p_presetName)
{
    if (p_presetName.isEmpty())
        return;
    QWidget *window = m_desk.window;
    if (m_desk.crossfader && m_desk.crossfader->isPlaying()) {
        QMessageBox::warning(
            window, tr("Playback"),
            tr("Media is currently playing. Please stop playback before loading a new project."));
        return;
    }
    // Nothing is asked when no project is loaded or when the current one is loaded again; the
    // latter puts the desk back to what its file holds. Any answer but Yes goes on without saving.
    if (!m_currentPreset.isEmpty() && p_presetName != m_currentPreset) {
        const auto answer = QMessageBox::question(window, tr("Load Project"),
                                                  tr("Save current project before loading a new one?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // Saved before anything on the desk is replaced. If the write fails, the load is called
        // off, so the state that could not be saved is still on the boards.
        if (answer == QMessageBox::Yes && !writePresetFile(m_presetDir.absoluteFilePath(m_currentPreset))) {
            QMessageBox::warning(window, tr("Save Project"),
                                 tr("Unable to save current project:\n") + m_currentPreset);
            selectCurrentPreset();
            return;
        }
    }

    finishLoad(p_presetName, true);
}

// Does the load itself, without questions; the callers have asked or checked before. `showErrors`
// chooses between a message box and a log line for a file that cannot be read, the one case that
// returns false. It returns true without noting the project when the desk has no board selector,
// monitor board or current board.
bool DeskProjects::finishLoad(const QString &p_presetName, bool showErrors)
{
    QWidget *window = m_desk.window;
    const QString path = m_presetDir.absoluteFilePath(p_presetName);
    bool tooLarge = false;
    if (!readPresetFile(path, &tooLarge)) {
        const QString reason = tooLarge ? tr("Unable to load preset: the file is too large\n")
                                        : tr("Unable to load preset:\n");
        if (showErrors)
            QMessageBox::warning(window, tr("Load Preset"), reason + path);
        else
            qCWarning(lcProjects).noquote() << ">>> Unable to load project:" << path
                                            << (tooLarge ? "- the file is too large" : "");
        selectCurrentPreset();
        return false;
    }
    if (!m_desk.boardSelector || !m_desk.monitorBoard) {
        qCWarning(lcProjects) << "[ZELT SYSTEM] BoardSelector or MonitorBoard unavailable";
        return true;
    }
    if (m_desk.boardSelector->boardCount() == 0) {
        qCWarning(lcProjects) << "[ZELT SYSTEM] Project contains no Board."
                              << "Creating the required system Board.";
        SoundBoard *board = m_desk.boardSelector->addBoard(QStringLiteral("Board 1"));
        setUpBoardPads(board, BuiltInPictures::contentForBoard(m_desk.fallbackContent(), m_desk.dataFolder));
    }
    if (!m_desk.boardSelector->currentBoard()) {
        qCWarning(lcProjects) << "[ZELT SYSTEM] No current SoundBoard after initialization.";
        return true;
    }
    setUpCurrentBoardPads();
    // Set only once the boards are in place: from here on savePreset() writes the desk over this
    // project's file, so the name must not change while the desk still holds another project.
    m_currentPreset = p_presetName;
    // Kept for the next start: after a crash the operator is offered this project again.
    if (!recordLastProject(m_desk.dataFolder, p_presetName))
        qCWarning(lcProjects) << "[ZELT SYSTEM] Unable to note the loaded project for a restart:"
                              << p_presetName;
    selectCurrentPreset();
    showColorBarsLater();
    return true;
}

// A pad that owns the program decides alone: the color bars of its own board are not content,
// while any other pad is, as is one without a board. The crossfader is asked only when no pad owns
// the program.
bool DeskProjects::isContentOnAir() const
{
    const pad *owner = m_desk.router ? m_desk.router->currentPGMSource() : nullptr;
    const SoundBoard *board = owner ? owner->board() : nullptr;
    if (owner)
        return !(board && board->colorBarsPad() == owner);
    return m_desk.crossfader && m_desk.crossfader->isPlaying();
}

// Loads without asking: the current project is not saved first, and problems are returned and
// logged instead of shown in a message box. The checks run from the name to the desk, so a wrong
// name is reported as such even while content is on air.
DeskProjects::LoadOutcome DeskProjects::loadProjectUnattended(const QString &name)
{
    const QString fileName = ProjectNames::withSuffix(name);
    if (!ProjectNames::isValidFileName(fileName)) {
        // Only the first 64 characters are logged, since a refused name can be of any length.
        qCWarning(lcProjects).noquote() << "Invalid project name refused:" << name.left(64);
        return LoadOutcome::InvalidName;
    }
    const ProjectFolder folder(m_desk.dataFolder);
    // The name as the folder spells it: on some file systems case makes no difference.
    const QString existing = folder.existingEntry(fileName);
    // Both conditions count: an entry that exists in the folder but is not among the listed
    // projects is answered as not found.
    if (existing.isEmpty() || !folder.projectFiles().contains(existing))
        return LoadOutcome::NotFound;
    if (isContentOnAir()) {
        qCWarning(lcProjects).noquote() << "Project load refused while content is on air:" << existing;
        return LoadOutcome::OnAir;
    }
    return finishLoad(existing, false) ? LoadOutcome::Loaded : LoadOutcome::Unreadable;
}

// A file already in the project folder is loaded in place. One from elsewhere is copied in first
// and the copy is loaded, so later saves go to the copy and leave the source file as it was.
void DeskProjects::openProjectFile(const QString &path)
{
    QWidget *window = m_desk.window;
    const QFileInfo source(path);
    const QString name = source.fileName();
    const ProjectFolder folder(m_desk.dataFolder);
    // Logs the reason, tells the operator and puts the list back. It returns nothing, so `return
    // refuse(...)` both reports and leaves this function.
    const auto refuse = [this, window, &path](const QString &why) {
        qCWarning(lcProjects).noquote() << ">>> Unable to open project:" << path << "-" << why;
        QMessageBox::warning(window, tr("Load Preset"), tr("Unable to load preset:\n") + path + "\n\n" + why);
        selectCurrentPreset();
    };
    if (!source.isFile() || !source.isReadable())
        return refuse(tr("The file cannot be read."));
    if (!ProjectNames::isValidFileName(name))
        return refuse(tr("Invalid project name."));
    // Read before anything is copied: a damaged file is not left in the project folder.
    if (!ProjectFile::readFile(path).ok)
        return refuse(tr("The file is not a project that can be read."));

    QString inFolder;
    if (source.absoluteDir() == folder.dir()) {
        inFolder = name;
    } else if (const QString existing = folder.existingEntry(name); !existing.isEmpty()) {
        // Opened again from where it came: the copy made the first time is the same project.
        QFile a(path), b(folder.filePath(existing));
        // The order saves work: files of different size are told apart before either is opened. A
        // file that cannot be opened counts as different, so the import is refused rather than a
        // wrong project loaded.
        const bool same = a.size() == b.size() && a.open(QIODevice::ReadOnly) &&
                          b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
        if (!same)
            return refuse(tr("Another project of this name is already in the project folder."));
        inFolder = existing;
    } else {
        QString error;
        // `error` stays empty when it is the folder that cannot be created, because the copy is
        // then not tried; the message goes without a detail in that case.
        if (!folder.ensureExists() ||
            !AtomicFile::copy(path, folder.filePath(name), AtomicFile::Existing::Keep, &error))
            return refuse(tr("Unable to import the project.") + (error.isEmpty() ? QString() : u' ' + error));
        qCDebug(lcProjects).noquote() << ">>> Project imported:" << folder.filePath(name);
        inFolder = name;
    }
    // Refreshed before the load, so that a newly imported file is in the list when
    // selectCurrentPreset() looks for its name.
    refreshPresetList();
    // The blank project holds nothing to keep: no question before the load.
    if (m_currentPreset.isEmpty() || m_currentPreset == BlankProject)
        finishLoad(inFolder, true);
    else
        loadPreset(inFolder);
}

// The desk is touched only after the file was read successfully. A damaged or too large file
// returns before applyDocument(), with the boards and the output still as they were.
bool DeskProjects::readPresetFile(const QString &path, bool *tooLarge)
{
    const ProjectFile::ReadResult result = ProjectFile::readFile(path);
    if (tooLarge)
        *tooLarge = result.tooLarge;
    if (!result.ok)
        return false;
    applyDocument(result.document);
    return true;
}

void DeskProjects::applyDocument(const ProjectDocument &document)
{
    BoardSelector *selector = m_desk.boardSelector;
    // The router gives up its source before the boards are removed; otherwise it would still refer
    // to a pad of a board that is going away.
    if (m_desk.router) {
        qCDebug(lcProjects) << "[LOAD PROJECT] m_currentPGMSource =" << m_desk.router->currentPGMSource();
        m_desk.router->releaseCurrentPGMSource();
    }
    // Without a preset in the document, or without a selector, the boards stay as they are and
    // only the output is handled.
    if (document.hasPreset && selector) {
        // The monitors let go of the old boards' pads before those go; each board read below
        // hands them its own.
        if (m_desk.monitorBoard) {
            m_desk.monitorBoard->pgmMonitor()->setColorBarsPad(nullptr);
            m_desk.monitorBoard->addon()->setEmergencyPad(nullptr);
        }
        while (selector->boardCount() > 0)
            selector->removeBoardWithoutConfirmation(1);

        // Looked up once and used for all boards of the project, so they share the same emergency
        // content.
        const QString emergency =
            BuiltInPictures::contentForBoard(m_desk.fallbackContent(), m_desk.dataFolder);
        for (const BoardState &read : document.boards) {
            BoardState state = read;
            // Handed over once the pads hold their files, so loop and key come from the members.
            const QList<Playlist> playlists = state.playlists;
            // Qt lists share their data until one of them is changed, so clearing the state's list
            // leaves `playlists` whole for setPlaylists() below.
            state.playlists.clear();
            SoundBoard *board = selector->addBoardFromState(state);
            setUpBoardPads(board, emergency);
            board->setPlaylists(playlists);
            qCDebug(lcProjects) << ">>> PLAYLISTS RESTORED:" << playlists.size();
        }
    }
    restoreOutput(document);
}

// Looks among the displays present now for the one the project was saved with. Only the Found
// outcome hands a display to the router; the others end in a cleared selection, so the output
// never opens on a guess.
void DeskProjects::restoreOutput(const ProjectDocument &document)
{
    ProgramRouter *router = m_desk.router;
    if (!router)
        return;
    if (!document.output) {
        // A project saved without an output also clears the selection left by the project before
        // it.
        router->clearOutputSelection();
        return;
    }
    const OutputSelection &saved = *document.output;
    // A selector made for the look-up and never shown lists the displays present now.
    BroadcastSelector lookup(m_desk.boardSelector,
                             m_desk.outputProvider ? m_desk.outputProvider() : createOutputProvider(),
                             m_desk.window);
    // These are the identity fields that deskDocument() stores. One added there must be copied
    // here too, or it plays no part in the look-up.
    OutputIdentity identity;
    identity.connector = saved.connector;
    identity.displayName = saved.displayName;
    identity.screenName = saved.screenName;
    identity.model = saved.model;
    identity.manufacturer = saved.manufacturer;
    identity.serialNumber = saved.serialNumber;
    identity.geometry = saved.geometry;
    // Given to the look-up so that a match on the desk's own display can be reported as
    // ControlDisplay, which keeps the program from covering the controls. It is null when the desk
    // has no window.
    const QScreen *deskScreen = m_desk.window ? m_desk.window->screen() : nullptr;
    const OutputLookup found = findSavedOutput(lookup.outputs(), identity, deskScreen);
    switch (found.outcome) {
    case OutputLookup::Outcome::Found:
        router->acceptOutputSelection(found.output, false, saved.format, saved.adaptation);
        return;
    // A display that is absent is only logged. The two cases below also raise a notice, as they
    // ask the operator to choose a display.
    case OutputLookup::Outcome::NotPresent:
        qCWarning(lcProjects).noquote()
            << ">>> PROJECT OUTPUT NOT PRESENT:" << saved.connector << saved.displayName;
        break;
    case OutputLookup::Outcome::Ambiguous:
        qCWarning(lcProjects).noquote().nospace()
            << ">>> PROJECT OUTPUT NOT UNIQUE: " << saved.connector << " " << saved.displayName << " fits "
            << found.candidates << " displays; the output stays closed";
        emit noticeRequested(tr("The project's output display \"%1\" cannot be told apart from another "
                                "display: the output stays closed. Choose its display in Screen Output.")
                                 .arg(saved.displayName));
        break;
    case OutputLookup::Outcome::ControlDisplay:
        qCWarning(lcProjects).noquote().nospace()
            << ">>> PROJECT OUTPUT ON THE DESK'S DISPLAY: " << saved.connector << " " << saved.displayName
            << " is found only where the desk is; the output stays closed";
        emit noticeRequested(tr("The project's output display \"%1\" was found only on the desk's own "
                                "display: the output stays closed. Choose its display in Screen Output.")
                                 .arg(saved.displayName));
        break;
    }
    // The display is dropped, but the saved format and adaptation are still passed on to the
    // router.
    router->clearOutputSelection(saved.format, saved.adaptation);
}

// During a load this runs for one board after another, so the monitors are last given the pads of
// the last board read. setUpCurrentBoardPads() has to follow, to give them the pads of the board
// in use.
void DeskProjects::setUpBoardPads(SoundBoard *board, const QString &emergencyContent)
{
    if (!board)
        return;
    // With no emergency content, the pad is neither loaded nor handed to the monitor.
    if (pad *emergency = board->emergencyPad(); emergency && !emergencyContent.isEmpty()) {
        qCDebug(lcProjects).noquote() << "EMERGENCY SOURCE:" << emergencyContent;
        if (m_desk.monitorBoard)
            m_desk.monitorBoard->addon()->setEmergencyPad(emergency);
        loadUnlessLoaded(emergency, emergencyContent);
    }
    const QString colorBars = BuiltInPictures::colorBarsPicturePath(m_desk.dataFolder);
    const QFileInfo info(colorBars);
    QImageReader reader(colorBars);
    qCDebug(lcProjects).noquote() << "========== COLORBARS DIAGNOSTIC ==========";
    qCDebug(lcProjects).noquote() << "data folder:" << m_desk.dataFolder;
    qCDebug(lcProjects).noquote() << "path:" << colorBars;
    qCDebug(lcProjects).noquote() << "exists:" << info.exists() << "isFile:" << info.isFile()
                                  << "readable:" << info.isReadable() << "size:" << info.size();
    // The header is enough to know the picture reads; decoding 4K on every board would slow the load.
    qCDebug(lcProjects).noquote() << "decodes:" << (info.isFile() && reader.canRead())
                                  << "picture size:" << reader.size();
    if (pad *bars = board->colorBarsPad()) {
        if (m_desk.monitorBoard)
            m_desk.monitorBoard->pgmMonitor()->setColorBarsPad(bars);
        loadUnlessLoaded(bars, colorBars);
        qCDebug(lcProjects).noquote() << "COLORBARS PAD AFTER setSource:" << padState(bars);
    }
}

// Goes over the board in use again after setUpBoardPads(); pictures already loaded are not loaded
// twice. A missing pad or file is only a warning here, and the monitor is then not given a new
// pad.
void DeskProjects::setUpCurrentBoardPads()
{
    SoundBoard *board = m_desk.boardSelector ? m_desk.boardSelector->currentBoard() : nullptr;
    if (!board)
        return;
    const QString colorBars = BuiltInPictures::colorBarsPicturePath(m_desk.dataFolder);
    if (pad *bars = board->colorBarsPad()) {
        if (QFileInfo::exists(colorBars)) {
            loadUnlessLoaded(bars, colorBars);
            if (m_desk.monitorBoard)
                m_desk.monitorBoard->pgmMonitor()->setColorBarsPad(bars);
            qCDebug(lcProjects).noquote() << "[ZELT SYSTEM] Colorbars initialized:" << colorBars;
        } else {
            qCWarning(lcProjects).noquote() << "[ZELT SYSTEM] Colorbars file missing:" << colorBars;
        }
    } else {
        qCWarning(lcProjects) << "[ZELT SYSTEM] Colorbars pad unavailable.";
    }
    // The operator's fallback content, resolved as for every board read: an emergency on the
    // board in use shows what the operator chose.
    const QString emergency = BuiltInPictures::contentForBoard(m_desk.fallbackContent(), m_desk.dataFolder);
    if (pad *p = board->emergencyPad()) {
        // An empty path does not exist either, so having no emergency content ends in the warning
        // as well.
        if (QFileInfo::exists(emergency)) {
            loadUnlessLoaded(p, emergency);
            if (m_desk.monitorBoard)
                m_desk.monitorBoard->addon()->setEmergencyPad(p);
            qCDebug(lcProjects).noquote() << "[ZELT SYSTEM] Emergency initialized:" << emergency;
        } else {
            qCWarning(lcProjects).noquote() << "[ZELT SYSTEM] Emergency file missing:" << emergency;
        }
    } else {
        qCWarning(lcProjects) << "[ZELT SYSTEM] Emergency pad unavailable.";
    }
}

void DeskProjects::showColorBarsLater()
{
    // Play requests toggle: during the run the bars go on air and off again at once; at start-up
    // the PGM monitor's own request comes first, so they end up on air.
    for (int i = 0; i < 2; ++i) {
        // The zero delay lets the running load finish first. Board and pad are looked up when the
        // request runs, not captured now, so it acts on the board that is current then. With
        // `this` as context, a request still waiting is dropped if this object is destroyed.
        QTimer::singleShot(0, this, [this] {
            qCDebug(lcProjects) << ">>> LOAD PRESET: SHOW PGM COLORBARS";
            if (!m_desk.monitorBoard || !m_desk.boardSelector)
                return;
            SoundBoard *board = m_desk.boardSelector->currentBoard();
            pad *bars = board ? board->colorBarsPad() : nullptr;
            // The desk's own on and off: the double-trigger guard is for the operator's bounces.
            if (bars && m_desk.router)
                m_desk.router->requestUnguarded(bars);
            else if (bars)
                bars->requestDeckA();
        });
    }
}

// ---- save ---------------------------------------------------------------------------------

ProjectDocument DeskProjects::deskDocument(const QString &path) const
{
    ProjectDocument document;
    // The name follows the target path, so a save under a new name also renames the document
    // inside. Only the last suffix is cut: "a.b.c" gives "a.b".
    document.name = QFileInfo(path).completeBaseName();
    if (BoardSelector *selector = m_desk.boardSelector) {
        for (int i = 0; i < selector->boardCount(); ++i) {
            if (selector->boardAt(i))
                document.boards.append(selector->boardStateAt(i));
        }
    }
    // Counts the boards actually stored: with a boardCount() of 3 and one null board, this is 2.
    document.soundBoards = document.boards.size();
    // Without a valid output the field stays unset, and loading the project later clears the
    // output selection.
    if (m_desk.router && m_desk.router->isOutputValid()) {
        const OutputInfo info = m_desk.router->outputInfo();
        OutputSelection output{info.connector, info.displayName, m_desk.router->outputFormat(),
                               m_desk.router->outputAdaptation()};
        const OutputIdentity identity = OutputIdentity::of(info);
        output.screenName = identity.screenName;
        output.model = identity.model;
        output.manufacturer = identity.manufacturer;
        output.serialNumber = identity.serialNumber;
        output.geometry = identity.geometry;
        document.output = output;
    }
    return document;
}

// The path decides the target and the name inside the document, not the content: what is written
// is whatever the desk holds at this moment.
bool DeskProjects::writePresetFile(const QString &path)
{
    return ProjectFile::writeFile(path, deskDocument(path));
}

bool DeskProjects::savePreset()
{
    QWidget *window = m_desk.window;
    // Saving while the blank project is loaded asks for a name instead of writing over the blank
    // project at once.
    if (m_currentPreset == BlankProject) {
        QStringList existing;
        if (QComboBox *list = m_desk.projectSelector) {
            for (int i = 0; i < list->count(); ++i)
                existing << list->itemText(i);
        }
        SavePresetDialog dialog(existing, window);
        bool saved = false;
        // exec() returns only after the dialog has closed, so the signal arrives while `saved`
        // still exists. It stays false when the dialog is closed without a save.
        connect(&dialog, &SavePresetDialog::savePresetAs, this,
                [this, &saved](const QString &name) { saved = savePresetAs(name); });
        dialog.exec();
        return saved;
    }
    if (m_currentPreset.isEmpty()) {
        QMessageBox::warning(window, tr("Save Preset"), tr("No project is currently loaded."));
        return false;
    }
    const QString path = m_presetDir.absoluteFilePath(m_currentPreset);
    if (!writePresetFile(path)) {
        QMessageBox::warning(window, tr("Save Preset"), tr("Unable to save project:\n") + path);
        return false;
    }
    qCDebug(lcProjects).noquote() << ">>> Project saved and updated:" << path;
    QMessageBox::information(window, tr("Save Preset"), tr("Project recorded and updated!"));
    return true;
}

bool DeskProjects::savePresetAs(const QString &p_presetName)
{
    const QString name = ProjectNames::withSuffix(p_presetName);
    const QString path = m_presetDir.absoluteFilePath(name);
    // Checked before the path is used for writing: absoluteFilePath() itself also takes names with
    // directory parts.
    if (!ProjectNames::isValidFileName(name)) {
        qCWarning(lcProjects) << "Invalid project name refused:" << name;
        QMessageBox::warning(m_desk.window, tr("Save Preset"), tr("Invalid project name."));
        return false;
    }
    if (!writePresetFile(path)) {
        QMessageBox::warning(m_desk.window, tr("Save Preset"), tr("Unable to save preset:\n") + path);
        return false;
    }
    // From here the desk belongs to the new project, and the next savePreset() writes to it. The
    // name is set before the refresh because the refresh ends by selecting m_currentPreset in the
    // list.
    m_currentPreset = name;
    refreshPresetList();
    return true;
}

// ---- fallback content and the manager -------------------------------------------------------

void DeskProjects::applyFallbackContent(const QString &path)
{
    BoardSelector *selector = m_desk.boardSelector;
    if (!selector || path.isEmpty())
        return;
    const QString content = BuiltInPictures::refreshedContent(path, m_desk.dataFolder);
    if (content.isEmpty())
        return; // logged; the emergency pads keep what they show
    for (int i = 0; i < selector->boardCount(); ++i) {
        // Loads even if the pad already has this path, unlike loadUnlessLoaded(), so the pad is
        // asked to load again when the path has stayed the same.
        if (SoundBoard *board = selector->boardAt(i); board && board->emergencyPad())
            board->emergencyPad()->loadMedia(content);
    }
    qCDebug(lcProjects).noquote() << "FALLBACK APPLIED:" << content;
}

void DeskProjects::openPresetManager()
{
    ProjectManagerDialog dialog(m_desk.dataFolder, m_desk.window);
    if (dialog.exec() != QDialog::Accepted) {
        // The list is read again after a cancel too, as the folder may have changed while the
        // dialog was open.
        refreshPresetList();
        return;
    }
    const QString name = dialog.selectedProject();
    // Puts the list back on the project the desk holds, without loading it. The comparison of
    // indexes below relies on this.
    refreshPresetList();
    QComboBox *list = m_desk.projectSelector;
    if (name.isEmpty() || !list)
        return;
    const int index = list->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    // Example with A, B and C in the list and B loaded: picking C moves the index from 1 to 2, and
    // that change loads it. Picking B leaves the index at 1 and sends no signal, so the load is
    // called directly. The same goes for A when no project is loaded, since the list then already
    // shows the first item.
    if (index == list->currentIndex())
        loadPreset(name); // no change of text to load it by
    else
        list->setCurrentIndex(index); // loads through currentTextChanged, with its questions
}
