/*
 * Drives the log viewer as a user would, through its buttons and tables found by object name, and
 * compares what they show with a log file whose content each test chooses. The path is the same in
 * nearly all tests: the data folder is wiped, raw lines are written, a viewer is built on them,
 * and small helpers turn its two tables into string lists for comparison. The viewer reads the
 * file while it is being constructed, so the lines must be on disk first. Where a message box is
 * expected, a polling answerer has to exist before the call that opens it, because that call
 * blocks until the box is closed.
 */
#include "AsRunLog.h"
#include "DataFolder.h"
#include "LogMaker.h"
#include "testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// Answers every message box that opens while it lives, remembering what each one said.
class BoxAnswerer : public QObject
{
public:
    // Polls with a timer because a modal box runs its own nested event loop: timers keep firing
    // there while the code that opened the box is blocked.
    explicit BoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Gives null when there is no modal widget or it is some other kind of window; the
            // next tick, 20 ms later, then looks again.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            QAbstractButton *button = box->button(m_answer);
            // Boxes without the wanted button, such as a plain error notice when the answer is
            // Yes, are closed by their first button so that the blocked caller can go on.
            if (!button)
                button = box->buttons().value(0);
            button->click();
        });
        m_timer.start(20);
    }
    QStringList seen;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Replaces the whole log. Lines go out exactly as given, so tests can include blank or malformed
// ones that the logging functions would not produce. The folder is created first because init()
// has removed it.
void writeRawLog(const QStringList &lines)
{
    QDir().mkpath(dataFolderPath());
    QFile file(asRunLogFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    for (const QString &line : lines)
        file.write(line.toUtf8() + '\n');
}

// Builds one line in the stored format: time, bracketed type and message, separated by tabs. Both
// texts go into a single arg() call, so a "%1" inside a message would stay as it is.
QString entry(const QString &type, const QString &message)
{
    return QStringLiteral("05/03/2025 14:07:09\t[%1]\t%2").arg(type, message);
}

// Looks the table up by object name, which makes these names part of what the viewer must keep; an
// unknown name gives null.
QTableWidget *logTable(LogMaker &viewer)
{
    return viewer.findChild<QTableWidget *>("logTable");
}
QTableWidget *statisticsTable(LogMaker &viewer)
{
    return viewer.findChild<QTableWidget *>("statisticsTable");
}

// Collects the message column of the rows not hidden by the filter, in table order. Hidden rows
// still exist in the table, so rowCount() alone would not show the filter's effect.
QStringList visibleActions(LogMaker &viewer)
{
    QStringList actions;
    QTableWidget *table = logTable(viewer);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!table->isRowHidden(row))
            actions << table->item(row, 2)->text();
    }
    return actions;
}

// Writes each row as media=put in playback/played through, so "/x.mp4=2/2" means two starts and
// two complete runs. Rows keep the order on screen, which lets one comparison check sorting as
// well.
QStringList statisticsRows(LogMaker &viewer)
{
    QStringList rows;
    QTableWidget *table = statisticsTable(viewer);
    for (int row = 0; row < table->rowCount(); ++row)
        rows << QStringLiteral("%1=%2/%3")
                    .arg(table->item(row, 0)->text(), table->item(row, 1)->text(),
                         table->item(row, 2)->text());
    return rows;
}

} // namespace

class TestLogMaker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so no log is left
    // over from the previous one.
    void init() { QDir(dataFolderPath()).removeRecursively(); }

    void opensEmptyWithoutFile()
    {
        // Built before the viewer, so that a box opened by the constructor would be recorded
        // instead of blocking the test.
        BoxAnswerer answerer(QMessageBox::Ok);
        LogMaker viewer(nullptr);
        QCOMPARE(viewer.objectName(), QString("LogMaker"));
        QCOMPARE(viewer.windowTitle(), QString("LogViewer"));
        QCOMPARE(logTable(viewer)->rowCount(), 0);
        QCOMPARE(statisticsTable(viewer)->rowCount(), 0);
        // The viewer is not shown here, which makes isVisible() false for all its children;
        // isHidden() tells whether the table itself was hidden.
        QVERIFY(statisticsTable(viewer)->isHidden());
        QVERIFY(viewer.findChild<QPushButton *>("logViewButton")->isChecked());
        QVERIFY(!viewer.findChild<QPushButton *>("statisticsViewButton")->isChecked());
        QVERIFY(!viewer.findChild<QPushButton *>("showHoveredPadsButton")->isChecked());
        QCoreApplication::processEvents();
        QVERIFY(answerer.seen.isEmpty());
    }

    void loadsFields()
    {
        // Six lines give two rows. The empty line, the blank one, the one with two fields and the
        // one without tabs are dropped. In the fifth, the outer spaces go but the tab inside the
        // path stays, so tabs after the second belong to the message.
        writeRawLog({entry("Info", "PLAYING | Single Pad | /a.mp4"), "", "   ", "05/03/2025 14:07:10\t[Info]",
                     entry("Info", "  PLAYING | Playlist | /b\tc.mp4  "), "garbage without tabs"});
        LogMaker viewer(nullptr);
        QTableWidget *table = logTable(viewer);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QString("05/03/2025 14:07:09"));
        QCOMPARE(table->item(0, 1)->text(), QString("[Info]"));
        QCOMPARE(table->item(1, 2)->text(), QString("PLAYING | Playlist | /b\tc.mp4"));
    }

    void colours_data()
    {
        // The rows fix the priority of the colour rules as well as the colours: hover first, then
        // reaction time, stop, end and play. Words are looked for in the whole message, paths
        // included, and in either case.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("colour"); // empty: the table's default
        QTest::newRow("hover") << "Info"
                               << "MOUSE HOVER time = 300 ms) | Source=/a.mp4"
                               << "#ffff00";
        QTest::newRow("hover beats play") << "Info"
                                          << "UX PRE-ID READY | Pad=1 | Source=/hover/PLAY.mp4"
                                          << "#ffff00";
        // "PLAYED" contains "PLAY", so this row also shows that the reaction time rule comes
        // before the green one.
        QTest::newRow("reaction time") << "Info"
                                       << "TIME BEFORE BEING PLAYED 12 ms | Source=/a.mp4"
                                       << "#ffa500";
        QTest::newRow("stopped") << "Info"
                                 << "STOPPED | Single Pad | /a.mp4"
                                 << "#ff5555";
        QTest::newRow("stop in the path") << "Info"
                                          << "PLAYING | Single Pad | C:/clips/stop.mp4"
                                          << "#ff5555";
        QTest::newRow("ended") << "Info"
                               << "ENDED | Playlist | /a.mp4"
                               << "#5599ff";
        // "playing" occurs here too, yet the end colour wins.
        QTest::newRow("finished") << "Info"
                                  << "Finished playing \"/a.mp4\""
                                  << "#5599ff";
        QTest::newRow("playing") << "Info"
                                 << "PLAYING | Single Pad | /a.mp4"
                                 << "#55dd55";
        QTest::newRow("start playing lower case") << "Info"
                                                  << "start playing \"/a.mp4\""
                                                  << "#55dd55";
        QTest::newRow("other") << "Warning"
                               << "Video file missing \"/a.mp4\""
                               << "";
    }
    void colours()
    {
        QFETCH(QString, type);
        QFETCH(QString, action);
        QFETCH(QString, colour);
        writeRawLog({entry(type, action)});
        LogMaker viewer(nullptr);
        QTableWidget *table = logTable(viewer);
        QCOMPARE(table->rowCount(), 1);
        for (int column = 0; column < 3; ++column) {
            const QBrush brush = table->item(0, column)->foreground();
            // An item without a foreground of its own returns a brush with style NoBrush whose
            // colour is black. Mapping that to an empty string keeps "not coloured" apart from
            // "coloured black".
            QCOMPARE(brush.style() == Qt::NoBrush ? QString() : brush.color().name(), colour);
        }
    }

    void hoveredPadsHiddenUntilAsked()
    {
        // The hover line and the "Start playing" line are the two hidden at first. The last entry
        // shows that lower case does not hide a "playing |" line.
        writeRawLog({entry("Info", "MOUSE HOVER time = 300 ms) | Source=/a.mp4"),
                     entry("Info", "PLAYING | Single Pad | /a.mp4"),
                     entry("Info", "Start playing \"/b.mp4\""),
                     entry("Info", "playing | single pad | /c.mp4")});
        LogMaker viewer(nullptr);
        QCOMPARE(visibleActions(viewer),
                 (QStringList{"PLAYING | Single Pad | /a.mp4", "playing | single pad | /c.mp4"}));
        // Hidden rows still count.
        QCOMPARE(statisticsRows(viewer), (QStringList{"/a.mp4=1/0", "/b.mp4=1/0", "/c.mp4=1/0"}));

        viewer.findChild<QPushButton *>("showHoveredPadsButton")->click();
        QCOMPARE(visibleActions(viewer).size(), 4);
        viewer.findChild<QPushButton *>("showHoveredPadsButton")->click();
        QCOMPARE(visibleActions(viewer).size(), 2);
    }

    void statistics()
    {
        // The "|" inside C:/a|b.mp4 stays part of the path. /x.mp4 has two starts, and ENDED plus
        // "Finished playing" make two complete runs, while STOPPED adds to neither count. The
        // empty path, the line lacking a third part and the unclosed quote give no row.
        writeRawLog(
            {entry("Info", "PLAYING | Playlist | C:/a|b.mp4"), entry("Info", "PLAYING | Single Pad | /x.mp4"),
             entry("Info", "PLAYING | Single Pad | /x.mp4"), entry("Info", "ENDED | Single Pad | /x.mp4"),
             entry("Info", "STOPPED | Single Pad | /x.mp4"), entry("Info", "Finished playing \"/x.mp4\""),
             entry("Info", "Start playing \"/B.mp4\""), entry("Info", "PLAYING | Single Pad | "),
             entry("Info", "PLAYING | broken"), entry("Info", "Finished playing \"unterminated")});
        LogMaker viewer(nullptr);
        // Ordered case-sensitively: upper-case letters and "/" before "C".
        QCOMPARE(statisticsRows(viewer), (QStringList{"/B.mp4=1/0", "/x.mp4=2/2", "C:/a|b.mp4=1/0"}));
        // The count is held as an int, because as text "2" would sort above "12" in the descending
        // check below.
        QCOMPARE(statisticsTable(viewer)->item(1, 1)->data(Qt::DisplayRole).typeId(), QMetaType::Int);

        // Sorting by a count is numeric.
        writeRawLog(QStringList(12, entry("Info", "PLAYING | Single Pad | /many.mp4"))
                    << entry("Info", "PLAYING | Single Pad | /few.mp4")
                    << entry("Info", "PLAYING | Single Pad | /few.mp4"));
        // The viewer was built on the earlier file, so it has to be told to read the new one.
        viewer.updateLog();
        statisticsTable(viewer)->sortByColumn(1, Qt::DescendingOrder);
        QCOMPARE(statisticsRows(viewer), (QStringList{"/many.mp4=12/0", "/few.mp4=2/0"}));
        viewer.updateLog(); // a reload keeps the chosen order and every row's cells together
        QCOMPARE(statisticsRows(viewer), (QStringList{"/many.mp4=12/0", "/few.mp4=2/0"}));
    }

    void escapedLineBreakShowsAsStored()
    {
        // The logger stores the line break as a backslash and an "n", so an entry stays on one
        // line of the file. The viewer does not turn it back, and both entries count for the same
        // media: 1/1.
        logInfo("PLAYING | Single Pad | /clips/a\nb.mp4");
        logInfo("ENDED | Single Pad | /clips/a\nb.mp4");
        LogMaker viewer(nullptr);
        QCOMPARE(visibleActions(viewer), (QStringList{"PLAYING | Single Pad | /clips/a\\nb.mp4",
                                                      "ENDED | Single Pad | /clips/a\\nb.mp4"}));
        QCOMPARE(statisticsRows(viewer), QStringList{"/clips/a\\nb.mp4=1/1"});
    }

    void copyBothViews()
    {
        // The hover row is hidden by default and must be missing from the copied text too.
        writeRawLog({entry("Info", "MOUSE HOVER time = 300 ms) | Source=/a.mp4"),
                     entry("Info", "PLAYING | Single Pad | /a.mp4"),
                     entry("Info", "ENDED | Single Pad | /a.mp4")});
        LogMaker viewer(nullptr);
        viewer.findChild<QPushButton *>("copyLogButton")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("05/03/2025 14:07:09\t[Info]\tPLAYING | Single Pad | /a.mp4\n"
                         "05/03/2025 14:07:09\t[Info]\tENDED | Single Pad | /a.mp4\n"));

        viewer.findChild<QPushButton *>("statisticsViewButton")->click();
        QVERIFY(!statisticsTable(viewer)->isHidden());
        QVERIFY(logTable(viewer)->isHidden());
        for (const char *name : {"clearLogButton", "updateLogButton", "showHoveredPadsButton"})
            QVERIFY2(viewer.findChild<QPushButton *>(name)->isHidden(), name);
        QVERIFY(!viewer.findChild<QPushButton *>("logViewButton")->isChecked());
        viewer.findChild<QPushButton *>("copyLogButton")->click();
        // Unlike the log copy above, the statistics copy starts with a header line.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("Media\tPut in playback\tPlayed through\n/a.mp4\t1\t1\n"));

        viewer.findChild<QPushButton *>("logViewButton")->click();
        QVERIFY(statisticsTable(viewer)->isHidden());
        QVERIFY(!viewer.findChild<QPushButton *>("clearLogButton")->isHidden());
        QVERIFY(!viewer.findChild<QPushButton *>("statisticsViewButton")->isChecked());
    }

    void clear_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no keeps everything") << false;
        QTest::newRow("yes empties file and tables") << true;
    }
    void clear()
    {
        QFETCH(bool, yes);
        writeRawLog({entry("Info", "PLAYING | Single Pad | /a.mp4")});
        LogMaker viewer(nullptr);
        // Must exist before the click, which does not return until the question is answered.
        BoxAnswerer answerer(yes ? QMessageBox::Yes : QMessageBox::No);
        viewer.findChild<QPushButton *>("clearLogButton")->click();
        QCOMPARE(answerer.seen, QStringList{"Clear Log|Do you really want to clear the entire log?"});
        QCOMPARE(logTable(viewer)->rowCount(), yes ? 0 : 1);
        QCOMPARE(statisticsTable(viewer)->rowCount(), yes ? 0 : 1);
        // QFileInfo also reports size 0 for a missing file, so the existence check that follows is
        // what proves the log was emptied and not deleted.
        QCOMPARE(QFileInfo(asRunLogFilePath()).size() == 0, yes);
        QVERIFY(QFile::exists(asRunLogFilePath()));
    }

    void failuresAreReported()
    {
        // A folder where the file should be cannot be read or truncated, even by root.
        QVERIFY(QDir().mkpath(asRunLogFilePath()));
        // Yes answers the question of clearLog(); the error boxes are closed through the fallback
        // to their first button if they lack a Yes.
        BoxAnswerer answerer(QMessageBox::Yes);
        LogMaker viewer(nullptr);
        QCOMPARE(answerer.seen, QStringList{"LogViewer|Unable to open log file:\n" + asRunLogFilePath()});
        viewer.clearLog();
        // One box from the constructor, then the question, then the failure notice.
        QCOMPARE(answerer.seen.size(), 3);
        QCOMPARE(answerer.seen.at(2), QString("Clear Log|Unable to clear the log."));
        // No init() follows the last test, so the folder standing in for the file is removed here.
        QVERIFY(QDir(asRunLogFilePath()).removeRecursively());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code generated by moc has to be included
// after it.
KVP_TEST_WIDGETS_MAIN(TestLogMaker)
#include "tst_logmaker.moc"
