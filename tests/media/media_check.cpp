// Plays and probes one media file and says what became of it, for the damaged-media corpus,
// which runs it in a child process per file:
//   media_check FILE
// Prints "play: <outcome>" and "probe: <outcome>" lines. Exit status 0 when both gave an
// answer (a picture, an end or an error), 3 when one of them gave none within its limit.

#include "AudioBufferOutput.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "ThumbnailGenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstdio>

namespace {

// Runs the event loop until done() holds or timeoutMs pass. False on the time-out.
template <typename Done> bool waitFor(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Plays the file from the start: answered by the first picture, the end or an error; a file
// that shows pictures is also let run for a while, and seeked back, to meet damage further in.
bool play(const QString &path, int limitMs)
{
    MediaPlayer player;
    QVideoSink sink;
    AudioBufferOutput tap;
    player.setVideoSink(&sink);
    player.setAudioBufferOutput(&tap);
    int frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&frames](const QVideoFrame &f) {
        if (f.isValid())
            ++frames;
    });
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    auto answered = [&] {
        const auto s = player.mediaStatus();
        return frames > 0 || s == MediaPlayer::EndOfMedia || s == MediaPlayer::InvalidMedia;
    };
    if (!waitFor(answered, limitMs)) {
        std::printf("play: no answer (status %d)\n", int(player.mediaStatus()));
        return false;
    }
    if (player.mediaStatus() == MediaPlayer::InvalidMedia) {
        std::printf("play: error: %s\n", qPrintable(player.errorString()));
        return true;
    }
    // Some more of it, a seek to the middle and back to the start.
    waitFor([&] { return player.mediaStatus() == MediaPlayer::EndOfMedia; }, 500);
    if (player.duration() > 0)
        player.setPosition(player.duration() / 2);
    waitFor([] { return false; }, 200);
    player.setPosition(0);
    player.play();
    waitFor([] { return false; }, 200);
    std::printf("play: %d pictures, status %d, duration %lld ms\n", frames, int(player.mediaStatus()),
                qlonglong(player.duration()));
    return true;
}

bool probe(const QString &path, int limitMs)
{
    ThumbnailGenerator probe;
    bool answered = false;
    QObject::connect(&probe, &ThumbnailGenerator::thumbnailReady, &probe,
                     [&](const QString &, const QImage &image) {
                         answered = true;
                         std::printf("probe: thumbnail %dx%d\n", image.width(), image.height());
                     });
    QObject::connect(&probe, &ThumbnailGenerator::thumbnailError, &probe,
                     [&](const QString &, const QString &error) {
                         answered = true;
                         std::printf("probe: error: %s\n", qPrintable(error));
                     });
    probe.generate(path);
    if (!waitFor([&] { return answered; }, limitMs)) {
        // A probe of a file whose pictures never reach the capture point waits by design;
        // that is an answer of sorts only when the player itself is still busy.
        std::printf("probe: no answer (player status %d)\n", int(probe.player()->mediaStatus()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // No window is ever shown; the child needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: media_check FILE\n");
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    const bool played = play(path, 4000);
    const bool probed = probe(path, 4000);
    MediaEngine::shutdown(2000);
    std::fflush(stdout);
    return played && probed ? 0 : 3;
}
