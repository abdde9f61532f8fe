// What reaches the sink for each kind of file: the layouts the GPU converter reads, at the
// file's own size, in BT.709 limited range whatever the source's range and matrix.

#include "fixtures.h"
#include "FrameImage.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "mediatesthelpers.h"
#include "testenv.h"

#include <QFile>
#include <QMediaMetaData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

namespace {

// The picture and the status are taken at the same moment, so a caller can tell a refused file
// from one that gave nothing in time.
struct Shown
{
    QVideoFrame frame;
    MediaPlayer::MediaStatus status = MediaPlayer::NoMedia;
};

// Loads the file paused and returns the first picture it shows.
Shown firstPicture(const QString &file)
{
    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(file));
    // Pausing is enough to get the first picture, and the clock does not run on to further ones
    // while the test looks at it.
    player.pause();
    // A time-out shows in what is returned: no picture, and not InvalidMedia either.
    (void)QTest::qWaitFor(
        [&] { return frames.first.isValid() || player.mediaStatus() == MediaPlayer::InvalidMedia; }, 15000);
    // QVideoFrame shares its data by reference count, so the copy stays usable after the player
    // and the sink are gone.
    return {frames.first, player.mediaStatus()};
}

// The colour the desk's converter computes from a YUV420P picture's centre (BT.709, limited).
QColor bt709LimitedCentre(QVideoFrame frame)
{
    // The parameter is a copy because map() is not const. If mapping fails, the invalid colour
    // returned reads as black, which the comparison with the source colour rejects.
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const int x = frame.width() / 2;
    const int y = frame.height() / 2;
    const double Y = frame.bits(0)[y * frame.bytesPerLine(0) + x] - 16.0;
    // Chroma has half the resolution both ways: at 320x240 the luma sample is (160, 120) and the
    // chroma sample (80, 60). Rows are stepped by bytesPerLine since they may be padded beyond the
    // width.
    const double U = frame.bits(1)[(y / 2) * frame.bytesPerLine(1) + x / 2] - 128.0;
    const double V = frame.bits(2)[(y / 2) * frame.bytesPerLine(2) + x / 2] - 128.0;
    frame.unmap();
    auto clamp = [](double v) { return qBound(0, int(std::lround(v)), 255); };
    // For example the bytes Y 92, U 101, V 186 become 76, -27 and 58 after the offsets, which
    // gives red 192, green 63, blue 31: the test colour C04020 to within one step.
    return QColor(clamp(1.164 * Y + 1.793 * V), clamp(1.164 * Y - 0.213 * U - 0.533 * V),
                  clamp(1.164 * Y + 2.112 * U));
}

} // namespace

// The tests write their own files with ffmpeg, let a real player show them and examine the frame
// that arrives at a sink. Most come in pairs, where the _data function supplies the rows.
class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // The players are locals of the tests, so none of them is left when the engine is shut down.
    void cleanupTestCase() { MediaEngine::shutdown(3000); }
    void pictureLayouts_data();
    void pictureLayouts();
    void trueColours_data();
    void trueColours();
    void streamStartingLateCountsFromZero();
    void rotationIsHonoured_data();
    void rotationIsHonoured();
    void tenBitMatchesEightBit_data();
    void tenBitMatchesEightBit();
    void everyPictureOnce_data();
    void everyPictureOnce();

private:
    // Files stay here until the object is destroyed, so each row needs a file name of its own
    // across all tests.
    QTemporaryDir m_dir;
};

void TestFormats::pictureLayouts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("encode");
    // Used twice: the size the file is made at and the size its frame must have.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    // Held as int because a value streamed into a row must have exactly the column's type; the
    // direct uses of the enum below are cast for the same reason.
    const int yuv = QVideoFrameFormat::Format_YUV420P;
    const int p016 = QVideoFrameFormat::Format_P016;
    QTest::newRow("H.264 MP4") << "h264.mp4" << QStringList{"-c:v", "libx264", "-colorspace", "bt709"}
                               << QSize(320, 240) << yuv;
    QTest::newRow("HEVC 10-bit MKV") << "hevc10.mkv"
                                     << QStringList{"-c:v",        "libx265",      "-pix_fmt",
                                                    "yuv420p10le", "-x265-params", "log-level=error",
                                                    "-colorspace", "bt709"}
                                     << QSize(320, 240) << p016;
    QTest::newRow("VP9 WebM") << "vp9.webm"
                              << QStringList{"-c:v",      "libvpx-vp9", "-deadline",   "realtime",
                                             "-cpu-used", "8",          "-colorspace", "bt709"}
                              << QSize(320, 240) << yuv;
    QTest::newRow("MPEG-2 TS") << "mpeg2.ts" << QStringList{"-c:v", "mpeg2video", "-colorspace", "bt709"}
                               << QSize(320, 240) << yuv;
    // P016 carries 4:2:0 chroma, so besides keeping the depth, this source's 240 chroma rows have
    // to become 120.
    QTest::newRow("4:2:2 10-bit MOV")
        << "prores.mov" << QStringList{"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"}
        << QSize(320, 240) << p016;
    QTest::newRow("full-range MJPEG")
        << "mjpeg.avi" << QStringList{"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"} << QSize(320, 240) << yuv;
    QTest::newRow("4:4:4 converted") << "yuv444.mkv" << QStringList{"-c:v", "libx264", "-pix_fmt", "yuv444p"}
                                     << QSize(320, 240) << yuv;
    // Neither 1919 nor 1081 can be halved evenly, and the expected layout is a packed one with a
    // whole entry per pixel. The scale filter and the size column must name the same size.
    QTest::newRow("odd size 1919x1081")
        << "odd.mkv" << QStringList{"-vf",      "scale=1919:1081", "-c:v",        "ffv1",
                                    "-pix_fmt", "yuv420p",         "-colorspace", "bt709"}
        << QSize(1919, 1081) << int(QVideoFrameFormat::Format_RGBX8888);
    // Already packed RGB, so it is expected to arrive without a detour through YUV.
    QTest::newRow("RGB source") << "rgb.mkv" << QStringList{"-c:v", "ffv1", "-pix_fmt", "bgr0"}
                                << QSize(64, 48) << int(QVideoFrameFormat::Format_BGRX8888);
}

void TestFormats::pictureLayouts()
{
    QFETCH(QString, name);
    QFETCH(QStringList, encode);
    QFETCH(QSize, size);
    QFETCH(int, format);
    const QString file = m_dir.filePath(name);
    QVERIFY(KvpTest::makeVideo(file, size, 0.5, 25, false, encode));
    const Shown shown = firstPicture(file);
    QVERIFY(shown.frame.isValid());
    QCOMPARE(int(shown.frame.pixelFormat()), format);
    QCOMPARE(shown.frame.size(), size);
    QCOMPARE(shown.frame.startTime(), 0);
    // Matrix and range describe YUV samples, so the RGB layouts are left out.
    if (format != QVideoFrameFormat::Format_BGRX8888 && format != QVideoFrameFormat::Format_RGBX8888) {
        QCOMPARE(shown.frame.surfaceFormat().colorSpace(), QVideoFrameFormat::ColorSpace_BT709);
        QCOMPARE(shown.frame.surfaceFormat().colorRange(), QVideoFrameFormat::ColorRange_Video);
    }
    // Every plane holds all its rows, odd sizes included (chroma of 4:2:0 rounds up).
    QVideoFrame frame = shown.frame;
    // Mapped through a copy since map() is not const and shown is.
    QVERIFY(frame.map(QVideoFrame::ReadOnly));
    // 240 rows give 120 and an odd 1081 would give 541; plain division would miss the last chroma
    // row.
    const int chromaRows = (size.height() + 1) / 2;
    if (format == QVideoFrameFormat::Format_YUV420P) {
        // The stride times the rows, not the width times the rows: a reader that steps by
        // bytesPerLine needs the last row complete as well.
        QVERIFY(frame.mappedBytes(0) >= frame.bytesPerLine(0) * size.height());
        QVERIFY(frame.mappedBytes(1) >= frame.bytesPerLine(1) * chromaRows);
        QVERIFY(frame.mappedBytes(2) >= frame.bytesPerLine(2) * chromaRows);
        QVERIFY(frame.bytesPerLine(1) >= (size.width() + 1) / 2);
    } else if (format == QVideoFrameFormat::Format_P016) {
        // Samples take two bytes, and the second plane holds U and V side by side, four bytes a
        // pair. At a width of 320 both planes need at least 640 bytes a row.
        QVERIFY(frame.bytesPerLine(0) >= 2 * size.width());
        QVERIFY(frame.bytesPerLine(1) >= 4 * ((size.width() + 1) / 2));
        QVERIFY(frame.mappedBytes(1) >= frame.bytesPerLine(1) * chromaRows);
    }
    if (format == QVideoFrameFormat::Format_RGBX8888)
        QVERIFY(frame.mappedBytes(0) >= frame.bytesPerLine(0) * size.height());
    frame.unmap();
    // The probe turns exactly these frames into thumbnails.
    QVERIFY(!MediaFrames::toImage(shown.frame).isNull());
}

// In each row the scale filter sets the matrix and range the samples are really computed with,
// while -colorspace and -color_range only label the stream. The two must agree, or the file itself
// would hold a different colour. The low -crf and -q:v values keep coding loss well below the
// tolerance.
void TestFormats::trueColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("encode");
    QTest::newRow("full-range MJPEG")
        << "colour-mjpeg.avi" << QStringList{"-vf",      "scale=out_color_matrix=bt601:out_range=pc",
                                             "-c:v",     "mjpeg",
                                             "-pix_fmt", "yuvj420p",
                                             "-q:v",     "2"};
    QTest::newRow("BT.601 tagged H.264")
        << "colour-601.mp4" << QStringList{"-vf",          "scale=out_color_matrix=bt601:out_range=tv",
                                           "-c:v",         "libx264",
                                           "-crf",         "10",
                                           "-pix_fmt",     "yuv420p",
                                           "-colorspace",  "bt470bg",
                                           "-color_range", "tv"};
    QTest::newRow("BT.709 tagged H.264")
        << "colour-709.mp4" << QStringList{"-vf",          "scale=out_color_matrix=bt709:out_range=tv",
                                           "-c:v",         "libx264",
                                           "-crf",         "10",
                                           "-pix_fmt",     "yuv420p",
                                           "-colorspace",  "bt709",
                                           "-color_range", "tv"};
    QTest::newRow("full-range BT.601 H.264")
        << "colour-601-full.mkv" << QStringList{"-vf",          "scale=out_color_matrix=bt601:out_range=pc",
                                                "-c:v",         "libx264",
                                                "-crf",         "10",
                                                "-pix_fmt",     "yuvj420p",
                                                "-colorspace",  "bt470bg",
                                                "-color_range", "pc"};
}

void TestFormats::trueColours()
{
    QFETCH(QString, name);
    QFETCH(QStringList, encode);
    // The same colour as in the ffmpeg source below; change both together. It is flat, so chroma
    // subsampling blurs nothing and the centre pixel stands for the whole picture.
    const QColor source(0xC0, 0x40, 0x20);
    const QString file = m_dir.filePath(name);
    QVERIFY(KvpTest::runFfmpeg(QStringList{"-f", "lavfi", "-i", "color=c=0xC04020:s=320x240:r=25:d=0.5"} +
                               encode + QStringList{file}));
    const Shown shown = firstPicture(file);
    QVERIFY(shown.frame.isValid());
    QCOMPARE(shown.frame.pixelFormat(), QVideoFrameFormat::Format_YUV420P);
    const QColor shownColour = bt709LimitedCentre(shown.frame);
    // Room for rounding and lossy coding, yet tight enough to notice a wrong matrix: BT.601
    // samples passed on as BT.709 would read about 203, 74, 29 instead of 192, 64, 32.
    const int tolerance = 6;
    auto close = [&](const QColor &c) {
        return qAbs(c.red() - source.red()) <= tolerance && qAbs(c.green() - source.green()) <= tolerance &&
               qAbs(c.blue() - source.blue()) <= tolerance;
    };
    QVERIFY2(close(shownColour), qPrintable(shownColour.name()));
    // The still image the probe makes of it shows the same colour.
    const QImage still = MediaFrames::toImage(shown.frame);
    QCOMPARE(still.size(), QSize(320, 240));
    const QColor stillColour = still.pixelColor(160, 120);
    QVERIFY2(close(stillColour), qPrintable(stillColour.name()));
}

void TestFormats::streamStartingLateCountsFromZero()
{
    // MPEG-TS timestamps start well above zero; the player counts from the file's start.
    const QString file = m_dir.filePath("late.ts");
    QVERIFY(KvpTest::makeVideo(file, QSize(160, 120), 2.0, 25, true,
                               {"-c:v", "mpeg2video", "-output_ts_offset", "10"}));
    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    // A reference, so it follows the log as pictures arrive.
    const QList<qint64> &starts = frames.startTimes;
    player.setSource(QUrl::fromLocalFile(file));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    // If the 10 s offset were counted in, this would be about 12000.
    QVERIFY(qAbs(player.duration() - 2000) <= 100);
    player.setPosition(1000);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    QVERIFY(!starts.isEmpty());
    // From one 40 ms picture before the requested second to 100 ms after it. With the offset left
    // in, the first picture would start near 11000000.
    QVERIFY2(starts.first() >= 960000 && starts.first() <= 1100000,
             qPrintable(QString::number(starts.first())));
    // The last of 50 pictures starts at 49 * 40 ms = 1960000.
    QVERIFY(starts.last() <= 2100000);
}

void TestFormats::rotationIsHonoured_data()
{
    // A phone stores its pictures as the sensor sees them and the turn in the track header's
    // display matrix (16.16 fixed point a, b, c, d). The picture: red with a blue band on top.
    QTest::addColumn<QList<int>>("matrix");
    QTest::addColumn<QSize>("shownSize");
    QTest::addColumn<QPoint>("inBand");
    QTest::addColumn<QPoint>("outOfBand");
    // With x' = a*x + c*y and y' = b*x + d*y this is x' = -y, y' = x. The band, stored rows 0 to
    // 11, lands in columns 36 to 47 of the 48 wide result, so x = 45 lies inside it and x = 2
    // outside.
    QTest::newRow("90 degrees (held upright)")
        << QList<int>{0, 1, -1, 0} << QSize(48, 64) << QPoint(45, 32) << QPoint(2, 32);
    // Here y' = -y, so the band moves to the bottom rows 36 to 47.
    QTest::newRow("180 degrees") << QList<int>{-1, 0, 0, -1} << QSize(64, 48) << QPoint(32, 45)
                                 << QPoint(32, 2);
    // Here x' = y, so the band moves to the left columns 0 to 11.
    QTest::newRow("270 degrees") << QList<int>{0, -1, 1, 0} << QSize(48, 64) << QPoint(2, 32)
                                 << QPoint(45, 32);
}

// Encodes an unturned file, overwrites the matrix in its track header, then expects both the
// reported resolution and the picture to be turned. There is one track, so the first header found
// is the video's.
void TestFormats::rotationIsHonoured()
{
    QFETCH(QList<int>, matrix);
    QFETCH(QSize, shownSize);
    QFETCH(QPoint, inBand);
    QFETCH(QPoint, outOfBand);
    const QString file =
        m_dir.filePath(QStringLiteral("turned-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(KvpTest::runFfmpeg({"-f", "lavfi", "-i",
                                "color=c=red:s=64x48:r=25:d=0.4,drawbox=x=0:y=0:w=64:h=12:color=blue:t=fill",
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", file}));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray data = f.readAll();
    const qsizetype tkhd = data.indexOf("tkhd");
    // Zero is no valid position either: a box's four size bytes come before its type.
    QVERIFY(tkhd > 0);
    // Writes big-endian, as MP4 stores its numbers: 0x10000 becomes 00 01 00 00, and -0x10000
    // becomes ff ff 00 00. The cast to unsigned keeps the sign from being shifted in.
    auto put = [&](qsizetype at, qint32 v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = char((quint32(v) >> (24 - 8 * i)) & 0xff);
    };
    // The matrix follows 40 bytes of version 0 header fields after the box type.
    const qsizetype m = tkhd + 44;
    put(m, matrix[0] * 0x10000);
    put(m + 4, matrix[1] * 0x10000);
    // The matrix is stored in rows of three, a b u and then c d v, so c is at 12 rather than 8;
    // the third column and the translation keep what ffmpeg wrote.
    put(m + 12, matrix[2] * 0x10000);
    put(m + 16, matrix[3] * 0x10000);
    // readAll left the position at the end. The data has its old length, so writing from the start
    // replaces the file and the offsets stored inside it stay right.
    QVERIFY(f.seek(0));
    QCOMPARE(f.write(data), data.size());
    // Flushes the new header to disk before the player opens the file by its path.
    f.close();

    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(file));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    QCOMPARE(player.metaData().value(QMediaMetaData::Resolution).toSize(), shownSize);
    const Shown shown = firstPicture(file);
    QVERIFY(shown.frame.isValid());
    QCOMPARE(shown.frame.size(), shownSize);
    const QImage image = MediaFrames::toImage(shown.frame);
    const QColor band = image.pixelColor(inBand);
    const QColor rest = image.pixelColor(outOfBand);
    // The margins leave room for lossy coding, while a red pixel in place of a blue one still
    // fails.
    QVERIFY2(band.blue() > 180 && band.red() < 80, qPrintable(band.name()));
    QVERIFY2(rest.red() > 180 && rest.blue() < 80, qPrintable(rest.name()));
}

// The functions defined below still run: Qt Test finds them through the slots declared in the
// class and calls them in the order of that declaration.
KVP_TEST_GUI_MAIN(TestFormats)
#include "tst_formats.moc"

void TestFormats::tenBitMatchesEightBit_data()
{
    // Widths whose rows and chroma rows are no multiple of the packing's 16 and 8 samples.
    QTest::addColumn<QSize>("size");
    // 200 = 12 * 16 + 8 luma samples and 100 = 12 * 8 + 4 chroma samples, so half a group is left
    // over in each row.
    QTest::newRow("200x120") << QSize(200, 120);
    // 1282 = 80 * 16 + 2 and 641 = 80 * 8 + 1: the shortest remainders an even width can leave.
    QTest::newRow("1282x722") << QSize(1282, 722);
}

void TestFormats::tenBitMatchesEightBit()
{
    // The same picture, stored losslessly at 8 and at 10 bits: the 10-bit one must reach the
    // sink as P016 with every sample where the 8-bit one has it (same place, same chroma
    // order, same value in its high byte). Red with a blue band on top and a green one left.
    QFETCH(QSize, size);
    // The boxes make the picture uneven in both directions, so shifted samples or swapped chroma
    // show as large differences. Green is drawn last and covers the corner, which the check of the
    // low bits at the end relies on.
    const QString source = QStringLiteral("color=c=0xC04020:s=%1x%2:r=25:d=0.2,"
                                          "drawbox=x=0:y=0:w=iw:h=ih/4:color=blue:t=fill,"
                                          "drawbox=x=0:y=0:w=iw/5:h=ih:color=0x20E040:t=fill")
                               .arg(size.width())
                               .arg(size.height());
    QVideoFrame frames[2];
    for (int bits : {8, 10}) {
        const QString file = m_dir.filePath(QStringLiteral("depth%1-%2.mkv").arg(bits).arg(size.width()));
        QVERIFY(KvpTest::runFfmpeg({"-f", "lavfi", "-i", source, "-c:v", "ffv1", "-pix_fmt",
                                    bits == 8 ? "yuv420p" : "yuv420p10le", "-colorspace", "bt709", file}));
        const Shown shown = firstPicture(file);
        QVERIFY(shown.frame.isValid());
        // The comparison serves as the index: 0 holds the 8-bit frame, 1 the 10-bit one.
        frames[bits == 10] = shown.frame;
    }
    QCOMPARE(frames[0].pixelFormat(), QVideoFrameFormat::Format_YUV420P);
    QCOMPARE(frames[1].pixelFormat(), QVideoFrameFormat::Format_P016);
    QCOMPARE(frames[1].size(), size);
    QVERIFY(frames[0].map(QVideoFrame::ReadOnly));
    QVERIFY(frames[1].map(QVideoFrame::ReadOnly));
    // The row offset is in bytes but x counts 16-bit samples, so the cast has to come before the
    // indexing.
    auto sample16 = [&](int plane, int x, int y) {
        const uchar *row = frames[1].bits(plane) + qsizetype(y) * frames[1].bytesPerLine(plane);
        return int(reinterpret_cast<const quint16 *>(row)[x]);
    };
    int worst = 0;
    const int cw = size.width() / 2;
    const int ch = size.height() / 2;
    // Steps of 3 share no factor with 16, so along a row they meet every position within a group,
    // and they reach x = 1281, the last column of the wider picture.
    for (int y = 0; y < size.height(); y += 3) {
        for (int x = 0; x < size.width(); x += 3) {
            const int y8 = frames[0].bits(0)[qsizetype(y) * frames[0].bytesPerLine(0) + x];
            worst = std::max(worst, std::abs((sample16(0, x, y) >> 8) - y8));
        }
    }
    // Chroma is compared in full. In P016 its second plane holds U at the even positions and V at
    // the odd ones, where YUV420P has a plane for each.
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            const int u8 = frames[0].bits(1)[qsizetype(y) * frames[0].bytesPerLine(1) + x];
            const int v8 = frames[0].bits(2)[qsizetype(y) * frames[0].bytesPerLine(2) + x];
            worst = std::max(worst, std::abs((sample16(1, 2 * x, y) >> 8) - u8));
            worst = std::max(worst, std::abs((sample16(1, 2 * x + 1, y) >> 8) - v8));
        }
    }
    // Full scale stays full scale: 10-bit 1023 would be 65535, not 65472.
    const int topLeftY = sample16(0, 0, 0);
    // Everything needed has been read by now; unmapping before the checks means a failing one does
    // not return with the frames still mapped.
    frames[0].unmap();
    frames[1].unmap();
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    // Widening by v << 6 | v >> 4 repeats the top six bits at the bottom: 600 becomes 38437, whose
    // low six bits and top six bits are both 37. A plain shift would leave the low bits zero,
    // which differs here since the green corner is bright.
    QVERIFY((topLeftY & 0x3f) == (topLeftY >> 10));
}

void TestFormats::everyPictureOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    // Must equal the count given to -frames:v in the same row.
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("format");
    // A second of 4K HEVC 10-bit in real time; reordered pictures behind frame threads; a file
    // of one picture, whose run has no second picture to start its clock.
    QTest::newRow("4K HEVC 10-bit") << "uhd10.mp4"
                                    << QStringList{"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=25",
                                                   "-frames:v", "25", "-c:v", "libx265", "-preset",
                                                   "ultrafast", "-x265-params", "log-level=error",
                                                   "-pix_fmt", "yuv420p10le"}
                                    << 25 << int(QVideoFrameFormat::Format_P016);
    // B-frames are stored after a later picture they depend on, so the decoder has to put them
    // back in display order.
    QTest::newRow("H.264 with B-frames")
        << "bframes.mp4"
        << QStringList{"-f",   "lavfi", "-i",      "testsrc2=size=1280x720:rate=25", "-frames:v", "30",
                       "-c:v", "libx264", "-bf", "3", "-pix_fmt", "yuv420p"}
        << 30 << int(QVideoFrameFormat::Format_YUV420P);
    QTest::newRow("one picture") << "one.png"
                                 << QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1"}
                                 << 1 << int(QVideoFrameFormat::Format_RGBX8888);
}

void TestFormats::everyPictureOnce()
{
    // Every picture reaches the sink once or is counted as dropped, none is lost or shown
    // twice (the first comes from a decoder of its own), and the run ends at its end.
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(int, frames);
    QFETCH(int, format);
    const QString file = m_dir.filePath(name);
    // ffmpeg takes the output file last, after all options.
    QVERIFY(KvpTest::runFfmpeg(args << file));
    MediaPlayer player;
    MediaTest::FrameLog log(&player);
    player.setSource(QUrl::fromLocalFile(file));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 30000);
    // The log sets first together with its first timestamp, so the calls to startTimes.first() and
    // last() below have an element to return.
    QVERIFY(log.first.isValid());
    QCOMPARE(int(log.first.pixelFormat()), format);
    // A lost picture lowers the sum and a repeated one raises it. One of each would cancel out,
    // which is why the order is checked as well.
    QCOMPARE(log.startTimes.size() + qsizetype(player.droppedFrames()), frames);
    QCOMPARE(log.startTimes.first(), 0);
    // Looks for a neighbour that does not rise, such as 40000 followed by 40000; reaching the end
    // means the times rise strictly. A single picture passes too.
    QVERIFY(std::adjacent_find(log.startTimes.begin(), log.startTimes.end(),
                               [](qint64 a, qint64 b) { return b <= a; }) == log.startTimes.end());
    // At 25 pictures a second each lasts 40000 µs, so the last of 25 starts at 960000 at the
    // latest, and a lone picture at 0. It may be less if the final ones were dropped.
    QVERIFY(log.startTimes.last() <= (frames - 1) * 40000);
}
