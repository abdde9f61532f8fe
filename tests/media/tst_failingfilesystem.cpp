// Media on a file system that fails as a network share or a dying disk does (a FUSE file system,
// tests/support/failingfs.py): a read that blocks for a minute in the middle of a clip, an open
// that blocks, and a read that answers EIO. The failing player is given up and reported, and
// another file plays meanwhile. Skipped where FUSE cannot be mounted.

#include "EngineCore.h"
#include "fixtures.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "mediatesthelpers.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestFailingFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void blockedReadIsGivenUpWhileAnotherFilePlays();
    void deckWithAHungReadTakesTheNextFileAtOnce();
    void blockedOpenIsGivenUpAndOthersStillOpen();
    void readErrorInTheMiddleIsReported();

private:
    QString source(const QString &name) const { return m_source.filePath(name); }
    QUrl mounted(const QString &name) const { return QUrl::fromLocalFile(m_mount.filePath(name)); }
    // The file system reached the part of `name` that fails (it marks the first such read).
    bool failureReached(const QString &name) const { return QFile::exists(source(name + ".hit")); }
    // A local file that plays: its first picture comes and its position moves on.
    void playsMeanwhile();

    QTemporaryDir m_source;
    QTemporaryDir m_mount;
    QProcess m_fs;
    bool m_mounted = false;
};

void TestFailingFileSystem::initTestCase()
{
    QVERIFY(m_source.isValid() && m_mount.isValid());
    // Twenty seconds with a key picture every second, the index first: the open and the first
    // seconds read from the front; the failing reads come from 40 % of the file on.
    const QStringList indexFirst{"-g", "25", "-movflags", "+faststart"};
    QVERIFY(KvpTest::makeVideo(source("local.mp4"), QSize(320, 240), 20.0, 25, true, indexFirst));
    QVERIFY(QFile::copy(source("local.mp4"), source("stall-clip.mp4")));
    QVERIFY(QFile::copy(source("local.mp4"), source("stall-deck.mp4")));
    QVERIFY(QFile::copy(source("local.mp4"), source("eio-clip.mp4")));
    // The index last: the open itself reads the failing part.
    QVERIFY(KvpTest::makeVideo(source("stall-open.mp4"), QSize(320, 240), 20.0, 25, true, {"-g", "25"}));

    const QString fusermount = QStandardPaths::findExecutable(QStringLiteral("fusermount"));
    if (!QFile::exists(QStringLiteral("/dev/fuse")) || fusermount.isEmpty())
        QSKIP("FUSE is not available here (/dev/fuse or fusermount missing)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STALL_SECONDS"), QStringLiteral("60"));
    m_fs.setProcessEnvironment(env);
    m_fs.setProcessChannelMode(QProcess::ForwardedChannels);
    m_fs.start(QStringLiteral(KVP_FAILING_FS), {m_source.path(), m_mount.path()});
    if (!m_fs.waitForStarted(10000))
        QSKIP("the FUSE file system did not start (python3-fusepy missing?)");
    QTest::qWaitFor(
        [this] { return QFile::exists(m_mount.filePath("local.mp4")) || m_fs.state() != QProcess::Running; },
        10000);
    if (!QFile::exists(m_mount.filePath("local.mp4")))
        QSKIP("the FUSE file system could not be mounted here (no permission to mount?)");
    m_mounted = true;
}

void TestFailingFileSystem::cleanupTestCase()
{
    if (m_mounted) {
        // Lazily: a read may still be blocked in it. Its end fails that read, and the engine
        // thread that waited on it ends.
        QProcess::execute(QStringLiteral("fusermount"), {"-u", "-z", m_mount.path()});
    }
    if (m_fs.state() != QProcess::NotRunning) {
        m_fs.terminate();
        if (!m_fs.waitForFinished(5000))
            m_fs.kill();
        m_fs.waitForFinished(5000);
    }
    MediaEngine::shutdown(5000);
}

void TestFailingFileSystem::playsMeanwhile()
{
    MediaPlayer other;
    MediaTest::FrameLog frames(&other);
    other.setSource(QUrl::fromLocalFile(source("local.mp4")));
    other.play();
    QTRY_VERIFY(frames.first.isValid());
    QTRY_VERIFY(other.position() > 500);
    QCOMPARE(other.error(), MediaPlayer::NoError);
}

void TestFailingFileSystem::blockedReadIsGivenUpWhileAnotherFilePlays()
{
    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
    QSignalSpy statuses(&player, &MediaPlayer::mediaStatusChanged);
    player.setSource(mounted("stall-clip.mp4"));
    player.play();
    QTRY_VERIFY(frames.first.isValid()); // it played from the share until the share hung
    QTRY_VERIFY_WITH_TIMEOUT(failureReached("stall-clip.mp4"), 15000);

    // The read hangs for a minute; the desk's other players do not wait for it.
    playsMeanwhile();

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Media error: .*stall-clip\\.mp4 has not returned"));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 30000);
    QCOMPARE(errors.first().at(0).value<MediaPlayer::Error>(), MediaPlayer::ResourceError);
    QVERIFY2(player.errorString().contains(m_mount.filePath("stall-clip.mp4")),
             qPrintable(player.errorString()));
    QCOMPARE(player.mediaStatus(), MediaPlayer::InvalidMedia);
    QCOMPARE(player.playbackState(), MediaPlayer::StoppedState);
    for (const QList<QVariant> &change : statuses)
        QVERIFY(change.at(0).value<MediaPlayer::MediaStatus>() != MediaPlayer::EndOfMedia);

    // Given up, the player takes other content at once.
    frames.first = QVideoFrame();
    player.setSource(QUrl::fromLocalFile(source("local.mp4")));
    player.play();
    QTRY_VERIFY(frames.first.isValid());
    QCOMPARE(player.error(), MediaPlayer::NoError);
}

void TestFailingFileSystem::deckWithAHungReadTakesTheNextFileAtOnce()
{
    // The operator's next pad goes to the same deck while its read still hangs.
    MediaPlayer deck;
    MediaTest::FrameLog frames(&deck);
    QSignalSpy errors(&deck, &MediaPlayer::errorOccurred);
    deck.setSource(mounted("stall-deck.mp4"));
    deck.play();
    QTRY_VERIFY(frames.first.isValid());
    deck.setPosition(15000); // into the part that hangs
    QTRY_VERIFY_WITH_TIMEOUT(failureReached("stall-deck.mp4"), 10000);

    frames.first = QVideoFrame();
    deck.setSource(QUrl::fromLocalFile(source("local.mp4")));
    deck.play();
    QTRY_VERIFY(frames.first.isValid());
    QTRY_VERIFY(deck.position() > 500);
    QCOMPARE(errors.count(), 0); // the file it left is not reported for it
}

void TestFailingFileSystem::blockedOpenIsGivenUpAndOthersStillOpen()
{
    // More opens that hang than the engine has threads to open with: files elsewhere still open.
    std::vector<std::unique_ptr<MediaPlayer>> hung;
    std::vector<std::unique_ptr<QSignalSpy>> errors;
    const int count = EngineCore::openPool()->maxThreadCount() + 2;
    for (int i = 0; i < count; ++i) {
        hung.push_back(std::make_unique<MediaPlayer>());
        errors.push_back(std::make_unique<QSignalSpy>(hung.back().get(), &MediaPlayer::errorOccurred));
        hung.back()->setSource(mounted("stall-open.mp4"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(failureReached("stall-open.mp4"), 15000);

    // While every open thread there was hangs in the file system, a file elsewhere plays.
    playsMeanwhile();
    for (const auto &p : hung)
        QCOMPARE(p->mediaStatus(), MediaPlayer::LoadingMedia);

    for (std::size_t i = 0; i < hung.size(); ++i)
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("Media error: .*Opening .*stall-open\\.mp4 has not finished"));
    for (const auto &spy : errors)
        QTRY_COMPARE_WITH_TIMEOUT(spy->count(), 1, 40000);
    for (const auto &p : hung) {
        QCOMPARE(p->mediaStatus(), MediaPlayer::InvalidMedia);
        QCOMPARE(p->error(), MediaPlayer::ResourceError);
    }
}

void TestFailingFileSystem::readErrorInTheMiddleIsReported()
{
    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
    QSignalSpy statuses(&player, &MediaPlayer::mediaStatusChanged);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Reading .*eio-clip\\.mp4.* stopped: .*Input/output error"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("Media error: .*Reading .*eio-clip\\.mp4 failed: Input/output error"));
    player.setSource(mounted("eio-clip.mp4"));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 15000);
    QVERIFY(frames.first.isValid()); // what could be read was shown
    QCOMPARE(errors.first().at(0).value<MediaPlayer::Error>(), MediaPlayer::ResourceError);
    QCOMPARE(player.mediaStatus(), MediaPlayer::InvalidMedia);
    // Not a clip that ended: nothing downstream takes it for a finished item.
    for (const QList<QVariant> &change : statuses)
        QVERIFY(change.at(0).value<MediaPlayer::MediaStatus>() != MediaPlayer::EndOfMedia);
}

KVP_TEST_GUI_MAIN(TestFailingFileSystem)
#include "tst_failingfilesystem.moc"
