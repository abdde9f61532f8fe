// Sound: the silent clock keeps real time when there is no device, the audio tap receives every
// buffer as 32-bit float interleaved with its start time, and pause, seek and the sound output's
// controls behave.

#include "AudioBufferOutput.h"
#include "AudioOutput.h"
#include "fixtures.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "testenv.h"

#include <QAudioBuffer>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Taps the player's sound, collects what the tap receives and checks that it runs without gaps or
// overlaps. Declare it after the player it taps.
class TapLog : public QObject
{
public:
    explicit TapLog(MediaPlayer *player)
    {
        connect(&tap, &AudioBufferOutput::audioBufferReceived, this,
                [this](const QAudioBuffer &b) { buffers << b; });
        player->setAudioBufferOutput(&tap);
    }
    qint64 frames() const
    {
        qint64 n = 0;
        for (const QAudioBuffer &b : buffers)
            n += b.frameCount();
        return n;
    }
    // Largest distance between a buffer's start and where the one before it ended (µs).
    qint64 worstJoinUs(int from = 1) const
    {
        qint64 worst = 0;
        for (int i = std::max(1, from); i < buffers.size(); ++i) {
            const qint64 expected = buffers[i - 1].startTime() + buffers[i - 1].duration();
            worst = std::max(worst, qAbs(buffers[i].startTime() - expected));
        }
        return worst;
    }
    AudioBufferOutput tap;
    QList<QAudioBuffer> buffers;
};

} // namespace

class TestAudio : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { MediaEngine::shutdown(3000); }
    void tapReceivesEverythingInRealTime_data();
    void tapReceivesEverythingInRealTime();
    void pauseHoldsAndResumesWithoutGap();
    void seekMovesTheSound();
    void outputControls();
    void switchingTheOutputKeepsTheTapWhole();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestAudio::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(KvpTest::makeAudio(path("mono.mp3"), 1.0, 1));
    QVERIFY(KvpTest::makeAudio(path("stereo.wav"), 1.0, 2));
    QVERIFY(KvpTest::makeAudio(path("surround.flac"), 1.0, 6));
    QVERIFY(KvpTest::makeVideo(path("clip.mp4"), QSize(160, 120), 1.0, 25, true));
    QVERIFY(KvpTest::makeAudio(path("long.wav"), 4.0, 2));
}

void TestAudio::tapReceivesEverythingInRealTime_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("withOutput");
    QTest::newRow("MP3 mono") << "mono.mp3" << 1 << false;
    QTest::newRow("WAV stereo") << "stereo.wav" << 2 << false;
    QTest::newRow("FLAC 5.1") << "surround.flac" << 6 << false;
    QTest::newRow("H.264/AAC with a picture") << "clip.mp4" << 1 << false;
    // With a sound output: the device when one opens, else the silent clock; the tap the same.
    QTest::newRow("WAV stereo, sound output") << "stereo.wav" << 2 << true;
}

void TestAudio::tapReceivesEverythingInRealTime()
{
    QFETCH(QString, file);
    QFETCH(int, channels);
    QFETCH(bool, withOutput);
    MediaPlayer player;
    TapLog log(&player);
    AudioOutput output;
    if (withOutput)
        player.setAudioOutput(&output);
    player.setSource(QUrl::fromLocalFile(path(file)));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::LoadedMedia, 10000);
    QElapsedTimer wall;
    wall.start();
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    // Played in real time, not as fast as it decodes (a lower bound only).
    QVERIFY2(wall.elapsed() >= 800, qPrintable(QString::number(wall.elapsed())));
    QVERIFY(!log.buffers.isEmpty());
    const QAudioFormat format = log.buffers.first().format();
    QCOMPARE(format.sampleFormat(), QAudioFormat::Float);
    QCOMPARE(format.channelCount(), channels);
    const int rate = format.sampleRate();
    QVERIFY(rate >= 8000);
    // All of it, in order, joined end to start, in chunks of at most 40 ms.
    QVERIFY2(qAbs(log.frames() - rate) <= rate / 20, qPrintable(QString::number(log.frames())));
    QVERIFY(log.buffers.first().startTime() <= 30000);
    QVERIFY2(log.worstJoinUs() <= 1000, qPrintable(QString::number(log.worstJoinUs())));
    float peak = 0;
    for (const QAudioBuffer &b : log.buffers) {
        QCOMPARE(b.format(), format);
        QVERIFY(b.duration() <= 40000);
        const float *samples = b.constData<float>();
        for (qsizetype i = 0; i < b.sampleCount(); ++i)
            peak = std::max(peak, std::abs(samples[i]));
    }
    QVERIFY(peak > 0.05f && peak <= 1.0f);
}

void TestAudio::pauseHoldsAndResumesWithoutGap()
{
    MediaPlayer player;
    TapLog log(&player);
    player.setSource(QUrl::fromLocalFile(path("long.wav")));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 500, 10000);
    player.pause();
    QCOMPARE(player.playbackState(), MediaPlayer::PausedState);
    QTest::qWait(100); // buffers already on their way may still arrive
    const int atPause = log.buffers.size();
    const qint64 positionAtPause = player.position();
    QTest::qWait(400);
    QCOMPARE(log.buffers.size(), atPause);
    QCOMPARE(player.position(), positionAtPause);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    QVERIFY2(log.worstJoinUs() <= 1000, qPrintable(QString::number(log.worstJoinUs())));
    QVERIFY(qAbs(log.frames() - 4 * log.buffers.first().format().sampleRate()) <= 4410);
}

void TestAudio::seekMovesTheSound()
{
    MediaPlayer player;
    TapLog log(&player);
    player.setSource(QUrl::fromLocalFile(path("long.wav")));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(log.buffers.size() >= 5, 10000);
    player.setPosition(3000);
    const int before = log.buffers.size();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    // After the seek the sound comes from 3 s on, whatever was already in flight before it.
    int first = -1;
    for (int i = before; i < log.buffers.size(); ++i) {
        if (log.buffers[i].startTime() >= 2990000) {
            first = i;
            break;
        }
    }
    QVERIFY(first >= 0);
    QVERIFY(log.buffers[first].startTime() <= 3010000);
    QVERIFY(log.worstJoinUs(first + 1) <= 1000);
    QVERIFY(player.position() >= 3900);
}

void TestAudio::outputControls()
{
    AudioOutput output;
    QSignalSpy volume(&output, &AudioOutput::volumeChanged);
    QSignalSpy muted(&output, &AudioOutput::mutedChanged);
    output.setVolume(1.5f);
    QCOMPARE(output.volume(), 1.0f);
    QCOMPARE(volume.count(), 0); // already 1.0
    output.setVolume(-0.2f);
    QCOMPARE(output.volume(), 0.0f);
    output.setVolume(0.25f);
    QCOMPARE(output.volume(), 0.25f);
    QCOMPARE(volume.count(), 2);
    output.setMuted(true);
    output.setMuted(true);
    QCOMPARE(muted.count(), 1);
    QVERIFY(output.isMuted());

    // A muted, quiet output still plays in time and feeds the tap at full level.
    MediaPlayer player;
    player.setAudioOutput(&output);
    TapLog log(&player);
    QCOMPARE(player.audioOutput(), &output);
    player.setSource(QUrl::fromLocalFile(path("stereo.wav")));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    float peak = 0;
    for (const QAudioBuffer &b : log.buffers) {
        for (qsizetype i = 0; i < b.sampleCount(); ++i)
            peak = std::max(peak, std::abs(b.constData<float>()[i]));
    }
    QVERIFY(peak > 0.05f);
}

void TestAudio::switchingTheOutputKeepsTheTapWhole()
{
    MediaPlayer player;
    TapLog log(&player);
    AudioOutput output;
    player.setSource(QUrl::fromLocalFile(path("long.wav")));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 500, 10000);
    player.setAudioOutput(&output);
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 1500, 10000);
    output.setDevice(QMediaDevices::defaultAudioOutput());
    player.setAudioOutput(nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), MediaPlayer::EndOfMedia, 15000);
    QVERIFY2(log.worstJoinUs() <= 1000, qPrintable(QString::number(log.worstJoinUs())));
    QVERIFY(qAbs(log.frames() - 4 * log.buffers.first().format().sampleRate()) <= 4410);
}

KVP_TEST_GUI_MAIN(TestAudio)
#include "tst_audio.moc"
