// What a pad holds: classification by content, missing files, durations and time codes,
// thumbnails, the on-air read-out and the results of its player and probe.
#include "pad.h"

#include "AsRunLog.h"
#include "fixtures.h"
#include "MediaExamination.h"
#include "MediaPlayer.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Drives single pads through loading, probing, going on air and clearing, then checks their
// getters, labels, signals and as-run log lines. initTestCase writes the media once into a
// temporary directory, and the tests share those files while building pads of their own. loadMedia
// settles path, type and button state before it returns, but duration and thumbnail arrive later
// through the event loop, so tests that depend on them wait first. Some tests emit signals of the
// pad's player or probe directly instead of waiting for real playback. The log is shared by all
// tests, so checks look for a line naming one path or compare the text before and after.
QString asRunText()
{
    QFile file(asRunLogFilePath());
    // A log that can't be opened reads as empty: a before/after comparison still works, while a
    // contains() check fails.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Qt Test runs initTestCase first, then each test slot once, or once per row where a slot of the
// same name ending in _data fills a table.
class TestPadModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The paths are empty until initTestCase sets them; the files live in m_dir and are deleted
    // with it.
    QString m_video;    // 2 s, 320 x 240, with sound
    QString m_audio;    // 1 s
    QString m_picture;  // 64 x 48 PNG
    QString m_fakeMp3;  // the PNG under an MP3 name
    QString m_bigImage; // 1920 x 1080
    QString m_text;

    // Only joins the names and does not look at the disk, so it also serves for files that must
    // not exist.
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The log's folder has to exist beforehand, because opening a QFile for writing creates no
        // directories.
        QDir().mkpath(QFileInfo(asRunLogFilePath()).path());
        m_video = file("clip.mp4");
        m_audio = file("tone.wav");
        m_picture = file("still.png");
        m_fakeMp3 = file("song.mp3");
        m_bigImage = file("big.png");
        m_text = file("notes.txt");
        QVERIFY(KvpTest::makeVideo(m_video, QSize(320, 240), 2.0));
        QVERIFY(KvpTest::makeAudio(m_audio, 1.0));
        QVERIFY(KvpTest::makeImage(m_picture, QSize(64, 48)));
        // A byte-for-byte copy, so the two files differ in nothing but their names and any
        // difference in classification would come from the extension.
        QVERIFY(QFile::copy(m_picture, m_fakeMp3));
        QVERIFY(KvpTest::makeImage(m_bigImage, QSize(1920, 1080)));
        // The local QFile flushes and closes when the function ends, so the text is on disk before
        // the first test runs.
        QFile text(m_text);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("just some words, no media here\n");
    }

    void formatTime_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // 3723000 ms is 3600000 + 2 * 60000 + 3 * 1000. The hour is written without a leading
        // zero, and below one hour it is left out altogether.
        QTest::newRow("hour, minutes, seconds") << qint64(3723000) << "1:02:03";
        QTest::newRow("minute and seconds") << qint64(65000) << "01:05";
        QTest::newRow("five minutes seven") << qint64(307000) << "05:07";
        QTest::newRow("zero") << qint64(0) << "00:00";
        // 59999 / 1000 gives 59 whole seconds; rounding would show 01:00 a moment too early.
        QTest::newRow("truncates") << qint64(59999) << "00:59";
        QTest::newRow("ten hours") << qint64(36000000) << "10:00:00";
        QTest::newRow("negative counts as zero") << qint64(-65000) << "00:00";
    }
    void formatTime()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(pad::formatTime(ms), text);
    }

    void newPadIsEmpty()
    {
        pad p;
        QCOMPARE(p.objectName(), QStringLiteral("pad"));
        QCOMPARE(p.mainButton()->text(), QStringLiteral("No Content"));
        QVERIFY(!p.mainButton()->isEnabled());
        // isHidden() reports the button's own state. isVisible() would be false for every child
        // here, because the pad itself is never shown.
        QVERIFY(p.settingsButton()->isHidden());
        QVERIFY(!p.eyeButton()->isHidden());
        QCOMPARE(p.shortcut(), int(Qt::Key_unknown));
        QCOMPARE(p.color(), QColor(80, 80, 80, 255));
        QCOMPARE(p.mediaType(), pad::Unknown);
        QVERIFY(!p.isPlaying());
        QVERIFY(p.acceptDrops());
    }

    void emptyPathChangesNothing()
    {
        pad p;
        p.loadMedia(m_picture);
        // Taken after the first load, so whatever that load logged is on both sides of the
        // comparison; the spy below likewise misses its signals.
        const QString before = asRunText();
        QSignalSpy changed(&p, &pad::mediaContentChanged);
        p.loadMedia(QString());
        QCOMPARE(p.filePath(), m_picture);
        QVERIFY(p.hasMedia());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(asRunText(), before);
    }

    // Content decides, never the extension.
    void classification_data()
    {
        QTest::addColumn<QString>("name");
        // The type travels as an int, so the table needs no metatype for the enum.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("image");
        QTest::newRow("video") << "clip.mp4" << int(pad::Video) << true << false;
        QTest::newRow("audio") << "tone.wav" << int(pad::Audio) << false << false;
        QTest::newRow("picture") << "still.png" << int(pad::Image) << false << true;
        QTest::newRow("picture named like a song") << "song.mp3" << int(pad::Image) << false << true;
        QTest::newRow("not media") << "notes.txt" << int(pad::Unknown) << false << false;
    }
    void classification()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(bool, video);
        QFETCH(bool, image);
        pad p;
        QSignalSpy changed(&p, &pad::mediaContentChanged);
        p.loadMedia(file(name));
        // Checked straight after loadMedia without a wait: the type must be known when the call
        // returns, since callers may put the pad on air at once.
        QCOMPARE(int(p.mediaType()), type);
        QCOMPARE(p.isVideo(), video);
        QCOMPARE(p.isImage(), image);
        // Holds for notes.txt too. hasMedia() is about an existing file being set, not about a
        // type that can be played; an Unknown pad is refused only when it is started.
        QVERIFY(p.hasMedia());
        QVERIFY(p.mainButton()->isEnabled());
        QVERIFY(!p.settingsButton()->isHidden());
        QCOMPARE(p.sourceUrl(), QUrl::fromLocalFile(file(name)));
        // The number of emissions is left open; at least one must come from within loadMedia.
        QVERIFY(changed.count() >= 1);
    }

    void missingFileKeepsPathButHasNoMedia()
    {
        pad p;
        p.loadMedia(m_video); // still loading when the missing file replaces it
        const QString missing = file("gone/away.mp4");
        // Created after the first load, so only signals caused by the missing file are counted.
        QSignalSpy changed(&p, &pad::mediaContentChanged);
        p.loadMedia(missing);
        QCOMPARE(p.filePath(), missing);
        QVERIFY(!p.hasMedia());
        QVERIFY(!p.mainButton()->isEnabled());
        QVERIFY(p.thumbnail().isNull());
        QCOMPARE(changed.count(), 0);
        // The unique path keeps a warning logged by another test from satisfying this check.
        QVERIFY(asRunText().contains(QStringLiteral("[Warning]\tVideo file missing \"%1\"").arg(missing)));
        QCOMPARE(p.mainButton()->text(), QStringLiteral("File Missing"));
        QCOMPARE(p.infoLabel()->text(), QStringLiteral("No Media"));
        // Nothing of the previous file arrives late.
        QTest::qWait(500);
        // A report from the replaced 2 s clip would show up here as roughly 2000.
        QCOMPARE(p.duration(), qint64(0));
        QVERIFY(!p.hasThumbnail());
        QCOMPARE(p.infoLabel()->text(), QStringLiteral("No Media"));
        // Nothing on a missing pad can go to air.
        QSignalSpy deck(&p, &pad::deckASingleContentRequested);
        p.requestDeckA();
        QCOMPARE(deck.count(), 0);
    }

    // The path exists, so an existence check alone would accept it; a folder has to end in the
    // same state as a missing file.
    void folderIsNoMedia()
    {
        pad p;
        p.loadMedia(m_dir.path());
        QVERIFY(!p.hasMedia());
        QVERIFY(!p.mainButton()->isEnabled());
        QCOMPARE(p.mainButton()->text(), QStringLiteral("File Missing"));
    }

    void videoLearnsDurationFromItsPlayer()
    {
        pad p;
        p.loadMedia(m_video);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        // The encoded clip may come out slightly longer or shorter than the requested 2 s, so 1900
        // to 2100 ms is accepted; the measured value is printed on failure.
        QVERIFY2(qAbs(p.duration() - 2000) <= 100, qPrintable(QString::number(p.duration())));
        QCOMPARE(p.durationSeconds(), 2);
        QCOMPARE(p.infoLabel()->text(), QStringLiteral("Video - Dur.: 00:02"));
        // Thumbnail and video size are waited for separately, as neither has to be there when the
        // duration arrives.
        QTRY_VERIFY_WITH_TIMEOUT(p.hasThumbnail(), 15000);
        QCOMPARE(p.thumbnailSize(), QSize(320, 240));
        QTRY_COMPARE_WITH_TIMEOUT(p.videoSize(), QSize(320, 240), 15000);
        QCOMPARE(p.contentSize(), QSize(320, 240));
        QCOMPARE(p.mainButton()->text(), QString());
    }

    void audioDuration()
    {
        pad p;
        p.loadMedia(m_audio);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        QCOMPARE(p.infoLabel()->text(), QStringLiteral("Audio - Dur.: 00:01"));
        QCOMPARE(p.mainButton()->text(), QStringLiteral("AUDIO FILE"));
        // Sound has no picture size, and an invalid QSize says so, unlike 0 x 0, which is a valid
        // one.
        QVERIFY(!p.contentSize().isValid());
    }

    void pictureKeepsThePreviousDuration()
    {
        pad p;
        p.loadMedia(m_video);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        // The measured value is kept, because the clip need not be exactly 2000 ms long.
        const qint64 videoMs = p.duration();
        QSignalSpy level(&p, &pad::audioLevelChanged);
        QSignalSpy peak(&p, &pad::audioPeakChanged);
        QSignalSpy clip(&p, &pad::audioClipChanged);
        p.loadMedia(m_picture);
        QCOMPARE(p.duration(), videoMs);
        QCOMPARE(p.infoLabel()->text(), QStringLiteral("Still Picture"));
        QTRY_VERIFY_WITH_TIMEOUT(p.hasThumbnail(), 15000);
        QCOMPARE(p.contentSize(), QSize(64, 48));
        // One load sends each meter signal exactly once, with level -60 and clip false, so a meter
        // doesn't stay at the last values of the video.
        QCOMPARE(level.count(), 1);
        QCOMPARE(level.first().at(0).toFloat(), -60.0f);
        QCOMPARE(peak.count(), 1);
        QCOMPARE(clip.count(), 1);
        QCOMPARE(clip.first().at(0).toBool(), false);
        // The player holds nothing for a picture, and a late report of the old video is no duration.
        QTest::qWait(200);
        QCOMPARE(p.duration(), videoMs);
        QVERIFY(p.probePlayer()->source().isEmpty());
    }

    // The thumbnail is at most twice the face it is drawn on; the real size is known at once,
    // and a pad that grows gets a sharper picture.
    void thumbnailIsScaledButKeepsItsRealSize_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("still picture") << "big.png";
        QTest::newRow("video") << "clip.mp4";
    }
    void thumbnailIsScaledButKeepsItsRealSize()
    {
        // This local hides the file() method inside the function, which is why the paths come from
        // the fields.
        QFETCH(QString, file);
        const QString path = file == "big.png" ? m_bigImage : m_video;
        const QSize real = file == "big.png" ? QSize(1920, 1080) : QSize(320, 240);
        pad p;
        p.resize(200, 160);
        p.show();
        // The pad must have its real 200 x 160 layout before loading, since the thumbnail size
        // depends on it.
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.loadMedia(path);
        // Only the picture is checked before any wait; the video's real size is checked once its
        // thumbnail is there.
        if (file == "big.png") {
            QCOMPARE(p.thumbnailSize(), real);
            QCOMPARE(p.contentSize(), real);
        }
        QTRY_VERIFY_WITH_TIMEOUT(p.hasThumbnail(), 15000);
        QCOMPARE(p.thumbnailSize(), real);
        // Leaves 188 x 76, so the thumbnail may be at most 376 x 152. Fitted into a box of that
        // size, 1920 x 1080 becomes 270 x 152 and 320 x 240 becomes 202 x 152.
        const QSize face(200 - 12, 160 - 84);
        QVERIFY(p.thumbnail().width() <= 2 * face.width() && p.thumbnail().height() <= 2 * face.height());
        QCOMPARE(p.thumbnail().size(), real.scaled(p.thumbnailBox(), Qt::KeepAspectRatio));

        const int small = p.thumbnail().width();
        p.resize(600, 500);
        // The old thumbnail stays until the new one is ready, so the test waits for a greater
        // width rather than for any thumbnail.
        QTRY_VERIFY_WITH_TIMEOUT(p.thumbnail().width() > small, 15000);
        QVERIFY(p.thumbnail().width() <= pad::MaxThumbnailWidth);
        // The real size belongs to the file and must not change with the scaled copy.
        QCOMPARE(p.thumbnailSize(), real);
    }

    // A pad laid out larger while its file is examined (a board of a project being shown)
    // still ends with a picture for the face it has now.
    void thumbnailFollowsAGrowthDuringTheExamination()
    {
        pad p;
        p.loadMedia(m_bigImage); // examined for the size a new pad has
        p.resize(600, 500);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        // Computed after the window is exposed, when the box has its final size; computed before
        // the resize it would describe the small pad.
        const QSize wanted = QSize(1920, 1080).scaled(p.thumbnailBox(), Qt::KeepAspectRatio);
        // Waits for the exact size, because a smaller picture from the first examination may
        // arrive before the right one.
        QTRY_COMPARE_WITH_TIMEOUT(p.thumbnail().size(), wanted, 15000);
    }

    void negativeDurationCountsAsZero()
    {
        pad p;
        p.loadMedia(m_audio);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        // Set only after the real duration has arrived, otherwise the player's report could
        // overwrite it and hide the result.
        p.setDuration(-5000);
        QCOMPARE(p.duration(), qint64(0));
        QCOMPARE(p.remainingSeconds(), 0);
        QCOMPARE(p.infoLabel()->text(), QStringLiteral("Audio - Dur.: 00:00"));
    }

    void onAirReadOutFollowsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        // The rows sit on both sides of each limit: the long form at 325, the short one from 265
        // to 324, and bare times at 264.
        QTest::newRow("325 long") << 325 << "Dur.: 00:02 | In: 00:00 | Out: 00:02";
        QTest::newRow("324 short") << 324 << "D: 00:02 | I: 00:00 | O: 00:02";
        QTest::newRow("265 short") << 265 << "D: 00:02 | I: 00:00 | O: 00:02";
        QTest::newRow("264 bare") << 264 << "00:02 | 00:00 | 00:02";
    }
    void onAirReadOutFollowsWidth()
    {
        QFETCH(int, width);
        QFETCH(QString, text);
        pad p;
        p.loadMedia(m_video);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        // Pins the length to exactly 2000 ms, so a clip encoded a little short can't turn the
        // expected 00:02 into 00:01.
        p.setDuration(2000);
        // width() changes at once even on a pad that is not shown, while its resize event is held
        // back until it is.
        p.resize(width, 200);
        QSignalSpy started(&p, &pad::playbackStarted);
        QSignalSpy timecode(&p, &pad::timecodeChanged);
        p.notifyPlaybackStarted();
        QVERIFY(p.isPlaying());
        QCOMPARE(started.count(), 1);
        QCOMPARE(p.infoLabel()->text(), text); // from the start, not only from the first tick
        p.refreshTimecode();
        QCOMPARE(p.infoLabel()->text(), text);
        QVERIFY(!timecode.isEmpty());
        // Whole seconds in the order of the read-out: duration 2, elapsed 0, remaining 2.
        QCOMPARE(timecode.last(), (QVariantList{2, 0, 2}));
    }

    void onAirColourAndStop()
    {
        pad p;
        p.loadMedia(m_audio);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        p.notifyPlaybackStarted();
        QVERIFY(p.infoLabel()->styleSheet().contains(QStringLiteral("#00FF00")));

        QStringList order;
        connect(&p, &pad::timecodeChanged, this, [&order] { order << QStringLiteral("timecode"); });
        connect(&p, &pad::playbackStopped, this, [&order] { order << QStringLiteral("stopped"); });
        p.notifyPlaybackStopped();
        QVERIFY(!p.isPlaying());
        // The timecode goes out first, so a listener to playbackStopped already has the final
        // times; comparing the full list also rules out a second emission of either signal.
        QCOMPARE(order, (QStringList{"timecode", "stopped"}));
        QVERIFY(p.infoLabel()->styleSheet().contains(QStringLiteral("color: white")));
        QCOMPARE(p.infoLabel()->text(), QStringLiteral("Audio - Dur.: 00:01"));
        QCOMPARE(p.elapsedSeconds(), 0);
    }

    void onAirWithoutMediaOrTypeDoesNotStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty pad") << QString() << "No Media";
        // initTestCase never creates missing.wav, whereas notes.txt in the next row exists and
        // fails only because of its type.
        QTest::newRow("missing file") << "missing.wav"
                                      << "No Media";
        QTest::newRow("unknown type") << "notes.txt"
                                      << "Unknown Format";
    }
    void onAirWithoutMediaOrTypeDoesNotStart()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        pad p;
        if (!name.isEmpty())
            p.loadMedia(file(name));
        // Called off air first; the label is read at the end, so its text must also survive the
        // refused start.
        p.refreshTimecode();
        QSignalSpy started(&p, &pad::playbackStarted);
        p.notifyPlaybackStarted();
        QVERIFY(!p.isPlaying());
        QCOMPARE(started.count(), 0);
        QCOMPARE(p.infoLabel()->text(), text);
    }

    void pictureOnAirCountsUp()
    {
        pad p;
        p.loadMedia(m_picture);
        p.notifyPlaybackStarted();
        // A picture has no end, so only the elapsed time is shown and no duration or remaining
        // time.
        QCOMPARE(p.infoLabel()->text(), QStringLiteral("In: 00:00"));
        QVERIFY(p.isPlaying());
        QSignalSpy timecode(&p, &pad::timecodeChanged);
        // The count must advance without a player position, as the player has no source for a
        // picture.
        QTRY_VERIFY_WITH_TIMEOUT(p.infoLabel()->text() == QStringLiteral("In: 00:01"), 10000);
        QVERIFY(!timecode.isEmpty());
    }

    void playerEndIsLoggedAndSignalled()
    {
        pad p;
        p.loadMedia(m_audio);
        QSignalSpy audioFinished(&p, &pad::audioPlaybackFinished);
        QSignalSpy finished(&p, &pad::playbackFinished);
        // Emitting the player's signal stands in for playing the file to its end; the pad reacts
        // although it was never put on air.
        emit p.probePlayer()->mediaStatusChanged(MediaPlayer::EndOfMedia);
        QCOMPARE(audioFinished.count(), 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(asRunText().contains(QStringLiteral("[Info]\tFinished playing \"%1\"").arg(m_audio)));
    }

    void progressFollowsThePlayer()
    {
        pad p;
        p.loadMedia(m_audio);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        // Makes the expected fraction exact: 250 / 1000 = 0.25.
        p.setDuration(1000);
        QSignalSpy progress(&p, &pad::progressChanged);
        emit p.probePlayer()->positionChanged(250);
        QCOMPARE(p.position(), qint64(250));
        QCOMPARE(p.progress(), 0.25f);
        QCOMPARE(progress.count(), 1);
        // With a duration of 0 the fraction would be a division by zero, so progress has to read
        // 0.
        p.setDuration(0);
        emit p.probePlayer()->positionChanged(250);
        QCOMPARE(p.progress(), 0.0f);
    }

    void lateProbeResultsForAnotherFileAreDropped()
    {
        pad p;
        p.loadMedia(m_audio);
        QSignalSpy changed(&p, &pad::mediaContentChanged);
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        // Each probe result carries the path it was made for; the pad holds m_audio, so these
        // three for m_video must leave no trace.
        emit p.probe()->thumbnailReady(m_video, image);
        emit p.probe()->thumbnailDurationReady(m_video, 99000);
        emit p.probe()->videoFormatReady(m_video, QSize(1920, 1080));
        QVERIFY(!p.hasThumbnail());
        // Compared with the foreign value only, since the pad's own duration may or may not have
        // arrived by now.
        QVERIFY(p.duration() != 99000);
        QVERIFY(!p.videoSize().isValid());
        QCOMPARE(changed.count(), 0);
    }

    void clearContentEmptiesThePad()
    {
        pad p;
        p.loadMedia(m_picture);
        p.setColor(QColor(200, 10, 10));
        p.setShortcut(Qt::Key_F3);
        p.setLoopEnabled(true);
        p.setPreviewMode(true);
        // Created after the loop was switched on, so the single count is clearContent() switching
        // it off.
        QSignalSpy loop(&p, &pad::loopEnabledChanged);
        p.clearContent();
        QVERIFY(p.filePath().isEmpty());
        QVERIFY(!p.hasMedia());
        QVERIFY(!p.hasThumbnail());
        QVERIFY(!p.isLoopEnabled());
        QVERIFY(!p.isPreviewMode());
        QCOMPARE(p.shortcut(), int(Qt::Key_unknown));
        QCOMPARE(p.color(), pad::defaultColor());
        QCOMPARE(p.mainButton()->text(), QStringLiteral("No Content"));
        QVERIFY(!p.mainButton()->isEnabled());
        QVERIFY(p.settingsButton()->isHidden());
        QVERIFY(p.shortcutBadge()->isHidden());
        QVERIFY(p.loopButton()->isHidden());
        QCOMPARE(loop.count(), 1);
    }

    void invalidColourIsIgnored()
    {
        pad p;
        p.setColor(QColor(1, 2, 3));
        // A default-constructed QColor is invalid; the pad keeps its last valid colour instead of
        // falling back to the default.
        p.setColor(QColor());
        QCOMPARE(p.color(), QColor(1, 2, 3));
    }
};

// The moc include below is required because a class with Q_OBJECT is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
KVP_TEST_WIDGETS_MAIN(TestPadModel)
#include "tst_padmodel.moc"
