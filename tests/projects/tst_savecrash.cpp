// A save killed at any moment leaves the previous or the new project file, never a torn one:
// a child process saves versions in a loop and is killed at random moments, many times.

#include "AtomicFile.h"
#include "ProjectFolder.h"
#include "savepayload.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

class TestSaveCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedSavesLeaveAWholeFile();
};

void TestSaveCrash::killedSavesLeaveAWholeFile()
{
    QTemporaryDir data;
    ProjectFolder folder(data.path());
    QVERIFY(folder.ensureExists());
    const QString path = folder.filePath("Show.tov");
    QVERIFY(AtomicFile::write(path, SavePayload::version(0)));

    QRandomGenerator random(20261221); // fixed, so a failure can be run again as it was
    constexpr int kRuns = 150;
    int last = 0;
    int advanced = 0;
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        child.start(QStringLiteral(KVP_SAVE_CHILD), {path, QString::number(last + 1)});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        QVERIFY(child.waitForReadyRead(30000));
        QTest::qWait(int(random.bounded(60)));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit); // killed, not finished on its own

        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("run %1: file gone").arg(run)));
        const int version = SavePayload::versionOf(file.readAll());
        QVERIFY2(version >= last,
                 qPrintable(QStringLiteral("run %1: torn or older file (%2)").arg(run).arg(version)));
        if (version > last)
            ++advanced;
        last = version;
    }
    // The kills must have landed while saves were going on, not only before the first one.
    QVERIFY2(advanced > kRuns / 4, qPrintable(QStringLiteral("only %1 runs saved anything").arg(advanced)));
    // Whatever the kills left behind, the folder lists the one project.
    QCOMPARE(folder.projectFiles(), QStringList{"Show.tov"});
}

KVP_TEST_GUILESS_MAIN(TestSaveCrash)
#include "tst_savecrash.moc"
