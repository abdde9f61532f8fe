// Projects on the desk: the blank project at the first start, save and load through the toolbar
// with their questions and boxes, a project that does not read, save as, the built-in pads of
// every board, the output selection, and a project that comes back after a restart. The program
// engine runs on scripted decks.

#include "Addon.h"
#include "BoardSelector.h"
#include "BuiltInPictures.h"
#include "Crossfader.h"
#include "DataFolder.h"
#include "DeskNotice.h"
#include "DeskProjects.h"
#include "fakeoutputprovider.h"
#include "fixtures.h"
#include "LastProject.h"
#include "MainWindow.h"
#include "modalscript.h"
#include "MonitorBoard.h"
#include "OutputProvider.h"
#include "OutputWindow.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "ProgramRouter.h"
#include "ProjectFile.h"
#include "ProjectNames.h"
#include "SavePresetDialog.h"
#include "scripteddeck.h"
#include "Settings.h"
#include "SoundBoard.h"
#include "testenv.h"
#include "TOVTabWidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A main window on scripted decks.
struct Desk
{
    // Declared before the window on purpose: members are destroyed in reverse order, so this list
    // outlives the decks that were given its address.
    QStringList deckCalls;
    std::unique_ptr<MainWindow> window;

    // Everything injected has to be in the services before the window is made, because they are
    // passed to its constructor. Called without an argument, it hands over an empty function,
    // which is how the test with two real screens leaves the display provider alone.
    explicit Desk(std::function<std::unique_ptr<OutputProvider>()> outputProvider = {})
    {
        MainWindowServices services;
        services.outputProvider = std::move(outputProvider);
        // The factory captures this Desk and passes on the address of its call list, so a Desk
        // must stay where it was built for as long as its window lives. The tests keep it as a
        // local and never move it.
        services.crossfaderBackends.createPlayer = [this](QObject *parent) {
            return new ScriptedDeck(&deckCalls, parent);
        };
        // A clock that stands still: whatever the crossfader derives from this clock does not
        // depend on how fast the test machine runs.
        services.crossfaderBackends.clock = [] { return qint64(0); };
        window = std::make_unique<MainWindow>(nullptr, services);
        // The steps below take pads on and off air faster than an operator's hand; the
        // double-trigger guard would take them for bounces.
        window->programRouter()->setTriggerGuardMs(0);
    }

    DeskProjects *projects() const { return window->projects(); }
    BoardSelector *boards() const { return window->boardSelector(); }
    // Found by object name, so renaming the widget breaks this lookup. The result is null when
    // nothing has that name, and the callers below use it without a check.
    QComboBox *selector() const { return window->findChild<QComboBox *>(QStringLiteral("ProjectSelector")); }
    // Keeps the order of the list, so the comparisons in the tests check the sorting of the
    // projects as well as their presence.
    QStringList listed() const
    {
        QStringList names;
        for (int i = 0; i < selector()->count(); ++i)
            names << selector()->itemText(i);
        return names;
    }
    // What the operator does: pick a project in the toolbar's list.
    void choose(const QString &name) const { selector()->setCurrentIndex(selector()->findText(name)); }
    // Names in board order, index 0 first. Board indexes do not count the "+" tab, unlike the
    // indexes of the tab widget.
    QStringList boardNames() const
    {
        QStringList names;
        for (int i = 0; i < boards()->boardCount(); ++i)
            names << boards()->boardNameAt(i);
        return names;
    }
};

// Gives the path and creates nothing. A test that writes a project file before it builds a Desk
// has to make the folder itself, since init() has removed it.
QString presets()
{
    return QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("presets"));
}

// The name is used exactly as given, extension included: nothing is appended or checked here.
QString presetPath(const QString &name)
{
    return QDir(presets()).absoluteFilePath(name);
}

// A file that cannot be opened reads as empty, the same as an empty file. Comparing with known
// content therefore also fails when the file has gone.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. The folder must exist already, and a short write counts as a
// failure. The file is closed on return, so the caller can read it back at once.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A short silent WAV file: sniffed as sound, so its pad plays on the decks.
bool writeSound(const QString &path)
{
    // One second of sound: 8000 samples a second, one channel, one byte for a sample.
    QByteArray data(8000, '\0');
    QByteArray wav = "RIFF";
    // Both helpers copy the number as it lies in memory, which gives the byte order WAV wants on a
    // little-endian machine.
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data chunk's header make 36, and with 8000 bytes of data 8036. The whole
    // file is 8 bytes longer, 8044. The byte rate is 8000 * 1 channel * 1 byte = 8000.
    wav += le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) +
           le16(1) + le16(8) + "data" + le32(data.size()) + data;
    return writeBytes(path, wav);
}

// With KVP_SCREENSHOT_DIR set, keeps a picture of `widget` there for a person to look at.
void shoot(QWidget *widget, const QString &name)
{
    // Read on every call, so ordinary runs take no pictures and write nothing. A null widget is
    // accepted too.
    const QString dir = qEnvironmentVariable("KVP_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    QDir().mkpath(dir);
    // The result of saving is not looked at: a picture that cannot be written does not fail a
    // test.
    widget->grab().save(QDir(dir).absoluteFilePath(name + QStringLiteral(".png")));
}

// Without the picture folder this returns at once and the window stays hidden. A test that needs a
// visible window must therefore show it itself, as the one for failed saves does.
void showForPictures(MainWindow *window)
{
    if (qEnvironmentVariableIsEmpty("KVP_SCREENSHOT_DIR"))
        return;
    window->resize(1400, 820);
    window->show();
    // A window that does not appear gives a warning and no failure, because the pictures are an
    // extra and not part of what is tested.
    if (!QTest::qWaitForWindowExposed(window))
        qWarning() << "the desk did not show for its pictures";
    QTest::qWait(1500); // thumbnails and durations
}

// The persisted part of every board, as a project stores it.
QList<BoardState> stored(const BoardSelector *selector)
{
    // Makes two desks comparable by resetting what a comparison should not depend on. The tests
    // take it before and after an action and compare the lists, so a field reset here is not
    // covered by those comparisons.
    QList<BoardState> boards;
    for (int i = 0; i < selector->boardCount(); ++i) {
        // A copy, so the resets below do not reach the desk.
        BoardState state = selector->boardStateAt(i);
        for (PadCell &cell : state.pads)
            cell.content = cell.content.persistentPart();
        // The emergency and colour-bar contents are blanked, so a comparison says nothing about
        // them. Other tests check those pads by their file paths.
        state.emergency = PadContent();
        state.colorBars = PadContent();
        // Loop and key of a playlist are set to fixed values on both sides of a comparison, so a
        // difference in them does not count.
        for (Playlist &p : state.playlists) {
            p.loop = false;
            p.shortcut = Qt::Key_unknown;
        }
        boards << state;
    }
    return boards;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared.
// initTestCase() runs once, init() before each test function and again before each data row, and a
// slot ending in _data supplies the rows for the slot it is named after.
class TestDeskProjects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstStartWritesAndLoadsTheBlankProject();
    void projectComesBackAfterARestart();
    void startUpRemovesWhatAKilledSaveLeft();
    void unreadableProjectLeavesTheDeskAsItWas();
    void loadIsRefusedWhilePlaying();
    void loadQuestionSavesTheLoadedProject();
    void saveAsForTheBlankProject();
    void saveFailuresKeepTheFileAndTheDeskOpen();
    void emergencyPadsCarryTheChosenFallback();
    void outputSelectionRestored();
    void identicalDisplaysNeverPutTheOutputOverTheDesk_data();
    void identicalDisplaysNeverPutTheOutputOverTheDesk();
    void loadingReplacesEveryBoardAndItsReferences();
    void projectFileOpenedFromElsewhere();
    void unattendedLoad();
    void nonRegularMediaFilesLoadAsMissing();
    void projectManagerSwitchesProject();

private:
    // Gives the path of a picture in the shared media folder, making the file on first use. The
    // colour counts for that first call alone: asking for "red.png" again returns the existing
    // file whatever colour is passed.
    QString picture(const QString &name, QColor color = Qt::darkGreen);
    // One folder for the whole run, removed with the test object. Its files outlive a single test,
    // so a name used by two tests means the same file.
    QTemporaryDir m_media;
};

// A failure here keeps Qt Test from running the test functions, all of which would lack their
// media folder.
void TestDeskProjects::initTestCase()
{
    QVERIFY(m_media.isValid());
}

// Gives every test and data row a start without projects. The fallback picture is a stored setting
// that one test changes, so it is put back as well; otherwise the tests after that one would start
// with its picture.
void TestDeskProjects::init()
{
    QDir(presets()).removeRecursively();
    writeFallbackContent(defaultFallbackContent());
}

QString TestDeskProjects::picture(const QString &name, QColor color)
{
    const QString path = m_media.filePath(name);
    if (!QFile::exists(path)) {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(color);
        image.save(path, "PNG");
    }
    return path;
}

void TestDeskProjects::firstStartWritesAndLoadsTheBlankProject()
{
    // Building the desk is the whole action of this test: the folder and the file checked next
    // come from the start-up, as init() has removed them.
    Desk desk;
    QVERIFY(QFileInfo(presets()).isDir());
    const ProjectFile::ReadResult blank = ProjectFile::readFile(presetPath("_BlankProject.tov"));
    QVERIFY(blank.ok);
    QCOMPARE(blank.document.boards.size(), 0);
    QCOMPARE(blank.document.soundBoards, qint64(0));
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("_BlankProject.tov"));
    // The file has no boards, yet the desk shows one: loading an empty project leaves a first
    // board to work on.
    QCOMPARE(desk.boardNames(), QStringList{"Board 1"});
    QCOMPARE(desk.listed(), QStringList{"_BlankProject.tov"});
    QCOMPARE(desk.selector()->currentText(), QStringLiteral("_BlankProject.tov"));

    SoundBoard *board = desk.boards()->currentBoard();
    QVERIFY(board);
    const QString data = dataFolderPath();
    QCOMPARE(board->colorBarsPad()->filePath(), BuiltInPictures::colorBarsPicturePath(data));
    QCOMPARE(board->emergencyPad()->filePath(), BuiltInPictures::emergencyPicturePath(data));
    // These compare pointers and not paths: the monitor and the add-on must refer to the pads of
    // the board in use, not to other pads with the same picture.
    QCOMPARE(desk.window->monitorBoard()->pgmMonitor()->colorBarsPad(), board->colorBarsPad());
    QCOMPARE(desk.window->monitorBoard()->addon()->emergencyPad(), board->emergencyPad());
}

void TestDeskProjects::projectComesBackAfterARestart()
{
    const QString clip = m_media.filePath("clip.wav");
    QVERIFY(writeSound(clip));
    // Lives outside the block because the desk it was taken from is destroyed at the end of that
    // block. That destruction, followed by a new Desk on the same data folder, stands for the
    // restart.
    QList<BoardState> before;
    {
        Desk desk;
        BoardSelector *boards = desk.boards();
        SoundBoard *first = boards->currentBoard();
        // Makes sure the cells used below exist: 2 rows and 3 columns reach up to padAt(1, 2).
        first->ensureGridSize(2, 3);
        first->padAt(0, 0)->loadMedia(picture("red.png", Qt::red));
        first->padAt(0, 1)->loadMedia(clip);
        first->padAt(1, 2)->loadMedia(picture("blue.png", Qt::blue));
        first->padAt(0, 1)->setColor(QColor("#ff8000"));
        first->padAt(0, 1)->setShortcut(Qt::Key_F5);
        first->padAt(1, 2)->setLoopEnabled(true);
        Playlist playlist;
        playlist.crossfade = 1200;
        // After the path come the row and column of the pad, counted from 0, and then the place in
        // the playlist, counted from 1. The blue picture lies on padAt(1, 2) and is the second
        // entry, hence 1, 2, 2.
        playlist.entries = {PlaylistEntry{picture("red.png", Qt::red), 0, 0, 1, 4000},
                            PlaylistEntry{picture("blue.png", Qt::blue), 1, 2, 2, 3000}};
        first->setPlaylists({playlist});
        SoundBoard *second = boards->addBoard("Jingles");
        // Board index 1 is "Jingles". The tab widget has "+" in front, so its index 1 a few lines
        // down is the first board.
        boards->setBoardTabColor(1, QColor("#33cc33"));
        // The tab and the board take the colour through separate calls, so both are made to keep
        // them the same.
        second->setBoardColor(QColor("#33cc33"));
        second->padAt(0, 0)->loadMedia(clip);

        showForPictures(desk.window.get());
        boards->tabWidget()->setCurrentIndex(1); // tab 0 is "+"
        shoot(desk.window.get(), "1-built-before-saving");
        // Dialogs must be scripted before the call that opens them: savePreset() comes back only
        // when its dialog is closed.
        ModalScript script;
        // The blank project is loaded, so a plain save asks for a name. "Gala" is typed without an
        // extension and ends up as Gala.tov.
        script.handleDialog("SavePresetDialog", [](QDialog *dialog) {
            dialog->findChild<QLineEdit *>("lineEdit")->setText("Gala");
            shoot(dialog, "2-save-as");
            dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)->click();
        });
        QVERIFY(desk.projects()->savePreset());
        QCOMPARE(script.problems(), QStringList());
        QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Gala.tov"));
        QCOMPARE(desk.selector()->currentText(), QStringLiteral("Gala.tov"));
        // Taken after the save, so it is the state the file should bring back.
        before = stored(boards);
    }
    // Started again: the blank project first, then the operator picks the show.
    Desk desk;
    // The saved project is in the list of a fresh desk although that desk did not write it: the
    // list comes from the folder.
    QCOMPARE(desk.listed(), (QStringList{"_BlankProject.tov", "Gala.tov"}));
    ModalScript script;
    script.answerBox(QMessageBox::No); // do not save the blank project
    desk.choose("Gala.tov");
    QCOMPARE(script.problems(), QStringList());
    // Exactly one question and no other box: a load error or a second question would make this
    // list longer.
    QCOMPARE(script.boxes, QStringList{"Load Project: Save current project before loading a new one?"});
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Gala.tov"));
    QCOMPARE(lastProject(dataFolderPath()), QStringLiteral("Gala.tov")); // offered after a crash
    QCOMPARE(desk.boardNames(), (QStringList{"Board 1", "Jingles"}));
    // Compares the boards with pads, colours, keys, loop settings and playlist entries in one
    // step, apart from the fields that stored() resets.
    QCOMPARE(stored(desk.boards()), before);
    QCOMPARE(desk.boards()->boardColorAt(1), QColor("#33cc33"));
    showForPictures(desk.window.get());
    desk.boards()->tabWidget()->setCurrentIndex(1);
    shoot(desk.window.get(), "3-after-restart-and-load");
    // The playlist's key comes from its member pads, as after any project load.
    QCOMPARE(desk.boards()->boardAt(0)->playlists().size(), 1);
    // Answering No must leave the blank project as it was first written. Comparing the bytes also
    // pins the exact format of an empty project.
    QCOMPARE(readBytes(presetPath("_BlankProject.tov")),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<Preset Name=\"_BlankProject\" SoundBoards=\"0\"/>\n"));
}

void TestDeskProjects::startUpRemovesWhatAKilledSaveLeft()
{
    // No Desk exists yet to create the folder, and the files have to be there before the start-up
    // looks at them.
    QVERIFY(QDir().mkpath(presets()));
    // A real project beside the leftovers, with a name that one of them begins with. It must
    // survive the clean-up.
    QVERIFY(writeBytes(presetPath("Gala.tov"), "<Preset Name=\"Gala\" SoundBoards=\"0\"/>"));
    // Ten minutes in the past, so the leftovers do not look like files that a save is writing at
    // this moment.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-600);
    for (const char *name : {"Gala.tov.kQzWxR", ".kvp-copy-PlMnBv"}) {
        QFile file(presetPath(QLatin1String(name)));
        // Flushed before the time is set: data still in the buffer would be written on closing and
        // make the file look new again.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<Preset Na") > 0 && file.flush());
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // An ignored message is also an expected one: Qt Test fails the function if it does not
    // appear. So both removals must be reported, and the patterns have to be registered before the
    // desk starts.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Removed the temporary file of an interrupted save: "
                                                       ".*/Gala\\.tov\\.kQzWxR$"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Removed the temporary file of an interrupted save: "
                                                       ".*/\\.kvp-copy-PlMnBv$"));
    Desk desk;
    // Hidden entries are included because one of the leftovers begins with a dot; without that
    // flag the check would pass even if it were still there.
    QCOMPARE(QDir(presets()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"_BlankProject.tov", "Gala.tov"}));
    QCOMPARE(desk.listed(), (QStringList{"_BlankProject.tov", "Gala.tov"}));
}

void TestDeskProjects::unreadableProjectLeavesTheDeskAsItWas()
{
    Desk desk;
    // Gives the saved project some content, so that a desk emptied by the failed load would differ
    // from the state noted below.
    desk.boards()->currentBoard()->padAt(0, 0)->loadMedia(picture("red.png", Qt::red));
    QVERIFY(desk.projects()->savePresetAs("Show"));
    QByteArray good = readBytes(presetPath("Show.tov"));
    // Half of a valid project: it begins like one and breaks off, which the XML reader can notice
    // only on the way through.
    QVERIFY(writeBytes(presetPath("Broken.tov"), good.left(good.size() / 2)));
    // The file was written past the desk, so the selector does not know it yet. choose() would
    // look for a name that is not in the list and select nothing.
    desk.projects()->refreshPresetList();
    const QList<BoardState> before = stored(desk.boards());
    SoundBoard *boardBefore = desk.boards()->currentBoard();

    showForPictures(desk.window.get());
    ModalScript script;
    // Two boxes come in this order: the question whether to save, then the load error. The second
    // one gets a handler so that it can be photographed before it is closed.
    script.answerBox(QMessageBox::No);
    script.handleDialog("QMessageBox", [](QDialog *box) {
        shoot(box, "4-unreadable-project");
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> XML load error: "));
    desk.choose("Broken.tov");
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(script.boxes.last(), "Load Preset: Unable to load preset:\n" + presetPath("Broken.tov"));
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Show.tov"));
    // After a file that cannot be read the selector goes back to the loaded project. A load
    // refused during playback leaves it on the chosen name instead.
    QCOMPARE(desk.selector()->currentText(), QStringLiteral("Show.tov"));
    // The same board object as before: the failed load did not rebuild the boards, not even with
    // equal content.
    QCOMPARE(desk.boards()->currentBoard(), boardBefore);
    QCOMPARE(stored(desk.boards()), before);
    shoot(desk.window.get(), "5-desk-unchanged-after-the-unreadable-project");

    // A file far too large for a project is refused before a byte of it is read (sparse: it
    // takes no disk, and read it would freeze the desk).
    QVERIFY(KvpTest::makeSparseFile(presetPath("Huge.tov"), ProjectFile::MaxFileBytes + 1));
    desk.projects()->refreshPresetList();
    // The save question comes first here as well, followed by the error box, which takes the
    // default answer.
    script.answerBox(QMessageBox::No);
    script.answerBox();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^>>> Unable to open project: .*Huge\\.tov - the file "
                                            "is too large"));
    desk.choose("Huge.tov");
    QCOMPARE(script.problems(), QStringList());
    // This error names its reason in the first line, where the XML error above has the path alone.
    QCOMPARE(script.boxes.last(),
             "Load Preset: Unable to load preset: the file is too large\n" + presetPath("Huge.tov"));
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Show.tov"));
    QCOMPARE(stored(desk.boards()), before);

    // A later save writes the good project again, never the broken one.
    script.answerBox();
    // The desk still counts Show.tov as its project after two failed loads, so the save goes
    // there. Equal bytes also show that saving an unchanged desk gives the same file again.
    QVERIFY(desk.projects()->savePreset());
    QCOMPARE(script.boxes.last(), QStringLiteral("Save Preset: Project recorded and updated!"));
    QCOMPARE(readBytes(presetPath("Show.tov")), good);
    QCOMPARE(readBytes(presetPath("Broken.tov")), good.left(good.size() / 2));
}

void TestDeskProjects::loadIsRefusedWhilePlaying()
{
    const QString clip = m_media.filePath("clip.wav");
    QVERIFY(writeSound(clip));
    Desk desk;
    // Saving under a name makes that project the current one, so the order matters: Show is saved
    // last and is the project loaded when Other is chosen.
    QVERIFY(desk.projects()->savePresetAs("Other"));
    QVERIFY(desk.projects()->savePresetAs("Show"));
    pad *p = desk.boards()->currentBoard()->padAt(0, 0);
    p->loadMedia(clip);
    // The media may not be ready when loadMedia() returns, so this waits for it. A deck request
    // before that would have nothing to play.
    QTRY_VERIFY(p->hasMedia());
    p->requestDeckA();
    QVERIFY(desk.window->crossfader()->isPlaying());

    ModalScript script;
    // One answer is enough, because the refusal comes before the question about saving. A question
    // would show up as an additional box.
    script.answerBox();
    desk.choose("Other.tov");
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(script.boxes, QStringList{"Playback: Media is currently playing. Please stop playback before "
                                       "loading a new project."});
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Show.tov"));
    QCOMPARE(desk.selector()->currentText(), QStringLiteral("Other.tov")); // as chosen
    // The pointer is the same, so the board with the playing pad was neither replaced nor rebuilt.
    QCOMPARE(desk.boards()->currentBoard()->padAt(0, 0), p);
}

void TestDeskProjects::loadQuestionSavesTheLoadedProject()
{
    Desk desk;
    // Saved with the single start-up board. That is what both later loads of Show must bring back.
    QVERIFY(desk.projects()->savePresetAs("Show"));
    // Back to the blank project, a board added, then another project chosen: Yes writes the
    // boards into the blank project's file, as the template it is.
    ModalScript script;
    script.answerBox(QMessageBox::No);
    desk.choose("_BlankProject.tov");
    desk.boards()->addBoard("Extra");
    script.answerBox(QMessageBox::Yes);
    desk.choose("Show.tov");
    QCOMPARE(script.problems(), QStringList());
    const ProjectFile::ReadResult blank = ProjectFile::readFile(presetPath("_BlankProject.tov"));
    // Board 1 and the added board: answering Yes wrote the desk into the file of the project being
    // left, before the new one was loaded.
    QCOMPARE(blank.document.boards.size(), 2);
    QCOMPARE(blank.document.boards.at(1).name, QStringLiteral("Extra"));
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Show.tov"));
    QCOMPARE(desk.boardNames(), QStringList{"Board 1"});

    // The same project again: loaded again without a question.
    desk.boards()->addBoard("Unsaved");
    // No answer is scripted for this call, so a question would be reported among the script's
    // problems. The board just added is dropped without a word.
    desk.projects()->loadPreset("Show.tov");
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(desk.boardNames(), QStringList{"Board 1"});
}

void TestDeskProjects::saveAsForTheBlankProject()
{
    Desk desk;
    SoundBoard *board = desk.boards()->currentBoard();
    ModalScript script;
    script.handleDialog("SavePresetDialog", [](QDialog *dialog) { dialog->reject(); });
    QVERIFY(!desk.projects()->savePreset()); // cancelled: nothing saved, Save & Exit stays
    QCOMPARE(desk.listed(), QStringList{"_BlankProject.tov"});

    script.handleDialog("SavePresetDialog", [](QDialog *dialog) {
        // The extension is accepted in capitals and kept as typed: the file becomes Gala.TOV and
        // not Gala.TOV.tov.
        dialog->findChild<QLineEdit *>("lineEdit")->setText("Gala.TOV");
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)->click();
    });
    QVERIFY(desk.projects()->savePreset());
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(desk.listed(), (QStringList{"_BlankProject.tov", "Gala.TOV"}));
    QCOMPARE(desk.selector()->currentText(), QStringLiteral("Gala.TOV"));
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Gala.TOV"));
    // Saving under a new name changes which project is current but leaves the board object in
    // place.
    QCOMPARE(desk.boards()->currentBoard(), board); // not loaded again

    // Names from elsewhere than the dialog are checked too.
    script.answerBox();
    // Joined to the folder of the projects, this name would give a file one level up, directly in
    // the data folder. That is the place checked afterwards.
    QVERIFY(!desk.projects()->savePresetAs("../outside"));
    QCOMPARE(script.boxes, QStringList{"Save Preset: Invalid project name."});
    QVERIFY(!QFileInfo::exists(QDir(dataFolderPath()).absoluteFilePath("outside.tov")));
}

void TestDeskProjects::saveFailuresKeepTheFileAndTheDeskOpen()
{
    Desk desk;
    QVERIFY(desk.projects()->savePresetAs("Show"));
    const QByteArray good = readBytes(presetPath("Show.tov"));
    // A file name XML cannot hold (a control character): the save fails, the file stays.
    const QString odd = m_media.filePath(QStringLiteral("bell\x07.png"));
    QImage(8, 8, QImage::Format_RGB32).save(odd, "PNG");
    desk.boards()->currentBoard()->padAt(0, 0)->loadMedia(odd);
    ModalScript script;
    script.answerBox();
    // The warning counts from 1 where the code counts from 0: padAt(0, 0) is row 1, column 1 of
    // board 1. Index and name of the board both appear, so the operator can find the pad.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("board 1 \\(\"Board 1\"\\), row 1, column 1"));
    QVERIFY(!desk.projects()->savePreset());
    QCOMPARE(script.boxes, QStringList{"Save Preset: Unable to save project:\n" + presetPath("Show.tov")});
    QCOMPARE(readBytes(presetPath("Show.tov")), good);

    // Save & Exit with that failure: the desk stays open. (The start-up's colour bars go off air
    // first: the desk refuses to close while anything is on air.)
    desk.window->show();
    // The colour bars come on air some time after the window is up, so this waits for them. Taking
    // them off too early would leave nothing to take off, and they would come on afterwards.
    QTRY_VERIFY(desk.window->programRouter()->currentPGMSource());
    // The request is a toggle: sent to the pad that is on air, it takes that pad off.
    desk.window->programRouter()->currentPGMSource()->requestDeckA();
    QVERIFY(!desk.window->programRouter()->currentPGMSource());
    // The button is found by its words and not by its exact text, so the ampersand between them
    // and how it is escaped do not matter.
    script.handleDialog("QMessageBox", [](QDialog *dialog) {
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text().contains("Save") && b->text().contains("Exit")) {
                b->click();
                return;
            }
        }
        // Reached when no button fits. The dialog is dismissed instead of staying open and holding
        // up the test.
        dialog->reject();
    });
    // For the second box, in which the save reports its failure after the button has been pressed.
    script.answerBox();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("board 1 \\(\"Board 1\"\\), row 1, column 1"));
    // close() returns false when the window refuses. With nothing on air any more, the failed save
    // is what keeps it open.
    QVERIFY(!desk.window->close());
    QVERIFY(desk.window->isVisible());
    QCOMPARE(readBytes(presetPath("Show.tov")), good);
}

void TestDeskProjects::emergencyPadsCarryTheChosenFallback()
{
    const QString own = picture("own-emergency.png", Qt::magenta);
    // Set before the desk is built, so that the start-up already finds the operator's picture.
    writeFallbackContent(own);
    Desk desk;
    desk.boards()->addBoard("Second");
    QVERIFY(desk.projects()->savePresetAs("Show"));
    ModalScript script;
    // Show is the current project, so it is loaded again without a question, and the boards
    // checked below come from the load.
    desk.projects()->loadPreset("Show.tov");
    QCOMPARE(script.problems(), QStringList());
    // Every board, the one in use included, shows what the operator chose.
    for (int i = 0; i < desk.boards()->boardCount(); ++i)
        QCOMPARE(desk.boards()->boardAt(i)->emergencyPad()->filePath(), own);
    // The add-on has to follow to the new board in use; its pad from before the load belonged to a
    // board that was replaced.
    QCOMPARE(desk.window->monitorBoard()->addon()->emergencyPad(),
             desk.boards()->currentBoard()->emergencyPad());

    // Back to the built-in picture: extracted afresh, on every board.
    const QString builtIn = BuiltInPictures::emergencyPicturePath(dataFolderPath());
    // Spoils the extracted copy first. If the desk merely reused an existing file, the comparison
    // with the resource below would fail.
    QVERIFY(writeBytes(builtIn, "stale"));
    desk.projects()->applyFallbackContent(":/content/emergency");
    QFile resource(":/content/emergency");
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(readBytes(builtIn), resource.readAll());
    for (int i = 0; i < desk.boards()->boardCount(); ++i)
        QCOMPARE(desk.boards()->boardAt(i)->emergencyPad()->filePath(), builtIn);
}

void TestDeskProjects::outputSelectionRestored()
{
    // Asks the machine for its real displays, and the project text is built from the first one, so
    // the test fits whatever display it runs on.
    const QList<OutputInfo> displays = createOutputProvider()->availableOutputs();
    QVERIFY(!displays.isEmpty());
    const OutputInfo display = displays.first();
    const QByteArray present =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Name=\"Out\" SoundBoards=\"1\">"
        "<Board Name=\"B\" Rows=\"1\" Columns=\"1\"/><Output Connector=\"" +
        display.connector.toUtf8() + "\" DisplayName=\"" + display.displayName.toUtf8() +
        QStringLiteral("\" X=\"%1\" Y=\"%2\" Width=\"%3\" Height=\"%4\"")
            .arg(display.position.x())
            .arg(display.position.y())
            .arg(display.size.width())
            .arg(display.size.height())
            .toUtf8() +
        " Format=\"1920x1080\" Adaptation=\"Fit\"/></Preset>\n";
    QVERIFY(QDir().mkpath(presets()));
    QVERIFY(writeBytes(presetPath("Out.tov"), present));
    QByteArray absent = present;
    // Only the connector changes. Name, position and size still fit the real display, so the
    // second load shows that those do not make up for a wrong connector.
    absent.replace("Connector=\"" + display.connector.toUtf8(), "Connector=\"HDMI-9");
    QVERIFY(writeBytes(presetPath("Gone.tov"), absent));

    Desk desk;
    ProgramRouter *router = desk.window->programRouter();
    ModalScript script;
    script.answerBox(QMessageBox::No);
    desk.projects()->loadPreset("Out.tov");
    QVERIFY(router->isOutputValid());
    QCOMPARE(router->outputInfo().connector, display.connector);
    QCOMPARE(router->outputInfo().screen, display.screen);
    QCOMPARE(router->outputFormat(), QStringLiteral("1920x1080"));
    QCOMPARE(router->outputAdaptation(), QStringLiteral("Fit"));

    // Saved again, the output is written as it was read.
    QVERIFY(desk.projects()->savePresetAs("Out2"));
    // The file is read back directly, past the desk, to see what was written and not what the
    // router still holds.
    const std::optional<OutputSelection> written =
        ProjectFile::readFile(presetPath("Out2.tov")).document.output;
    // Must come before the lines below, which reach into the optional value.
    QVERIFY(written);
    QCOMPARE(written->connector, display.connector);
    QCOMPARE(written->displayName, display.displayName);
    QCOMPARE(written->format, QStringLiteral("1920x1080"));
    QCOMPARE(written->adaptation, QStringLiteral("Fit"));
    QCOMPARE(written->screenName, display.screenName);
    QCOMPARE(written->geometry, QRect(display.position, display.size));

    script.answerBox(QMessageBox::No);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> PROJECT OUTPUT NOT PRESENT: HDMI-9"));
    // The valid output of the earlier load must not stay selected: the project names a display
    // that is not there, so the router ends up without one. Format and adaptation hold all the
    // same.
    desk.projects()->loadPreset("Gone.tov");
    QCOMPARE(script.problems(), QStringList());
    QVERIFY(!router->isOutputValid());
    QCOMPARE(router->outputFormat(), QStringLiteral("1920x1080"));
    QCOMPARE(router->outputAdaptation(), QStringLiteral("Fit"));
}

// The first row runs on any machine with made-up displays. The second uses the real ones and is
// skipped where there are fewer than two screens.
void TestDeskProjects::identicalDisplaysNeverPutTheOutputOverTheDesk_data()
{
    QTest::addColumn<bool>("realScreens");
    QTest::newRow("injected displays") << false;
    QTest::newRow("two X screens") << true;
}

// Two monitors of one model (Xvfb names both its screens "screen"); the desk is on the first.
void TestDeskProjects::identicalDisplaysNeverPutTheOutputOverTheDesk()
{
    QFETCH(bool, realScreens);
    QList<OutputInfo> displays;
    std::function<std::unique_ptr<OutputProvider>()> provider;
    if (realScreens) {
        if (QGuiApplication::screens().size() < 2)
            QSKIP("needs an X server with two screens (the two-screen run of this test)");
        // The provider function stays empty in this branch, so the desk is built without a fake
        // one, and this list is the test's own view of the same displays.
        displays = createOutputProvider()->availableOutputs();
        QCOMPARE(displays.size(), 2);
        // The point of the test rests on this: if the two names differed, the project would fit
        // one display and there would be nothing to refuse.
        QCOMPARE(displays[0].displayName, displays[1].displayName);
    } else {
        // The second display has no screen Qt could make here: the output window is not shown.
        displays = {
            OutputTest::output("Other", "screen", QSize(1920, 1080), QGuiApplication::primaryScreen()),
            OutputTest::output("Other", "screen", QSize(1280, 720), nullptr)};
        // The list is captured by value, so the provider does not depend on the local variable.
        provider = [displays] { return std::make_unique<OutputTest::FakeOutputProvider>(displays); };
    }
    // A project of an earlier version knows only the connector kind and the name.
    QVERIFY(QDir().mkpath(presets()));
    // Carries no position or size, so connector and name are all there is to match, and both
    // displays match.
    QVERIFY(writeBytes(presetPath("Old.tov"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Name=\"Old\" SoundBoards=\"1\">"
                       "<Board Name=\"B\" Rows=\"1\" Columns=\"1\"/><Output Connector=\"Other\" "
                       "DisplayName=\"screen\" Format=\"1280x720\" Adaptation=\"Fit\"/></Preset>\n"));

    Desk desk(provider);
    showForPictures(desk.window.get());
    // Confirms the danger exists: the desk stands on the first display, so simply taking the first
    // match would cover it.
    QCOMPARE(desk.window->screen(), QGuiApplication::primaryScreen());
    ProgramRouter *router = desk.window->programRouter();
    ModalScript script;
    script.answerBox(QMessageBox::No);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^>>> PROJECT OUTPUT NOT UNIQUE: Other screen fits 2"));
    desk.projects()->loadPreset("Old.tov");
    QCOMPARE(script.problems(), QStringList());
    // With two matches none is taken. The output stays shut and the notice tells the operator why,
    // without a box to close.
    QVERIFY(!router->isOutputValid());
    QVERIFY(!desk.window->outputWindow()->isVisible());
    QVERIFY(desk.window->deskNotice()->isShowing());
    QVERIFY(desk.window->deskNotice()->text().contains("output stays closed"));
    shoot(desk.window.get(), "6-output-display-not-unique");
    QCOMPARE(router->outputAdaptation(), QStringLiteral("Fit"));

    // The operator chooses the second display; saved and loaded again, the output goes there.
    router->acceptOutputSelection(displays[1], false, "1280x720", "Fit");
    QVERIFY(desk.projects()->savePresetAs("New"));
    const OutputSelection written = *ProjectFile::readFile(presetPath("New.tov")).document.output;
    // The saved position and size are what the older project lacked, and they let the next load
    // single out one display.
    QCOMPARE(written.geometry, QRect(displays[1].position, displays[1].size));
    // The selection is cleared and the ambiguous project loaded in between, so a valid output at
    // the end can only come from the file New.tov and not from the choice made above.
    router->clearOutputSelection();
    script.answerBox(QMessageBox::No);
    desk.projects()->loadPreset("Old.tov");
    script.answerBox(QMessageBox::No);
    desk.projects()->loadPreset("New.tov");
    QCOMPARE(script.problems(), QStringList());
    QVERIFY(router->isOutputValid());
    QCOMPARE(router->outputInfo().size, displays[1].size);
    // In the row with made-up displays both sides are null, which is why the size is compared as
    // well.
    QCOMPARE(router->outputInfo().screen.data(), displays[1].screen.data());
    // The made-up second display has no screen, so there is a window to check only with real ones.
    if (realScreens) {
        QTRY_VERIFY(desk.window->outputWindow()->isVisible());
        QCOMPARE(desk.window->outputWindow()->screen(), displays[1].screen.data());
    }
}

// What `kestrune-videoplayer PATH.tov` does once the blank project is up.
void TestDeskProjects::projectFileOpenedFromElsewhere()
{
    QTemporaryDir stick;
    const QString show = stick.filePath("Show.tov");
    {
        Desk maker;
        maker.boards()->addBoard("Second");
        // Writes to a path outside the project folder, so the file on the stick is not yet in the
        // list of any desk.
        QVERIFY(maker.projects()->writePresetFile(show));
    }
    const QByteArray bytes = readBytes(show);

    Desk desk;
    ModalScript script;
    desk.projects()->openProjectFile(show);
    // Nothing was scripted, so opening a file this way from the untouched blank project must not
    // ask anything.
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Show.tov"));
    QCOMPARE(desk.boardNames(), (QStringList{"Board 1", "Second"}));
    QCOMPARE(readBytes(presetPath("Show.tov")), bytes); // imported under its own name
    QVERIFY(desk.listed().contains("Show.tov"));
    QCOMPARE(desk.selector()->currentText(), QStringLiteral("Show.tov"));

    // Opened again from the stick, the imported copy is the same project.
    Desk again;
    // A file of that name is already in the folder with the same bytes, so it counts as the
    // project itself and not as a clash.
    again.projects()->openProjectFile(show);
    QCOMPARE(again.projects()->currentPreset(), QStringLiteral("Show.tov"));

    // Another file of that name never replaces it; a damaged one is not imported. Either way the
    // load error shows and the blank project stays.
    QTemporaryDir other;
    // A comment after the root element is still valid XML, so this file could be read. It is
    // refused because its bytes differ from those of the project that has the name.
    QVERIFY(writeBytes(other.filePath("Show.tov"), bytes + "<!-- changed -->"));
    QVERIFY(writeBytes(other.filePath("Damaged.tov"), bytes.left(bytes.size() / 2)));
    Desk third;
    // Three reasons for one outcome: the name is taken by other content, the file is damaged, the
    // file does not exist.
    for (const QString &path :
         {other.filePath("Show.tov"), other.filePath("Damaged.tov"), other.filePath("Missing.tov")}) {
        script.answerBox();
        // The XML reader complains about the damaged file alone. Expecting the warning for the
        // other two would fail the test, as an expected message has to appear.
        if (path.endsWith("Damaged.tov"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> XML load error: "));
        third.projects()->openProjectFile(path);
        QCOMPARE(script.problems(), QStringList());
        // Compares the beginning, so the box may say more after the path.
        QVERIFY2(script.boxes.last().startsWith("Load Preset: Unable to load preset:\n" + path),
                 qPrintable(script.boxes.last()));
        QCOMPARE(third.projects()->currentPreset(), QLatin1String(ProjectNames::BlankProject));
    }
    QCOMPARE(readBytes(presetPath("Show.tov")), bytes);
    // The damaged file was turned down before a copy of it reached the project folder.
    QVERIFY(!QFile::exists(presetPath("Damaged.tov")));
}

// A remote load: no question, no box, a reason for every refusal.
void TestDeskProjects::unattendedLoad()
{
    const QString clip = m_media.filePath("clip.wav");
    QVERIFY(writeSound(clip));
    Desk desk;
    desk.boards()->addBoard("Two");
    QVERIFY(desk.projects()->savePresetAs("Show"));
    QVERIFY(writeBytes(presetPath("Broken.tov"), "<Preset><Board"));
    using O = DeskProjects::LoadOutcome;
    ModalScript script;
    // Names may come without the extension: "Broken" below finds Broken.tov, so this result means
    // that no such project exists.
    QCOMPARE(desk.projects()->loadProjectUnattended("Nothing"), O::NotFound);
    // The path leads to a file that does exist, Show.tov, and is refused all the same: what counts
    // is the form of the name.
    QCOMPARE(desk.projects()->loadProjectUnattended("../presets/Show.tov"), O::InvalidName);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> XML load error: "));
    QCOMPARE(desk.projects()->loadProjectUnattended("Broken"), O::Unreadable);
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Show.tov"));

    pad *p = desk.boards()->currentBoard()->padAt(0, 0);
    p->loadMedia(clip);
    QTRY_VERIFY(p->hasMedia());
    p->requestDeckA();
    QCOMPARE(desk.window->programRouter()->currentPGMSource(), p);
    // The pad on air is noticed before anything changes, so the current project stays. After the
    // pad is taken off, the same call succeeds.
    QCOMPARE(desk.projects()->loadProjectUnattended("_BlankProject"), O::OnAir);
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Show.tov"));
    p->requestDeckA(); // off again

    QCOMPARE(desk.projects()->loadProjectUnattended("_BlankProject"), O::Loaded);
    QCOMPARE(desk.projects()->currentPreset(), QLatin1String(ProjectNames::BlankProject));
    QCOMPARE(script.problems(), QStringList());
    // No box at all during the five loads, the four refusals included: nobody may be there to
    // close one.
    QVERIFY(script.boxes.isEmpty());
}

void TestDeskProjects::loadingReplacesEveryBoardAndItsReferences()
{
    const QString clip = m_media.filePath("clip.wav");
    QVERIFY(writeSound(clip));
    Desk desk;
    desk.boards()->addBoard("Two");
    desk.boards()->addBoard("Three");
    QVERIFY(desk.projects()->savePresetAs("Big"));
    pad *p = desk.boards()->currentBoard()->padAt(0, 0);
    p->loadMedia(clip);
    QTRY_VERIFY(p->hasMedia());
    p->requestDeckA();
    // Makes sure the pad really went on air, so the program side has held a reference to a board
    // that the load is about to replace.
    QCOMPARE(desk.window->programRouter()->currentPGMSource(), p);
    p->requestDeckA(); // the toggle takes it off again: a load is allowed
    QVERIFY(!desk.window->crossfader()->isPlaying());

    // A QPointer turns null when its object is destroyed. That makes it possible to see that the
    // old board is really gone, where a plain pointer would dangle.
    QPointer<SoundBoard> old = desk.boards()->boardAt(0);
    desk.projects()->loadPreset("Big.tov");
    // The old board is already deleted when loadPreset() returns, so nothing may keep pointers to
    // its pads across a load.
    QVERIFY(old.isNull());
    QCOMPARE(desk.boardNames(), (QStringList{"Board 1", "Two", "Three"}));
    QCOMPARE(desk.window->programRouter()->currentPGMSource(), nullptr);
    SoundBoard *current = desk.boards()->currentBoard();
    QCOMPARE(desk.window->monitorBoard()->pgmMonitor()->colorBarsPad(), current->colorBarsPad());
    QCOMPARE(desk.window->monitorBoard()->addon()->emergencyPad(), current->emergencyPad());
    for (int i = 0; i < desk.boards()->boardCount(); ++i)
        QVERIFY(desk.boards()->boardAt(i)->colorBarsPad()->filePath().endsWith("ZELT_Colorbars_4K.jpg"));
    // The deferred colour-bar requests of the load reach pads of the new boards only.
    QTest::qWait(50);
    // No check follows: the request and the short wait give leftover references to the old pads a
    // chance to be used, which would crash the test.
    current->emergencyPad()->requestDeckA();
    QTest::qWait(10);
}

void TestDeskProjects::nonRegularMediaFilesLoadAsMissing()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.mp4");
    // A named pipe with a media file's name. Opening one for reading blocks until someone opens it
    // for writing, and here nobody does.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY(QDir().mkpath(presets()));
    // Rows and columns in the file count from 1: column 1 holds the pipe and becomes padAt(0, 0),
    // column 2 holds a directory and becomes padAt(0, 1).
    QVERIFY(writeBytes(presetPath("Odd.tov"), "<Preset><Board Rows=\"1\" Columns=\"2\">"
                                              "<Button Row=\"1\" Column=\"1\" FileName=\"" +
                                                  QFile::encodeName(fifo) +
                                                  "\"/><Button Row=\"1\" Column=\"2\" FileName=\"" +
                                                  QFile::encodeName(dir.path()) + "\"/></Board></Preset>"));
    Desk desk;
    ModalScript script;
    script.answerBox(QMessageBox::No);
    desk.projects()->loadPreset("Odd.tov"); // would hang on the FIFO if it were opened
    QCOMPARE(script.problems(), QStringList());
    SoundBoard *board = desk.boards()->currentBoard();
    // The path is kept although the pad has no media, so the project does not lose the name of the
    // file it refers to.
    QCOMPARE(board->padAt(0, 0)->filePath(), fifo);
    QVERIFY(!board->padAt(0, 0)->hasMedia());
    QVERIFY(!board->padAt(0, 1)->hasMedia());
}

void TestDeskProjects::projectManagerSwitchesProject()
{
    Desk desk;
    ModalScript script;
    script.handleDialog("ProjectManagerDialog", [](QDialog *dialog) {
        // Runs from the event loop after this handler has returned. addProject then asks for a
        // name, and the script has to be free to type it. With the dialog as context, the call is
        // dropped if the dialog goes first.
        QTimer::singleShot(0, dialog, [dialog] {
            // Called by name through the meta-object, so addProject must remain a slot or an
            // invokable method under that name; the compiler does not notice a change.
            QMetaObject::invokeMethod(dialog, "addProject");
            dialog->accept();
        });
    });
    // The replies are queued in the order they are needed: first the name for the new project,
    // then the question about saving once the manager closes.
    script.typeText("Fresh");
    script.answerBox(QMessageBox::No); // the load question, on "Close"
    desk.projects()->openPresetManager();
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Fresh.tov"));
    QCOMPARE(desk.selector()->currentText(), QStringLiteral("Fresh.tov"));
    QCOMPARE(desk.listed(), (QStringList{"_BlankProject.tov", "Fresh.tov"}));

    // Left with Escape after adding: the list knows the new project, nothing is loaded.
    script.handleDialog("ProjectManagerDialog", [](QDialog *dialog) {
        QTimer::singleShot(0, dialog, [dialog] {
            QMetaObject::invokeMethod(dialog, "addProject");
            // Rejecting instead of accepting is the whole difference from the first half. No
            // answer is queued for a save question, so an attempt to load would be noticed.
            dialog->reject();
        });
    });
    script.typeText("Later");
    desk.projects()->openPresetManager();
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(desk.listed(), (QStringList{"_BlankProject.tov", "Fresh.tov", "Later.tov"}));
    QCOMPARE(desk.projects()->currentPreset(), QStringLiteral("Fresh.tov"));
    QCOMPARE(desk.selector()->currentText(), QStringLiteral("Fresh.tov"));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included at the end, after the class.
KVP_TEST_WIDGETS_MAIN(TestDeskProjects)
#include "tst_deskprojects.moc"
