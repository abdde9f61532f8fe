/*
 * Checks how a start learns that the run before it did not end, and what it does about it. The
 * tests launch this same executable as a child process that takes the running note, kill it or let
 * it crash, and then look at the note, log and crash report it left in a temporary folder. Folder
 * and mode reach the child through environment variables; it prints "noted" once it is ready and
 * goes on when "go" arrives on its standard input. RunningNote, the recovery facts and the
 * question box are tested separately first, then together through StartupGuard, with Answerer
 * pressing the button while the box blocks the caller.
 */
#include "CrashReport.h"
#include "DebugLog.h"
#include "LastProject.h"
#include "Recovery.h"
#include "RecoveryQuestion.h"
#include "RunningNote.h"
#include "StartupGuard.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdint>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

// Fixed, so that file names can be written out in full: the first log of this day is
// ZELT_debug_20250301_01.log. Parent and child both open their logs under this day in one folder
// and so share one numbering.
const QDate kDay(2025, 3, 1);

// A file that cannot be opened reads as empty, so a missing log or report shows up as a failed
// contains check in the caller.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces what the file held; lastProject relies on that to overwrite a recorded name. A failing
// QVERIFY2 marks the test as failed but returns from this helper alone, and the caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// Starts this test executable as a desk-like child that takes the note in folder and then does
// what mode says (see child()). Waits until the note is taken.
bool startChild(QProcess &child, const QString &folder, const QString &mode)
{
    // Built on the parent's environment so that the child keeps the same display and library
    // settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KVP_NOTE_CHILD_FOLDER", folder);
    env.insert("KVP_NOTE_CHILD_MODE", mode);
    // Planted for runThatDidNotEnd, which checks that the crash report does not contain this
    // value.
    env.insert("KVP_SECRET_MARKER", "hunter2-must-not-leak");
    // A sanitizer must not take the crash over; the desk's own report is under test.
    env.insert("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:detect_leaks=0");
    child.setProcessEnvironment(env);
    // Standard output stays a pipe, because the "noted" line is read from it; the child's error
    // output goes straight to ours.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The argument makes Qt Test run just the slot named child, not the whole suite again.
    child.start(QCoreApplication::applicationFilePath(), {"child"});
    if (!child.waitForStarted(30000))
        return false;
    // Qt Test's own header comes first.
    for (;;) {
        // waitForReadyRead returns as soon as some bytes arrive, which may be half a line, hence
        // the second loop. The 30 seconds hold for one wait, not for the whole start. A child that
        // exits early makes the wait fail and ends the loop.
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(30000))
                return false;
        }
        if (child.readLine().startsWith("noted"))
            return true;
    }
}

// Answers the next modal box with the button of that object name; records what it saw.
struct Answerer
{
    // Set before arm(). The two fields below stay empty until a box has been seen.
    QString button;
    QString seenObjectName;
    QString seenText;

    // Call this before the code that opens the box, since that code does not return until the box
    // is answered. The timer fires inside the box's own event loop. It holds this object's
    // address, so the Answerer must outlive the answer.
    void arm()
    {
        QTimer::singleShot(0, qApp, [this] { answer(); });
    }

    // Looks again every 10 ms until a message box is the active modal widget, so it does not
    // matter how long the caller takes to open one.
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, qApp, [this] { answer(); });
            return;
        }
        // Read before the click, because the click ends the box and its owner may then destroy it.
        seenObjectName = box->objectName();
        seenText = box->text() + '\n' + box->informativeText();
        // Without the named button the box is rejected instead of being left open, which would
        // hang the test; the wrong answer then shows in the plan.
        if (auto *b = box->findChild<QPushButton *>(button))
            b->click();
        else
            box->reject();
    }
};

} // namespace

// The _data slots feed their namesakes row by row. The last slot, child, is the body of the child
// process and skips itself in an ordinary run.
class TestStartupGuard : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test row, also a failed one, so the next row can open its own log in its
    // own folder.
    void cleanup() { closeDebugLog(); }

    void cleanRunsLeaveNoNote()
    {
        QTemporaryDir base;
        // Not created yet: acquire() has to make the folder as well as the note.
        const QString folder = base.filePath("data");
        {
            RunningNote note(folder);
            QCOMPARE(note.acquire(), RunningNote::PreviousRun::EndedCleanly);
            QVERIFY(note.isHeld());
            QVERIFY(QFileInfo::exists(note.path()));
            note.release();
            QVERIFY(!QFileInfo::exists(note.path()));
        }
        // A second object on the same folder stands for the next start: after release() it must
        // find nothing that looks like a crash.
        RunningNote again(folder);
        QCOMPARE(again.acquire(), RunningNote::PreviousRun::EndedCleanly);
    }

    // A desk that is gone leaves its note, however it went.
    void runThatDidNotEnd_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");         // how the child ends
        QTest::addColumn<QString>("reportSays"); // empty: no report expected
        QTest::addColumn<QString>("thread");
        // SIGKILL cannot be caught, so the child has no chance to write a report, and the note is
        // the one sign left.
        QTest::newRow("killed") << "hold" << SIGKILL << QString() << QString();
        // Code 1 is the kernel's "address not mapped" for SIGSEGV. The thread text includes quotes
        // and line end, so the name must match exactly and close its line.
        QTest::newRow("segmentation fault") << "segv" << SIGSEGV << "Signal: 11 (SIGSEGV), code 1, address 0x"
                                            << "\"kvp-crasher\"\n";
        // qFatal aborts the process, here on the main thread, which the report names in words.
        QTest::newRow("fatal message") << "fatal" << SIGABRT << "Signal: 6 (SIGABRT)"
                                       << "(main thread)";
    }

    // Lets a child die, then acts as the next start in the same folder: first the note, then this
    // run's own log, then the facts about the previous run.
    void runThatDidNotEnd()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, reportSays);
        QFETCH(QString, thread);
        QTemporaryDir base;
        const QString folder = base.path();
        QProcess child;
        QVERIFY(startChild(child, folder, mode));
        if (signal == SIGKILL)
            ::kill(pid_t(child.processId()), SIGKILL);
        else
            child.write("go\n");
        QVERIFY(child.waitForFinished(60000));
        // A child that failed one of its own checks would exit normally, so this also catches a
        // child that did not get as far as its crash.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        RunningNote note(folder);
        QCOMPARE(note.acquire(), RunningNote::PreviousRun::DidNotEndCleanly);

        // The next start finds that run's log and report; this run's own log is not "previous".
        QVERIFY(initializeDebugLogIn(folder, kDay));
        // Our own log path goes in so that the search can leave it out and arrive at the child's.
        const RecoveryFacts facts = gatherRecoveryFacts(folder, debugLogFilePath());
        QCOMPARE(QFileInfo(facts.previousLogPath).fileName(), QString("ZELT_debug_20250301_01.log"));
        QVERIFY(recoveryLogLine(facts).contains("ZELT_debug_20250301_01.log"));
        if (reportSays.isEmpty()) {
            QVERIFY(facts.crashReportPath.isEmpty());
            return;
        }
        // The report shares day and number with its log: ZELT_debug_20250301_01.log goes with
        // ZELT_crash_20250301_01.txt.
        QCOMPARE(QFileInfo(facts.crashReportPath).fileName(), QString("ZELT_crash_20250301_01.txt"));
        // Owner read and write, nothing for group or others. Qt also reports the User flags, which
        // tell what the current user may do, and here that is the owner.
        QCOMPARE(QFile::permissions(facts.crashReportPath),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        const QString report = readAll(facts.crashReportPath);
        QVERIFY2(report.startsWith("KESTRUNE MARLOWEN CO VIDEO PLAYER CRASH REPORT\n"), qPrintable(report));
        QVERIFY2(report.contains(reportSays), qPrintable(report));
        QVERIFY2(report.contains(QString("Thread: ")) && report.contains(thread), qPrintable(report));
        QVERIFY2(report.contains("Diagnostic log: " + QDir::toNativeSeparators(facts.previousLogPath)),
                 qPrintable(report));
        QVERIFY2(report.contains("[DEBUG] [default] the last line before it"), qPrintable(report));
        // Whole lines of the log only, the oldest cut at a line's start.
        QVERIFY2(report.contains(QRegularExpression("Last diagnostic lines:\n\\d{4}-\\d\\d-\\d\\d ")),
                 qPrintable(report));
        // Neither the planted value nor the name of a variable may appear, so a report that dumped
        // the environment would fail here.
        QVERIFY(!report.contains("hunter2"));
        QVERIFY(!report.contains("KVP_NOTE_CHILD_FOLDER"));
    }

    // The child is alive and holds the note, so acquire() must name the holder's process id and
    // leave the note alone.
    void secondDeskIsNotACrash()
    {
        QTemporaryDir base;
        QProcess child;
        QVERIFY(startChild(child, base.path(), "hold"));
        RunningNote note(base.path());
        QCOMPARE(note.acquire(), RunningNote::PreviousRun::StillRunning);
        QCOMPARE(note.holderPid(), child.processId());
        QVERIFY(!note.isHeld());
        note.release(); // not ours: stays
        QVERIFY(QFileInfo::exists(note.path()));
        child.kill();
        child.waitForFinished();
    }

    // Notes no process of ours wrote: one cut short by a power cut, one carrying our own process
    // id from a run before a restart.
    void leftoverNotes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        // The process with this id does exist, as it is this test, so a check for a living process
        // alone would wrongly answer StillRunning.
        QTest::newRow("our own process id")
            << QByteArray::number(QCoreApplication::applicationPid()) + "\ntst_startupguard\nhost\n";
    }

    // A leftover note must count as an unclean end and still be taken over, or the desk could not
    // guard its own run.
    void leftoverNotes()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir base;
        writeFile(QDir(base.path()).filePath("ZELT_running.lock"), content);
        RunningNote note(base.path());
        QCOMPARE(note.acquire(), RunningNote::PreviousRun::DidNotEndCleanly);
        QVERIFY(note.isHeld());
    }

    void lastProject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain") << "Gala 2026" << true;
        QTest::newRow("blank project") << "_BlankProject" << true;
        QTest::newRow("path") << "../../etc/passwd" << false;
        QTest::newRow("absolute") << "/tmp/show" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("dot") << ".." << false;
        QTest::newRow("control") << "a\nb" << false;
        // One row of 256 characters shows that there is a limit; the rows do not pin down the
        // longest name accepted.
        QTest::newRow("too long") << QString(256, 'x') << false;
    }

    void lastProject()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QTemporaryDir base;
        // The return value tells whether the name was accepted. A refused name leaves nothing
        // recorded, so reading gives an empty string.
        QCOMPARE(recordLastProject(base.path(), name), plain);
        // The leading colons are needed because this slot has the same name as the function and
        // hides it.
        QCOMPARE(::lastProject(base.path()), plain ? name : QString());
        // Written by hand, it is outside input all the same.
        writeFile(QDir(base.path()).filePath("ZELT_last_project.txt"), name.toUtf8() + '\n');
        // Reading has to check the name again. For "a\nb" the file now holds two lines, and the
        // answer must be empty, not "a".
        QCOMPARE(::lastProject(base.path()), plain ? name : QString());
    }

    void previousLog()
    {
        QTemporaryDir base;
        const QDir dir(base.path());
        // Next to the numbered logs lie a name without a number and a foreign file, which must not
        // be picked. The log of 28 February has the highest number, 31, but an earlier day.
        for (const char *name : {"ZELT_debug_20250228_31.log", "ZELT_debug_20250301_02.log",
                                 "ZELT_debug_20250301_10.log", "ZELT_debug_20250301_x.log", "other.log"})
            writeFile(dir.filePath(name), "");
        QCOMPARE(previousDebugLogPath(base.path(), dir.filePath("ZELT_debug_20250301_11.log")),
                 dir.filePath("ZELT_debug_20250301_10.log")); // 10 after 02: by number, not text
        // The day counts before the number: 20250301_02 wins over 20250228_31.
        QCOMPARE(previousDebugLogPath(base.path(), dir.filePath("ZELT_debug_20250301_10.log")),
                 dir.filePath("ZELT_debug_20250301_02.log"));
        // Without a log to take the number from, the name is made of time and process id: 09:05:07
        // and 42 give 090507_42.
        QCOMPARE(crashReportPathFor(base.path(), QString(), QDateTime(kDay, QTime(9, 5, 7)), 42),
                 dir.filePath("ZELT_crash_20250301_090507_42.txt"));
    }

    void question_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("press"); // a button's object name, or a key
        QTest::addColumn<int>("choice");
        // Carried as int, so the column and the comparison need no registered enum type.
        const int last = int(RecoveryChoice::OpenLastProject);
        const int safe = int(RecoveryChoice::SafeMode);
        QTest::newRow("open last") << "Gala"
                                   << "openLastProjectButton" << last;
        QTest::newRow("safe mode") << "Gala"
                                   << "safeModeButton" << safe;
        QTest::newRow("Enter reopens the show") << "Gala"
                                                << "Enter" << last;
        QTest::newRow("Escape is safe mode") << "Gala"
                                             << "Escape" << safe;
        // With no project name the button is labelled "Start Normally", but pressing it still
        // yields OpenLastProject.
        QTest::newRow("unknown project") << QString() << "openLastProjectButton" << last;
    }

    void question()
    {
        QFETCH(QString, project);
        QFETCH(QString, press);
        QFETCH(int, choice);
        RecoveryFacts facts;
        facts.lastProject = project;
        facts.previousLogPath = "/data/ZELT_debug_20250301_04.log";
        facts.crashReportPath = "/data/ZELT_crash_20250301_04.txt";
        RecoveryQuestion box(facts);
        QCOMPARE(box.text(), QString("The desk did not shut down cleanly last time."));
        QVERIFY(box.informativeText().contains("ZELT_debug_20250301_04.log"));
        QVERIFY(box.informativeText().contains("ZELT_crash_20250301_04.txt"));
        QCOMPARE(box.openLastProjectButton()->text(),
                 project.isEmpty() ? QString("Start Normally") : QString("Open \"%1\"").arg(project));
        QCOMPARE(box.safeModeButton()->text(), QString("Safe Mode"));
        // open() returns at once, unlike exec(), so the test can press the button or key itself.
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        if (press == "Enter")
            QTest::keyClick(&box, Qt::Key_Return);
        else if (press == "Escape")
            QTest::keyClick(&box, Qt::Key_Escape);
        else
            box.findChild<QPushButton *>(press)->click();
        QTRY_VERIFY(!box.isVisible());
        QCOMPARE(int(box.choice()), choice);

        // Saves a picture when a folder is named in the environment, and for one row alone. The
        // answered box is hidden by then and has to be shown again.
        const QString shots = qEnvironmentVariable("KVP_SCREENSHOT_DIR");
        if (!shots.isEmpty() && QByteArray(QTest::currentDataTag()) == "open last") {
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QVERIFY(box.grab().save(QDir(shots).filePath("recovery-question.png")));
            box.hide();
        }
    }

    // The whole start: a run that did not end asks, and the answer becomes the plan.
    void guard_data()
    {
        QTest::addColumn<QString>("childMode"); // what holds or left the note
        QTest::addColumn<bool>("safeModeAsked");
        QTest::addColumn<QString>("press");    // empty: no question expected
        QTest::addColumn<QString>("question"); // the box's object name
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("safeMode");
        QTest::addColumn<QString>("project");
        QTest::newRow("ordinary start")
            << QString() << false << QString() << QString() << false << false << QString();
        QTest::newRow("after a crash: last project") << "segv" << false << "openLastProjectButton"
                                                     << "RecoveryQuestion" << false << false << "Gala";
        QTest::newRow("after a crash: safe mode") << "segv" << false << "safeModeButton"
                                                  << "RecoveryQuestion" << false << true << QString();
        // Asking for safe mode on the command line already answers the question, so no box is
        // expected.
        QTest::newRow("after a crash with --safe-mode: no question")
            << "segv" << true << QString() << QString() << false << true << QString();
        QTest::newRow("beside a running desk: exit") << "hold" << false << "exitButton"
                                                     << "SecondDeskQuestion" << true << false << QString();
        QTest::newRow("beside a running desk: start anyway")
            << "hold" << false << "startAnywayButton"
            << "SecondDeskQuestion" << false << false << QString();
    }

    void guard()
    {
        QFETCH(QString, childMode);
        QFETCH(bool, safeModeAsked);
        QFETCH(QString, press);
        QFETCH(QString, question);
        QFETCH(bool, quit);
        QFETCH(bool, safeMode);
        QFETCH(QString, project);
        QTemporaryDir base;
        const QString folder = base.path();
        // Recorded for every row, so an empty project in the plan is a decision and not a lack of
        // data.
        QVERIFY(recordLastProject(folder, "Gala"));
        QProcess child;
        if (!childMode.isEmpty()) {
            QVERIFY(startChild(child, folder, childMode));
            // The crashing child must be gone before begin() runs, or it would count as a running
            // desk. With hold it stays alive on purpose.
            if (childMode == "segv") {
                child.write("go\n");
                QVERIFY(child.waitForFinished(60000));
            }
        }
        QVERIFY(initializeDebugLogIn(folder, kDay));
        // In place just around begin(), so that its messages reach the log file read below.
        qInstallMessageHandler(debugMessageHandler);

        Answerer answerer;
        answerer.button = press;
        // Rows that expect no question leave the Answerer idle, and its recorded name stays empty
        // like the expected one.
        if (!press.isEmpty())
            answerer.arm();
        StartupGuard guard(folder, debugLogFilePath());
        const StartPlan plan = guard.begin(safeModeAsked);
        qInstallMessageHandler(nullptr);
        QCOMPARE(answerer.seenObjectName, question);
        QCOMPARE(plan.quit, quit);
        QCOMPARE(plan.safeMode, safeMode);
        QCOMPARE(plan.projectToOpen, project);
        const QString log = readAll(debugLogFilePath());
        // Logged in the --safe-mode row too, although nothing is asked there.
        QCOMPARE(log.contains("STARTUP: the previous run did not end cleanly"), childMode == "segv");
        guard.end();
        // Beside a running desk the note belongs to the child, so it is not expected to go away
        // with end().
        if (childMode != "hold")
            QVERIFY(!QFileInfo::exists(QDir(folder).filePath("ZELT_running.lock")));
        // Does nothing where the child has already ended or was not started.
        child.kill();
        child.waitForFinished();
    }

    // Runs only as the child of the tests above: takes the note like a desk, says "noted", and
    // then waits to be killed (hold), or on "go" crashes on a worker thread (segv) or ends with
    // a fatal message (fatal).
    void child()
    {
        const QString folder = qEnvironmentVariable("KVP_NOTE_CHILD_FOLDER");
        if (folder.isEmpty())
            QSKIP("runs only in the child process");
        const QString mode = qEnvironmentVariable("KVP_NOTE_CHILD_MODE");
        // The log comes first: the report's path is derived from the log's name, and the report
        // quotes its last lines.
        QVERIFY(initializeDebugLogIn(folder, kDay));
        qInstallMessageHandler(debugMessageHandler);
        RunningNote note(folder);
        QCOMPARE(note.acquire(), RunningNote::PreviousRun::EndedCleanly);
        QVERIFY(
            installCrashReport(crashReportPathFor(folder, debugLogFilePath(), QDateTime::currentDateTime(),
                                                  QCoreApplication::applicationPid()),
                               debugLogFilePath()));
        for (int i = 0; i < 500; ++i) // more than the report keeps: only the newest lines go in
            qDebug("filler line %d", i);
        // A message of many lines (as Qt's plug-in reports are) across the report's first line.
        QByteArray block;
        // About 25 bytes a line, 19890 in all, and no line starts with a date. A report cut
        // somewhere in this block must move on to the next dated line, which the parent's pattern
        // checks.
        for (int i = 0; i < 800; ++i) // longer than the report keeps
            block += "    \"continuation\": " + QByteArray::number(i) + ",\n";
        qDebug("%s", block.constData());
        qDebug("the last line before it");
        ::write(STDOUT_FILENO, "noted\n", 6);
        // Blocks until the parent writes; what it wrote is not looked at.
        char command[8] = {};
        ::read(STDIN_FILENO, command, sizeof(command) - 1);
        // The parent sends nothing in this mode, so the child usually stays in the read above. The
        // loop keeps it alive if its input is closed.
        if (mode == "hold") {
            for (;;)
                ::pause();
        } else if (mode == "segv") {
            // A named worker thread, so that the report has to tell it from the main one. The name
            // fits the 15 characters Linux allows.
            std::thread crasher([] {
                pthread_setname_np(pthread_self(), "kvp-crasher");
                volatile std::uintptr_t unmapped = 16; // not null: a null check must not catch it first
                *reinterpret_cast<volatile int *>(unmapped) = 1;
            });
            crasher.join();
        } else if (mode == "fatal") {
            qFatal("fatal words");
        }
        // Reached when nothing ended the process; the normal exit that follows fails the parent's
        // CrashExit check.
        QFAIL("still alive");
    }
};

// Message boxes need a QApplication, and the child starts through this same main.
KVP_TEST_WIDGETS_MAIN(TestStartupGuard)
#include "tst_startupguard.moc"
