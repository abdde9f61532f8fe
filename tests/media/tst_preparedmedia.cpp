// Media made ready ahead of a play: what the slot holds, that it leaves the player alone until it
// is taken, that the take-over shows the first picture at once, and when it must not be used.

#include "AudioBufferOutput.h"
#include "fixtures.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "mediatesthelpers.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

using MediaTest::FrameLog;

// Each test hands a MediaPlayer a file through prepare() and waits for it to be ready or dropped.
// It then names a source with setSource() or playPrepared(). The status right after setSource()
// tells the two paths apart: LoadedMedia means the held media was taken, LoadingMedia that the
// file is being opened. A FrameLog records the start times of the pictures that reach the sink, so
// a test can see what was shown and when. The clips come from initTestCase(), and the expected
// durations and picture counts rest on the lengths and rates given there.
class TestPreparedMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void takeOverShowsTheFirstPictureAtOnce();
    void preparesBesideWhatPlays();
    void takeOverAfterARunElsewhere();
    void soundAlonePlaysFromTheSlot();
    void changedFileIsOpenedAfresh_data();
    void changedFileIsOpenedAfresh();
    void slotIsReplacedAndReleased();
    void badFilesLeaveNoSlotAndNoError_data();
    void badFilesLeaveNoSlotAndNoError();

private:
    // Only builds a name inside the directory; the file need not exist, which the "missing" row
    // relies on.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    QTemporaryDir m_dir;
};

void TestPreparedMedia::initTestCase()
{
    // A failed check here makes Qt Test skip the test functions, so none of them runs without its
    // fixtures.
    QVERIFY(m_dir.isValid());
    // 2 s at 25 pictures a second gives the 50 pictures and 2000 ms checked below. The clip needs
    // sound too, as the first test counts its buffers at the tap.
    QVERIFY(KvpTest::makeVideo(path("clip.mp4"), QSize(320, 240), 2.0, 25, true, {"-g", "25"}));
    // Its length must differ clearly from the 2 s clip, because duration is how tests tell which
    // file was opened, and it must leave room to play on from 3 s.
    QVERIFY(KvpTest::makeVideo(path("long.mp4"), QSize(320, 240), 6.0, 25, false, {"-g", "50"}));
    QVERIFY(KvpTest::makeAudio(path("tone.wav"), 1.0, 2));
}

void TestPreparedMedia::cleanupTestCase()
{
    // Runs after the last test function, when the players, which are locals of those functions,
    // are gone.
    MediaEngine::shutdown(3000);
}

void TestPreparedMedia::takeOverShowsTheFirstPictureAtOnce()
{
    MediaPlayer player;
    AudioBufferOutput tap;
    player.setAudioBufferOutput(&tap);
    FrameLog frames(&player);
    QSignalSpy statuses(&player, &MediaPlayer::mediaStatusChanged);
    QSignalSpy ready(&player, &MediaPlayer::prepared);

    player.prepare(url("clip.mp4"));
    // The slot names its source from the call on, before isPrepared() turns true.
    QCOMPARE(player.preparedSource(), url("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPrepared(), 10000);
    QCOMPARE(ready.count(), 1);
    // Held, not shown: the player itself has not moved.
    QTest::qWait(100);
    QVERIFY(frames.startTimes.isEmpty());
    QVERIFY(statuses.isEmpty());
    QCOMPARE(player.mediaStatus(), MediaPlayer::NoMedia);
    QVERIFY(player.source().isEmpty());

    player.setSource(url("clip.mp4"));
    QCOMPARE(player.mediaStatus(), MediaPlayer::LoadedMedia); // no LoadingMedia: nothing to open
    // Passing through LoadingMedia would have made this 2, even if the status had already settled.
    QCOMPARE(statuses.count(), 1);
    QVERIFY(player.hasVideo());
    // 60 ms is one and a half pictures at 25 a second: rounding passes, two missing pictures (80
    // ms) do not.
    QVERIFY(qAbs(player.duration() - 2000) <= 60);
    // Taking the media empties the slot.
    QVERIFY(player.preparedSource().isEmpty());
    player.play();
    // The first picture reached the sink inside play(), before any event was handled.
    QCOMPARE(frames.startTimes.size(), 1);
    QCOMPARE(frames.startTimes.first(), qint64(0));

    QSignalSpy sound(&tap, &AudioBufferOutput::audioBufferReceived);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    // Dropped pictures count as well, so a slow machine still passes: 47 shown and 3 dropped make
    // 50.
    QCOMPARE(qint64(frames.startTimes.size() + player.droppedFrames()), qint64(50));
    QVERIFY(std::is_sorted(frames.startTimes.begin(), frames.startTimes.end()));
    QVERIFY(sound.count() > 0);
    // It plays again as any source does.
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
}

void TestPreparedMedia::preparesBesideWhatPlays()
{
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(url("long.mp4"));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200, 10000);
    player.prepare(url("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPrepared(), 10000);
    // What plays goes on, and only its pictures reach the sink.
    const qint64 before = player.position();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > before + 200, 10000);
    QCOMPARE(player.source(), url("long.mp4"));
    QCOMPARE(player.playbackState(), MediaPlayer::PlayingState);
    QVERIFY(std::is_sorted(frames.startTimes.begin(), frames.startTimes.end()));
    // The prepared clip also begins at 0, so a picture leaking from the slot would show up as a
    // second 0.
    QVERIFY(frames.startTimes.first() == 0 && frames.startTimes.count(0) == 1);

    // Emptied so that the check after the take-over sees the new clip's pictures alone.
    frames.startTimes.clear();
    // Changes the source and starts it in one call; no play() follows.
    player.playPrepared(url("clip.mp4"));
    QCOMPARE(player.source(), url("clip.mp4"));
    QCOMPARE(player.playbackState(), MediaPlayer::PlayingState);
    QCOMPARE(frames.startTimes, QList<qint64>{0});
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    QVERIFY(qAbs(player.position() - 2000) <= 60);
}

void TestPreparedMedia::takeOverAfterARunElsewhere()
{
    // The player's first run showed a picture 3 s in; the slot's run, which starts at 0, must
    // not take that run's start for its own (their series of runs are numbered alike).
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(url("long.mp4"));
    player.setPosition(3000);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 3100, 10000);
    player.prepare(url("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPrepared(), 10000);
    frames.startTimes.clear();
    player.playPrepared(url("clip.mp4"));
    QCOMPARE(frames.startTimes, QList<qint64>{0});
    // In microseconds: a clock carried over from the earlier run would read above 3000000, while
    // the new run has barely begun.
    QVERIFY2(player.clockUs() < 1000000, qPrintable(QString::number(player.clockUs())));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    QCOMPARE(qint64(frames.startTimes.size() + player.droppedFrames()), qint64(50));
}

void TestPreparedMedia::soundAlonePlaysFromTheSlot()
{
    MediaPlayer player;
    AudioBufferOutput tap;
    player.setAudioBufferOutput(&tap);
    QSignalSpy sound(&tap, &AudioBufferOutput::audioBufferReceived);
    player.prepare(url("tone.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPrepared(), 10000);
    // Sound is held back like pictures: being ready must not send anything to the tap.
    QVERIFY(sound.isEmpty());
    player.setSource(url("tone.wav"));
    QCOMPARE(player.mediaStatus(), MediaPlayer::LoadedMedia);
    QVERIFY(player.hasAudio());
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 10000);
    QVERIFY(qAbs(player.position() - 1000) <= 60);
    QVERIFY(sound.count() > 0);
}

void TestPreparedMedia::changedFileIsOpenedAfresh_data()
{
    QTest::addColumn<bool>("replaced"); // another clip copied over it, or only its time changed
    QTest::newRow("content replaced") << true;
    QTest::newRow("modification time changed") << false;
}

void TestPreparedMedia::changedFileIsOpenedAfresh()
{
    QFETCH(bool, replaced);
    const QString target = path("changing.mp4");
    // QFile::copy() does not overwrite, and both rows use this name, so the file left by the first
    // row has to go.
    QFile::remove(target);
    QVERIFY(QFile::copy(path("clip.mp4"), target));
    MediaPlayer player;
    FrameLog frames(&player);
    player.prepare(QUrl::fromLocalFile(target));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPrepared(), 10000);

    if (replaced) {
        QVERIFY(QFile::remove(target));
        QVERIFY(QFile::copy(path("long.mp4"), target));
    }
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    // Both rows move the time on by 5 s, a step that shows even where file times are kept in whole
    // seconds. The access time stays as it was.
    const utimbuf times{st.st_atime, st.st_mtime + 5};
    QCOMPARE(::utime(QFile::encodeName(target).constData(), &times), 0);

    player.setSource(QUrl::fromLocalFile(target));
    QCOMPARE(player.mediaStatus(), MediaPlayer::LoadingMedia); // opened again, not taken
    // A stale slot is emptied by the attempt, unlike one that holds a different source, which
    // stays.
    QVERIFY(player.preparedSource().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    // 6000 shows that the new content was read, not what had been prepared from the old file.
    QVERIFY(qAbs(player.duration() - (replaced ? 6000 : 2000)) <= 60);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!frames.startTimes.isEmpty(), 10000);
    QCOMPARE(frames.startTimes.first(), qint64(0));
}

void TestPreparedMedia::slotIsReplacedAndReleased()
{
    MediaPlayer player;
    FrameLog frames(&player);
    player.prepare(url("clip.mp4"));
    player.prepare(url("long.mp4")); // the pointer moved on before the first was ready
    QCOMPARE(player.preparedSource(), url("long.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPrepared(), 10000);
    QCOMPARE(player.preparedSource(), url("long.mp4"));
    player.prepare(url("long.mp4")); // the same again keeps what is held
    // Checked without waiting: starting the preparation over would make this false here.
    QVERIFY(player.isPrepared());

    // Only the held source is taken; another opens as usual and the slot stays.
    player.setSource(url("clip.mp4"));
    QCOMPARE(player.mediaStatus(), MediaPlayer::LoadingMedia);
    QCOMPARE(player.preparedSource(), url("long.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);

    player.releasePrepared();
    QVERIFY(player.preparedSource().isEmpty());
    QVERIFY(!player.isPrepared());
    player.setSource(url("long.mp4"));
    // The same source would have gone straight to LoadedMedia had the slot still held it.
    QCOMPARE(player.mediaStatus(), MediaPlayer::LoadingMedia);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    QVERIFY(qAbs(player.duration() - 6000) <= 60);
    // Nothing was played, so preparing, loading and releasing must have shown no picture.
    QVERIFY(frames.startTimes.isEmpty());
}

void TestPreparedMedia::badFilesLeaveNoSlotAndNoError_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << QStringLiteral("missing.mp4");
    QTest::newRow("not media") << QStringLiteral("garbage.mp4");
}

void TestPreparedMedia::badFilesLeaveNoSlotAndNoError()
{
    QFETCH(QString, name);
    {
        // The inner scope closes the file, and so flushes it, before a player opens it.
        QFile garbage(path("garbage.mp4"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    MediaPlayer player;
    QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
    QSignalSpy statuses(&player, &MediaPlayer::mediaStatusChanged);
    player.prepare(url(name));
    // A failed preparation is seen by the slot becoming empty, as no error is signalled.
    QTRY_VERIFY_WITH_TIMEOUT(player.preparedSource().isEmpty(), 10000);
    QVERIFY(!player.isPrepared());
    QVERIFY(errors.isEmpty());
    QVERIFY(statuses.isEmpty());
    // The play reports the failure as it always does.
    player.setSource(url(name));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::InvalidMedia, 10000);
    // The spy has been listening since before prepare(), so this one error belongs to the play
    // alone.
    QCOMPARE(errors.count(), 1);
}

KVP_TEST_GUI_MAIN(TestPreparedMedia)
#include "tst_preparedmedia.moc"
