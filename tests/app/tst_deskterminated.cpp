// The desk ended by a termination signal while a box of its start-up is open (the question
// after a run that did not end cleanly, "Unable to load preset" behind it): the whole run ends,
// cleanly, and the next start sees no crash.

#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The text of every diagnostic log below the data folder.
QByteArray diagnosticLogs(const QString &appData)
{
    QByteArray all;
    QDirIterator it(appData, {QStringLiteral("ZELT_debug_*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// Waits until the logs hold `line` more often than `before` times (or the desk is gone).
bool waitForLine(QProcess &desk, const QString &appData, const QByteArray &line, qsizetype before,
                 int timeoutMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs && desk.state() == QProcess::Running) {
        if (diagnosticLogs(appData).count(line) > before)
            return true;
        desk.waitForFinished(100);
    }
    return diagnosticLogs(appData).count(line) > before;
}

} // namespace

class TestDeskTerminated : public QObject
{
    Q_OBJECT

private slots:
    void terminationDuringAStartUpBoxEndsTheRun()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display");
        QTemporaryDir appData;
        QVERIFY(appData.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", appData.path());
        // "frame received" says the desk is up and presenting; per-frame lines are off by default.
        env.insert("QT_LOGGING_RULES", "kvp.frames.*=true");
        const auto startDesk = [&env](QProcess &desk) {
            desk.setProcessEnvironment(env);
            desk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            desk.start(KVP_DESK_BINARY, {});
            return desk.waitForStarted(10000);
        };

        // A run that does not end cleanly, its last project left unreadable.
        {
            QProcess crashed;
            QVERIFY(startDesk(crashed));
            QVERIFY(waitForLine(crashed, appData.path(), "GPUOUTPUT: frame received", 0));
            crashed.kill();
            QVERIFY(crashed.waitForFinished(30000));
        }
        const QString data = QDir(appData.path()).filePath(QStringLiteral("KestruneMarlowenCoVideoPlayer"));
        QFile note(QDir(data).filePath(QStringLiteral("ZELT_last_project.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("Broken.tov\n");
        note.close();
        QFile broken(QDir(data).filePath(QStringLiteral("presets/Broken.tov")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("<Project><unclosed");
        broken.close();

        // The start asks what to open; the signal comes while it asks.
        QProcess desk;
        QVERIFY(startDesk(desk));
        QVERIFY(waitForLine(desk, appData.path(), "STARTUP: the previous run did not end cleanly", 0));
        desk.terminate();
        QVERIFY2(desk.waitForFinished(30000), "the desk runs on after the termination signal");
        QCOMPARE(desk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(desk.exitCode(), 0);

        // The run ended cleanly: no question at the next start.
        const QByteArray logs = diagnosticLogs(appData.path());
        const qsizetype logged = logs.count("did not end cleanly");
        QProcess next;
        QVERIFY(startDesk(next));
        QVERIFY(waitForLine(next, appData.path(), "GPUOUTPUT: frame received",
                            logs.count("GPUOUTPUT: frame received")));
        QCOMPARE(diagnosticLogs(appData.path()).count("did not end cleanly"), logged);
        next.terminate();
        QVERIFY(next.waitForFinished(30000));
        QCOMPARE(next.exitCode(), 0);
    }
};

KVP_TEST_GUILESS_MAIN(TestDeskTerminated)
#include "tst_deskterminated.moc"
