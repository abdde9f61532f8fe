// The engine's shutdown: bounded, with players still playing, and nothing crashes afterwards.

#include "AudioBufferOutput.h"
#include "AudioOutput.h"
#include "fixtures.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVideoSink>

// Shuts the engine down under one playing and twenty loading players, then goes on using them.
class TestEngineShutdown : public QObject
{
    Q_OBJECT

private slots:
    void stopsEveryThreadWhilePlaying();
};

void TestEngineShutdown::stopsEveryThreadWhilePlaying()
{
    QTemporaryDir dir;
    QVERIFY(KvpTest::makeVideo(dir.filePath("clip.mp4"), QSize(320, 240), 10.0, 25, true));
    const QUrl url = QUrl::fromLocalFile(dir.filePath("clip.mp4"));
    auto player = std::make_unique<MediaPlayer>();
    auto sink = std::make_unique<QVideoSink>();
    auto output = std::make_unique<AudioOutput>();
    auto tap = std::make_unique<AudioBufferOutput>();
    player->setVideoSink(sink.get());
    player->setAudioOutput(output.get());
    player->setAudioBufferOutput(tap.get());
    player->setSource(url);
    player->play();
    std::vector<std::unique_ptr<MediaPlayer>> loading;
    // Nothing waits for these, so the shutdown may meet them at any stage of loading.
    for (int i = 0; i < 20; ++i) {
        loading.push_back(std::make_unique<MediaPlayer>());
        loading.back()->setSource(url);
    }
    // Makes sure playback is really running, and still far from the end of the 10 s clip.
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > 300, 10000);
    QElapsedTimer t;
    t.start();
    QVERIFY(MediaEngine::shutdown(5000));
    // Afterwards the players may still be driven and destroyed; nothing runs any more.
    player->stop();
    player->setSource(QUrl());
    // Runs the event loop while the players still exist, so that events queued for them are
    // delivered.
    QTest::qWait(100);
    loading.clear();
    // Explicit, because locals go in reverse order: the tap, output and sink would otherwise be
    // destroyed before the player that uses them.
    player.reset();
}

KVP_TEST_GUI_MAIN(TestEngineShutdown)
#include "tst_engineshutdown.moc"
