// Every writer of the desk against a real full file system (a filled tmpfs): the old file stays
// byte for byte, the failure is reported, nothing is claimed written, and once there is room
// again the next write works. Skipped with a message where no tmpfs can be mounted (not root).

#include "AsRunLog.h"
#include "AsRunLogNotice.h"
#include "AtomicFile.h"
#include "BoardSelector.h"
#include "DataFolder.h"
#include "DeskProjects.h"
#include "DeskStartup.h"
#include "fulldisk.h"
#include "LastProject.h"
#include "MainWindow.h"
#include "modalscript.h"
#include "ProgramRouter.h"
#include "RemoteSettings.h"
#include "SavePresetDialog.h"
#include "scripteddeck.h"
#include "Settings.h"
#include "StreamSettings.h"
#include "testenv.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

#include <functional>

namespace {

// An unopenable file reads as a marker text instead of an empty array, so a missing file and an
// empty one never compare equal.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Taken from the path the settings code itself reports, so a disk mounted here holds the very file
// the desk and remote settings writers change.
QString settingsFolder()
{
    return QFileInfo(remoteSettingsFilePath()).absolutePath();
}

// One writer: where it writes, and one write of generation `n` (each generation different).
struct Writer
{
    // The path the test reads back after each write; it has to name the file that `write` changes.
    QString file;
    std::function<bool(int n)> write;
};

// The names are those of the test's data rows. An unknown name gives a Writer with an empty
// function, which the test checks before calling. The lambdas hold their own copy of the folder,
// as they run after this function has returned.
Writer writerNamed(const QString &name, const QString &folder)
{
    const QString data = folder;
    if (name == QLatin1String("atomic write"))
        return {QDir(data).filePath("show.tov"), [data](int n) {
                    // Length and letter both follow the generation: 1 writes 601 times 'b', 3
                    // writes 603 times 'd'.
                    return AtomicFile::write(QDir(data).filePath("show.tov"),
                                             QByteArray(600 + n, char('a' + n)));
                }};
    if (name == QLatin1String("atomic copy")) {
        return {QDir(data).filePath("copy.tov"), [data](int n) {
                    // The source lies elsewhere: only the copy meets the full disk.
                    const QString source =
                        QDir(KvpTest::appDataFolder()).filePath(QStringLiteral("source-%1").arg(n));
                    QFile(source).remove();
                    {
                        // The inner block closes the source before the copy starts, so its
                        // buffered bytes are in the file by then.
                        QFile file(source);
                        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(300 + n, 'c')) < 0)
                            return false;
                    }
                    // Later generations meet the copy that generation 1 left, so replacing has to
                    // be allowed.
                    return AtomicFile::copy(source, QDir(data).filePath("copy.tov"),
                                            AtomicFile::Existing::Replace);
                }};
    }
    if (name == QLatin1String("last project note"))
        return {QDir(data).filePath("ZELT_last_project.txt"), [data](int n) {
                    return recordLastProject(data, QStringLiteral("Show number %1.tov").arg(n));
                }};
    if (name == QLatin1String("stream settings"))
        return {QDir(data).filePath("StreamSettings.json"), [data](int n) {
                    StreamSettings s;
                    // One arg() call fills both places with the same number, 9001 for generation
                    // 1.
                    s.address = QStringLiteral("srt://127.0.0.1:%1?passphrase=secret%1secret").arg(9000 + n);
                    return saveStreamSettings(QDir(data).filePath("StreamSettings.json"), s);
                }};
    // This writer and the remote settings one ignore `folder`: they write to the application's own
    // settings path, so the disk must be mounted there.
    if (name == QLatin1String("desk settings"))
        return {remoteSettingsFilePath(),
                [](int n) { return writeVideoEditor(QStringLiteral("/usr/bin/editor-%1").arg(n)); }};
    if (name == QLatin1String("remote settings"))
        return {remoteSettingsFilePath(), [](int n) {
                    RemoteSettings values;
                    values.httpEnabled = true;
                    values.token = QStringLiteral("token-%1-abcdefghijklmnopqrstuvwxyz").arg(n);
                    return writeRemoteSettings(values);
                }};
    return {};
}

// A main window on scripted decks.
struct Desk
{
    // Declared before `window` so that it is destroyed after it: the decks inside the window are
    // given its address.
    QStringList deckCalls;
    std::unique_ptr<MainWindow> window;

    Desk()
    {
        MainWindowServices services;
        services.crossfaderBackends.createPlayer = [this](QObject *parent) {
            return new ScriptedDeck(&deckCalls, parent);
        };
        // Time stands still for the crossfader, so nothing in it advances by the real clock.
        services.crossfaderBackends.clock = [] { return qint64(0); };
        window = std::make_unique<MainWindow>(nullptr, services);
    }
};

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and before each data row, so what one case left
    // in the data folder does not reach the next.
    void init() { QDir(dataFolderPath()).removeRecursively(); }

    void oldFileStaysWhole_data();
    void oldFileStaysWhole();
    void builtInPictureIsWholeOrAbsent();
    void asRunEntriesWaitForRoom();
    void savingAShowSaysItFailed();
};

void TestFullDisk::oldFileStaysWhole_data()
{
    QTest::addColumn<QString>("writer");
    for (const char *name : {"atomic write", "atomic copy", "last project note", "stream settings",
                             "desk settings", "remote settings"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestFullDisk::oldFileStaysWhole()
{
    QFETCH(QString, writer);
    // "stream settings" has the same ending but writes into the folder it is given, so only "desk
    // settings" and "remote settings" need the disk over the settings folder.
    const bool inSettings =
        writer.endsWith(QLatin1String(" settings")) && writer != QLatin1String("stream settings");
    KvpTest::FullDisk disk;
    KVP_MOUNT_FULL_DISK(disk, inSettings ? settingsFolder() : QString());
    const Writer w = writerNamed(writer, disk.path());
    QVERIFY(w.write);

    // Generation 1 is written while there is room and becomes the old file, 2 has to fail, and 3
    // has to succeed. As their contents differ, a changed file shows which write went through.
    QVERIFY(w.write(1));
    const QByteArray old = readBytes(w.file);
    QVERIFY(old.size() > 1);
    QVERIFY(disk.fill());
    QVERIFY2(!w.write(2), "a write on a full disk was reported as done");
    QCOMPARE(readBytes(w.file), old);

    disk.release();
    QVERIFY(w.write(3));
    QVERIFY(readBytes(w.file) != old);
}

void TestFullDisk::builtInPictureIsWholeOrAbsent()
{
    KvpTest::FullDisk disk;
    KVP_MOUNT_FULL_DISK(disk, QString());
    QVERIFY(disk.fill());
    // Each call accounts for one message, and an expected message that never comes fails the test.
    // Two are needed: the second picture is still tried after the first has failed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to write the built-in picture"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to write the built-in picture"));
    QVERIFY(!extractBuiltInPictures(disk.path()));
    // An empty picture would count as written at the next start and never be written again.
    QVERIFY(!QFile::exists(disk.filePath("ZELT_Colorbars_4K.jpg")));
    QVERIFY(!QFile::exists(disk.filePath("ZELT_Emergency.jpg")));
    disk.release();
    QVERIFY(extractBuiltInPictures(disk.path()));
    // Compared with the embedded resource, since a file that merely exists could still be cut
    // short.
    QCOMPARE(readBytes(disk.filePath("ZELT_Emergency.jpg")), readBytes(":/content/emergency"));
}

void TestFullDisk::asRunEntriesWaitForRoom()
{
    KvpTest::FullDisk disk;
    KVP_MOUNT_FULL_DISK(disk, dataFolderPath());
    QMainWindow window;
    AsRunLogNotice notice(&window);
    QVERIFY(logInfo(QStringLiteral("first")));
    QVERIFY(disk.fill());

    // The file's last block still takes a few entries; the first that does not fit waits.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ASRUNLOG: cannot write"));
    int written = 0;
    // The loop stops at the first refused entry, whose number is then `written`. If entries 0 to 2
    // fit and 3 does not, `written` is 3. The limit of 1000 ends the loop should the disk never
    // fill.
    while (written < 1000 && logInfo(QStringLiteral("PLAYING | Single Pad | /clips/%1.mp4").arg(written)))
        ++written;
    QVERIFY(written < 1000);
    // Refused as well, because an earlier entry is already waiting and the order has to hold.
    QVERIFY(!logInfo(QStringLiteral("STOPPED | Single Pad | /clips/last.mp4")));
    // Nothing half-written: the file ends with the last entry that was reported written.
    const QByteArray onDisk = readBytes(asRunLogFilePath());
    // The last accepted entry is number `written - 1`, or "first" if none fitted. The closing
    // newline shows that its line is complete.
    QVERIFY(onDisk.endsWith(written == 0 ? QByteArray("first\n")
                                         : QStringLiteral("/clips/%1.mp4\n").arg(written - 1).toUtf8()));
    notice.refresh();
    auto *label = window.findChild<QLabel *>(QStringLiteral("asRunLogNotice"));
    QVERIFY(label);
    // The window is never shown, so isVisible() would be false whatever the notice did; this asks
    // whether the bar would show along with its window.
    QVERIFY(window.statusBar()->isVisibleTo(&window));
    // The two are the entry that ended the loop and the STOPPED one after it.
    QVERIFY2(label->text().contains(QLatin1String("2 entries waiting")), qPrintable(label->text()));

    // Room again: the notice's retry writes what waited, in order, with no new entry needed.
    disk.release();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ASRUNLOG: written again"));
    notice.refresh();
    QVERIFY(notice.text().isEmpty());
    QVERIFY(!window.statusBar()->isVisibleTo(&window));
    const QStringList lines =
        QString::fromUtf8(readBytes(asRunLogFilePath())).split('\n', Qt::SkipEmptyParts);
    // "first", the accepted entries and the two that waited. With `written` at 3 that makes 6
    // lines, the waiting ones at indexes 4 and 5.
    QCOMPARE(lines.size(), written + 3);
    QVERIFY(lines.at(written + 1).endsWith(QStringLiteral("/clips/%1.mp4").arg(written)));
    QVERIFY(lines.at(written + 2).endsWith(QLatin1String("STOPPED | Single Pad | /clips/last.mp4")));
}

void TestFullDisk::savingAShowSaysItFailed()
{
    KvpTest::FullDisk disk;
    // Only the presets folder lies on the small disk; the rest of the data folder keeps its room.
    KVP_MOUNT_FULL_DISK(disk, QDir(dataFolderPath()).filePath(QStringLiteral("presets")));
    Desk desk;
    {
        ModalScript script;
        // Registered before savePreset(), which does not return until its dialog has been
        // answered.
        script.handleDialog("SavePresetDialog", [](QDialog *dialog) {
            dialog->findChild<QLineEdit *>("lineEdit")->setText("Gala");
            dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)->click();
        });
        QVERIFY(desk.window->projects()->savePreset());
        QCOMPARE(script.problems(), QStringList());
    }
    const QString show = disk.filePath(QStringLiteral("Gala.tov"));
    const QByteArray old = readBytes(show);
    // More than the 12 bytes of the "<unreadable>" marker, so a show that was never written cannot
    // pass as the old file.
    QVERIFY(old.size() > 100);

    // Changes the project, so the next save has new content. The board's name is what later proves
    // that the last save reached the file.
    desk.window->boardSelector()->addBoard(QStringLiteral("Added on a full disk"));
    QVERIFY(disk.fill());
    {
        ModalScript script;
        // The show has its name by now, so a message box is scripted here and no name dialog.
        script.answerBox();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to write project"));
        QVERIFY(!desk.window->projects()->savePreset());
        QCOMPARE(script.problems(), QStringList());
        QCOMPARE(script.boxes.size(), 1);
        QVERIFY2(script.boxes.at(0).contains(QLatin1String("Unable to save project")),
                 qPrintable(script.boxes.at(0)));
    }
    QCOMPARE(readBytes(show), old);

    disk.release();
    ModalScript script;
    script.answerBox();
    QVERIFY(desk.window->projects()->savePreset());
    // Saved under the same name with no dialog, and the failed attempt leaves no further box
    // behind.
    QCOMPARE(script.boxes, QStringList{QStringLiteral("Save Preset: Project recorded and updated!")});
    QVERIFY(readBytes(show).contains("Added on a full disk"));
}

KVP_TEST_WIDGETS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
