// Whether a file can go on air is decided by opening it and decoding its first picture (or
// first sound), as the decks would: every kind of damage a show meets says no, with a reason.

#include "ContentCheck.h"
#include "fixtures.h"
#include "MediaEngine.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestContentCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool writeFile(const QString &name, const QByteArray &data)
    {
        QFile out(path(name));
        return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
    }
    QByteArray readFile(const QString &name)
    {
        QFile in(path(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(KvpTest::makeVideo(path("clip.mp4"), QSize(160, 90), 1.0));
        QVERIFY(KvpTest::makeVideo(path("fast.mp4"), QSize(160, 90), 1.0, 25, false,
                                   {"-movflags", "+faststart"}));
        QVERIFY(KvpTest::makeAudio(path("tone.wav"), 0.5));
        QVERIFY(KvpTest::makeImage(path("still.png"), QSize(160, 90)));
        QVERIFY(KvpTest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:d=0.5", path("anim.gif")}));

        // The index at the end is cut away: the file does not open.
        QVERIFY(writeFile("truncated.mp4", readFile("clip.mp4").left(600)));
        // The index is whole, the pictures are gone: it opens, but nothing decodes.
        const QByteArray fast = readFile("fast.mp4");
        const qsizetype mdat = fast.indexOf("mdat");
        QVERIFY(mdat > 0);
        QVERIFY(writeFile("nopictures.mp4", fast.left(mdat + 16)));
        QVERIFY(writeFile("truncated.png", readFile("still.png").left(80)));
        QVERIFY(writeFile("truncated.gif", readFile("anim.gif").left(40)));
        QVERIFY(writeFile("text.mp4", "not a video at all\n"));
        QVERIFY(writeFile("empty.mp4", QByteArray()));
        QVERIFY(QDir(m_dir.path()).mkdir("folder.mp4"));
        QVERIFY(mkfifo(QFile::encodeName(path("pipe.mp4")).constData(), 0600) == 0);
    }
    void cleanupTestCase() { MediaEngine::shutdown(3000); }

    void files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("missing");
        QTest::newRow("clip") << "clip.mp4" << true << false;
        QTest::newRow("sound only") << "tone.wav" << true << false;
        QTest::newRow("still") << "still.png" << true << false;
        QTest::newRow("animation") << "anim.gif" << true << false;
        QTest::newRow("missing") << "gone.mp4" << false << true;
        QTest::newRow("folder") << "folder.mp4" << false << true;
        QTest::newRow("named pipe") << "pipe.mp4" << false << true;
        QTest::newRow("empty") << "empty.mp4" << false << false;
        QTest::newRow("not media") << "text.mp4" << false << false;
        QTest::newRow("truncated clip") << "truncated.mp4" << false << false;
        QTest::newRow("clip without pictures") << "nopictures.mp4" << false << false;
        QTest::newRow("truncated still") << "truncated.png" << false << false;
        QTest::newRow("truncated animation") << "truncated.gif" << false << false;
    }
    void files()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(bool, missing);
        const ContentCheckResult result = checkContent(path(name));
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.missing, missing);
        QCOMPARE(result.error.isEmpty(), ok); // a refusal always says why
    }

    // A playlist's files are checked together; each answer stays with its file.
    void severalFilesKeepTheirOrder()
    {
        const QList<QString> paths = {path("truncated.mp4"), path("clip.mp4"), path("gone.mp4"),
                                      path("still.png"), path("tone.wav")};
        const QList<ContentCheckResult> results = fileContentCheck()(paths);
        QCOMPARE(results.size(), paths.size());
        QList<bool> ok;
        for (const ContentCheckResult &r : results)
            ok << r.ok;
        QCOMPARE(ok, (QList<bool>{false, true, false, true, true}));
        QVERIFY(checkContents({}).isEmpty());
    }
};

KVP_TEST_GUI_MAIN(TestContentCheck)
#include "tst_contentcheck.moc"
