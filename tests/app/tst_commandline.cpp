/*
 * Checks how the program reads its arguments and explains a missing display, first through direct
 * calls and then by running the built binary as a child process. The direct tests are table
 * driven: Qt Test runs a slot once for each row that its partner with the _data suffix adds, and
 * the slot fetches the columns by name, so names and types must agree on both sides. The process
 * test shares no state with the others and judges the binary by its exit status, exit code and
 * output streams.
 */
#include "CommandLine.h"
#include "DisplayCheck.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("safeMode");
        QTest::addColumn<QString>("error");
        // The actions are stored as int so that the table needs no column type of its own for the
        // enum.
        const int run = int(CommandLine::Action::Run);
        const int help = int(CommandLine::Action::ShowHelp);
        const int version = int(CommandLine::Action::ShowVersion);
        const int fail = int(CommandLine::Action::Fail);
        QTest::newRow("nothing") << QStringList{} << run << false << QString();
        QTest::newRow("safe mode") << QStringList{"--safe-mode"} << run << true << QString();
        QTest::newRow("-h") << QStringList{"-h"} << help << false << QString();
        // Safe mode is expected as true here: help decides the action, but a flag given beside it
        // is still recorded.
        QTest::newRow("--help wins over the rest")
            << QStringList{"--safe-mode", "--help"} << help << true << QString();
        QTest::newRow("-v") << QStringList{"-v"} << version << false << QString();
        QTest::newRow("--version") << QStringList{"--version"} << version << false << QString();
        // Covers three shapes of Qt option: value in the next argument, value after an equals
        // sign, and no value. If "offscreen" were not consumed as a value, it would count as a
        // project and fail the path check in parse().
        QTest::newRow("Qt's options pass")
            << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse", "--safe-mode"} << run
            << true << QString();
        QTest::newRow("Qt's display option") << QStringList{"-display", ":1"} << run << false << QString();
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << fail << false << "Unknown option 'bogus'.";
        QTest::newRow("a project to open")
            << QStringList{"--safe-mode", "show.tov"} << run << true << QString();
        QTest::newRow("one project only")
            << QStringList{"show.tov", "other.tov"} << fail << false << "Unexpected argument 'other.tov'.";
        QTest::newRow("missing value")
            << QStringList{"-platform"} << fail << false << "Missing value after '-platform'.";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(bool, safeMode);
        QFETCH(QString, error);
        // The rows leave out the program name, which takes the first place in a real argument
        // list.
        arguments.prepend("kestrune-videoplayer");
        const CommandLine parsed = parseCommandLine(arguments);
        QCOMPARE(int(parsed.action), action);
        // After a failed parse the flag is not compared, so the false in those rows is only a
        // filler.
        if (parsed.action != CommandLine::Action::Fail)
            QCOMPARE(parsed.safeMode, safeMode);
        QCOMPARE(parsed.errorText, error);
        // The expected path is derived, not a column: "show.tov" counts only when the action is
        // Run. The row with two projects contains it too, but fails, so its path must be empty.
        QCOMPARE(parsed.projectPath, action == int(CommandLine::Action::Run) && arguments.contains("show.tov")
                                         ? "show.tov"
                                         : QString());
    }

    void texts()
    {
        // A full path goes in, and the usage line must show only the file name.
        const QString help = commandLineHelpText("/usr/bin/kestrune-videoplayer");
        QVERIFY(help.startsWith("Usage: kestrune-videoplayer [options] [project.tov]\n"));
        for (const char *option : {"-h, --help", "-v, --version", "--safe-mode"})
            QVERIFY2(help.contains(option), option);
        // The Qt version is asked for at run time, so the test holds with whichever Qt it runs on.
        QCOMPARE(versionText(), QString("Kestrune Marlowen Co Video Player 1.0.0 (Qt %1)\n").arg(qVersion()));
    }

    void missingDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("missing");
        QTest::newRow("nothing at all") << QStringList{} << QStringList{} << true;
        QTest::newRow("X display") << QStringList{} << QStringList{"DISPLAY=:0"} << false;
        QTest::newRow("Wayland display")
            << QStringList{} << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false;
        QTest::newRow("Wayland session") << QStringList{} << QStringList{"XDG_SESSION_TYPE=wayland"} << false;
        QTest::newRow("offscreen by environment")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
        QTest::newRow("offscreen by argument")
            << QStringList{"-platform", "offscreen"} << QStringList{} << false;
        // A Wayland display does not help once xcb is asked for, because xcb needs DISPLAY.
        QTest::newRow("xcb asked, only Wayland")
            << QStringList{"-platform", "xcb"} << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
        // The first entry of the list decides; the offscreen fallback behind it does not count as
        // a display.
        QTest::newRow("xcb first in a list")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb;offscreen"} << true;
        QTest::newRow("argument over environment")
            << QStringList{"-platform=offscreen"} << QStringList{"QT_QPA_PLATFORM=xcb"} << false;
        // A variable that is set but empty counts as unset.
        QTest::newRow("empty DISPLAY") << QStringList{} << QStringList{"DISPLAY="} << true;
    }

    void missingDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(bool, missing);
        // Starts empty rather than from the system, so the display of the machine running the test
        // cannot change a result.
        QProcessEnvironment env;
        // Splits at the first equals sign: "DISPLAY=:0" gives the name DISPLAY and the value ":0",
        // and "DISPLAY=" gives an empty value.
        for (const QString &pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        arguments.prepend("kestrune-videoplayer");
        const QString reason = missingDisplayReason(arguments, env);
        QCOMPARE(!reason.isEmpty(), missing);
        if (missing)
            QVERIFY(reason.contains("DISPLAY is not set"));
    }

    // The desk itself, as a terminal user starts it: help and version need no display, and a
    // start without one says why instead of only "Aborted".
    void desk_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display"); // empty: unset
        QTest::addColumn<int>("exitCode");    // -1: ends by a signal
        // Both texts are fragments to be found in the stream; a null QString is found in any
        // output, so it checks nothing.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--version") << QStringList{"--version"} << QString() << 0
                                   << "Kestrune Marlowen Co Video Player 1.0.0" << QString();
        QTest::newRow("--help") << QStringList{"--help"} << QString() << 0 << "--safe-mode" << QString();
        QTest::newRow("bad option") << QStringList{"--bogus"} << QString() << kExitUsage << QString()
                                    << "Unknown option 'bogus'.\nTry '";
        QTest::newRow("no display") << QStringList{} << QString() << kExitNoDisplay << QString()
                                    << "There is no display to show the desk on: DISPLAY is not set.";
        // DISPLAY is set here, so the program's own check lets the start go on, and it is the
        // connection that fails and ends the process by a signal.
        QTest::newRow("unreachable display")
            << QStringList{} << unusedDisplay() << -1 << QString() << "could not connect to display";
    }

    void desk()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // Declared before the process, so it is destroyed after it and the directory exists as
        // long as the child may write there.
        QTemporaryDir appData;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits the rest of the environment, but these four would let the session
        // running the test decide whether there is a display.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"})
            env.remove(name);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        env.insert("APPDATA", appData.path());
        QProcess desk;
        desk.setProcessEnvironment(env);
        desk.start(KVP_DESK_BINARY, arguments);
        // Also false when the binary could not be started, so the checks below see only a process
        // that ran and ended.
        QVERIFY(desk.waitForFinished(60000));
        const QString stdOut = QString::fromLocal8Bit(desk.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(desk.readAllStandardError());
        // The exit code means something only after a normal exit, so a crash is checked by status
        // alone.
        if (exitCode < 0) {
            QCOMPARE(desk.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(desk.exitStatus(), QProcess::NormalExit);
            QCOMPARE(desk.exitCode(), exitCode);
        }
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
        if (exitCode < 0) // the fatal start names its log, where the details are
            QVERIFY2(stdErr.contains(QDir::toNativeSeparators(appData.path())), qPrintable(stdErr));
    }

private:
    // Kept out of the slots section, since Qt Test would run a private slot as a test. It finds a
    // display number without an X server socket: if X31999 exists and X31998 does not, the result
    // is ":31998".
    static QString unusedDisplay()
    {
        int n = 31999;
        while (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
            --n;
        return QString(":%1").arg(n);
    }
};

KVP_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
