/*
 * Tests the debug log through its free functions: the file name a day's log gets, its header, the
 * layout of a line, writing from several threads, the size limit and the flush on a fatal message.
 * The log is one process-wide state, opened by initializeDebugLogIn, written through
 * debugMessageHandler and ended by closeDebugLog, which cleanup calls again after each test
 * function and data row. The thread and limit tests install the handler once the log is open and
 * put the previous one back before closing it. A fatal message ends its process, so that test
 * starts this same program again as a child.
 */
#include "DataFolder.h"
#include "DebugLog.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <vector>

namespace {

// A fixed day makes the file names predictable, ZELT_debug_20250301_NN.log, whenever the tests
// run. The session time in the header does not come from it.
const QDate kDay(2025, 3, 1);

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed match in
// the caller.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QVERIFY2 returns from this helper only: the test is marked as failed, but its caller runs on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// QMessageLogContext keeps the bare pointers, so the strings must outlive the result. The class
// cannot be copied either, which is why the object is built in the return statement itself.
QMessageLogContext context(const char *file, int line, const char *function, const char *category)
{
    return QMessageLogContext(file, line, function, category);
}

} // namespace

class TestDebugLog : public QObject
{
    Q_OBJECT

private slots:
    // Runs after a failed test too, so an open log never reaches the next one. Several tests have
    // closed the log by then, so closing twice must do no harm.
    void cleanup() { closeDebugLog(); }

    void dataFolder()
    {
        const QByteArray saved = qgetenv("APPDATA");
        qputenv("APPDATA", "/some/base");
        QCOMPARE(dataFolderPath(), QString("/some/base/KestruneMarlowenCoVideoPlayer"));
        // Without APPDATA the folder falls back to Qt's generic data location; the folder name
        // below it stays the same.
        qunsetenv("APPDATA");
        QCOMPARE(dataFolderPath(), QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                       .filePath("KestruneMarlowenCoVideoPlayer"));
        qputenv("APPDATA", saved);
        QVERIFY(!QFileInfo::exists("/some/base")); // only a path, never created
    }

    // The next index is the highest one of the day plus one, written with at least two digits.
    // With 01, 02 and 07 present the next is 08, not the free 03.
    void indexChoice_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected"); // empty: no log can be opened
        QTest::newRow("first of the day") << QStringList{} << "ZELT_debug_20250301_01.log";
        QTest::newRow("gaps are not filled")
            << QStringList{"ZELT_debug_20250301_01.log", "ZELT_debug_20250301_02.log",
                           "ZELT_debug_20250301_07.log"}
            << "ZELT_debug_20250301_08.log";
        // Each name breaks the pattern in one way: letters for the index, a letter after a digit,
        // another date, no index, a further suffix, a lower-case prefix. If the 40 or one of the
        // 09 and 05 counted, the result would not be 01.
        QTest::newRow("other names and dates ignored")
            << QStringList{"ZELT_debug_20250301_ab.log",     "ZELT_debug_20250301_3x.log",
                           "ZELT_debug_20250228_40.log",     "ZELT_debug_20250301_.log",
                           "ZELT_debug_20250301_05.log.bak", "zelt_debug_20250301_09.log"}
            << "ZELT_debug_20250301_01.log";
        QTest::newRow("index 100") << QStringList{"ZELT_debug_20250301_99.log"}
                                   << "ZELT_debug_20250301_100.log";
        // 999999 is the last index that may be used: 999998 still leads to it, while a day that
        // already holds 999999 gets no log at all.
        QTest::newRow("last index of the day")
            << QStringList{"ZELT_debug_20250301_999998.log"} << "ZELT_debug_20250301_999999.log";
        QTest::newRow("day is full") << QStringList{"ZELT_debug_20250301_999999.log"} << "";
        // Adding one to 2147483647 would overflow a 32-bit int, and the next row does the same for
        // 64 bits. Both must end in a refusal, not in a wrapped index.
        QTest::newRow("beyond 32 bits") << QStringList{"ZELT_debug_20250301_2147483647.log"} << "";
        QTest::newRow("largest 64-bit") << QStringList{"ZELT_debug_20250301_9223372036854775807.log"} << "";
        // Twenty digits do not fit into 64 bits, so this name is ignored like a foreign one and
        // the day starts at 01, unlike the row above, which counts as full.
        QTest::newRow("not a 64-bit number")
            << QStringList{"ZELT_debug_20250301_99999999999999999999.log"} << "ZELT_debug_20250301_01.log";
    }
    void indexChoice()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QTemporaryDir base;
        const QString folder = base.filePath("data");
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : existing)
            touch(QDir(folder).filePath(name));
        const bool opened = initializeDebugLogIn(folder, kDay);
        QCOMPARE(opened, !expected.isEmpty());
        // After a refusal the path must be empty, not one left from an earlier log.
        QCOMPARE(debugLogFilePath(), expected.isEmpty() ? QString() : QDir(folder).filePath(expected));
        // Opening adds exactly one file; a refusal leaves none behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), existing.size() + (opened ? 1 : 0));
    }

    void headerAndSecondRun()
    {
        QTemporaryDir base;
        const QString folder = base.filePath("new/data"); // missing parents are made
        QVERIFY(initializeDebugLogIn(folder, kDay));
        const QString first = debugLogFilePath();
        closeDebugLog();
        const QString rule(60, QLatin1Char('='));
        // The pattern is anchored at both ends, so a fresh log holds its header and nothing else.
        // The path is escaped because its dots and, on Windows, its backslashes mean something in
        // a pattern.
        const QRegularExpression header("^" + rule +
                                        "\nZELT TECHNICAL DEBUG LOG\nSession started: \\d{4}-\\d\\d-\\d\\d "
                                        "\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\nLog file: " +
                                        QRegularExpression::escape(QDir::toNativeSeparators(first)) + "\n" +
                                        rule + "\n\n$");
        QVERIFY2(header.match(readAll(first)).hasMatch(), qPrintable(readAll(first)));

        // Same folder and day as before: the existing 01 pushes this session to 02.
        QVERIFY(initializeDebugLogIn(folder, kDay));
        QCOMPARE(QFileInfo(debugLogFilePath()).fileName(), QString("ZELT_debug_20250301_02.log"));
        QVERIFY(header.match(readAll(first)).hasMatch()); // the earlier file is left alone
    }

    void folderThatCannotBeMade()
    {
        QTemporaryDir base;
        // A plain file in the place of a parent folder makes creation fail for every user, which
        // missing permissions would not do for root.
        touch(base.filePath("plainfile"));
        QVERIFY(!initializeDebugLogIn(base.filePath("plainfile/data"), kDay));
        QVERIFY(debugLogFilePath().isEmpty());
        // A default context has null file, function and category pointers, so the handler is also
        // tried without any of them.
        const QMessageLogContext none;
        debugMessageHandler(QtDebugMsg, none, "goes nowhere"); // closed log: silently dropped
    }

    void lineFormat_data()
    {
        // Held as an int so that a row can carry a number that is no QtMsgType, such as the 77
        // below.
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("expected");
        // A null array stands for a null pointer in the context; lineFormat makes that step.
        const QByteArray none;
        QTest::newRow("plain debug") << int(QtDebugMsg) << none << 0 << none << QByteArray("default")
                                     << "2025-03-01 09:05:07.042 [DEBUG] [default] hello";
        QTest::newRow("no category") << int(QtInfoMsg) << none << 0 << none << none
                                     << "2025-03-01 09:05:07.042 [INFO] hello";
        QTest::newRow("file and line")
            << int(QtWarningMsg) << QByteArray("src/a.cpp") << 12 << none << QByteArray("kvp.bus")
            << "2025-03-01 09:05:07.042 [WARNING] [kvp.bus] hello | File: src/a.cpp:12";
        QTest::newRow("file without line") << int(QtCriticalMsg) << QByteArray("a.cpp") << 0 << none << none
                                           << "2025-03-01 09:05:07.042 [CRITICAL] hello | File: a.cpp";
        QTest::newRow("everything")
            << int(QtFatalMsg) << QByteArray("a.cpp") << 3 << QByteArray("void f(int)")
            << QByteArray("default")
            << "2025-03-01 09:05:07.042 [FATAL] [default] hello | File: a.cpp:3 | Function: void f(int)";
        QTest::newRow("function only") << 77 << none << 0 << QByteArray("g") << none
                                       << "2025-03-01 09:05:07.042 [UNKNOWN] hello | Function: g";
    }
    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QByteArray, function);
        QFETCH(QByteArray, category);
        QFETCH(QString, expected);
        // constData() of a null array points to an empty string, so null has to be passed on
        // explicitly to test the missing parts. The arrays live until the end of the function, as
        // the context needs.
        const QMessageLogContext ctx = context(file.isNull() ? nullptr : file.constData(), line,
                                               function.isNull() ? nullptr : function.constData(),
                                               category.isNull() ? nullptr : category.constData());
        // 9:05:07 and 42 ms must come out as 09:05:07.042, which shows the zero padding of each
        // part.
        const QDateTime time(QDate(2025, 3, 1), QTime(9, 5, 7, 42));
        QCOMPARE(QString::fromUtf8(formatDebugLogLine(static_cast<QtMsgType>(type), ctx, "hello", time)),
                 expected + "\n");
        // Text beyond ASCII must be in the line once as UTF-8, whatever context the row gives.
        QCOMPARE(
            formatDebugLogLine(QtDebugMsg, ctx, QString::fromUtf8("Überlänge ✓"), time).count("Überlänge ✓"),
            1);
    }

    void threadsNeverInterleave()
    {
        QTemporaryDir base;
        QVERIFY(initializeDebugLogIn(base.path(), kDay));
        const QString path = debugLogFilePath();
        const QtMessageHandler previous = qInstallMessageHandler(debugMessageHandler);
        constexpr int kThreads = 4;
        constexpr int kMessages = 400;
        // Long lines, so that a write torn apart by another thread breaks the run of 300 x.
        const QString padding(300, QLatin1Char('x'));
        std::vector<QThread *> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(QThread::create([t, padding] {
                for (int i = 0; i < kMessages; ++i)
                    qDebug("thread %d message %d %s end", t, i, qPrintable(padding));
            }));
        }
        // Started only once all exist, so that the threads write at the same time.
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            // A QThread must have finished before it is deleted.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        qInstallMessageHandler(previous);
        closeDebugLog();

        // The header has five lines that are not empty: rule, title, session start, log file,
        // rule. Its blank line is already dropped by the split.
        const QStringList lines = readAll(path).split('\n', Qt::SkipEmptyParts).mid(5); // after the header
        // The optional tail allows for file and function, which Qt passes on or not depending on
        // how the program is built. One digit is enough for the thread number while kThreads stays
        // below ten.
        const QRegularExpression complete(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[DEBUG\\] \\[default\\] "
            "thread (\\d) message (\\d+) x{300} end( \\| .*)?$");
        QCOMPARE(lines.size(), kThreads * kMessages);
        // The message number due next from each thread. Lines of different threads may mix freely:
        // after message 0 of thread 2, next[2] is 1, whatever the others wrote between.
        QList<int> next(kThreads, 0);
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = complete.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.left(200)));
            const int thread = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), next[thread]++); // each thread's lines in order
        }
    }

    // Past its limit the log takes no more lines: one line says so, and closing it counts the
    // lines left out.
    void logStopsAtItsLimit()
    {
        QTemporaryDir base;
        // 8192 bytes, the number the notice below must name. The 500 lines hold over 50,000 bytes,
        // so the limit is surely reached.
        constexpr qint64 kLimit = 8 * 1024;
        QVERIFY(initializeDebugLogIn(base.path(), kDay, kLimit));
        const QString path = debugLogFilePath();
        const QtMessageHandler previous = qInstallMessageHandler(debugMessageHandler);
        const QString padding(100, QLatin1Char('p'));
        for (int i = 0; i < 500; ++i)
            qDebug("line %d %s", i, qPrintable(padding));
        qInstallMessageHandler(previous);
        closeDebugLog();

        const QString text = readAll(path);
        // The 400 bytes on top leave room for the notice and the closing line, which are written
        // although the limit is reached.
        QVERIFY2(QFileInfo(path).size() <= kLimit + 400, qPrintable(QString::number(QFileInfo(path).size())));
        QCOMPARE(text.count("Diagnostic log limit of 8192 bytes reached: further lines are left out"), 1);
        const int written = text.count(QRegularExpression("line \\d+ p{100}"));
        QVERIFY(written > 10);
        QVERIFY2(
            text.trimmed().endsWith(
                QString("Diagnostic log closed: %1 lines were left out past its limit").arg(500 - written)),
            qPrintable(text.right(300)));
        // The last line written is the one before the notice: nothing after it got in.
        QVERIFY(text.contains(QString("line %1 ").arg(written - 1)));
        QVERIFY(!text.contains(QString("line %1 ").arg(written)));
    }

    void fatalIsFlushedBeforeAbort()
    {
        QTemporaryDir base;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KVP_FATAL_CHILD_FOLDER", base.path());
        child.setProcessEnvironment(env);
        // Qt Test runs just the function named as argument, so the child goes straight to
        // fatalChild.
        child.start(QCoreApplication::applicationFilePath(), {"fatalChild"});
        QVERIFY(child.waitForFinished(60000));
        // A crash exit shows that the abort ended the child; a failed check there would end it
        // normally.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString text = readAll(QDir(base.path()).filePath("ZELT_debug_20250301_01.log"));
        // The fatal line must be the last in the file, directly after the ordinary one: text still
        // held in memory at the abort would be missing.
        QVERIFY2(text.contains(QRegularExpression("\\[DEBUG\\] \\[default\\] before[^\n]*\n[^\n]*\\[FATAL\\] "
                                                  "\\[default\\] last words[^\n]*\n$")),
                 qPrintable(text));
    }

    // Runs only as the child of fatalIsFlushedBeforeAbort.
    void fatalChild()
    {
        const QString folder = qEnvironmentVariable("KVP_FATAL_CHILD_FOLDER");
        // In a normal run of all tests the variable is not set; without the skip, qFatal would end
        // the whole run here.
        if (folder.isEmpty())
            QSKIP("runs only in the child process");
        QVERIFY(initializeDebugLogIn(folder, kDay));
        qInstallMessageHandler(debugMessageHandler);
        qDebug("before");
        qFatal("last words");
    }
};

KVP_TEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
