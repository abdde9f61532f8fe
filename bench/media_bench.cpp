// Figures of the media engine on one file, each the median of 5 runs, printed as
// `name value` lines:
//   media_bench FILE
// first_frame_ms / qt_first_frame_ms: setSource + play until the first picture reaches the sink,
// with the engine and with Qt's own QMediaPlayer. idle_rss_mb / qt_idle_rss_mb: resident memory
// per player holding the file at LoadedMedia. probe_100_ms / probe_100_peak_rss_mb: a hundred
// probes on the file; probe_100_damaged_ms: the same on a copy of an MP4 with 20 bursts of 64
// random bytes (seed 1) inside its mdat box. dropped_frames: late pictures while the file plays in real time on two
// cores. av_offset_ms (silent clock) / av_offset_pulse_ms (a real sound device): the largest
// gap between the master clock and the picture on the sink after the first 500 ms.
// loop_gap_ms: from EndOfMedia to the first picture after setPosition(0) and play().
// ffmpeg_first_frame_ms: a plain FFmpeg decode loop (open, stream information, two decoder
// threads) until its first picture, the yardstick for first_frame_ms. stage_*_ms: where a
// picture's time goes on its way through the engine's pieces, per picture, on one thread
// but with the engine's decoder settings: demux (reading packets), decode, convert (into the
// frame the sink gets) and handover (the sink and one reader mapping it). With --only
// NAME,NAME... only those figure groups run (first, drops, stages, probe, rss, loop, qt).

#include "AudioBufferOutput.h"
#include "FrameConverter.h"
#include "AudioOutput.h"
#include "benchsupport.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "ThumbnailGenerator.h"
#include "VideoDecoder.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <malloc.h>
#include <time.h>
#include <sched.h>
#include <unistd.h>

namespace {

using Bench::print;
using Bench::rssMb;
using Bench::waitFor;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Pins every thread of the process (and the ones it starts later) to the given CPUs.
cpu_set_t pinProcess(const std::vector<int> &cpus)
{
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        CPU_SET(c, &set);
    for (const QString &tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(tid.toInt(), sizeof set, &set);
    return before;
}

void restoreAffinity(const cpu_set_t &set)
{
    for (const QString &tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(tid.toInt(), sizeof set, &set);
}

struct Probe
{
    bool ok = false;
    QString error;
    bool hasVideo = false;
    bool hasAudio = false;
    qint64 durationMs = 0;
};

Probe probeFile(const QUrl &url)
{
    Probe p;
    MediaPlayer player;
    player.setSource(url);
    if (!waitFor([&] { return player.mediaStatus() != MediaPlayer::LoadingMedia; }, 20000)) {
        p.error = QStringLiteral("the file did not open within 20 s");
        return p;
    }
    if (player.mediaStatus() != MediaPlayer::LoadedMedia) {
        p.error = player.errorString();
        return p;
    }
    p.ok = true;
    p.hasVideo = player.hasVideo();
    p.hasAudio = player.hasAudio();
    p.durationMs = player.duration();
    return p;
}

// setSource + play until the first picture reaches the sink; -1 when none came within 20 s.
template <typename Player> double firstFrameMs(const QUrl &url)
{
    Player player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    bool got = false;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                     [&](const QVideoFrame &f) { got = got || f.isValid(); });
    QElapsedTimer t;
    t.start();
    player.setSource(url);
    player.play();
    waitFor([&] { return got; }, 20000);
    const double ms = t.nsecsElapsed() / 1e6;
    player.stop();
    return got ? ms : -1;
}

template <typename Player> double idleRssMb(const QUrl &url, int count)
{
    waitFor([] { return false; }, 200);
    malloc_trim(0); // what earlier runs freed must not hide what these players take
    const double before = rssMb();
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < count; ++i) {
        players.push_back(std::make_unique<Player>());
        players.back()->setSource(url);
    }
    waitFor(
        [&] {
            return std::all_of(players.begin(), players.end(),
                               [](const auto &p) { return p->mediaStatus() != Player::LoadingMedia; });
        },
        60000);
    waitFor([] { return false; }, 300);
    const double after = rssMb();
    return (after - before) / count;
}

void resetPeakRss()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double peakRssMb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

std::pair<double, double> probe100(const QString &path)
{
    waitFor([] { return false; }, 200);
    malloc_trim(0);
    resetPeakRss();
    double sampledPeak = rssMb();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler,
                     [&] { sampledPeak = std::max(sampledPeak, rssMb()); });
    sampler.start(5);
    std::vector<std::unique_ptr<ThumbnailGenerator>> probes;
    int done = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 100; ++i) {
        probes.push_back(std::make_unique<ThumbnailGenerator>());
        QObject::connect(probes.back().get(), &ThumbnailGenerator::thumbnailReady, probes.back().get(),
                         [&](const QString &, const QImage &) { ++done; });
        QObject::connect(probes.back().get(), &ThumbnailGenerator::thumbnailError, probes.back().get(),
                         [&](const QString &, const QString &) { ++done; });
        probes.back()->generate(path);
    }
    waitFor([&] { return done >= 100; }, 120000);
    const double ms = t.nsecsElapsed() / 1e6;
    sampler.stop();
    const double peak = std::max(sampledPeak, peakRssMb());
    return {done >= 100 ? ms : -1, peak};
}

// A copy of an MP4 with 20 bursts of 64 random bytes (seed 1) inside its mdat box only: the
// header survives, so every probe meets the damage in the decoder. Empty when there is no mdat.
QString damagedCopy(const QString &path, const QString &folder)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = in.readAll();
    const qsizetype at = data.indexOf("mdat");
    if (at < 4)
        return {};
    auto be = [&](qsizetype from, int bytes) {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(data[from + i]);
        return v;
    };
    const quint64 size = be(at - 4, 4);
    qsizetype begin = at + 4;
    qsizetype end = qsizetype(at - 4 + size);
    if (size == 1) { // a 64-bit size follows the name
        begin = at + 12;
        end = qsizetype(at - 4 + be(at + 4, 8));
    } else if (size == 0) { // to the end of the file
        end = data.size();
    }
    end = std::min(end, data.size());
    if (end - begin < 64)
        return {};
    std::mt19937 rng(1);
    for (int burst = 0; burst < 20; ++burst) {
        const qsizetype start = std::uniform_int_distribution<qsizetype>(begin, end - 64)(rng);
        for (int i = 0; i < 64; ++i)
            data[start + i] = char(rng() & 0xff);
    }
    const QString out = folder + "/damaged.mp4";
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return {};
    return out;
}

struct PlayRun
{
    quint64 dropped = 0;
    double avOffsetMs = 0;
    quint64 shown = 0; // pictures that reached the sink in time
    bool deviceUsed = false;
};

// Plays the whole file in real time like a program deck: sink, audio tap, and a sound output
// when withDevice.
PlayRun playThrough(const QUrl &url, bool withDevice, qint64 durationMs)
{
    PlayRun run;
    MediaPlayer player;
    QVideoSink sink;
    AudioBufferOutput tap;
    std::unique_ptr<AudioOutput> output;
    player.setVideoSink(&sink);
    player.setAudioBufferOutput(&tap);
    if (withDevice) {
        output = std::make_unique<AudioOutput>();
        player.setAudioOutput(output.get());
    }
    double worstUs = 0;
    quint64 late = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame &f) {
        if (!f.isValid())
            return;
        // A picture more than one frame period behind the clock counts as dropped.
        const qint64 periodUs = f.endTime() > f.startTime() ? f.endTime() - f.startTime() : 40000;
        if (player.clockUs() - f.startTime() > periodUs)
            ++late;
        else
            ++run.shown;
        if (f.startTime() < 500000)
            return;
        worstUs = std::max(worstUs, double(std::llabs(player.clockUs() - f.startTime())));
    });
    player.setSource(url);
    player.play();
    waitFor(
        [&] {
            return player.mediaStatus() == MediaPlayer::EndOfMedia ||
                   player.mediaStatus() == MediaPlayer::InvalidMedia;
        },
        int(durationMs) + 30000);
    run.dropped = player.droppedFrames() + late;
    run.avOffsetMs = worstUs / 1000.0;
    return run;
}

double loopGapMs(const QUrl &url, qint64 durationMs)
{
    MediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    QElapsedTimer t;
    bool ended = false;
    bool got = false;
    double gap = -1;
    QObject::connect(&player, &MediaPlayer::mediaStatusChanged, &player, [&](MediaPlayer::MediaStatus s) {
        if (s == MediaPlayer::EndOfMedia && !ended) {
            ended = true;
            t.start();
            player.setPosition(0);
            player.play();
        }
    });
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame &f) {
        if (ended && !got && f.isValid()) {
            got = true;
            gap = t.nsecsElapsed() / 1e6;
        }
    });
    player.setSource(url);
    waitFor([&] { return player.mediaStatus() == MediaPlayer::LoadedMedia; }, 20000);
    player.setPosition(std::max<qint64>(0, durationMs - 400));
    player.play();
    waitFor([&] { return got; }, 30000);
    player.stop();
    return gap;
}

// The time from avformat_open_input to the first decoded picture of a plain FFmpeg loop.
double ffmpegFirstFrameMs(const QString &path)
{
    QElapsedTimer t;
    t.start();
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    double ms = -1;
    AVCodecContext *ctx = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const AVCodec *codec = nullptr;
    const int index = avformat_find_stream_info(fmt, nullptr) >= 0
                          ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                          : -1;
    if (index >= 0 && (ctx = avcodec_alloc_context3(codec)) &&
        avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0) {
        ctx->thread_count = 2;
        if (avcodec_open2(ctx, codec, nullptr) >= 0) {
            bool got = false;
            while (!got && av_read_frame(fmt, packet) >= 0) {
                if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0)
                    got = avcodec_receive_frame(ctx, frame) == 0;
                av_packet_unref(packet);
            }
            if (!got && avcodec_send_packet(ctx, nullptr) >= 0)
                got = avcodec_receive_frame(ctx, frame) == 0;
            if (got)
                ms = t.nsecsElapsed() / 1e6;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return ms;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Stages
{
    double demuxMs = 0;
    double decodeMs = 0;
    double convertMs = 0;
    double convertCpuMs = 0; // the same on this thread's CPU clock: what a busy machine changes least
    double handoverMs = 0;
    int frames = 0;
    int threads = 0;
};

// The whole file through demux, decode, conversion and a sink, one picture at a time, each
// stage timed on its own. The decoder runs with the engine's thread count for this picture
// size, so the decode figure is what one picture costs the engine's decoder in wall time.
Stages stageTimes(const QString &path)
{
    Stages s;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return s;
    const AVCodec *codec = nullptr;
    const int index = avformat_find_stream_info(fmt, nullptr) >= 0
                          ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext *ctx = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx || avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) < 0) {
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        return s;
    }
    s.threads = VideoDecoder::threadsFor(QSize(ctx->width, ctx->height), false);
    ctx->thread_count = s.threads;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    FrameConverter converter;
    QVideoSink sink;
    quint64 touched = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&touched](const QVideoFrame &f) {
        // What a reader of the sink does first: map the planes.
        QVideoFrame copy = f;
        if (copy.map(QVideoFrame::ReadOnly)) {
            touched += copy.bits(0)[0];
            copy.unmap();
        }
    });
    QElapsedTimer t;
    auto drain = [&] {
        for (;;) {
            t.start();
            const int rc = avcodec_receive_frame(ctx, frame);
            s.decodeMs += t.nsecsElapsed() / 1e6;
            if (rc != 0)
                return;
            QString error;
            t.start();
            const double cpuBefore = threadCpuMs();
            QVideoFrame out = converter.convert(frame, 0, &error);
            av_frame_unref(frame);
            s.convertCpuMs += threadCpuMs() - cpuBefore;
            s.convertMs += t.nsecsElapsed() / 1e6;
            t.start();
            sink.setVideoFrame(out);
            out = QVideoFrame();
            sink.setVideoFrame(QVideoFrame());
            s.handoverMs += t.nsecsElapsed() / 1e6;
            ++s.frames;
        }
    };
    if (avcodec_open2(ctx, codec, nullptr) >= 0) {
        for (;;) {
            t.start();
            const int rc = av_read_frame(fmt, packet);
            s.demuxMs += t.nsecsElapsed() / 1e6;
            if (rc < 0)
                break;
            if (packet->stream_index == index) {
                t.start();
                avcodec_send_packet(ctx, packet);
                s.decodeMs += t.nsecsElapsed() / 1e6;
                drain();
            }
            av_packet_unref(packet);
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    if (s.frames > 0) {
        s.demuxMs /= s.frames;
        s.decodeMs /= s.frames;
        s.convertMs /= s.frames;
        s.convertCpuMs /= s.frames;
        s.handoverMs /= s.frames;
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "kvp.*.debug=false;qt.multimedia.*=false");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: media_bench FILE [--only first,drops,stages,probe,rss,loop,qt]\n");
        return 2;
    }
    const QString path = QFileInfo(args.at(1)).absoluteFilePath();
    const QUrl url = QUrl::fromLocalFile(path);
    const Probe info = probeFile(url);
    if (!info.ok) {
        std::printf("error %s\n", qPrintable(info.error.simplified()));
        MediaEngine::shutdown(3000);
        return 1;
    }
    constexpr int kRuns = 5;
    auto runs = [](const std::function<double()> &fn) {
        std::vector<double> v;
        for (int i = 0; i < kRuns; ++i)
            v.push_back(fn());
        return median(v);
    };

    auto wanted = [only = args.size() > 3 && args.at(2) == QLatin1String("--only")
                              ? args.at(3).split(QLatin1Char(','))
                              : QStringList()](const char *group) {
        return only.isEmpty() || only.contains(QLatin1String(group));
    };

    if (wanted("rss"))
        print("idle_rss_mb", runs([&] { return idleRssMb<MediaPlayer>(url, 50); }));
    if (info.hasVideo && wanted("probe")) {
        std::vector<double> times, peaks;
        for (int i = 0; i < kRuns; ++i) {
            const auto [ms, peak] = probe100(path);
            times.push_back(ms);
            peaks.push_back(peak);
        }
        print("probe_100_ms", median(times));
        print("probe_100_peak_rss_mb", median(peaks));
        QTemporaryDir scratch;
        const QString damaged = damagedCopy(path, scratch.path());
        if (!damaged.isEmpty()) {
            std::vector<double> damagedTimes;
            for (int i = 0; i < kRuns; ++i)
                damagedTimes.push_back(probe100(damaged).first);
            print("probe_100_damaged_ms", median(damagedTimes));
        }
    }
    if (info.hasVideo && wanted("first")) {
        // Warm-up: file cache and lazy initialisation, for both alike; then alternating runs.
        firstFrameMs<MediaPlayer>(url);
        ffmpegFirstFrameMs(path);
        std::vector<double> engine, plain;
        for (int i = 0; i < kRuns; ++i) {
            engine.push_back(firstFrameMs<MediaPlayer>(url));
            plain.push_back(ffmpegFirstFrameMs(path));
        }
        print("first_frame_ms", median(engine));
        print("ffmpeg_first_frame_ms", median(plain));
    }
    int fileFrames = 0;
    if (info.hasVideo && wanted("stages")) {
        int threads = 0;
        std::vector<double> demux, decode, convert, convertCpu, handover;
        for (int i = 0; i < 3; ++i) {
            const Stages st = stageTimes(path);
            threads = st.threads;
            demux.push_back(st.demuxMs);
            decode.push_back(st.decodeMs);
            convert.push_back(st.convertMs);
            convertCpu.push_back(st.convertCpuMs);
            handover.push_back(st.handoverMs);
            fileFrames = st.frames;
        }
        print("decoder_threads", threads, 0);
        print("stage_demux_ms", median(demux));
        print("stage_decode_ms", median(decode));
        print("stage_convert_ms", median(convert));
        print("stage_convert_cpu_ms", median(convertCpu));
        print("stage_handover_ms", median(handover));
        print("file_frames", fileFrames, 0);
    }

    if (info.hasVideo && wanted("drops")) {
        const cpu_set_t affinity = pinProcess({0, 1});
        std::vector<double> dropped, offsets, shown;
        for (int i = 0; i < kRuns; ++i) {
            const PlayRun run = playThrough(url, false, info.durationMs);
            dropped.push_back(double(run.dropped));
            shown.push_back(double(run.shown));
            offsets.push_back(run.avOffsetMs);
        }
        restoreAffinity(affinity);
        print("dropped_frames", median(dropped));
        print("sink_frames", median(shown));
        if (info.hasAudio)
            print("av_offset_ms", median(offsets));
        if (info.hasAudio && !QMediaDevices::defaultAudioOutput().isNull()) {
            std::vector<double> pulse;
            for (int i = 0; i < kRuns; ++i)
                pulse.push_back(playThrough(url, true, info.durationMs).avOffsetMs);
            print("av_offset_pulse_ms", median(pulse));
        }
    }
    if (info.hasVideo && wanted("loop"))
        print("loop_gap_ms", runs([&] { return loopGapMs(url, info.durationMs); }));
    if (info.hasVideo && wanted("qt")) {
        firstFrameMs<QMediaPlayer>(url);
        print("qt_first_frame_ms", runs([&] { return firstFrameMs<QMediaPlayer>(url); }));
    }
    if (wanted("qt"))
        print("qt_idle_rss_mb", runs([&] { return idleRssMb<QMediaPlayer>(url, 10); }));
    MediaEngine::shutdown(3000);
    return 0;
}
