// Examining a pad's file in one go off the GUI thread: what is learnt for each kind of file,
// where a video's picture comes from, and that a new request abandons the one before it.

#include "fixtures.h"
#include "MediaEngine.h"
#include "MediaExamination.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A grey picture whose brightness grows with time (luma = 16 + slope * t), key frames every
// `gop` frames, so a picture tells when it was taken.
bool makeRamp(const QString &path, double seconds, double slope, int gop)
{
    return KvpTest::runFfmpeg({"-f", "lavfi", "-i",
                               QStringLiteral("nullsrc=s=320x240:r=25:d=%1,geq=lum='16+%2*T':cb=128:cr=128")
                                   .arg(seconds)
                                   .arg(slope),
                               "-c:v", "libx264", "-g", QString::number(gop), "-sc_threshold", "0",
                               "-pix_fmt", "yuv420p", path});
}

double rampSeconds(const QImage &image, double slope)
{
    const int grey = qGray(image.pixel(image.width() / 2, image.height() / 2));
    return (grey * 219.0 / 255.0) / slope;
}

} // namespace

class TestMediaExamination : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeRamp(path("short-gop.mp4"), 12.0, 15.0, 25)); // key frames every second
        QVERIFY(makeRamp(path("long-gop.mp4"), 12.0, 15.0, 250)); // one key frame
        QVERIFY(makeRamp(path("six.mp4"), 6.0, 30.0, 25));
        QVERIFY(KvpTest::makeAudio(path("tone.wav"), 1.5));
        QVERIFY(KvpTest::makeImage(path("big.png"), QSize(1920, 1080)));
        QFile broken(path("broken.mp4"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QFile source(path("six.mp4"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        broken.write(source.read(600));
    }
    void cleanupTestCase() { MediaEngine::shutdown(3000); }

    // A video's picture comes from the capture point (half way below 10 s, else 5 s in), or
    // from the key frame just before it when that is at most 2 s earlier; never from far before.
    void videoPictureAtTheCapturePoint_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("earliest");
        QTest::addColumn<double>("latest");
        QTest::newRow("12 s, key frames every second") << "short-gop.mp4" << 15.0 << 3.0 << 5.2;
        QTest::newRow("12 s, one key frame") << "long-gop.mp4" << 15.0 << 4.9 << 5.3;
        QTest::newRow("6 s: the middle") << "six.mp4" << 30.0 << 1.0 << 3.2;
    }
    void videoPictureAtTheCapturePoint()
    {
        QFETCH(QString, file);
        QFETCH(double, slope);
        QFETCH(double, earliest);
        QFETCH(double, latest);
        const MediaExamination result = examineMedia(path(file), PadMediaType::Video, QSize(160, 90));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.videoSize, QSize(320, 240));
        QCOMPARE(result.pictureSize, QSize(320, 240));
        QCOMPARE(result.picture.size(), QSize(120, 90)); // fitted, aspect kept
        QVERIFY(result.durationMs > 0);
        const double taken = rampSeconds(result.picture, slope);
        QVERIFY2(taken >= earliest && taken <= latest, qPrintable(QString::number(taken)));
    }

    void otherKinds()
    {
        const MediaExamination sound = examineMedia(path("tone.wav"), PadMediaType::Audio, QSize(100, 100));
        QVERIFY(sound.ok);
        QVERIFY(qAbs(sound.durationMs - 1500) <= 50);
        QVERIFY(sound.picture.isNull());

        const MediaExamination still = examineMedia(path("big.png"), PadMediaType::Image, QSize(200, 200));
        QVERIFY(still.ok);
        QCOMPARE(still.pictureSize, QSize(1920, 1080));
        QCOMPARE(still.picture.size(), QSize(1920, 1080).scaled(200, 200, Qt::KeepAspectRatio));
        QCOMPARE(still.durationMs, 0);

        const MediaExamination whole = examineMedia(path("big.png"), PadMediaType::Image, QSize());
        QCOMPARE(whole.picture.size(), QSize(1920, 1080));

        for (const char *bad : {"broken.mp4", "missing.mp4"}) {
            const MediaExamination failed = examineMedia(path(bad), PadMediaType::Video, QSize(100, 100));
            QVERIFY(!failed.ok);
            QVERIFY(!failed.error.isEmpty());
            QVERIFY(failed.picture.isNull());
        }
    }

    // Results come on the examiner's thread in a fixed order; a second request abandons the first.
    void examinerReportsTheLatestRequestOnly()
    {
        MediaExaminer examiner;
        QSignalSpy formats(&examiner, &MediaExaminer::videoFormatReady);
        QSignalSpy durations(&examiner, &MediaExaminer::thumbnailDurationReady);
        QSignalSpy pictures(&examiner, &MediaExaminer::thumbnailReady);
        QSignalSpy errors(&examiner, &MediaExaminer::thumbnailError);
        examiner.examine(path("long-gop.mp4"), PadMediaType::Video, QSize(64, 48));
        examiner.examine(path("six.mp4"), PadMediaType::Video, QSize(64, 48));
        QVERIFY(examiner.isBusy());
        QTRY_COMPARE_WITH_TIMEOUT(pictures.count(), 1, 15000);
        QVERIFY(!examiner.isBusy());
        QTest::qWait(300);
        QCOMPARE(pictures.count(), 1);
        QCOMPARE(pictures.at(0).at(0).toString(), path("six.mp4"));
        QCOMPARE(formats.count(), 1);
        QCOMPARE(durations.count(), 1);
        QCOMPARE(errors.count(), 0);

        examiner.examine(path("broken.mp4"), PadMediaType::Video, QSize(64, 48));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 15000);
        QCOMPARE(errors.at(0).at(0).toString(), path("broken.mp4"));

        // Gone before its result: nothing is delivered to it.
        auto *gone = new MediaExaminer;
        gone->examine(path("six.mp4"), PadMediaType::Video, QSize(64, 48));
        delete gone;
        QTest::qWait(300);
    }
};

KVP_TEST_GUI_MAIN(TestMediaExamination)
#include "tst_mediaexamination.moc"
