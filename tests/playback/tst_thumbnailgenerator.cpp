// The media probe: where it captures, what decides a file's type, its failures, and that a new
// request abandons the one before it.

#include "fixtures.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "testenv.h"
#include "ThumbnailGenerator.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// A grey picture whose brightness grows with time: luma = 16 + slope * t, so the captured
// image tells when it was taken.
bool makeRamp(const QString &path, double seconds, double slope, const QStringList &audio = {}, int gop = 25)
{
    // The luma has to stay within the video range, which ends at 235, or later frames would look
    // alike. At slope 30 a 6 s clip ends near 16 + 180 = 196.
    QStringList args{
        "-f", "lavfi", "-i",
        QStringLiteral("nullsrc=s=64x48:r=25:d=%1,geq=lum='16+%2*T':cb=128:cr=128").arg(seconds).arg(slope)};
    // The audio arguments go after the picture's input because they bring a second input followed
    // by its codec, and ffmpeg applies options after the last input to the output. An empty list
    // leaves a clip without sound.
    args << audio << "-c:v"
         << "libx264"
         << "-g"
         << "25"
         << "-pix_fmt"
         << "yuv420p" << path;
    return KvpTest::runFfmpeg(args);
}

// The time a ramp picture was taken at, from its centre pixel.
double rampSeconds(const QImage &image, double slope)
{
    const int grey = qGray(image.pixel(image.width() / 2, image.height() / 2));
    // Undoes the ramp: the 219 luma steps above black were stretched to 255 grey steps. At 3 s
    // with slope 30 the luma is 106, 90 above black, which shows as grey 105; 105 * 219 / 255 / 30
    // gives back about 3.0 s.
    return (grey * 219.0 / 255.0) / slope;
}

} // namespace

// Every test makes its own probes and attaches spies before calling generate(), since an answer
// can come before that call returns. What the tests share are the clips initTestCase() puts in the
// temporary directory.
class TestThumbnailGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { MediaEngine::shutdown(3000); }
    void capturesAtTheCapturePoint_data();
    void capturesAtTheCapturePoint();
    void contentDecidesThePicture();
    void videoContainersWithOtherTypeNames_data();
    void videoContainersWithOtherTypeNames();
    void failures_data();
    void failures();
    void secondRequestAbandonsTheFirst();
    void sameFileAgainGivesAThumbnail();
    void emptyPathDoesNothing();
    void pictureEndingBeforeTheSoundGivesItsLastFrame();
    void aBoardOfProbesAllFinish();

private:
    // Requests and expected signal arguments both go through here, so the paths compare equal as
    // strings.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// A failed check here keeps the tests from running, so they can rely on these files being present.
void TestThumbnailGenerator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(makeRamp(path("six.mp4"), 6.0, 30.0));
    QVERIFY(makeRamp(path("twelve.mp4"), 12.0, 15.0));
    QVERIFY(makeRamp(path("seven-long-gop.mp4"), 7.0, 30.0, {}, 50)); // keyframes every 2 s
    QVERIFY(KvpTest::makeImage(path("picture.jpg"), QSize(64, 48)));
    // JPEG bytes under a video's name, for contentDecidesThePicture().
    QVERIFY(QFile::copy(path("picture.jpg"), path("picture-named.mp4")));
    QVERIFY(KvpTest::makeAudio(path("tone.mp3"), 1.0, 2));
}

// The slope must be the one initTestCase() used for that file, or the time read back from the
// picture is wrong. The capture point is half the duration for 6 s and 7 s, but 5 s for the 12 s
// clip, whose middle would be 6 s.
void TestThumbnailGenerator::capturesAtTheCapturePoint_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("slope");
    QTest::addColumn<qlonglong>("duration");
    QTest::addColumn<double>("captureSeconds");
    QTest::newRow("6 s: the middle") << "six.mp4" << 30.0 << 6000LL << 3.0;
    QTest::newRow("12 s: five seconds in") << "twelve.mp4" << 15.0 << 12000LL << 5.0;
    QTest::newRow("7 s: the middle, between keyframes") << "seven-long-gop.mp4" << 30.0 << 7000LL << 3.5;
}

void TestThumbnailGenerator::capturesAtTheCapturePoint()
{
    QFETCH(QString, file);
    QFETCH(double, slope);
    QFETCH(qlonglong, duration);
    QFETCH(double, captureSeconds);
    ThumbnailGenerator probe;
    QSignalSpy ready(&probe, &ThumbnailGenerator::thumbnailReady);
    QSignalSpy durations(&probe, &ThumbnailGenerator::thumbnailDurationReady);
    QSignalSpy formats(&probe, &ThumbnailGenerator::videoFormatReady);
    QSignalSpy errors(&probe, &ThumbnailGenerator::thumbnailError);
    probe.generate(path(file));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 15000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(durations.count(), 1);
    QCOMPARE(durations.at(0).at(0).toString(), path(file));
    // A container's length need not match the requested one to the millisecond, so 50 ms either
    // way are allowed.
    QVERIFY(qAbs(durations.at(0).at(1).toLongLong() - duration) <= 50);
    QCOMPARE(formats.count(), 1);
    QCOMPARE(formats.at(0).at(1).toSize(), QSize(64, 48));
    QCOMPARE(probe.videoSize(), QSize(64, 48));
    const QImage image = ready.at(0).at(1).value<QImage>();
    QCOMPARE(image.size(), QSize(64, 48));
    const double taken = rampSeconds(image, slope);
    // For the 6 s clip this accepts 2.85 s to 3.2 s. At 25 frames a second a frame lasts 40 ms, so
    // the window leaves room for a few frames and for rounding in the grey value.
    QVERIFY2(taken >= captureSeconds - 0.15 && taken <= captureSeconds + 0.2,
             qPrintable(QString::number(taken)));
    // Once the picture is out the probe must be at rest, with its player stopped rather than left
    // playing.
    QVERIFY(!probe.isCapturing());
    QCOMPARE(probe.player()->playbackState(), MediaPlayer::StoppedState);
}

void TestThumbnailGenerator::contentDecidesThePicture()
{
    ThumbnailGenerator probe;
    QSignalSpy ready(&probe, &ThumbnailGenerator::thumbnailReady);
    QSignalSpy durations(&probe, &ThumbnailGenerator::thumbnailDurationReady);
    QSignalSpy formats(&probe, &ThumbnailGenerator::videoFormatReady);
    probe.generate(path("picture-named.mp4"));
    // Answered before generate returns, and only with the picture.
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(1).value<QImage>().size(), QSize(64, 48));
    QVERIFY(!probe.isCapturing());
    // Lets the event loop run, so a duration or format signal that was merely queued would still
    // be counted.
    QTest::qWait(100);
    QCOMPARE(durations.count(), 0);
    QCOMPARE(formats.count(), 0);
}

void TestThumbnailGenerator::videoContainersWithOtherTypeNames_data()
{
    // The MIME database names these "application/...", not "video/...".
    QTest::addColumn<QString>("file");
    QTest::newRow("Matroska") << "clip.mkv";
    QTest::newRow("MXF") << "clip.mxf";
    QTest::newRow("Ogg") << "clip.ogv";
    QTest::newRow("ASF") << "clip.wmv";
}

void TestThumbnailGenerator::videoContainersWithOtherTypeNames()
{
    QFETCH(QString, file);
    // The clip is made inside the test, so a container that cannot be written fails its own row
    // and not the whole run.
    QVERIFY(KvpTest::makeVideo(path(file), QSize(64, 48), 1.0, 25, false));
    ThumbnailGenerator probe;
    QSignalSpy ready(&probe, &ThumbnailGenerator::thumbnailReady);
    QSignalSpy errors(&probe, &ThumbnailGenerator::thumbnailError);
    probe.generate(path(file));
    // Waits for either outcome. An error then ends the wait at once and its text is shown by the
    // next check, instead of a bare timeout.
    QTRY_COMPARE_WITH_TIMEOUT(ready.count() + errors.count(), 1, 10000);
    // The message may be evaluated even when the check passes, and there is no first error to read
    // then, hence the second test for emptiness.
    QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.at(0).at(1).toString()));
    QCOMPARE(ready.at(0).at(1).value<QImage>().size(), QSize(64, 48));
}

// The first two files need no preparation here: one is meant to be absent and the other comes from
// initTestCase(). failures() writes the other two, recognising them by name.
void TestThumbnailGenerator::failures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << "missing.mp4"
                             << "File does not exist";
    QTest::newRow("audio") << "tone.mp3"
                           << "Unsupported media type: audio/mpeg";
    QTest::newRow("broken picture") << "broken.png"
                                    << "Unable to load image";
    QTest::newRow("undecodable video") << "noindex.mp4"
                                       << "Unable to decode video";
}

void TestThumbnailGenerator::failures()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    if (file == "broken.png") {
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A correct 8-byte PNG signature followed by filler: the content is recognised as a
        // picture, but there is no image to load.
        f.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));
    } else if (file == "noindex.mp4") {
        QVERIFY(KvpTest::makeVideo(path("full.mp4"), QSize(64, 48), 1.0, 25, false));
        QFile full(path("full.mp4"));
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray data = full.readAll();
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An MP4 box starts with a 4-byte size ahead of its type, so stepping back 4 from "moov"
        // cuts exactly where that box begins. Without it the decoder has no description of the
        // tracks.
        f.write(data.left(data.lastIndexOf("moov") - 4));
    }
    ThumbnailGenerator probe;
    QSignalSpy ready(&probe, &ThumbnailGenerator::thumbnailReady);
    QSignalSpy errors(&probe, &ThumbnailGenerator::thumbnailError);
    probe.generate(path(file));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
    QCOMPARE(errors.at(0).at(0).toString(), path(file));
    QCOMPARE(errors.at(0).at(1).toString(), error);
    // A failure is reported once and excludes a picture, and the probe must not remain in the
    // capturing state.
    QCOMPARE(ready.count(), 0);
    QVERIFY(!probe.isCapturing());
}

// Logs the path from all three result signals into one list, so a leftover from the first request
// shows whichever signal carries it.
void TestThumbnailGenerator::secondRequestAbandonsTheFirst()
{
    ThumbnailGenerator probe;
    QList<QString> paths;
    for (auto signal : {&ThumbnailGenerator::thumbnailDurationReady})
        connect(&probe, signal, this, [&](const QString &p, qlonglong) { paths << p; });
    connect(&probe, &ThumbnailGenerator::videoFormatReady, this,
            [&](const QString &p, QSize) { paths << p; });
    connect(&probe, &ThumbnailGenerator::thumbnailReady, this,
            [&](const QString &p, const QImage &) { paths << p; });
    QSignalSpy ready(&probe, &ThumbnailGenerator::thumbnailReady);
    probe.generate(path("twelve.mp4"));
    // Issued with no event loop run in between, so the first request is still under way when it is
    // replaced.
    probe.generate(path("six.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 15000);
    // Gives a late result of the abandoned request time to arrive before the counts are checked.
    QTest::qWait(300);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(paths, (QList<QString>{path("six.mp4"), path("six.mp4"), path("six.mp4")}));
}

// Asking again for the file just handled must not be taken as already done: the duration and the
// picture are both delivered a second time, from the same capture point.
void TestThumbnailGenerator::sameFileAgainGivesAThumbnail()
{
    ThumbnailGenerator probe;
    QSignalSpy ready(&probe, &ThumbnailGenerator::thumbnailReady);
    QSignalSpy durations(&probe, &ThumbnailGenerator::thumbnailDurationReady);
    probe.generate(path("six.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 15000);
    probe.generate(path("six.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, 15000);
    QCOMPARE(durations.count(), 2);
    QVERIFY(qAbs(rampSeconds(ready.at(1).at(1).value<QImage>(), 30.0) - 3.0) < 0.2);
}

// An empty path is ignored rather than treated as a cancel: the request already running continues
// and delivers its picture.
void TestThumbnailGenerator::emptyPathDoesNothing()
{
    ThumbnailGenerator probe;
    QSignalSpy ready(&probe, &ThumbnailGenerator::thumbnailReady);
    QSignalSpy errors(&probe, &ThumbnailGenerator::thumbnailError);
    probe.generate(path("six.mp4"));
    probe.generate(QString());
    QVERIFY(probe.isCapturing());
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 15000);
    QCOMPARE(ready.at(0).at(0).toString(), path("six.mp4"));
    QCOMPARE(errors.count(), 0);
}

void TestThumbnailGenerator::pictureEndingBeforeTheSoundGivesItsLastFrame()
{
    // One second of picture, four of sound: the capture point (2 s) lies past the picture.
    QVERIFY(makeRamp(path("short-picture.mp4"), 1.0, 100.0,
                     {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "aac"}));
    ThumbnailGenerator probe;
    QSignalSpy ready(&probe, &ThumbnailGenerator::thumbnailReady);
    QSignalSpy durations(&probe, &ThumbnailGenerator::thumbnailDurationReady);
    probe.generate(path("short-picture.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 15000);
    // The duration follows the longer stream, the 4 s of sound, which is what puts the capture
    // point beyond the picture.
    QVERIFY(durations.at(0).at(1).toLongLong() > 3500);
    // The last of 25 frames is shown at 0.96 s, where the luma is 16 + 96 = 112. The limit of 0.85
    // s rules out the start of the clip while allowing for rounding.
    QVERIFY(rampSeconds(ready.at(0).at(1).value<QImage>(), 100.0) > 0.85);
}

void TestThumbnailGenerator::aBoardOfProbesAllFinish()
{
    // Far more probes than decode slots, all at once: every one gets its thumbnail.
    std::vector<std::unique_ptr<ThumbnailGenerator>> probes;
    // Counts only pictures that are not null, so a probe that answers with an empty image keeps
    // the total below 40.
    int ready = 0;
    for (int i = 0; i < 40; ++i) {
        probes.push_back(std::make_unique<ThumbnailGenerator>());
        connect(probes.back().get(), &ThumbnailGenerator::thumbnailReady, this,
                [&](const QString &, const QImage &image) { ready += image.isNull() ? 0 : 1; });
        probes.back()->generate(path(i % 2 ? "six.mp4" : "twelve.mp4"));
    }
    // The time limit covers all 40 probes together, as they have to take turns at decoding.
    QTRY_COMPARE_WITH_TIMEOUT(ready, 40, 60000);
}

KVP_TEST_GUI_MAIN(TestThumbnailGenerator)
#include "tst_thumbnailgenerator.moc"
