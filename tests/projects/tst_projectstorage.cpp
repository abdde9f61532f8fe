// The project folder on disk: names the desk accepts, the list order, which files are listed,
// atomic writes and copies, and the extraction of the built-in emergency picture.

#include "AtomicFile.h"
#include "BuiltInPictures.h"
#include "ProjectFolder.h"
#include "ProjectNames.h"
#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Opening with WriteOnly truncates, so a file already at the path ends up with exactly these
// bytes. The local QFile closes on return, which hands any buffered bytes to the file before the
// caller goes on.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, just like an empty file. A comparison with
// empty bytes therefore does not prove that the file exists; that takes a separate check or a
// folder listing.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots as test functions and feeds a slot from the one with the same
// name plus _data. Tests that touch the disk create their own QTemporaryDir, so they share no
// files and do not depend on each other's order.
class TestProjectStorage : public QObject
{
    Q_OBJECT

private slots:
    void fileNames_data();
    void fileNames();
    void suffix_data();
    void suffix();
    void listOrder();
    void folderListsVisibleProjectFilesOnly();
    void existenceIgnoresCase();
    void staleTemporariesRemovedAndNeverListed();
    void writeReplacesOnlyWhenComplete();
    void copyKeepNeverReplaces();
    void copyRefusesWhatIsNotARegularFile();
    void emergencyPictureForABoardIsExtractedOnce();
    void refreshedFallbackKeepsThePreviousPictureOnFailure();
};

void TestProjectStorage::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "Show 1.tov" << true;
    QTest::newRow("unicode") << QStringLiteral("Fête de la musique.tov") << true;
    QTest::newRow("underscore first") << "_BlankProject.tov" << true;
    QTest::newRow("inner dot") << "Show.v2.tov" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "shows/Show.tov" << false;
    QTest::newRow("absolute") << "/etc/passwd.tov" << false;
    QTest::newRow("backslash") << "..\\Show.tov" << false;
    // Two rules catch this name, since it starts with a dot and has two dots in a row. The next
    // two rows take the rules one at a time, and "inner dot" above shows that a single dot within
    // a name is fine.
    QTest::newRow("parent") << "..tov" << false;
    QTest::newRow("dot dot inside") << "a..b.tov" << false;
    QTest::newRow("leading dot") << ".hidden.tov" << false;
    QTest::newRow("tab") << "a\tb.tov" << false;
    QTest::newRow("line feed") << "a\nb.tov" << false;
    // The hex escape ends at the dot, which is not a hex digit, so the name really is 'a', the
    // delete character and the suffix.
    QTest::newRow("delete char") << QStringLiteral("a\x7f.tov") << false;
    // U+0085 lies beyond ASCII, so a check that only looks for codes below 0x20 and for 0x7f would
    // let it through.
    QTest::newRow("C1 control") << QString(QStringLiteral("a") + QChar(0x85) + QStringLiteral(".tov"))
                                << false;
    // 251 characters and the four of ".tov" make exactly 255 bytes, the longest name accepted; the
    // next row is one byte over.
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('x')) + ".tov" << true;
    QTest::newRow("256 bytes") << QString(252, QLatin1Char('x')) + ".tov" << false;
    // Two bytes per character in UTF-8: 126 characters and the suffix make 256 bytes.
    QTest::newRow("256 bytes of accents") << QString(126, QChar(0xe9)) + ".tov" << false;
}

void TestProjectStorage::fileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(ProjectNames::isValidFileName(name), valid);
}

// The suffix is added only when the typed name does not already end with it.
void TestProjectStorage::suffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("added") << "Show"
                           << "Show.tov";
    QTest::newRow("kept") << "Show.tov"
                          << "Show.tov";
    // The suffix is recognised in any case and kept as typed; a case-sensitive test would give
    // "Show.TOV.tov".
    QTest::newRow("upper case kept") << "Show.TOV"
                                     << "Show.TOV";
    // Another extension counts as part of the name, so it stays and the suffix follows it.
    QTest::newRow("other extension") << "Show.xml"
                                     << "Show.xml.tov";
}

void TestProjectStorage::suffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, fileName);
    QCOMPARE(ProjectNames::withSuffix(typed), fileName);
}

void TestProjectStorage::listOrder()
{
    // Names with an underscore come first, then the rest, both ignoring case. By character code
    // "_BlankProject" would precede "_a" and "Zulu" would precede "alpha", so a plain sort fails
    // here. "Alpha" and "alpha" differ only in case, and the capital comes first.
    QStringList names{"beta.tov", "Alpha.tov", "_BlankProject.tov", "alpha.tov",
                      "_a.tov",   "Zulu.tov",  "gamma.tov"};
    ProjectNames::sortForList(names);
    const QStringList expected{"_a.tov",   "_BlankProject.tov", "Alpha.tov", "alpha.tov",
                               "beta.tov", "gamma.tov",         "Zulu.tov"};
    QCOMPARE(names, expected);
}

void TestProjectStorage::folderListsVisibleProjectFilesOnly()
{
    QTemporaryDir data;
    ProjectFolder folder(data.path());
    // Constructing a ProjectFolder creates nothing on disk; ensureExists() makes the "presets"
    // folder below the data path.
    QVERIFY(!folder.exists());
    QVERIFY(folder.ensureExists());
    QCOMPARE(folder.path(), QDir(data.path()).absoluteFilePath("presets"));

    // The first three are to be listed, "A.TOV" because the suffix counts in any case. The others
    // fail on the leading dot, on the extension, or on having the suffix somewhere other than at
    // the end.
    for (const char *name : {"b.tov", "A.TOV", "_BlankProject.tov", ".hidden.tov", "notes.txt", "c.tov.part"})
        QVERIFY(writeBytes(folder.filePath(QLatin1String(name)), "x"));
    // A folder and a FIFO with valid project names show that the kind of entry is checked as well
    // as its name.
    QVERIFY(QDir(folder.path()).mkdir("folder.tov"));
    QVERIFY(::mkfifo(QFile::encodeName(folder.filePath("pipe.tov")).constData(), 0600) == 0);

    // Besides the selection this checks the order, which is that of ProjectNames::sortForList:
    // underscore first, then without regard to case.
    QCOMPARE(folder.projectFiles(), (QStringList{"_BlankProject.tov", "A.TOV", "b.tov"}));
}

void TestProjectStorage::staleTemporariesRemovedAndNeverListed()
{
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    ProjectFolder folder(data.path());
    QVERIFY(folder.ensureExists());
    // One hour back is old enough for the default age of removeStaleTemporaries(), while a file
    // written just now is not.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // Creates a one-byte file in the project folder and, unless stale is false, sets its
    // modification time an hour back. It returns false as soon as a step fails, so a file that did
    // not get its old time cannot pass unnoticed.
    const auto make = [&folder, &old](const QString &name, bool stale = true) {
        QFile file(folder.filePath(name));
        // Flushed first: the bytes written at the close would make the file new again.
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush() &&
               (!stale || file.setFileTime(old, QFileDevice::FileModificationTime));
    };

    // Two patterns count as temporary: a project file name, a dot and six letters or digits, or
    // ".kvp-copy-" and six of them. The suffix inside the first pattern may be in upper case.
    const QStringList temporaries{"Show.tov.AbCdEf", "_BlankProject.tov.QwErTy", "A.TOV.zzzzzz",
                                  "Show.tov.a1B2c3", ".kvp-copy-XyZabc"};
    // Each of these is a project, or misses a pattern by one detail: three, five or seven
    // characters at the end instead of six, a hyphen among them, no project suffix, nothing before
    // the suffix, no leading dot, or no dot before the six. Removing one would delete a file that
    // belongs to the user.
    const QStringList kept{"Show.tov",          "A.TOV",            "Show.tov.bak",    "Show.tov.AbCdE",
                           "Show.tov.AbCdEfG",  "Show.tov.Ab-dEf",  "notes.txt.AbCdEf", ".tov.AbCdEf",
                           ".kvp-copy-abc",     "kvp-copy-AbCdEf",  "Show.tovAbCdEf"};
    for (const QString &name : temporaries + kept)
        QVERIFY2(make(name), qPrintable(name));
    // A save that may still be running elsewhere (written just now) is left alone.
    QVERIFY(make("Live.tov.NowNow", false));
    // Links and folders named like a temporary are never followed nor removed.
    const QString outside = elsewhere.filePath("precious.tov");
    QVERIFY(writeBytes(outside, "keep me"));
    // The link and the folder below both end in a dot and six letters, so only their kind can save
    // them from removal.
    QVERIFY(QFile::link(outside, folder.filePath("Link.tov.LnKlnk")));
    QVERIFY(QDir(folder.path()).mkdir("Dir.tov.DirDir"));

    // None of them is ever listed as a project, before or after.
    QCOMPARE(folder.projectFiles(), (QStringList{"A.TOV", "Show.tov"}));
    // The result is sorted before the comparison, so the order in which the files are removed is
    // not part of the contract.
    QStringList removed = folder.removeStaleTemporaries();
    removed.sort();
    QStringList expected = temporaries;
    expected.sort();
    QCOMPARE(removed, expected);
    // Hidden is needed because some survivors, such as ".kvp-copy-abc", start with a dot and would
    // otherwise be left out of the listing.
    QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                     QDir::NoDotAndDotDot);
    QStringList survivors = kept + QStringList{"Live.tov.NowNow", "Link.tov.LnKlnk", "Dir.tov.DirDir"};
    left.sort();
    survivors.sort();
    QCOMPARE(left, survivors);
    // The link's target lies outside the project folder and must keep its bytes.
    QCOMPARE(readBytes(outside), QByteArray("keep me"));
    QCOMPARE(folder.projectFiles(), (QStringList{"A.TOV", "Show.tov"}));
    // A second pass finds nothing more; with no age asked the running save's file goes too.
    QCOMPARE(folder.removeStaleTemporaries(), QStringList());
    // With age 0 being new no longer protects anything, yet the link and the folder are still not
    // reported: they are spared for what they are, not for their age.
    QCOMPARE(folder.removeStaleTemporaries(0), QStringList{"Live.tov.NowNow"});
}

void TestProjectStorage::existenceIgnoresCase()
{
    QTemporaryDir data;
    ProjectFolder folder(data.path());
    QVERIFY(folder.ensureExists());
    QVERIFY(writeBytes(folder.filePath("Show.tov"), "x"));
    QCOMPARE(folder.existingEntry("Show.tov"), QStringLiteral("Show.tov"));
    // The answer is the name as spelled on disk, not as asked for, so a caller can reach the real
    // file on a case-sensitive file system.
    QCOMPARE(folder.existingEntry("SHOW.TOV"), QStringLiteral("Show.tov"));
    QVERIFY(folder.containsIgnoringCase("show.tov"));
    QVERIFY(!folder.containsIgnoringCase("Show2.tov"));
    // An empty name must match nothing, although the folder itself exists.
    QVERIFY(!folder.containsIgnoringCase(""));
}

void TestProjectStorage::writeReplacesOnlyWhenComplete()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Show.tov");
    QVERIFY(AtomicFile::write(path, "first"));
    QCOMPARE(readBytes(path), QByteArray("first"));
    QVERIFY(AtomicFile::write(path, "second, longer"));
    QCOMPARE(readBytes(path), QByteArray("second, longer"));
    // Empty content is a valid write. The read below could not tell an empty file from a missing
    // one; the listing at the end of the test shows that the file is still there.
    QVERIFY(AtomicFile::write(path, QByteArray()));
    QCOMPARE(readBytes(path), QByteArray());

    // A target that cannot be replaced (a folder of that name) fails and leaves no file behind.
    const QString blocked = dir.filePath("blocked.tov");
    QVERIFY(QDir(dir.path()).mkdir("blocked.tov"));
    QString error;
    // A file cannot be renamed over a folder, so this write fails at its last step at the latest,
    // when a temporary file may already exist and has to be cleaned up.
    QVERIFY(!AtomicFile::write(blocked, "data", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(blocked).isDir());
    // A folder that does not exist fails too, and nothing is created.
    QVERIFY(!AtomicFile::write(dir.filePath("missing/Show.tov"), "data"));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    // No temporary file is left over by any of this.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"blocked.tov", "Show.tov"}));
}

void TestProjectStorage::copyKeepNeverReplaces()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.tov");
    // The length is odd (3145745 bytes), so the last chunk is partial for any chunk size that is a
    // power of two.
    const QByteArray big(3 * 1024 * 1024 + 17, 'p'); // more than one copy chunk
    QVERIFY(writeBytes(source, big));

    const QString fresh = dir.filePath("fresh.tov");
    QVERIFY(AtomicFile::copy(source, fresh, AtomicFile::Existing::Keep));
    QCOMPARE(readBytes(fresh), big);

    const QString taken = dir.filePath("taken.tov");
    QVERIFY(writeBytes(taken, "mine"));
    // With Keep an existing target makes the copy fail and its bytes stay. The same pair of files
    // succeeds with Replace below, so the mode alone decides.
    QVERIFY(!AtomicFile::copy(source, taken, AtomicFile::Existing::Keep));
    QCOMPARE(readBytes(taken), QByteArray("mine"));
    QVERIFY(AtomicFile::copy(source, taken, AtomicFile::Existing::Replace));
    QCOMPARE(readBytes(taken), big);

    // A temporary file left by any of the three copies, the refused one included, would show up
    // here as an extra entry.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"fresh.tov", "source.tov", "taken.tov"}));
}

void TestProjectStorage::copyRefusesWhatIsNotARegularFile()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.tov");
    // Opening a FIFO for reading normally waits until a writer comes, and none does here. The kind
    // of the source must therefore be checked without a plain open.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QString error;
    // Would block for ever if the FIFO were opened.
    QVERIFY(!AtomicFile::copy(fifo, dir.filePath("a.tov"), AtomicFile::Existing::Keep, &error));
    QVERIFY(!error.isEmpty());
    // A folder and a missing file are refused under Replace too, so the refusal does not hang on
    // the Keep mode used above.
    QVERIFY(!AtomicFile::copy(dir.path(), dir.filePath("b.tov"), AtomicFile::Existing::Replace));
    QVERIFY(
        !AtomicFile::copy(dir.filePath("absent.tov"), dir.filePath("c.tov"), AtomicFile::Existing::Replace));
    // A refused copy must not leave an empty or partial target.
    QVERIFY(!QFileInfo::exists(dir.filePath("a.tov")));
    QVERIFY(!QFileInfo::exists(dir.filePath("b.tov")));
    QVERIFY(!QFileInfo::exists(dir.filePath("c.tov")));
}

void TestProjectStorage::emergencyPictureForABoardIsExtractedOnce()
{
    QTemporaryDir base;
    // The "data" folder does not exist yet, so the extraction has to create it before it can write
    // the picture.
    const QString data = QDir(base.path()).filePath("data"); // created on the way
    const QString picture = BuiltInPictures::emergencyPicturePath(data);
    QCOMPARE(picture, QDir(data).absoluteFilePath("ZELT_Emergency.jpg"));

    QCOMPARE(BuiltInPictures::contentForBoard(":/content/emergency", data), picture);
    QFile resource(":/content/emergency");
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(readBytes(picture), resource.readAll());

    // Present already: left as it is.
    QVERIFY(writeBytes(picture, "operator's own"));
    QCOMPARE(BuiltInPictures::contentForBoard(":/content/emergency", data), picture);
    QCOMPARE(readBytes(picture), QByteArray("operator's own"));

    // A failed extraction still names the picture file (the pad then shows it as missing).
    QVERIFY(QFile::remove(picture));
    // The message must be announced before the call that logs it, and the test fails if it never
    // comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^EMERGENCY: unable to extract resource: :/nothing"));
    QCOMPARE(BuiltInPictures::contentForBoard(":/nothing", data), picture);

    // A file chosen by the operator is used as it is and nothing is extracted.
    QCOMPARE(BuiltInPictures::contentForBoard("/media/clip.mp4", data), QStringLiteral("/media/clip.mp4"));
    // The picture was removed above, so this also shows that the failed extraction did not leave a
    // file.
    QVERIFY(!QFileInfo::exists(picture));
}

void TestProjectStorage::refreshedFallbackKeepsThePreviousPictureOnFailure()
{
    QTemporaryDir data;
    const QString picture = BuiltInPictures::emergencyPicturePath(data.path());
    QVERIFY(writeBytes(picture, "previous"));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^FALLBACK: unable to extract resource: :/nothing"));
    // Unlike contentForBoard(), which names the picture even after a failure, this returns an
    // empty string, so the caller can tell that nothing was refreshed.
    QCOMPARE(BuiltInPictures::refreshedContent(":/nothing", data.path()), QString());
    QCOMPARE(readBytes(picture), QByteArray("previous"));

    // Always extracted afresh, even over an existing file.
    QCOMPARE(BuiltInPictures::refreshedContent(":/content/emergency", data.path()), picture);
    QFile resource(":/content/emergency");
    QVERIFY(resource.open(QIODevice::ReadOnly));
    // The earlier "previous" bytes are gone: here an existing file does not stop the extraction.
    QCOMPARE(readBytes(picture), resource.readAll());
    QCOMPARE(BuiltInPictures::refreshedContent("/media/clip.mp4", data.path()),
             QStringLiteral("/media/clip.mp4"));
}

KVP_TEST_GUILESS_MAIN(TestProjectStorage)
#include "tst_projectstorage.moc"
