// The bus only carries pads; a bare QObject stands in for the widget.
#include "UniversalComponents.h"

// Defined in full because busEventsAreLogged creates pads and destroys one. It adds no signals or
// slots, so it does without Q_OBJECT.
class pad : public QObject
{
};

#include "AsRunBacklog.h"
#include "AsRunLog.h"
#include "AsRunReader.h"
#include "DataFolder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// A missing file gives an empty list. Text mode turns Windows line ends into plain line feeds, so
// the patterns below work on each platform; blank lines are dropped and cannot be noticed here.
QStringList logLines()
{
    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The message part of each entry, checking the fixed fields on the way.
QStringList loggedMessages(const QString &expectedType = QStringLiteral("Info"))
{
    // Date and time, a tab, the type in brackets, a tab, then the message up to the line's end. A
    // message may hold tabs itself, since the last group takes the rest.
    static const QRegularExpression entry(
        QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\t\\[(\\w+)\\]\\t(.*)$"));
    QStringList messages;
    for (const QString &line : logLines()) {
        const QRegularExpressionMatch match = entry.match(line);
        // One line of the wrong form or type replaces the whole result, so that the caller's
        // comparison fails and prints that line.
        if (!match.hasMatch() || match.captured(1) != expectedType)
            return {QStringLiteral("<malformed: %1>").arg(line)};
        messages << match.captured(2);
    }
    return messages;
}

} // namespace

// The tests share one log file and one set of waiting entries in memory. init removes only the
// folder before each function and data row, so a test that makes entries wait must also get them
// written before it ends; otherwise they would turn up in the next one.
class TestAsRunLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QDir(dataFolderPath()).removeRecursively(); // also proves the writer makes the folder
    }

    // Line breaks are stored as a backslash and a letter, and a backslash is doubled, so the
    // stored form stays unambiguous. Tabs may stay, because the message is the last field.
    void entryStaysOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "PLAYING | Single Pad | /clips/intro.mp4"
                               << "PLAYING | Single Pad | /clips/intro.mp4";
        QTest::newRow("tab and bars kept") << "a\tb | c"
                                           << "a\tb | c";
        QTest::newRow("line feed") << "/clips/a\nb.mp4"
                                   << "/clips/a\\nb.mp4";
        QTest::newRow("carriage return") << "/clips/a\rb.mp4"
                                         << "/clips/a\\rb.mp4";
        // Without the doubling, the end of this path would read like a stored line feed followed
        // by .mp4.
        QTest::newRow("backslash") << "C:\\clips\\n.mp4"
                                   << "C:\\\\clips\\\\n.mp4";
        // The message holds a line feed and then what looks like an entry of its own; it must
        // remain the tail of the first entry.
        QTest::newRow("forged entry") << "x.mp4\n05/03/2025 14:07:09\t[Info]\tENDED | Single Pad | x.mp4"
                                      << "x.mp4\\n05/03/2025 14:07:09\t[Info]\tENDED | Single Pad | x.mp4";
        QTest::newRow("unicode") << "/clips/Überraschung – 東京.mp4"
                                 << "/clips/Überraschung – 東京.mp4";
    }
    void entryStaysOneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, stored);
        logInfo(message);
        // Comparing the whole list also proves that the message took up exactly one line.
        QCOMPARE(loggedMessages(), QStringList{stored});
    }

    void warningsAndAppending()
    {
        logInfo("first");
        logWarning("Video file missing \"/clips/gone.mp4\"");
        // The second call must append to the file, not replace it, and differ only in its type
        // field.
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith("\t[Info]\tfirst"));
        QVERIFY(lines.at(1).endsWith("\t[Warning]\tVideo file missing \"/clips/gone.mp4\""));
    }

    void busEventsAreLogged()
    {
        attachToUniversalComponents(nullptr); // harmless
        // No event loop runs in this test, so the entries must be in the file by the time the bus
        // calls return.
        UniversalComponents bus;
        attachToUniversalComponents(&bus);
        pad single;
        bus.inputClick(&single, "/clips/a.mp4", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 1000,
                       Unknown);
        // The end and stop calls carry neither path nor source: the log has to remember both from
        // the last click. A stop after the deck has finished is still logged for the same clip.
        bus.inputDeckAFinished();
        bus.inputStop();
        // Held by pointer so that it can be destroyed before the stop. The STOPPED entry still
        // names its source and path, so these cannot be read from the pad at that point.
        auto playlistPad = std::make_unique<pad>();
        bus.inputClick(playlistPad.get(), "/clips/first.mp4", UniversalSourceLabel::Playlist,
                       PlaylistSequence, DeckAB, 0, Unknown);
        playlistPad.reset(); // the pad goes away while its playlist is on air
        bus.inputStop();
        QCOMPARE(loggedMessages(),
                 (QStringList{"PLAYING | Single Pad | /clips/a.mp4", "ENDED | Single Pad | /clips/a.mp4",
                              "STOPPED | Single Pad | /clips/a.mp4", "PLAYING | Playlist | /clips/first.mp4",
                              "STOPPED | Playlist | /clips/first.mp4"}));
    }

    void entriesWaitWhileTheFileCannotBeWritten()
    {
        // A folder where the file should be: the open fails even for root.
        QVERIFY(QDir().mkpath(asRunLogFilePath()));
        // Qt Test fails the function if an announced message does not come, so this demands the
        // warning as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ASRUNLOG: cannot write .* entries are kept"));
        // The announcement above covers one warning; a second one in the same outage fails the
        // test.
        QTest::failOnWarning(QRegularExpression("ASRUNLOG: cannot"));
        // False means not written yet, not lost: the entry is counted among the waiting ones
        // below.
        QVERIFY(!logInfo("waits 1"));
        QVERIFY(!logInfo("waits 2")); // no second warning
        QVERIFY(!retryAsRunLog());
        QVERIFY(!asRunLogIsWritten());
        QCOMPARE(asRunLogWaitingEntries(), 2);

        // Writing works again: the waiting entries go first, in order, then the new one.
        QVERIFY(QDir(asRunLogFilePath()).removeRecursively());
        // Three, not two: the new entry joins the two waiting ones before the file is written.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ASRUNLOG: written again; 3 waiting"));
        QVERIFY(logInfo("written"));
        QVERIFY(asRunLogIsWritten());
        QCOMPARE(loggedMessages(), (QStringList{"waits 1", "waits 2", "written"}));

        // After a success, the next outage is reported again; a retry alone writes what waits.
        QVERIFY(QFile::remove(asRunLogFilePath()));
        // A folder takes the file's place again, which starts a second outage. It needs its own
        // announcement, as failOnWarning stays in force until the function ends.
        QVERIFY(QDir().mkpath(asRunLogFilePath()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ASRUNLOG: cannot write"));
        QVERIFY(!logInfo("waits 3"));
        QVERIFY(QDir(asRunLogFilePath()).removeRecursively());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ASRUNLOG: written again; 1 waiting"));
        QVERIFY(retryAsRunLog());
        QCOMPARE(loggedMessages(), QStringList{"waits 3"});
    }

    // Bounded: the oldest entries are kept, the rest counted, and the count written after them.
    void fullBacklogKeepsTheOldestAndCountsTheRest()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Room for two entries. The third and fourth are refused and only counted, so what is lost
        // is the newest, not the start of the outage.
        AsRunBacklog backlog(2);
        QVERIFY(backlog.append("first\n"));
        QVERIFY(backlog.append("second\n"));
        QVERIFY(!backlog.append("third\n"));
        QVERIFY(!backlog.append("fourth\n"));
        QCOMPARE(backlog.lost(), quint64(2));
        // A failed write must leave the entries in place for the next try.
        QVERIFY(!backlog.writeTo(dir.path(), nullptr)); // a folder: nothing leaves the backlog
        QCOMPARE(backlog.size(), 2);
        const QString path = dir.filePath(QStringLiteral("log"));
        // The callback turns the number of lost entries into a line of its own, placed after the
        // kept ones: first, second, then lost 2.
        QVERIFY(backlog.writeTo(path, [](quint64 lost) { return "lost " + QByteArray::number(lost) + '\n'; }));
        QVERIFY(backlog.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("first\nsecond\nlost 2\n"));
    }

    // Lines as the reader takes them: three or more tab-separated fields, the action keeping
    // its own tabs; blank and short lines are no entries.
    void parsesLines_data()
    {
        // The type keeps its brackets. The action is everything after the second tab with the
        // blanks around it removed: a space, a, tab, b, space, tab becomes a, tab, b.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("action");
        QTest::newRow("plain") << "05/03/2025 14:07:09\t[Info]\tPLAYING | Single Pad | /a.mp4" << true
                               << "[Info]"
                               << "PLAYING | Single Pad | /a.mp4";
        QTest::newRow("tabs in the action") << "t\t[Warning]\t a\tb \t" << true << "[Warning]"
                                            << "a\tb";
        QTest::newRow("two fields") << "t\t[Info]" << false << ""
                                    << "";
        QTest::newRow("blank") << "  \t " << false << ""
                               << "";
    }
    void parsesLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, entry);
        QFETCH(QString, type);
        QFETCH(QString, action);
        AsRunEntry parsed;
        QCOMPARE(parseAsRunLine(line, &parsed), entry);
        // For a refused line only the return value counts; the fields are not looked at.
        if (entry) {
            QCOMPARE(parsed.type, type);
            QCOMPARE(parsed.action, action);
        }
    }

    // The statistics are a function of the entries: what counts, under which media, in which order.
    void statisticsOverEntries()
    {
        QList<AsRunEntry> entries;
        // The parts are split at a bar with spaces around it, so the bar in C:/a|b.mp4 stays in
        // the path, and the keywords match in any case. An empty path, a missing part, an unclosed
        // quote and the hover line add no media.
        for (const char *action :
             {"PLAYING | Playlist | C:/a|b.mp4", "PLAYING | Single Pad | /x.mp4",
              "PLAYING | Emergency | /x.mp4", "ENDED | Single Pad | /x.mp4", "STOPPED | Single Pad | /x.mp4",
              "Finished playing \"/x.mp4\"", "Start playing \"/B.mp4\"", "PLAYING | Single Pad | ",
              "PLAYING | broken", "Finished playing \"unterminated",
              "MOUSE HOVER time = 300 ms) | Source=/x.mp4", "playing | single pad | /lower.mp4"})
            entries.append(AsRunEntry{"t", "[Info]", QString::fromUtf8(action)});
        const QList<AsRunMediaCount> counts = asRunStatistics(entries);
        // Sorted by path, not by count: /x.mp4 has the highest numbers but comes third. Its
        // PLAYING lines from two sources share one row, and of the three lines that end its
        // playback the second number counts two.
        const QList<AsRunMediaCount> expected{
            {"/B.mp4", 1, 0}, {"/lower.mp4", 1, 0}, {"/x.mp4", 2, 2}, {"C:/a|b.mp4", 1, 0}};
        QCOMPARE(counts, expected);
        QVERIFY(asRunStatistics({}).isEmpty());
    }

    void readsTheFile()
    {
        // Starts with one entry so that the check after the failed read proves the list is
        // emptied.
        QList<AsRunEntry> entries{AsRunEntry{}};
        QCOMPARE(readAsRunLog(asRunLogFilePath() + ".none", &entries), AsRunReadStatus::Missing);
        QVERIFY(entries.isEmpty());
        logInfo("PLAYING | Single Pad | /a.mp4");
        logWarning("Video file missing \"/b.mp4\"");
        QCOMPARE(readAsRunLog(asRunLogFilePath(), &entries), AsRunReadStatus::Read);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(1).type, QStringLiteral("[Warning]"));
        // The test is on the action text alone: a PLAYING line is a play state, a missing file is
        // not.
        QVERIFY(isPlayStateAction(entries.at(0).action));
        QVERIFY(!isPlayStateAction(entries.at(1).action));
    }
};

KVP_TEST_GUILESS_MAIN(TestAsRunLog)
#include "tst_asrunlog.moc"
