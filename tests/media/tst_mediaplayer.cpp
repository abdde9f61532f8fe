// The media player's contract: statuses and signals in Qt's order, pictures on time, seeking,
// the end and loops, and every kind of bad input ending in a clear state.

#include "AudioBufferOutput.h"
#include "AudioOutput.h"
#include "fixtures.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "mediatesthelpers.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <sys/stat.h>

using MediaTest::FrameLog;

// Plays small generated clips through a real MediaPlayer and checks what it reports and what
// reaches its video sink. initTestCase() writes the clips into one temporary directory, and the
// tests only read them or work on copies, so the order of the tests does not matter. A typical
// test attaches a FrameLog and signal spies before it acts, then calls the player, checks at once
// what must change synchronously, and waits with QTRY macros for what arrives through the event
// loop. Picture times are in microseconds, while player positions and durations are in
// milliseconds.
class TestMediaPlayer : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. A failed QVERIFY here makes Qt Test skip them all, so no test
    // has to check that the shared clips exist.
    void initTestCase();
    void cleanupTestCase();
    void loadsWithMetadata();
    void playsToTheEndInOrder();
    void stopReturnsToZeroAndReleases();
    void seekLandsAtOrAfterTarget_data();
    void seekLandsAtOrAfterTarget();
    void seekWhilePausedShowsThePicture();
    void longPauseResumesWhereItWas();
    void loopsRestartWithoutStopping();
    void restartAfterEndBySeekAndPlay();
    void badInputEndsInvalid_data();
    void badInputEndsInvalid();
    void failedSourceIsTriedAgain();
    void truncatedMp4PlaysWhatThereIs();
    void audioOnlyWithVideoSinkPlays();
    void otherInputEndsClearly_data();
    void otherInputEndsClearly();
    void fileTruncatedWhilePlayingEnds();
    void replacingTheSourceDropsTheOldOne();

private:
    // QFile::copy() does not overwrite, and the directory lives for the whole run, so each test or
    // data row that creates a file needs a name of its own.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestMediaPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // 2.0 s at 25 fps makes 50 pictures, 40 ms apart, the last starting at 49 * 40 = 1960 ms.
    // Other tests rely on these numbers and on the sound track, so a change here has to be carried
    // over to them.
    QVERIFY(KvpTest::makeVideo(path("clip.mp4"), QSize(320, 240), 2.0, 25, true, {"-g", "25"}));
    // At most 50 pictures between keyframes, so one falls at least every 2 s. A seek to 3130 ms
    // therefore has to decode from an earlier keyframe and discard pictures on the way. The 6 s
    // also leave room to pause, stop or seek before the end comes.
    QVERIFY(KvpTest::makeVideo(path("long.mp4"), QSize(320, 240), 6.0, 25, false, {"-g", "50"}));
    QVERIFY(KvpTest::makeAudio(path("tone.wav"), 1.0, 2));
    // Broadcast material: MPEG-TS as ffmpeg writes it by default, one GOP with B-frames and no
    // index, with and without sound.
    QVERIFY(KvpTest::makeVideo(path("long.ts"), QSize(320, 240), 6.0, 25, false, {"-c:v", "libx264"}));
    QVERIFY(KvpTest::makeVideo(path("long-sound.ts"), QSize(320, 240), 6.0, 25, true, {"-c:v", "libx264"}));
}

void TestMediaPlayer::cleanupTestCase()
{
    // The players are locals of the test functions, so none is left alive when the engine is shut
    // down here.
    MediaEngine::shutdown(3000);
}

void TestMediaPlayer::loadsWithMetadata()
{
    MediaPlayer player;
    // The spies must exist before setSource(): LoadingMedia is announced inside that call and
    // would otherwise be missed, leaving a count of 1 instead of 2.
    QSignalSpy status(&player, &MediaPlayer::mediaStatusChanged);
    QSignalSpy duration(&player, &MediaPlayer::durationChanged);
    player.setSource(QUrl::fromLocalFile(path("clip.mp4")));
    QCOMPARE(player.mediaStatus(), MediaPlayer::LoadingMedia);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(0).at(0).value<MediaPlayer::MediaStatus>(), MediaPlayer::LoadingMedia);
    QVERIFY(duration.count() >= 1);
    // The tolerance is one and a half frame periods, because container and sound track need not
    // end exactly with the last picture. The metadata entry below gets no such slack: it must be
    // the same number as duration().
    QVERIFY(qAbs(player.duration() - 2000) <= 60);
    QVERIFY(player.hasVideo());
    QVERIFY(player.hasAudio());
    QCOMPARE(player.metaData().value(QMediaMetaData::Resolution).toSize(), QSize(320, 240));
    QCOMPARE(player.metaData().value(QMediaMetaData::Duration).toLongLong(), player.duration());
    QCOMPARE(player.playbackState(), MediaPlayer::StoppedState);
    QCOMPARE(player.error(), MediaPlayer::NoError);
}

void TestMediaPlayer::playsToTheEndInOrder()
{
    MediaPlayer player;
    FrameLog frames(&player);
    QList<MediaPlayer::MediaStatus> statuses;
    QList<MediaPlayer::PlaybackState> states;
    // Picture count at the moment EndOfMedia is signalled. Comparing it with the final count
    // exposes a picture delivered after the end, which the finished list alone could not show. It
    // starts at -1 so that a signal that never came cannot pass for zero pictures.
    int framesAtEnd = -1;
    connect(&player, &MediaPlayer::mediaStatusChanged, this, [&](MediaPlayer::MediaStatus s) {
        statuses << s;
        if (s == MediaPlayer::EndOfMedia)
            framesAtEnd = frames.startTimes.size();
    });
    connect(&player, &MediaPlayer::playbackStateChanged, this,
            [&](MediaPlayer::PlaybackState s) { states << s; });
    player.setSource(QUrl::fromLocalFile(path("clip.mp4")));
    player.play(); // while loading: starts once loaded
    // Attached after play() but before the event loop runs again. The loop below demands strictly
    // rising values, so even a position reported twice in a row fails.
    QSignalSpy positions(&player, &MediaPlayer::positionChanged);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    // The position moves while it plays, forwards only, and ends at the end.
    QVERIFY(positions.count() >= 10);
    for (int i = 1; i < positions.count(); ++i)
        QVERIFY(positions.at(i).at(0).toLongLong() > positions.at(i - 1).at(0).toLongLong());
    QCOMPARE(positions.last().at(0).toLongLong(), player.position());
    const QList<MediaPlayer::MediaStatus> expected{MediaPlayer::LoadingMedia, MediaPlayer::LoadedMedia,
                                                   MediaPlayer::BufferedMedia, MediaPlayer::EndOfMedia};
    QCOMPARE(statuses, expected);
    QCOMPARE(states,
             (QList<MediaPlayer::PlaybackState>{MediaPlayer::PlayingState, MediaPlayer::StoppedState}));
    // Every picture reached the sink before the end, in order, the last one near 2 s.
    QCOMPARE(framesAtEnd, frames.startTimes.size());
    // Shown and dropped pictures together must make up the 50 in the clip. On a slow machine 47
    // shown and 3 dropped still pass, but a picture lost without being counted does not.
    QCOMPARE(qint64(frames.startTimes.size() + player.droppedFrames()), qint64(50));
    QVERIFY(std::is_sorted(frames.startTimes.begin(), frames.startTimes.end()));
    // On a loaded machine the last pictures may be dropped as late; the clock still runs on to
    // the end.
    if (player.droppedFrames() == 0)
        QVERIFY(frames.startTimes.last() >= 1900000);
    QVERIFY(player.position() >= 1900);
}

void TestMediaPlayer::stopReturnsToZeroAndReleases()
{
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(path("long.mp4")));
    player.play();
    // Waits until playback has really advanced, since a stop at position 0 could not show that the
    // position is reset.
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200, 10000);
    QSignalSpy positions(&player, &MediaPlayer::positionChanged);
    player.stop();
    // No event loop runs between stop() and these checks, so state, status, position and the final
    // positionChanged must all be in place when stop() returns.
    QCOMPARE(player.playbackState(), MediaPlayer::StoppedState);
    QCOMPARE(player.mediaStatus(), MediaPlayer::LoadedMedia);
    QCOMPARE(player.position(), 0);
    QVERIFY(!positions.isEmpty());
    QCOMPARE(positions.last().at(0).toLongLong(), 0);
    // Nothing arrives after the stop.
    QSignalSpy lateFrames(&frames.sink, &QVideoSink::videoFrameChanged);
    // 200 ms is five frame periods at 25 fps, enough for a picture still on its way to show up.
    // The spy was created after stop(), so earlier pictures are not counted.
    QTest::qWait(200);
    QCOMPARE(lateFrames.count(), 0);
    QCOMPARE(player.position(), 0);
}

// Each row names the clip, the state the player is in when the seek is made, and the target in
// milliseconds. Most targets lie between two pictures, so the expected one is the next: 3130 / 40
// = 78.25, so picture 79 at 3160 ms. The transport stream rows cover files without an index, where
// the place has to be found in another way.
void TestMediaPlayer::seekLandsAtOrAfterTarget_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("state");
    QTest::addColumn<qint64>("target");
    QTest::newRow("stopped, mid-GOP") << "long.mp4"
                                      << "stopped" << qint64(3130);
    QTest::newRow("stopped, on a keyframe") << "long.mp4"
                                            << "stopped" << qint64(2000);
    QTest::newRow("playing") << "long.mp4"
                             << "playing" << qint64(4500);
    QTest::newRow("paused") << "long.mp4"
                            << "paused" << qint64(1010);
    QTest::newRow("TS, stopped, middle") << "long.ts"
                                         << "stopped" << qint64(3130);
    QTest::newRow("TS, playing, back to the start") << "long.ts"
                                                    << "playing" << qint64(0);
    QTest::newRow("TS, playing, middle") << "long.ts"
                                         << "playing" << qint64(3130);
    QTest::newRow("TS with sound, playing, back to the start") << "long-sound.ts"
                                                               << "playing" << qint64(0);
    QTest::newRow("TS with sound, paused, middle") << "long-sound.ts"
                                                   << "paused" << qint64(2500);
}

void TestMediaPlayer::seekLandsAtOrAfterTarget()
{
    QFETCH(QString, file);
    QFETCH(QString, state);
    QFETCH(qint64, target);
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(path(file)));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    // "stopped" matches neither branch: the seek then follows loading directly and must still
    // bring up a picture. The other two states wait for pictures first, so that the seek
    // interrupts playback or replaces a picture already shown.
    if (state == "playing") {
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(frames.startTimes.size() >= 10, 10000);
    } else if (state == "paused") {
        player.pause();
        QTRY_VERIFY_WITH_TIMEOUT(!frames.startTimes.isEmpty(), 10000);
    }
    // Cleared directly before the seek, with no event loop in between, so the first entry
    // afterwards is the first picture delivered after the request. A leftover from the old
    // position would land there too and fail the range check.
    frames.startTimes.clear();
    player.setPosition(target);
    // position() must report the target at once, before any picture from there has been decoded.
    QCOMPARE(player.position(), target);
    QTRY_VERIFY_WITH_TIMEOUT(!frames.startTimes.isEmpty(), 10000);
    // 25 fps: the picture at or after the target is at most one frame period later.
    const qint64 first = frames.startTimes.first();
    // For target 3130 the accepted range is 3129500 up to, but not including, 3170000
    // microseconds, and the picture at 3160000 fits. The half millisecond below the target allows
    // for rounded timestamps. A player that stopped at the keyframe before the target would fall
    // far short of it.
    QVERIFY2(first >= target * 1000 - 500 && first < target * 1000 + 40000,
             qPrintable(QString::number(first)));
    QVERIFY(player.position() >= target);
    // And the pictures go on from there.
    if (state == "playing")
        QTRY_VERIFY_WITH_TIMEOUT(frames.startTimes.size() >= 5, 10000);
}

void TestMediaPlayer::seekWhilePausedShowsThePicture()
{
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(path("long.mp4")));
    // pause() without an earlier play(), while the file is still loading, must show the first
    // picture and go no further.
    player.pause();
    QTRY_COMPARE_WITH_TIMEOUT(frames.startTimes.size(), 1, 10000);
    QCOMPARE(frames.startTimes.first(), 0);
    QCOMPARE(player.playbackState(), MediaPlayer::PausedState);
    // Paused: the picture stands still.
    QTest::qWait(200);
    QCOMPARE(frames.startTimes.size(), 1);
    player.setPosition(5000);
    QTRY_COMPARE_WITH_TIMEOUT(frames.startTimes.size(), 2, 10000);
    // 5000 ms is exactly picture 125 at 40 ms each, so the time can be compared exactly, without
    // the range the general seek test needs.
    QCOMPARE(frames.startTimes.at(1), 5000000);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(frames.startTimes.size() >= 5, 10000);
    QVERIFY(frames.startTimes.last() > 5000000);
}

void TestMediaPlayer::longPauseResumesWhereItWas()
{
    // Paused long enough for the decoders to be let go: play() picks up at the same place.
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(path("long.mp4")));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 1000, 10000);
    player.pause();
    // Read right after pause(), as the reference for both later checks: the position must not
    // drift during the wait, and playback must go on from here.
    const qint64 at = player.position();
    QTest::qWait(3500);
    QCOMPARE(player.playbackState(), MediaPlayer::PausedState);
    QCOMPARE(player.position(), at);
    frames.startTimes.clear();
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(frames.startTimes.size() >= 3, 10000);
    // The picture time is divided by 1000 to compare it in milliseconds. One frame period either
    // way is allowed, because the pause usually falls between two pictures; starting again from a
    // keyframe or from 0 would be much further off.
    QVERIFY2(qAbs(frames.startTimes.first() / 1000 - at) <= 40,
             qPrintable(QString::number(frames.startTimes.first())));
}

void TestMediaPlayer::loopsRestartWithoutStopping()
{
    MediaPlayer player;
    FrameLog frames(&player);
    player.setLoops(2);
    QSignalSpy states(&player, &MediaPlayer::playbackStateChanged);
    player.setSource(QUrl::fromLocalFile(path("clip.mp4")));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 20000);
    // Played twice; stopped only at the very end.
    QCOMPARE(states.count(), 2);
    // Only the first picture of the clip has start time 0, so the number of zeros is the number of
    // passes that began at the start.
    const int restarts = int(std::count(frames.startTimes.begin(), frames.startTimes.end(), 0));
    QCOMPARE(restarts, 2);
}

void TestMediaPlayer::restartAfterEndBySeekAndPlay()
{
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(path("clip.mp4")));
    int restarted = 0;
    connect(&player, &MediaPlayer::mediaStatusChanged, this, [&](MediaPlayer::MediaStatus s) {
        // Seeks and plays from inside the player's own signal, so the player must cope with being
        // called back while it reports the end. The counter goes up only on EndOfMedia: the first
        // end sees 0, restarts and leaves 1; the second sees 1, does not restart and leaves 2,
        // which ends the wait below.
        if (s == MediaPlayer::EndOfMedia && restarted++ == 0) {
            player.setPosition(0);
            player.play();
        }
    });
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(restarted, 2, 20000);
    QCOMPARE(player.mediaStatus(), MediaPlayer::EndOfMedia);
    QCOMPARE(int(std::count(frames.startTimes.begin(), frames.startTimes.end(), 0)), 2);
}

// ResourceError is expected where there is no regular file to read, FormatError where the file
// opens but holds nothing playable. The expected text is looked for anywhere in the error string,
// ignoring case; several rows only ask that the message names the file.
void TestMediaPlayer::badInputEndsInvalid_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedError");
    QTest::newRow("missing") << "missing.mp4"
                             << "not found" << int(MediaPlayer::ResourceError);
    QTest::newRow("empty") << "empty.mp4"
                           << "empty" << int(MediaPlayer::FormatError);
    QTest::newRow("random bytes") << "random.mp4"
                                  << "random.mp4" << int(MediaPlayer::FormatError);
    QTest::newRow("no index") << "noindex.mp4"
                              << "noindex.mp4" << int(MediaPlayer::FormatError);
    QTest::newRow("directory") << "folder.mp4"
                               << "folder" << int(MediaPlayer::ResourceError);
    QTest::newRow("fifo") << "pipe.mp4"
                          << "regular file" << int(MediaPlayer::ResourceError);
    QTest::newRow("text") << "notes.mp4"
                          << "notes.mp4" << int(MediaPlayer::FormatError);
}

void TestMediaPlayer::badInputEndsInvalid()
{
    // The file for each row is made here, by name. "missing.mp4" has no branch on purpose. Each
    // QFile is local to its branch, so it is flushed and closed before the player opens the file.
    QFETCH(QString, name);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedError);
    const QString file = path(name);
    if (name == "empty.mp4") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (name == "random.mp4") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, 0);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
        // unsigned multiplication wraps by definition, and the top byte of each value is used.
        quint32 x = 12345;
        for (char &c : bytes)
            c = char((x = x * 1103515245u + 12345u) >> 24);
        f.write(bytes);
    } else if (name == "noindex.mp4") {
        // Written for streaming order with the index at the end, then cut before it.
        QVERIFY(KvpTest::makeVideo(file + ".full.mp4", QSize(160, 120), 1.0, 25, false));
        QFile full(file + ".full.mp4");
        QVERIFY(full.open(QIODevice::ReadOnly));
        QByteArray data = full.readAll();
        const qsizetype moov = data.lastIndexOf("moov");
        QVERIFY(moov > 8);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An MP4 box begins with a four-byte size followed by its four-byte type, and the search
        // finds the type. With "moov" at offset 10000 the box starts at 9996, so 9996 bytes are
        // kept and the index is gone completely, its size field included.
        f.write(data.left(moov - 4));
    } else if (name == "folder.mp4") {
        QVERIFY(QDir(m_dir.path()).mkdir(name));
    } else if (name == "pipe.mp4") {
        // Nothing ever writes to this pipe, so a plain blocking open for reading would hang. The
        // player has to recognise the file type first to reach InvalidMedia in time.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (name == "notes.mp4") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("This is not a video, just a few words of text.\n");
    }
    MediaPlayer player;
    FrameLog frames(&player);
    QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
    player.setSource(QUrl::fromLocalFile(file));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::InvalidMedia, 10000);
    // play() was requested while the source was still loading; the failure must be reported once,
    // not a second time for that pending request.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(int(player.error()), expectedError);
    QVERIFY2(player.errorString().contains(expectedText, Qt::CaseInsensitive),
             qPrintable(player.errorString()));
    QCOMPARE(player.playbackState(), MediaPlayer::StoppedState);
    // Asking again does no harm.
    player.play();
    player.setPosition(100);
    QCOMPARE(player.mediaStatus(), MediaPlayer::InvalidMedia);
}

void TestMediaPlayer::failedSourceIsTriedAgain()
{
    const QString file = path("arrives-later.mp4");
    MediaPlayer player;
    player.setSource(QUrl::fromLocalFile(file));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::InvalidMedia, 10000);
    QVERIFY(QFile::copy(path("clip.mp4"), file));
    // The same URL as before, now with a file behind it. Treating an unchanged URL as nothing to
    // do would leave the player in InvalidMedia, and the old error has to be cleared as well.
    player.setSource(QUrl::fromLocalFile(file));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    QCOMPARE(player.error(), MediaPlayer::NoError);
    QVERIFY(player.errorString().isEmpty());
}

void TestMediaPlayer::truncatedMp4PlaysWhatThereIs()
{
    const QString full = path("faststart.mp4");
    // faststart puts the index in front of the media data, so the first half of the file still
    // describes all the pictures while the data for the later ones is missing. Without it the cut
    // would remove the index and the file could not be loaded at all.
    QVERIFY(KvpTest::makeVideo(full, QSize(320, 240), 2.0, 25, true, {"-movflags", "+faststart"}));
    QFile in(full);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray data = in.readAll();
    QFile out(path("cut.mp4"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(data.left(data.size() / 2));
    // Closed explicitly because the object lives until the end of the test, and buffered bytes
    // might otherwise not be on disk when the player reads the file.
    out.close();

    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(path("cut.mp4")));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    QVERIFY(!frames.startTimes.isEmpty());
}

void TestMediaPlayer::audioOnlyWithVideoSinkPlays()
{
    MediaPlayer player;
    FrameLog shown(&player);
    // Watches the sink's own signal, so the check does not depend on what FrameLog chooses to
    // record.
    QSignalSpy frames(&shown.sink, &QVideoSink::videoFrameChanged);
    player.setSource(QUrl::fromLocalFile(path("tone.wav")));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    QVERIFY(!player.hasVideo());
    QCOMPARE(frames.count(), 0);
    QVERIFY(qAbs(player.position() - 1000) <= 100);
}

void TestMediaPlayer::otherInputEndsClearly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expectPictures");
    // An MP4 under a .wav name: its content must decide how it is read, so this row has to play
    // with pictures. The still picture may either play to an end or be refused with a message.
    QTest::newRow("wrong extension") << "clip-named.wav" << true;
    QTest::newRow("a picture") << "still.png" << false;
}

void TestMediaPlayer::otherInputEndsClearly()
{
    QFETCH(QString, name);
    QFETCH(bool, expectPictures);
    const QString file = path(name);
    if (name == "still.png")
        QVERIFY(KvpTest::makeImage(file, QSize(64, 48)));
    else
        QVERIFY(QFile::copy(path("clip.mp4"), file));
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(file));
    player.play();
    // Either it plays what there is to the end, or it says why it cannot.
    QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == MediaPlayer::EndOfMedia ||
                                 player.mediaStatus() == MediaPlayer::InvalidMedia,
                             15000);
    if (player.mediaStatus() == MediaPlayer::InvalidMedia)
        QVERIFY(!player.errorString().isEmpty());
    if (expectPictures) {
        QCOMPARE(player.mediaStatus(), MediaPlayer::EndOfMedia);
        QVERIFY(frames.startTimes.size() > 10);
    }
    QCOMPARE(player.playbackState(), MediaPlayer::StoppedState);
}

void TestMediaPlayer::fileTruncatedWhilePlayingEnds()
{
    // Works on a copy, since the file is cut below and other tests need long.mp4 whole.
    QVERIFY(QFile::copy(path("long.mp4"), path("shrinking.mp4")));
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(path("shrinking.mp4")));
    player.play();
    // The file must be open and playing before it shrinks; cutting it earlier would test the
    // loading of a damaged file instead.
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300, 10000);
    QFile file(path("shrinking.mp4"));
    QVERIFY(file.resize(file.size() / 3));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    QVERIFY(frames.startTimes.last() < 6000000);
    // The player is still usable.
    player.setSource(QUrl::fromLocalFile(path("clip.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
}

void TestMediaPlayer::replacingTheSourceDropsTheOldOne()
{
    MediaPlayer player;
    FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(path("long.mp4")));
    player.play();
    // Replaces the source before the event loop has run, with the first load and its play() still
    // pending. Neither may carry over: the new clip must end up loaded but stopped, with a
    // duration near 2000 ms rather than 6000.
    player.setSource(QUrl::fromLocalFile(path("clip.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    QCOMPARE(player.playbackState(), MediaPlayer::StoppedState);
    QVERIFY(qAbs(player.duration() - 2000) <= 60);
    QTest::qWait(200);
    // Neither clip may have shown a picture: the first was dropped and the second was never asked
    // to play.
    QVERIFY(frames.startTimes.isEmpty());
    player.setSource(QUrl());
    QCOMPARE(player.mediaStatus(), MediaPlayer::NoMedia);
    QCOMPARE(player.duration(), 0);
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// here, after the class definition.
KVP_TEST_GUI_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
