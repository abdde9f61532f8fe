// The project manager and the two name dialogs: every operation on the project folder with
// its messages, the names they refuse, and export then import on a clean data folder.

#include "fixtures.h"
#include "modalscript.h"
#include "NewSoundBoardDialog.h"
#include "ProjectFile.h"
#include "ProjectFolder.h"
#include "ProjectManagerDialog.h"
#include "SavePresetDialog.h"
#include "testenv.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// addCopiesTheTemplate compares a newly added project with these exact bytes, so adding has to
// copy the template as it is, without rewriting it.
const QByteArray kTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Name=\"_BlankProject\" SoundBoards=\"0\"/>\n";

// Opening for writing truncates, so an existing file is replaced. The result is true only when the
// whole array was accepted: write returns -1 on an error, which can't equal a size.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that can't be opened reads as an empty array, just like an empty file, so a match with
// non-empty bytes also proves that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the rows from the list widget, top to bottom, so tests see what the dialog shows;
// DataFolder::files gives the folder's side. The lookup goes by the object name projectList, which
// the dialog has to keep.
QStringList listed(const ProjectManagerDialog &dialog)
{
    const auto *list = dialog.findChild<QListWidget *>("projectList");
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Gives an empty string when no row is current. The current row is checked apart from
// selectedProject, because selecting a row alone doesn't choose a project.
QString currentRow(const ProjectManagerDialog &dialog)
{
    const auto *item = dialog.findChild<QListWidget *>("projectList")->currentItem();
    return item ? item->text() : QString();
}

// Matching is exact and case-sensitive, so Gig.tov and GIG.tov are different rows here. A failed
// QVERIFY returns from this helper alone: the test is marked as failed, but the caller goes on
// with its next statement.
void selectRow(ProjectManagerDialog &dialog, const QString &name)
{
    auto *list = dialog.findChild<QListWidget *>("projectList");
    const auto items = list->findItems(name, Qt::MatchExactly);
    QVERIFY(!items.isEmpty());
    list->setCurrentItem(items.first());
}

// A data folder with the blank project and the given projects (each holding its own name).
struct DataFolder
{
    // A project's name doubles as its content, which lets a test tell after a rename, copy or
    // import where the bytes came from. Names are used as given, so they need their suffix.
    explicit DataFolder(const QStringList &projects = {}, bool withTemplate = true) : folder(dir.path())
    {
        // Has to come before the writes below, since opening a file for writing doesn't create its
        // parent directory.
        folder.ensureExists();
        if (withTemplate)
            writeBytes(folder.filePath("_BlankProject.tov"), kTemplate);
        for (const QString &name : projects)
            writeBytes(folder.filePath(name), name.toUtf8());
    }
    QStringList files() const { return folder.projectFiles(); }

    // Members are initialised in declaration order and folder is built from dir.path(), so dir
    // must stay first. The directory is removed together with this object.
    QTemporaryDir dir;
    ProjectFolder folder;
};

} // namespace

// Each slot is a test, except that one ending in _data fills the table for the slot it is named
// after, which then runs once per row. Tests share no state: each builds its own dialogs and
// folders. Scripted answers are queued before the dialog method is called, because its results are
// checked as soon as it returns.
class TestProjectManager : public QObject
{
    Q_OBJECT

private slots:
    void listsTheFolderInOrder();
    void addCopiesTheTemplate();
    void addRefusals_data();
    void addRefusals();
    void renameProject();
    void duplicateTwice();
    void deleteAsksAndTheTemplateCanGo();
    void exportThenImportOnACleanDataFolder();
    void exportFailureWarns();
    void importRefusals();
    void saveAsNames_data();
    void saveAsNames();
    void newBoardNameAsTyped();
};

void TestProjectManager::listsTheFolderInOrder()
{
    DataFolder data({"show.tov", "Alpha.TOV", "_z.tov"});
    ProjectManagerDialog dialog(data.dir.path());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Project Manager"));
    // The order ignores case but keeps each name's spelling. Plain character order would put
    // Alpha.TOV first, since A (65) comes before the underscore (95), while a lower-case a (97)
    // comes after it.
    QCOMPARE(listed(dialog), (QStringList{"_BlankProject.tov", "_z.tov", "Alpha.TOV", "show.tov"}));
    QCOMPARE(dialog.selectedProject(), QString());

    // A first start: the folder is made by the manager itself.
    QTemporaryDir empty;
    ProjectManagerDialog fresh(empty.path());
    QVERIFY(QFileInfo(QDir(empty.path()).filePath("presets")).isDir());
    QCOMPARE(listed(fresh), QStringList());
}

void TestProjectManager::addCopiesTheTemplate()
{
    DataFolder data;
    ProjectManagerDialog dialog(data.dir.path());
    ModalScript script;
    // The blanks are trimmed and the suffix added, so this must give Show.tov.
    script.typeText("  Show  ");
    dialog.addProject();
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(script.boxes, QStringList());
    QCOMPARE(readBytes(data.folder.filePath("Show.tov")), kTemplate);
    QCOMPARE(listed(dialog), (QStringList{"_BlankProject.tov", "Show.tov"}));
    QCOMPARE(currentRow(dialog), QStringLiteral("Show.tov"));
    QCOMPARE(dialog.selectedProject(), QStringLiteral("Show.tov"));

    // Cancelled, or nothing but blanks: nothing happens and the last choice stays.
    script.cancelInput();
    dialog.addProject();
    script.typeText("   ");
    dialog.addProject();
    // A name of blanks trims to nothing and counts as a cancel: no box is expected, unlike for the
    // invalid names in addRefusals.
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "Show.tov"}));
    QCOMPARE(dialog.selectedProject(), QStringLiteral("Show.tov"));
}

// An empty box column means that the add succeeds, except in the template-missing row, whose
// message the test builds itself. The files column is the folder's expected content afterwards.
void TestProjectManager::addRefusals_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("withTemplate");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("files");

    const QStringList before{"_BlankProject.tov", "Show.tov"};
    const QString invalid = QStringLiteral("Add Project: Invalid project name.");
    QTest::newRow("exists") << "Show" << true << "Add Project: This project already exists." << before;
    // A suffix that is already there isn't added twice, and SHOW.tov clashes with Show.tov even
    // where the file system could hold both.
    QTest::newRow("exists in another case")
        << "SHOW.tov" << true << "Add Project: This project already exists." << before;
    // The suffix is recognised in any case, so the name doesn't become Live.TOV.tov.
    QTest::newRow("upper-case suffix kept")
        << "Live.TOV" << true << "" << QStringList{"_BlankProject.tov", "Live.TOV", "Show.tov"};
    QTest::newRow("separator") << "../Show2" << true << invalid << before;
    QTest::newRow("absolute path") << "/tmp/evil" << true << invalid << before;
    QTest::newRow("backslash") << "a\\b" << true << invalid << before;
    QTest::newRow("leading dot") << ".secret" << true << invalid << before;
    // The literal is split because a hex escape takes in every hex digit after it, and b is one:
    // unsplit, the text would be a and the single character 0x1B instead of a, 0x01 and b.
    QTest::newRow("control character") << "a\x01"
                                          "b"
                                       << true << invalid << before;
    // With 260 characters before the suffix, the name is over the 255 that common file systems
    // allow.
    QTest::newRow("too long") << QString(260, QLatin1Char('n')) << true << invalid << before;
    QTest::newRow("template missing") << "Gig" << false << "" << QStringList{"Show.tov"};
}

void TestProjectManager::addRefusals()
{
    QFETCH(QString, typed);
    QFETCH(bool, withTemplate);
    QFETCH(QString, box);
    QFETCH(QStringList, files);

    DataFolder data({"Show.tov"}, withTemplate);
    ProjectManagerDialog dialog(data.dir.path());
    ModalScript script;
    script.typeText(typed);
    if (!withTemplate) {
        // The path is known only once DataFolder has made its directory, so the data row can't
        // hold this message. A filled box also makes the checks below treat the row as a refusal.
        box = QStringLiteral("Add Project: The blank project template is missing:\n\n") +
              data.folder.filePath("_BlankProject.tov");
    }
    if (!box.isEmpty())
        script.answerBox();
    dialog.addProject();
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(script.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(data.files(), files);
    // Taken literally, ../Show2 would land here, one level above presets, where data.files()
    // doesn't look.
    QCOMPARE(QDir(data.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"presets"}); // nothing was written beside the project folder
    // Live.TOV is the one row that succeeds, so its name can be written out; a second successful
    // row would need a column for it.
    QCOMPARE(dialog.selectedProject(), box.isEmpty() ? QStringLiteral("Live.TOV") : QString());
}

// The steps build on each other: Show.tov becomes Gig.tov, then GIG.tov, and the two refusals
// after that must leave GIG.tov in place.
void TestProjectManager::renameProject()
{
    DataFolder data({"Show.tov", "Other.tov"});
    ProjectManagerDialog dialog(data.dir.path());
    ModalScript script;

    dialog.renameProject(); // no current row: nothing is asked
    QCOMPARE(script.problems(), QStringList());

    selectRow(dialog, "Show.tov");
    script.typeText("Gig");
    dialog.renameProject();
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "Gig.tov", "Other.tov"}));
    // The content is still the old name, so the project's own bytes moved to the new name.
    QCOMPARE(readBytes(data.folder.filePath("Gig.tov")), QByteArray("Show.tov"));
    QCOMPARE(dialog.selectedProject(), QStringLiteral("Gig.tov"));

    // Only the case changes: the same file, renamed.
    selectRow(dialog, "Gig.tov");
    // Ignoring case, this name is taken, but by the very project being renamed, so the rule
    // against existing names must not stop it.
    script.typeText("GIG.tov");
    dialog.renameProject();
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "GIG.tov", "Other.tov"}));

    // Onto another project, in any case: silently refused.
    selectRow(dialog, "GIG.tov");
    // With the suffix added this meets Other.tov. No answer is queued, because this refusal shows
    // no box, unlike adding a name that exists.
    script.typeText("other");
    dialog.renameProject();
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "GIG.tov", "Other.tov"}));
    QCOMPARE(dialog.selectedProject(), QStringLiteral("GIG.tov"));

    // Out of the folder: refused with a word.
    selectRow(dialog, "GIG.tov");
    script.typeText("../GIG");
    script.answerBox();
    dialog.renameProject();
    QCOMPARE(script.boxes, QStringList{"Rename Project: Invalid project name."});
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "GIG.tov", "Other.tov"}));
    // Seen from presets, ../GIG with its suffix is GIG.tov in the data folder itself.
    QVERIFY(!QFileInfo::exists(QDir(data.dir.path()).filePath("GIG.tov")));
    QCOMPARE(script.problems(), QStringList());
}

void TestProjectManager::duplicateTwice()
{
    DataFolder data({"Show.tov"});
    ProjectManagerDialog dialog(data.dir.path());
    ModalScript script;
    selectRow(dialog, "Show.tov");
    dialog.duplicateProject();
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "Copy_Show.tov", "Show.tov"}));
    QCOMPARE(readBytes(data.folder.filePath("Copy_Show.tov")), QByteArray("Show.tov"));
    QCOMPARE(dialog.selectedProject(), QStringLiteral("Copy_Show.tov"));
    QCOMPARE(currentRow(dialog), QStringLiteral("Copy_Show.tov"));

    // The first copy became the current row, so the original has to be selected again; otherwise
    // Copy_Show.tov would be the one duplicated.
    selectRow(dialog, "Show.tov");
    dialog.duplicateProject();
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "Copy_Show.tov", "Show.tov"}));
    QCOMPARE(script.problems(), QStringList());
}

void TestProjectManager::deleteAsksAndTheTemplateCanGo()
{
    DataFolder data({"Show.tov"});
    ProjectManagerDialog dialog(data.dir.path());
    ModalScript script;
    selectRow(dialog, "Show.tov");
    script.answerBox(QMessageBox::No);
    dialog.deleteProject();
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "Show.tov"}));

    // The row isn't selected again: answering No has to leave Show.tov current.
    script.answerBox(QMessageBox::Yes);
    dialog.deleteProject();
    QCOMPARE(data.files(), QStringList{"_BlankProject.tov"});
    QCOMPARE(listed(dialog), QStringList{"_BlankProject.tov"});

    selectRow(dialog, "_BlankProject.tov");
    script.answerBox(QMessageBox::Yes);
    dialog.deleteProject();
    QCOMPARE(data.files(), QStringList());
    // One question for each of the three calls, the declined one included, and the template gets
    // no special wording.
    QCOMPARE(script.boxes, (QStringList(3, "Delete Project: Delete selected project?")));

    // Without the template nothing can be added.
    script.typeText("Next");
    script.answerBox();
    dialog.addProject();
    QCOMPARE(script.boxes.last(), QStringLiteral("Add Project: The blank project template is missing:\n\n") +
                                      data.folder.filePath("_BlankProject.tov"));
    // Rows were made current along the way, yet neither the deletes nor the failed add leave a
    // project chosen.
    QCOMPARE(dialog.selectedProject(), QString());
    QCOMPARE(script.problems(), QStringList());
}

// A round trip between two data folders. The exported name differs from the content, Show.tov, so
// the end shows that import takes the name from the chosen file and keeps the bytes unchanged.
void TestProjectManager::exportThenImportOnACleanDataFolder()
{
    DataFolder data({"Show.tov"});
    QTemporaryDir outside;
    {
        ProjectManagerDialog dialog(data.dir.path());
        ModalScript script;
        selectRow(dialog, "Show.tov");
        script.chooseFile(outside.filePath("Show for the venue")); // the dialog adds the suffix
        dialog.exportProject();
        QCOMPARE(script.problems(), QStringList());
        QCOMPARE(readBytes(outside.filePath("Show for the venue.tov")), QByteArray("Show.tov"));

        // Cancelled: nothing is written.
        script.cancelFile();
        dialog.exportProject();
        QCOMPARE(script.problems(), QStringList());
        // The first export must be the only file here; hidden ones are listed too, so a leftover
        // under a dot name would show.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"Show for the venue.tov"});
    }

    DataFolder clean({}, true);
    ProjectManagerDialog dialog(clean.dir.path());
    ModalScript script;
    script.chooseFile(outside.filePath("Show for the venue.tov"));
    dialog.importProject();
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(clean.files(), (QStringList{"_BlankProject.tov", "Show for the venue.tov"}));
    QCOMPARE(readBytes(clean.folder.filePath("Show for the venue.tov")), QByteArray("Show.tov"));
    QCOMPARE(dialog.selectedProject(), QStringLiteral("Show for the venue.tov"));
    QCOMPARE(currentRow(dialog), QStringLiteral("Show for the venue.tov"));
}

void TestProjectManager::exportFailureWarns()
{
    DataFolder data({"Show.tov"});
    QTemporaryDir outside;
    ProjectManagerDialog dialog(data.dir.path());
    selectRow(dialog, "Show.tov");
    // The row is selected before the file goes, so the export starts from a project that the
    // dialog still lists but can't read.
    QVERIFY(QFile::remove(data.folder.filePath("Show.tov"))); // gone behind the manager's back
    ModalScript script;
    const QString target = outside.filePath("copy.tov");
    script.chooseFile(target);
    script.answerBox();
    dialog.exportProject();
    QCOMPARE(script.problems(), QStringList());
    // The message names the target that was chosen, not the missing source.
    QCOMPARE(script.boxes, QStringList{"Export Project: Unable to export the project:\n\n" + target});
    QVERIFY(!QFileInfo::exists(target));
}

void TestProjectManager::importRefusals()
{
    DataFolder data({"Show.tov"});
    QTemporaryDir outside;
    const QString sameName = outside.filePath("SHOW.tov");
    const QString hidden = outside.filePath(".hidden.tov");
    const QString pipe = outside.filePath("pipe.tov");
    QVERIFY(writeBytes(sameName, "theirs"));
    QVERIFY(writeBytes(hidden, "theirs"));
    // The pipe has a valid project name, so the name rules can't refuse it; the kind of file has
    // to be noticed before it is opened for reading.
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    const QString huge = outside.filePath("Huge.tov"); // sparse: costs no disk
    // One byte over the limit is the smallest size that must be refused.
    QVERIFY(KvpTest::makeSparseFile(huge, ProjectFile::MaxFileBytes + 1));

    ProjectManagerDialog dialog(data.dir.path());
    ModalScript script;
    script.chooseFile(sameName);
    script.answerBox();
    dialog.importProject();
    script.chooseFile(hidden);
    script.answerBox();
    dialog.importProject();
    script.chooseFile(pipe); // read, it would block the desk for ever
    script.answerBox();
    dialog.importProject();
    script.chooseFile(huge);
    script.answerBox();
    dialog.importProject();
    // A cancelled import shows nothing, so five calls give the four messages below.
    script.cancelFile();
    dialog.importProject();
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(
        script.boxes,
        (QStringList{"Import Project: This project already exists.", "Import Project: Invalid project name.",
                     "Import Project: Unable to import the project:\n\n" + pipe,
                     "Import Project: Unable to import the project: the file is too large\n\n" + huge}));
    QCOMPARE(data.files(), (QStringList{"_BlankProject.tov", "Show.tov"}));
    // The refused SHOW.tov holds "theirs", so this proves that the existing project wasn't
    // overwritten.
    QCOMPARE(readBytes(data.folder.filePath("Show.tov")), QByteArray("Show.tov"));
    // Looks wider than data.files(): an unfinished copy under a hidden or foreign name would
    // appear here.
    QCOMPARE(QDir(data.folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"_BlankProject.tov", "Show.tov"}));
    QCOMPARE(dialog.selectedProject(), QString());
}

void TestProjectManager::saveAsNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("saved");
    QTest::newRow("new name") << "Gala"
                              << ""
                              << "Gala.tov";
    QTest::newRow("blanks trimmed") << "  Gala "
                                    << ""
                                    << "Gala.tov";
    QTest::newRow("upper-case suffix") << "Gala.TOV"
                                       << ""
                                       << "Gala.TOV";
    QTest::newRow("empty") << ""
                           << "Save Preset: Please enter a preset name."
                           << "";
    QTest::newRow("only spaces") << "   "
                                 << "Save Preset: Please enter a preset name."
                                 << "";
    QTest::newRow("exists") << "Show"
                            << "Save Preset: This project already exists."
                            << "";
    QTest::newRow("exists in another case") << "sHoW.TOV"
                                            << "Save Preset: This project already exists."
                                            << "";
    // With its suffix added and case ignored, this is _BlankProject.tov, so saving can't replace
    // the template.
    QTest::newRow("blank project") << "_blankproject"
                                   << "Save Preset: This project already exists."
                                   << "";
    QTest::newRow("separator") << "../../Gala"
                               << "Save Preset: Invalid project name."
                               << "";
    QTest::newRow("leading dot") << ".Gala"
                                 << "Save Preset: Invalid project name."
                                 << "";
}

void TestProjectManager::saveAsNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QFETCH(QString, saved);

    // The dialog is given the taken names as a list, so the "exists" rows are judged against these
    // two and need no folder on disk.
    SavePresetDialog dialog({"_BlankProject.tov", "Show.tov"});
    QCOMPARE(dialog.objectName(), QStringLiteral("SavePresetDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Save Preset"));
    QSignalSpy spy(&dialog, &SavePresetDialog::savePresetAs);
    // A QDialog's result starts at 0, which equals Rejected, so result() can't tell a dialog that
    // stayed open from a rejected one. Counting this signal can.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.findChild<QLineEdit *>("lineEdit")->setText(typed);
    ModalScript script;
    if (!box.isEmpty())
        script.answerBox();
    // click() runs the connected slots before it returns, so the answer to a box has to be queued
    // first, and the spies can be read straight afterwards.
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)->click();
    QCOMPARE(script.problems(), QStringList());
    QCOMPARE(script.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    if (saved.isEmpty()) {
        QCOMPARE(spy.count(), 0);
        QCOMPARE(finished.count(), 0); // stays open for another try
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), saved);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
}

// Unlike project names, a board name is passed on untouched, with the blanks around it.
void TestProjectManager::newBoardNameAsTyped()
{
    NewSoundBoardDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Sound Board Name"));
    QSignalSpy spy(&dialog, &NewSoundBoardDialog::addSoundBoardAs);
    auto *buttons = dialog.findChild<QDialogButtonBox *>("buttonBox");
    dialog.findChild<QLineEdit *>("lineEdit")->setText("  Jingles ");
    buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Cancel closed the dialog but didn't destroy it, so the typed text is still there for Ok to
    // send.
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("  Jingles "));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

KVP_TEST_WIDGETS_MAIN(TestProjectManager)
#include "tst_projectmanager.moc"
