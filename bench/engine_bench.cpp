// The program engine under load: ten playlist crossfades of 2000 ms between two H.264 clips it
// makes itself, program frames through GpuOutput into a 1280 x 720 output window; and the cost
// of the program level measurement; and one 4K HEVC 10-bit clip on the program alone
// (program_4k_*). Prints `name value` lines.
//
// Each crossfade configuration runs in a child process of its own (a fresh graphics context,
// and pinning with taskset applies to every thread the child starts), once per graphics back
// end: today's names for OpenGL, the same names with "_cpu" for the CPU back end.
//
// The X server draws what the program presents, so its time counts too: with its process id
// in KVP_BENCH_XSERVER_PID the bench pins it with the child for the two-core runs and reports
// its CPU share beside the process's. The two cores are 0 and 1, or those KVP_BENCH_CORES
// names ("2,3"), so that benchmarks on a shared machine can keep off each other's cores.

#include "AudioMetering.h"
#include "Crossfader.h"
#include "DeckPlayer.h"
#include "GpuOutput.h"
#include "MediaTransporter.h"
#include "OutputWindow.h"
#include "UniversalComponents.h"

#include <QApplication>
#include <QAudioFormat>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVideoSink>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

// The bus wants a live object for the owner of what is on air; the bench has no cartwall.
class pad : public QObject
{
    Q_OBJECT
};

namespace {

constexpr int kCrossfades = 10;
constexpr int kTransitionMs = 2000;
constexpr int kClipSeconds = 5;

void print(const QString &name, double value)
{
    std::printf("%s %s\n", qPrintable(name),
                qPrintable(QString::number(value, 'f', value == std::floor(value) ? 0 : 2)));
    std::fflush(stdout);
}

// The desk writes every log line to its diagnostic file; the bench does the same so that the
// engine's per-frame lines cost what they cost on air.
QFile *g_logFile = nullptr;
QMutex g_logMutex;
void logToFile(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_logMutex);
    if (g_logFile) {
        g_logFile->write(message.toUtf8());
        g_logFile->write("\n", 1);
    }
}

bool makeClip(const QString &path, const QString &size, int frequencyHz)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {"-y",       "-v",
         "error",    "-nostdin",
         "-f",       "lavfi",
         "-i",       QStringLiteral("testsrc2=size=%1:rate=30:duration=%2").arg(size).arg(kClipSeconds),
         "-f",       "lavfi",
         "-i",       QStringLiteral("sine=frequency=%1:duration=%2").arg(frequencyHz).arg(kClipSeconds),
         "-c:v",     "libx264",
         "-preset",  "veryfast",
         "-pix_fmt", "yuv420p",
         "-g",       "30",
         "-c:a",     "aac",
         path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "engine_bench: ffmpeg failed for %s: %s\n", qPrintable(path),
                     ffmpeg.readAll().constData());
        return false;
    }
    return true;
}

// CPU seconds (user and system) of another process so far; 0 when it cannot be read.
double processCpuSeconds(qint64 pid)
{
    if (pid <= 0)
        return 0.0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0.0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

QString benchCores()
{
    const QString cores = qEnvironmentVariable("KVP_BENCH_CORES");
    return cores.isEmpty() ? QStringLiteral("0,1") : cores;
}

qint64 xServerPid()
{
    return qEnvironmentVariableIntValue("KVP_BENCH_XSERVER_PID");
}

// Pins every thread of the X server to the given cores ("0,1"), or back to all of them.
void pinXServer(const QString &cores)
{
    const qint64 pid = xServerPid();
    if (pid <= 0)
        return;
    QProcess taskset;
    taskset.start(QStringLiteral("taskset"), {"-a", "-p", "-c", cores, QString::number(pid)});
    taskset.waitForFinished(10000);
}

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Late frames of one deck over a run. A deck's count starts again whenever its source is set,
// so every fall of the count banks the value seen before it.
struct DropCounter
{
    quint64 banked = 0;
    quint64 last = 0;
    void sample(quint64 now)
    {
        if (now < last)
            banked += last;
        last = now;
    }
    quint64 total() const { return banked + last; }
};

// How much of the frame path a run keeps, to tell where the time goes when frames drop:
// everything, everything but the output window, or decoding alone (no graphics at all).
enum class Stages
{
    All,
    NoOutput,
    DecodeOnly,
};

int runCrossfades(const QString &fileA, const QString &fileB, const QString &suffix, const QString &logPath,
                  Stages stages)
{
    QFile log(logPath);
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        g_logFile = &log;
    qInstallMessageHandler(logToFile);

    if (stages == Stages::DecodeOnly) {
        // No graphics at all.
        qputenv("KVP_GRAPHICS_BACKEND", "none");
    }
    UniversalComponents bus;
    pad owner;
    Crossfader crossfader;
    crossfader.setUniversalComponents(&bus);
    QObject::connect(&bus, &UniversalComponents::stopped, &crossfader,
                     &Crossfader::stopFromUniversalComponents);
    if (!crossfader.d3dDevice() && stages != Stages::DecodeOnly) {
        std::fprintf(stderr, "engine_bench: no graphics device\n");
        return 1;
    }
    GpuOutput output(nullptr, crossfader.d3dDevice(), crossfader.d3dContext());
    OutputWindow window;
    OutputInfo info;
    info.size = QSize(1280, 720);
    window.setOutput(info, QStringLiteral("1280x720"), OutputAdaptation::FitToOutput);
    window.setGeometry(0, 0, 1280, 720);
    if (stages == Stages::All) {
        window.show();
        output.setScreenWindow(&window);
        QObject::connect(&output, &GpuOutput::screenFrameReady, &window, &OutputWindow::setGpuFrame,
                         Qt::UniqueConnection);
    }

    // Time of each deck frame's whole path on the GUI thread: conversion, mix and whatever the
    // program frame then costs downstream (the present, timed on its own below). The converters
    // are fed through this timing instead of straight from their sinks.
    QElapsedTimer pathClock;
    qint64 pathNs = 0;
    qint64 deckFrames = 0;
    for (MediaTransporter *transporter : crossfader.findChildren<MediaTransporter *>()) {
        QVideoSink *sink = transporter->videoSink();
        if (!sink)
            continue;
        transporter->setVideoSink(nullptr);
        QObject::connect(sink, &QVideoSink::videoFrameChanged, transporter,
                         [&, transporter](const QVideoFrame &f) {
                             pathClock.start();
                             transporter->onVideoFrameChanged(f);
                             pathNs += pathClock.nsecsElapsed();
                             ++deckFrames;
                         });
    }

    // Time spent handing each program frame on (output window draw and present).
    QElapsedTimer presentClock;
    qint64 presentNs = 0;
    qint64 programFrames = 0;
    QObject::connect(&crossfader, &Crossfader::gpuVideoFrameReady, &output, [&](GpuVideoFrame frame) {
        presentClock.start();
        output.setInput(frame);
        presentNs += presentClock.nsecsElapsed();
        ++programFrames;
    });

    DropCounter dropsA, dropsB;
    QElapsedTimer traceClock;
    traceClock.start();
    quint64 tracedDrops = 0;
    const bool trace = qEnvironmentVariableIsSet("KVP_BENCH_TRACE_DROPS");
    const auto sampleDrops = [&] {
        dropsA.sample(crossfader.deckPlayer(Crossfader::Deck::A)->droppedFrames());
        dropsB.sample(crossfader.deckPlayer(Crossfader::Deck::B)->droppedFrames());
        if (trace && dropsA.total() + dropsB.total() != tracedDrops) {
            tracedDrops = dropsA.total() + dropsB.total();
            std::fprintf(stderr, "engine_bench: %llu dropped by %lld ms (A %llu, B %llu, blend %d)\n",
                         (unsigned long long)tracedDrops, traceClock.elapsed(),
                         (unsigned long long)dropsA.total(), (unsigned long long)dropsB.total(),
                         int(crossfader.isCrossfadeRunning()));
        }
    };
    QTimer dropTimer;
    dropTimer.setInterval(50);
    QObject::connect(&dropTimer, &QTimer::timeout, &crossfader, sampleDrops);

    bool inFade = false;
    quint64 fadeStartDrops = 0;
    quint64 fadeDrops = 0;
    int fadeStartPresented = 0;
    QElapsedTimer fadeClock;
    qint64 fadeMs = 0;
    qint64 fadePresented = 0;
    QObject::connect(&crossfader, &Crossfader::crossfadeProgressChanged, &crossfader, [&](float progress) {
        sampleDrops(); // before the outgoing deck is released and its count starts again
        if (!inFade) {
            inFade = true;
            fadeStartDrops = dropsA.total() + dropsB.total();
            fadeStartPresented = window.presentedFrames();
            fadeClock.start();
        }
        if (progress >= 1.0f) {
            inFade = false;
            fadeDrops += dropsA.total() + dropsB.total() - fadeStartDrops;
            fadeMs += fadeClock.elapsed();
            fadePresented += window.presentedFrames() - fadeStartPresented;
        }
    });

    int completed = 0;
    int nextItem = 2;
    QElapsedTimer runClock;
    double cpuAtStart = 0;
    double guiCpuAtStart = 0;
    const auto itemFile = [&](int item) { return item % 2 == 0 ? fileA : fileB; };
    const auto onDeckFreed = [&](Crossfader::Deck deck) {
        ++completed;
        if (completed >= kCrossfades) {
            QCoreApplication::quit();
            return;
        }
        const QString next = itemFile(nextItem++);
        if (deck == Crossfader::Deck::A)
            crossfader.loadDeckA(next, kClipSeconds * 1000);
        else
            crossfader.loadDeckB(next, kClipSeconds * 1000);
    };
    QObject::connect(&crossfader, &Crossfader::playlistDeckAFinished, &crossfader,
                     [&] { onDeckFreed(Crossfader::Deck::A); });
    QObject::connect(&crossfader, &Crossfader::playlistDeckBFinished, &crossfader,
                     [&] { onDeckFreed(Crossfader::Deck::B); });
    // A stalled run still reports what it saw.
    QTimer::singleShot((kCrossfades + 4) * kClipSeconds * 1000 * 2 + 30000, &crossfader, [] {
        std::fprintf(stderr, "engine_bench: crossfades did not complete in time\n");
        QCoreApplication::quit();
    });

    bus.inputClick(&owner, QStringLiteral("engine_bench"), UniversalSourceLabel::Playlist, PlaylistSequence,
                   DeckAB, qlonglong(kCrossfades + 1) * kClipSeconds * 1000, Video);
    crossfader.setLoopEnabled(false);
    crossfader.setTransitionDuration(kTransitionMs);
    crossfader.loadDeckA(itemFile(0), kClipSeconds * 1000);
    crossfader.loadDeckB(itemFile(1), kClipSeconds * 1000);
    crossfader.play();
    runClock.start();
    cpuAtStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    guiCpuAtStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double xCpuAtStart = processCpuSeconds(xServerPid());
    dropTimer.start();
    QCoreApplication::exec();
    sampleDrops();
    const double wallSeconds = runClock.elapsed() / 1000.0;
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuAtStart;
    const double guiCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - guiCpuAtStart;
    const double xCpu = processCpuSeconds(xServerPid()) - xCpuAtStart;
    crossfader.stop();

    print("crossfade_dropped_frames" + suffix, double(dropsA.total() + dropsB.total()));
    // Of those, the ones dropped while a blend ran (the rest fell between blends).
    print("crossfade_dropped_frames_in_blends" + suffix, double(fadeDrops));
    print("crossfade_program_fps" + suffix, fadeMs > 0 ? fadePresented * 1000.0 / fadeMs : 0.0);
    print("crossfade_completed" + suffix, completed);
    print("crossfade_present_ms_per_frame" + suffix, programFrames ? presentNs / 1e6 / programFrames : 0.0);
    // Conversion and mix per deck frame, the present taken out.
    print("crossfade_convert_mix_ms_per_frame" + suffix,
          deckFrames ? (pathNs - presentNs) / 1e6 / deckFrames : 0.0);
    // CPU shares in per cent of one core: the GUI thread (conversion, mix, presentation) and the
    // whole process (decoders, the rasteriser's threads, sound pacing).
    print("crossfade_gui_thread_cpu_pct" + suffix, wallSeconds > 0 ? 100.0 * guiCpu / wallSeconds : 0.0);
    print("crossfade_process_cpu_pct" + suffix, wallSeconds > 0 ? 100.0 * processCpu / wallSeconds : 0.0);
    if (xServerPid() > 0) {
        print("crossfade_xserver_cpu_pct" + suffix, wallSeconds > 0 ? 100.0 * xCpu / wallSeconds : 0.0);
        print("crossfade_process_and_xserver_cpu_pct" + suffix,
              wallSeconds > 0 ? 100.0 * (processCpu + xCpu) / wallSeconds : 0.0);
    }

    qInstallMessageHandler(nullptr);
    g_logFile = nullptr;
    return completed >= kCrossfades ? 0 : 1;
}

void benchMeter()
{
    constexpr int kFrames = 1024;
    std::vector<float> samples(kFrames * 2);
    for (int i = 0; i < kFrames; ++i) {
        samples[2 * i] = float(0.8 * std::sin(i * 0.05));
        samples[2 * i + 1] = float(0.6 * std::cos(i * 0.03));
    }
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    const QAudioBuffer buffer(
        QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float))),
        format);
    AudioLevels levels;
    volatile float sink = 0;
    for (int i = 0; i < 2000; ++i) { // warm up
        measureProgramLevels(buffer, &levels);
        sink = sink + levels.leftDb;
    }
    constexpr int kIterations = 100000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kIterations; ++i) {
        measureProgramLevels(buffer, &levels);
        sink = sink + levels.leftDb;
    }
    const qint64 ns = clock.nsecsElapsed();
    print("meter_ns_per_frame", double(ns) / (double(kIterations) * kFrames));
}

// One 4K HEVC 10-bit clip on the program, start to end, without a crossfade: decode, 10-bit
// packing, upload and conversion, and the output window. Prints the deck's late frames and
// how many of the clip's frames reached the converter.
int runProgram(const QString &file, const QString &suffix, int clipMs)
{
    UniversalComponents bus;
    pad owner;
    Crossfader crossfader;
    crossfader.setUniversalComponents(&bus);
    if (!crossfader.d3dDevice()) {
        std::fprintf(stderr, "engine_bench: no graphics device\n");
        return 1;
    }
    GpuOutput output(nullptr, crossfader.d3dDevice(), crossfader.d3dContext());
    OutputWindow window;
    OutputInfo info;
    info.size = QSize(1280, 720);
    window.setOutput(info, QStringLiteral("1280x720"), OutputAdaptation::FitToOutput);
    window.setGeometry(0, 0, 1280, 720);
    window.show();
    output.setScreenWindow(&window);
    QObject::connect(&output, &GpuOutput::screenFrameReady, &window, &OutputWindow::setGpuFrame,
                     Qt::UniqueConnection);
    QObject::connect(&crossfader, &Crossfader::gpuVideoFrameReady, &output,
                     [&output](GpuVideoFrame frame) { output.setInput(frame); });
    qint64 deckFrames = 0;
    for (MediaTransporter *transporter : crossfader.findChildren<MediaTransporter *>()) {
        if (QVideoSink *sink = transporter->videoSink())
            QObject::connect(sink, &QVideoSink::videoFrameChanged, transporter, [&deckFrames](const QVideoFrame &f) {
                if (f.isValid())
                    ++deckFrames;
            });
    }
    DropCounter drops;
    QTimer dropTimer;
    dropTimer.setInterval(50);
    QObject::connect(&dropTimer, &QTimer::timeout, &crossfader,
                     [&] { drops.sample(crossfader.deckPlayer(Crossfader::Deck::A)->droppedFrames()); });
    QObject::connect(&crossfader, &Crossfader::playbackDeckAFinished, &crossfader, [] { QCoreApplication::quit(); });
    QObject::connect(&crossfader, &Crossfader::playlistDeckAFinished, &crossfader, [] { QCoreApplication::quit(); });
    QTimer::singleShot(clipMs + 30000, &crossfader, [] {
        std::fprintf(stderr, "engine_bench: the 4K clip did not end in time\n");
        QCoreApplication::quit();
    });
    bus.inputClick(&owner, QStringLiteral("engine_bench"), UniversalSourceLabel::Playlist, PlaylistSequence,
                   DeckAB, qlonglong(clipMs), Video);
    crossfader.setLoopEnabled(false);
    crossfader.loadDeckA(file, clipMs);
    crossfader.play();
    dropTimer.start();
    QCoreApplication::exec();
    drops.sample(crossfader.deckPlayer(Crossfader::Deck::A)->droppedFrames());
    print("program" + suffix + "_dropped_frames", double(drops.total()));
    print("program" + suffix + "_deck_frames", double(deckFrames));
    print("program" + suffix + "_presented_frames", double(window.presentedFrames()));
    return 0;
}

// Runs a child, prints its lines and returns them (empty when it could not start).
QByteArray runChild(const QStringList &command, const QProcessEnvironment &environment, int *failures)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(command.first(), command.mid(1));
    if (!child.waitForStarted(10000)) {
        std::fprintf(stderr, "engine_bench: cannot start %s\n", qPrintable(command.first()));
        ++*failures;
        return QByteArray();
    }
    child.waitForFinished(-1);
    const QByteArray out = child.readAllStandardOutput();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        ++*failures;
    return out;
}

bool reportsDrops(const QByteArray &lines)
{
    for (const QByteArray &line : lines.split('\n')) {
        if (line.startsWith("crossfade_dropped_frames") && !line.endsWith(" 0"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 7 && QByteArray(argv[1]) == "--crossfades") {
        QApplication app(argc, argv);
        const QByteArray stages = argv[6];
        return runCrossfades(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]),
                             stages == "decode" ? Stages::DecodeOnly
                             : stages == "mix"  ? Stages::NoOutput
                                                : Stages::All);
    }

    if (argc == 4 && QByteArray(argv[1]) == "--program") {
        QApplication app(argc, argv);
        return runProgram(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), 4000);
    }

    QCoreApplication app(argc, argv);
    benchMeter();

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    struct Source
    {
        QString size;
        QString suffix;
    };
    const Source sources[] = {{QStringLiteral("1280x720"), QString()},
                              {QStringLiteral("1920x1080"), "_1080p"}};
    int failures = 0;
    for (const Source &source : sources) {
        const QString a = dir.filePath("a" + source.suffix + ".mp4");
        const QString b = dir.filePath("b" + source.suffix + ".mp4");
        if (!makeClip(a, source.size, 440) || !makeClip(b, source.size, 660))
            return 1;
        const QString self = QCoreApplication::applicationFilePath();
        const QString log = dir.filePath("engine" + source.suffix + ".log");
        const QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment pinned = all;
        pinned.insert(QStringLiteral("LP_NUM_THREADS"), QStringLiteral("2"));
        for (bool twoCores : {false, true}) {
            if (twoCores)
                pinXServer(benchCores());
            for (const char *backend : {"opengl", "cpu"}) {
                // KVP_BENCH_BACKENDS ("cpu", "opengl,cpu") limits the runs to some back ends.
                const QByteArray only = qgetenv("KVP_BENCH_BACKENDS");
                if (!only.isEmpty() && !only.split(',').contains(QByteArray(backend)))
                    continue;
                const bool cpu = QByteArray(backend) == "cpu";
                const QString suffix = source.suffix + (twoCores ? "_2cores" : "");
                const QString backendSuffix = cpu ? QStringLiteral("_cpu") : QString();
                QProcessEnvironment environment = twoCores ? pinned : all;
                environment.insert(QStringLiteral("KVP_GRAPHICS_BACKEND"), QString::fromLatin1(backend));
                const auto command = [&](const QString &stages, const QString &runSuffix) {
                    QStringList args{self, "--crossfades", a, b, runSuffix + backendSuffix, log, stages};
                    return twoCores ? QStringList{"taskset", "-c", benchCores()} + args : args;
                };
                const QByteArray lines = runChild(command("all", suffix), environment, &failures);
                // Where frames drop, the same run without the output window and with decoding
                // alone shows which stage takes the time.
                if (reportsDrops(lines)) {
                    runChild(command("mix", suffix + "_no_output"), environment, &failures);
                    if (!cpu)
                        runChild(command("decode", suffix + "_decode_only"), environment, &failures);
                }
            }
            if (twoCores)
                pinXServer(QStringLiteral("0-%1").arg(QThread::idealThreadCount() - 1));
        }
    }
    // 4K HEVC 10-bit, as LED walls and projectors take it, on all cores and on two.
    {
        const QString uhd = dir.filePath("uhd10.mp4");
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=25", "-t",
                      "4", "-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le", uhd});
        if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "engine_bench: ffmpeg failed for the 4K clip: %s\n", ffmpeg.readAll().constData());
            return 1;
        }
        const QString self = QCoreApplication::applicationFilePath();
        QProcessEnvironment pinned = QProcessEnvironment::systemEnvironment();
        pinned.insert(QStringLiteral("LP_NUM_THREADS"), QStringLiteral("2"));
        runChild({self, "--program", uhd, "_4k"}, QProcessEnvironment::systemEnvironment(), &failures);
        runChild({"taskset", "-c", benchCores(), self, "--program", uhd, "_4k_2cores"}, pinned, &failures);
    }
    return failures ? 1 : 0;
}

#include "engine_bench.moc"
