// A save killed at any moment leaves the previous or the new project file, never a torn one:
// a child process saves versions one after the other and is killed at random moments, many
// times; after each kill the file must hold exactly one whole version, never an older one.

#include "ProjectFolder.h"
#include "savepayload.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

constexpr int kVersionsPerRun = 4;

bool startChild(QProcess &child, const QString &path, int first)
{
    child.start(QStringLiteral(KVP_SAVE_CHILD),
                {path, QString::number(first), QString::number(kVersionsPerRun)});
    return child.waitForStarted(30000) && child.waitForReadyRead(60000);
}

} // namespace

class TestSaveCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedSavesLeaveAWholeFile();
};

void TestSaveCrash::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("kvp.projects.debug=false")); // a reader's lines per check
}

void TestSaveCrash::killedSavesLeaveAWholeFile()
{
    QTemporaryDir data;
    ProjectFolder folder(data.path());
    QVERIFY(folder.ensureExists());
    const QString path = folder.filePath("Show.tov");
    QVERIFY(ProjectFile::writeFile(path, SavePayload::version(0)));

    // How long a run's saves take on this machine now, so the kills spread over them.
    QElapsedTimer clock;
    qint64 savesUs = 0;
    {
        QProcess child;
        QVERIFY(startChild(child, path, 1));
        clock.start();
        QVERIFY(child.waitForFinished(60000));
        savesUs = qMax<qint64>(clock.nsecsElapsed() / 1000, 1000);
        QCOMPARE(child.exitCode(), 0);
    }
    int last = 0;
    last = SavePayload::versionOf(ProjectFile::readFile(path));
    QCOMPARE(last, kVersionsPerRun);

    QRandomGenerator random(20261221); // fixed, so a failing sequence can be run again
    constexpr int kRuns = 120;
    int killedMidRun = 0;
    int advanced = 0;
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        QVERIFY(startChild(child, path, last + 1));
        QThread::usleep(random.bounded(quint64(savesUs)));
        child.kill();
        QVERIFY(child.waitForFinished(60000));
        if (child.exitStatus() == QProcess::CrashExit)
            ++killedMidRun;

        const int version = SavePayload::versionOf(ProjectFile::readFile(path));
        QVERIFY2(
            version >= last,
            qPrintable(
                QStringLiteral("run %1: torn or older file (%2 after %3)").arg(run).arg(version).arg(last)));
        if (version > last)
            ++advanced;
        last = version;
    }
    qDebug("%d of %d runs killed while saving, %d left a newer version", killedMidRun, kRuns, advanced);
    // The kills must have landed among the saves, not only before or after them.
    QVERIFY2(
        killedMidRun >= 10 && advanced >= 10,
        qPrintable(
            QStringLiteral("killed during %1 runs, %2 saved something").arg(killedMidRun).arg(advanced)));
    // Whatever the kills left behind, the folder lists the one project.
    QCOMPARE(folder.projectFiles(), QStringList{"Show.tov"});
}

KVP_TEST_GUILESS_MAIN(TestSaveCrash)
#include "tst_savecrash.moc"
