// The program as a stream over loopback: 60 s of a 1080p30 program of noisy counted clips
// blending into each other, sent to udp://127.0.0.1 and decoded in this process without
// pacing. Prints the encoder's dropped frames, the program's own dropped frames with and
// without the stream, the gaps of the counter and the timestamp faults of the received
// stream, and the latency from a picture's presentation to its decode.

#include "Crossfader.h"
#include "DeckPlayer.h"
#include "GpuOutput.h"
#include "StreamFrameTap.h"
#include "StreamOutput.h"
#include "StreamProgramFeed.h"
#include "UniversalComponents.h"
#include "benchsupport.h"
#include "streamchecks.h"
#include "streamcounter.h"

#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Gives inputClick an owner to point at without a real pad. Q_OBJECT in a source file needs the
// moc output included at the bottom, or the class has no meta-object to link against.
class pad : public QObject
{
    Q_OBJECT
};

namespace {

constexpr int kFps = 30;
const QSize kSize(1920, 1080);
constexpr int kClipMs = 10000;
constexpr int kProgramMs = 60000;
constexpr int kBlendMs = 1000;

// Steady-clock time, which never jumps with the wall clock. A latency is this value minus the
// presentedNs of the frame tap, so both must come from the same clock.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the playlist for kProgramMs; returns the frames the decks dropped as late.
quint64 runProgram(Crossfader &engine, UniversalComponents &bus, pad &owner, const QStringList &clips)
{
    quint64 dropped = 0;
    // Clips 0 and 1 are loaded directly below, so the first deck to finish gets clip 2. The index
    // then wraps: with three clips, the next loads are 0, 1, 2 and so on, and decks finishing in
    // turn never blend a clip with itself.
    int next = 2;
    auto loadNext = [&](Crossfader::Deck deck) {
        // The deck's count is added before the load replaces its clip. The clips still loaded at
        // the end are added after the wait.
        dropped += engine.deckPlayer(deck)->droppedFrames();
        const QString path = clips.at(next++ % clips.size());
        if (deck == Crossfader::Deck::A)
            engine.loadDeckA(path, kClipMs);
        else
            engine.loadDeckB(path, kClipMs);
    };
    // The lambdas hold references to locals of this call, and the function runs twice on the same
    // engine. Both connections must therefore be cut before returning, or the second run would
    // call into a dead frame.
    const auto a = QObject::connect(&engine, &Crossfader::playlistDeckAFinished, &engine,
                                    [&] { loadNext(Crossfader::Deck::A); });
    const auto b = QObject::connect(&engine, &Crossfader::playlistDeckBFinished, &engine,
                                    [&] { loadNext(Crossfader::Deck::B); });
    bus.inputClick(&owner, QStringLiteral("list"), UniversalSourceLabel::Playlist, PlaylistSequence, DeckAB,
                   kProgramMs, Video);
    engine.stop();
    engine.setLoopEnabled(false);
    engine.setTransitionDuration(kBlendMs);
    engine.loadDeckA(clips.at(0), kClipMs);
    engine.loadDeckB(clips.at(1), kClipMs);
    engine.play();
    QElapsedTimer t;
    t.start();
    // The wait runs the event loop, which lets the finished signals load the next clips. Its
    // timeout is a second longer than the run, so the elapsed time ends it.
    Bench::waitFor([&] { return t.elapsed() >= kProgramMs; }, kProgramMs + 1000);
    dropped += engine.deckPlayer(Crossfader::Deck::A)->droppedFrames()
               + engine.deckPlayer(Crossfader::Deck::B)->droppedFrames();
    // Disconnected ahead of clean, so nothing emitted while the engine is cleared can load another
    // clip.
    QObject::disconnect(a);
    QObject::disconnect(b);
    engine.clean();
    return dropped;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application exists, because Qt reads the logging rules at startup.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList clips;
    for (int clip = 1; clip <= 3; ++clip) {
        const QString path = dir.filePath(QStringLiteral("clip%1.mp4").arg(clip));
        if (!StreamCounter::makeClip(path, kSize, kClipMs / 1000.0, kFps, clip, 300 + 200 * clip)) {
            std::fprintf(stderr, "stream_bench: the test clips could not be made\n");
            return 1;
        }
        clips << path;
    }

    pad owner;
    UniversalComponents bus;
    Crossfader engine;
    engine.setUniversalComponents(&bus);
    if (!engine.d3dDevice()) {
        std::fprintf(stderr, "stream_bench: no OpenGL device\n");
        return 1;
    }
    // Connected for both runs, so the GPU output is part of each and the stream is what differs
    // between the two drop figures.
    GpuOutput router(nullptr, engine.d3dDevice(), engine.d3dContext());
    QObject::connect(&engine, &Crossfader::gpuVideoFrameReady, &router, &GpuOutput::setInput);

    // The baseline is taken before any stream object exists.
    const quint64 droppedWithout = runProgram(engine, bus, owner, clips);
    Bench::print("program_dropped_frames_without_stream", double(droppedWithout), 0);

    StreamOutput output;
    StreamProgramFeed feed(&engine, &router, &output);
    // When each counter value was last presented, read from the picture the stream takes.
    std::mutex mutex;
    // Written by the picture callback and read on the receiver thread, so each access holds the
    // mutex.
    QHash<int, qint64> presented;
    QObject::connect(feed.frameTap(), &StreamFrameTap::pictureReady, &output,
                     [&](const QImage &picture, qint64 presentedNs) {
                         // Only the top eighth is converted, 135 rows of 1080, which keeps the
                         // measurement cheap. The reader is still given the size of the whole
                         // picture.
                         const QImage strip = picture.copy(0, 0, picture.width(), picture.height() / 8)
                                                  .convertToFormat(QImage::Format_Grayscale8);
                         const int value = StreamCounter::read(strip.constBits(), int(strip.bytesPerLine()),
                                                               QSize(picture.width(), picture.height()));
                         // A negative value means no counter was read. A value seen again within 5
                         // s keeps its first time, so a repeated picture does not shorten the
                         // latency; after that it counts as a new showing, since the playlist
                         // comes back to the same clips.
                         if (value >= 0) {
                             std::lock_guard<std::mutex> lock(mutex);
                             if (!presented.contains(value) || presentedNs - presented.value(value) > 5000000000LL)
                                 presented.insert(value, presentedNs);
                         }
                     });

    // Binding to port 0 lets the system choose a free port. The socket is closed again so that the
    // receiver can bind that port itself.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const int port = probe.localPort();
    probe.close();
    std::atomic<bool> receiving{true};
    // Filled on the receiver thread, as is decoded below, and read by main only after the join.
    std::vector<double> latenciesMs;
    StreamCounter::Decoded decoded;
    // Started before the output, so that a listener is there for the first packets.
    std::thread receiver([&] {
        StreamCounter::decode(
            QStringLiteral("udp://127.0.0.1:%1").arg(port), &decoded, {},
            [&](int counter) {
                // Taken before the lock, so that waiting for the mutex is not counted as latency.
                const qint64 t = nowNs();
                std::lock_guard<std::mutex> lock(mutex);
                const auto it = presented.constFind(counter);
                if (counter >= 0 && it != presented.constEnd() && t > it.value())
                    latenciesMs.push_back(double(t - it.value()) / 1e6);
            },
            [&] { return receiving.load(); }, 30000);
    });

    StreamSettings settings;
    settings.address = QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(port);
    settings.frameRate = kFps;
    QString error;
    if (!output.start(settings, kSize, &error)) {
        std::fprintf(stderr, "stream_bench: %s\n", qPrintable(error));
        // The receiver must be told to stop and be joined on this path too: destroying a joinable
        // std::thread terminates the process.
        receiving = false;
        receiver.join();
        return 1;
    }
    Bench::waitFor([&] { return output.state() == StreamOutput::State::Running; }, 10000);
    QElapsedTimer sent;
    sent.start();
    const quint64 droppedWith = runProgram(engine, bus, owner, clips);
    // The bitrate is taken while the stream still runs. The counts come from the status after the
    // stop, so they include what happened up to the end.
    const StreamOutput::Status beforeStop = output.status();
    output.stop();
    const StreamOutput::Status status = output.status();
    // Gives pictures still on their way through the socket and the decoder 1.5 s to arrive before
    // the receiver is told to stop.
    Bench::waitFor([] { return false; }, 1500);
    receiving = false;
    receiver.join();

    Bench::print("program_dropped_frames_with_stream", double(droppedWith), 0);
    Bench::print("stream_encoder_dropped_frames", double(status.droppedFrames), 0);
    // Pictures can be skipped in the output or already in the tap, so the figure adds both.
    Bench::print("stream_skipped_pictures", double(status.skippedPictures + feed.frameTap()->skippedFrames()), 0);
    Bench::print("stream_redundant_pictures", double(status.redundantPictures), 0);
    Bench::print("stream_frames_sent", double(status.framesSent), 0);
    Bench::print("stream_bitrate_kbps", double(beforeStop.bitrateKbps), 0);
    Bench::print("stream_frames_received", double(decoded.counters.size()), 0);
    const StreamTest::CounterRuns runs = StreamTest::counterRuns(decoded.counters);
    Bench::print("stream_counter_gaps", double(runs.gaps), 0);
    if (runs.gaps)
        std::fprintf(stderr, "stream_bench: first gap %s\n", qPrintable(runs.firstGap));
    Bench::print("stream_counter_repeats", double(runs.repeats), 0);
    // The checks return a description of a fault, empty when there is none. This figure and the
    // audio one are therefore 0 or 1, not a number of faults.
    Bench::print("stream_video_timestamp_faults", StreamTest::videoTimestampFault(decoded, kFps).isEmpty() ? 0 : 1, 0);
    Bench::print("stream_audio_timestamp_faults", StreamTest::audioContinuityFault(decoded).isEmpty() ? 0 : 1, 0);
    // With no matched picture the latency lines are left out. Otherwise the sorted list is indexed
    // directly: 200 values give entry 100 as the median and entry 190 for p95, and both indices
    // stay below the size.
    if (!latenciesMs.empty()) {
        std::sort(latenciesMs.begin(), latenciesMs.end());
        Bench::print("stream_latency_ms", latenciesMs[latenciesMs.size() / 2], 1);
        Bench::print("stream_latency_p95_ms", latenciesMs[latenciesMs.size() * 95 / 100], 1);
    }
    return 0;
}

#include "stream_bench.moc"
