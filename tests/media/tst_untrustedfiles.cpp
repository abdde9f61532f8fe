// Files as operators drop them on pads, made by common tools or damaged on the way: each kind
// that once corrupted memory, played "for ever" or was refused by mistake, with the smallest
// fixture that shows it. Run under the sanitizers in CI.

#include "AudioBufferOutput.h"
#include "fixtures.h"
#include "FrameImage.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "mediatesthelpers.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

void putLe32(QByteArray &data, qsizetype at, qint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((quint32(value) >> (8 * i)) & 0xff);
}

qint32 le32(const QByteArray &data, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(data[at + i])) << (8 * i);
    return qint32(v);
}

// The colour of a frame's pixel, whatever layout the engine delivered it in. The engine's own
// conversion: Qt 6.4's QVideoFrame::toImage() makes an OpenGL context current for the thread
// and never frees what that allocates, which the leak checker reports.
QColor pixel(const QVideoFrame &frame, int x, int y)
{
    const QImage image = MediaFrames::toImage(frame);
    return image.isNull() ? QColor() : image.pixelColor(x, y);
}

bool isBlue(const QColor &c)
{
    return c.blue() > 180 && c.red() < 80;
}

bool isRed(const QColor &c)
{
    return c.red() > 180 && c.blue() < 80;
}

// A red 64 x 48 picture with a blue band along its top (12 rows), for orientation checks.
const QString kBandedPicture = QStringLiteral("color=c=red:s=64x48:r=25:d=0.4,"
                                              "drawbox=x=0:y=0:w=64:h=12:color=blue:t=fill");

} // namespace

class TestUntrustedFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanupTestCase() { MediaEngine::shutdown(3000); }
    void bottomUpPicturesShowUpright();
    void nothingDecodableEndsWithAnError_data();
    void nothingDecodableEndsWithAnError();
    void timestampsNearTheLimitPlay();
    void playlistsAndReferencesAreNotFollowed();
    void oversizedPicturesAreRefused_data();
    void oversizedPicturesAreRefused();
    void nameThatIsNotUtf8Opens();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestUntrustedFiles::bottomUpPicturesShowUpright()
{
    // ffmpeg writes uncompressed AVI top-down (a negative height); Windows tools write it
    // bottom-up, with a positive height, and FFmpeg then hands rows with a negative line
    // size. Flipped before writing, the bottom-up file shows the band on top again.
    const QString file = path("bottom-up.avi");
    QVERIFY(KvpTest::runFfmpeg(
        {"-f", "lavfi", "-i", kBandedPicture + ",vflip", "-c:v", "rawvideo", "-pix_fmt", "bgra", file}));
    QByteArray data = readAll(file);
    const qsizetype strf = data.indexOf("strf");
    QVERIFY(strf > 0);
    QCOMPARE(le32(data, strf + 16), -48);
    putLe32(data, strf + 16, 48);
    QVERIFY(writeAll(file, data));

    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(file));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 10000);
    QVERIFY(frames.startTimes.size() >= 5);
    QCOMPARE(frames.first.size(), QSize(64, 48));
    QVERIFY2(isBlue(pixel(frames.first, 32, 2)), qPrintable(pixel(frames.first, 32, 2).name()));
    QVERIFY2(isRed(pixel(frames.first, 32, 45)), qPrintable(pixel(frames.first, 32, 45).name()));
}

void TestUntrustedFiles::nothingDecodableEndsWithAnError_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expectedText");
    QTest::newRow("WAV header without samples") << "empty.wav"
                                                << "no picture and no sound";
    QTest::newRow("AAC whose decoder does not open") << "broken-aac.m4a"
                                                     << "cannot open the aac decoder";
    QTest::newRow("H.264 with void parameter sets") << "broken-h264.mp4"
                                                    << "could be decoded";
}

void TestUntrustedFiles::nothingDecodableEndsWithAnError()
{
    QFETCH(QString, name);
    QFETCH(QString, expectedText);
    const QString file = path(name);
    if (name == "empty.wav") {
        QVERIFY(KvpTest::runFfmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-t", "0", file}));
    } else if (name == "broken-aac.m4a") {
        // The decoder configuration names audio object type 0, which no AAC decoder opens.
        QVERIFY(KvpTest::makeAudio(file + ".ok.m4a", 1.0, 2, {"-c:a", "aac"}));
        QByteArray data = readAll(file + ".ok.m4a");
        const qsizetype config = data.indexOf(QByteArray("\x05\x80\x80\x80", 4), data.indexOf("esds"));
        QVERIFY(config > 0);
        data[config + 5] = 0x00;
        data[config + 6] = 0x08;
        QVERIFY(writeAll(file, data));
    } else {
        // The avcC box's profile and NAL length are left, its parameter sets are made void.
        QVERIFY(KvpTest::makeVideo(file + ".ok.mp4", QSize(64, 48), 0.5, 25, false, {"-c:v", "libx264"}));
        QByteArray data = readAll(file + ".ok.mp4");
        const qsizetype avcc = data.indexOf("avcC");
        QVERIFY(avcc > 0);
        for (qsizetype i = avcc + 4 + 6; i < avcc + 4 + 20; ++i)
            data[i] = char(0xff);
        QVERIFY(writeAll(file, data));
    }
    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    AudioBufferOutput tap;
    player.setAudioBufferOutput(&tap);
    QSignalSpy errors(&player, &MediaPlayer::errorOccurred);
    player.setSource(QUrl::fromLocalFile(file));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::InvalidMedia, 10000);
    QCOMPARE(errors.count(), 1);
    QVERIFY2(player.errorString().contains(expectedText, Qt::CaseInsensitive),
             qPrintable(player.errorString()));
    QVERIFY(player.errorString().contains(name));
    QCOMPARE(player.playbackState(), MediaPlayer::StoppedState);
}

void TestUntrustedFiles::timestampsNearTheLimitPlay()
{
    // Matroska lets a writer start the clock about 292,000 years in: the sums of such times
    // overflowed 64 bits (the sanitizers abort on that).
    const QString file = path("far-future.mkv");
    QVERIFY(KvpTest::makeVideo(file, QSize(64, 48), 0.5, 25, true,
                               {"-c:v", "libx264", "-output_ts_offset", "9223372036854"}));
    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    AudioBufferOutput tap;
    player.setAudioBufferOutput(&tap);
    player.setSource(QUrl::fromLocalFile(file));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    QVERIFY2(player.duration() >= 0 && player.duration() <= 1000,
             qPrintable(QString::number(player.duration())));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 10000);
    QVERIFY(!frames.startTimes.isEmpty());
    // A position far past any end is the end, not an overflow.
    player.setPosition(std::numeric_limits<qint64>::max());
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 10000);
}

void TestUntrustedFiles::playlistsAndReferencesAreNotFollowed()
{
    // An HLS playlist naming itself grew without end; one naming a FIFO blocked an open
    // thread for good, and a few of those stopped every later load.
    QVERIFY(writeAll(path("self.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nself.m3u8\n"));
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo.ts")).constData(), 0600), 0);
    QVERIFY(writeAll(path("fifo.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfifo.ts\n"));
    QVERIFY(KvpTest::makeVideo(path("clip.mp4"), QSize(64, 48), 0.5, 25, false));
    QVERIFY(writeAll(path("list.ffconcat"), "ffconcat version 1.0\nfile clip.mp4\nfile clip.mp4\n"));

    QStringList names{"self.m3u8", "list.ffconcat"};
    for (int i = 0; i < 10; ++i)
        names << "fifo.m3u8";
    std::vector<std::unique_ptr<MediaPlayer>> players;
    for (const QString &name : names) {
        players.push_back(std::make_unique<MediaPlayer>());
        players.back()->setSource(QUrl::fromLocalFile(path(name)));
    }
    for (std::size_t i = 0; i < players.size(); ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(players[i]->mediaStatus(), MediaPlayer::InvalidMedia, 10000);
        QVERIFY2(players[i]->errorString().contains("not followed"), qPrintable(players[i]->errorString()));
    }
    // Loading goes on as before.
    MediaPlayer player;
    player.setSource(QUrl::fromLocalFile(path("clip.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    QFile::remove(path("fifo.ts"));
}

void TestUntrustedFiles::oversizedPicturesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expectedText");
    QTest::newRow("container says 16000 x 16000") << "huge-header.mp4"
                                                  << "16000 x 16000";
    QTest::newRow("pictures say 16000 x 16000") << "huge-pictures.avi"
                                                << "could be decoded";
}

void TestUntrustedFiles::oversizedPicturesAreRefused()
{
    // A 16000 x 16000 MJPEG took 2.5 GB. Both the container's word and each picture's own
    // header are checked before a decoder allocates anything.
    QFETCH(QString, name);
    QFETCH(QString, expectedText);
    const QString file = path(name);
    const QString clean = file + (name.endsWith(".mp4") ? ".ok.mp4" : ".ok.avi");
    QVERIFY(KvpTest::makeVideo(clean, QSize(64, 48), 0.4, 25, false, {"-c:v", "mjpeg"}));
    QByteArray data = readAll(clean);
    if (name == "huge-header.mp4") {
        // The sample description's width and height (16 bits each, big-endian). An MP4 header
        // is trusted as it stands, without decoding a picture first.
        const qsizetype stsd = data.indexOf("stsd");
        QVERIFY(stsd > 0);
        for (qsizetype at : {stsd + 44, stsd + 46}) {
            data[at] = char(16000 >> 8);
            data[at + 1] = char(16000 & 0xff);
        }
    } else {
        // Every picture's start-of-frame marker: FF C0, length, precision, height, width.
        qsizetype at = 0;
        int patched = 0;
        while ((at = data.indexOf(QByteArray("\xff\xc0", 2), at)) >= 0) {
            data[at + 5] = char(0x3e);
            data[at + 6] = char(0x80);
            data[at + 7] = char(0x3e);
            data[at + 8] = char(0x80);
            at += 9;
            ++patched;
        }
        QVERIFY(patched >= 5);
    }
    QVERIFY(writeAll(file, data));
    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    player.setSource(QUrl::fromLocalFile(file));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::InvalidMedia, 10000);
    QVERIFY2(player.errorString().contains(expectedText), qPrintable(player.errorString()));
    QVERIFY(frames.startTimes.isEmpty());

    // The limit is the player's: one that is told the graphics show less refuses less.
    MediaPlayer small;
    small.setMaximumVideoSize(QSize(32, 32));
    small.setSource(QUrl::fromLocalFile(clean));
    QTRY_COMPARE_WITH_TIMEOUT(small.mediaStatus(), MediaPlayer::InvalidMedia, 10000);
    QVERIFY(small.errorString().contains("64 x 48"));
}

void TestUntrustedFiles::nameThatIsNotUtf8Opens()
{
    // "café.mp4" written in Latin-1, as an old archive or a Windows share hands it over: the
    // name reaches the player as a URL whose encoded form keeps the byte.
    QVERIFY(KvpTest::makeVideo(path("clip-latin1.mp4"), QSize(64, 48), 0.5, 25, false));
    const QByteArray dir = QFile::encodeName(m_dir.path());
    const QByteArray native = dir + "/caf\xe9.mp4";
    QCOMPARE(::rename(QFile::encodeName(path("clip-latin1.mp4")).constData(), native.constData()), 0);
    const QUrl url = QUrl::fromEncoded("file://" + dir.toPercentEncoding("/") + "/caf%E9.mp4");
    MediaPlayer player;
    MediaTest::FrameLog frames(&player);
    player.setSource(url);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 10000);
    QVERIFY(!frames.startTimes.isEmpty());
}

KVP_TEST_GUI_MAIN(TestUntrustedFiles)
#include "tst_untrustedfiles.moc"
