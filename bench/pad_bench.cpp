// Figures of a board of a hundred video pads, printed as `name value` lines:
//   pad_bench [FOLDER]
// FOLDER holds (or receives) the fixtures: a hundred distinct 1080p H.264 clips of 12 s, one per
// pad, so that no cache keyed by path or content can serve one pad from another's work. They are
// made once with the ffmpeg command (testsrc2 in a different hue each, x264 "veryfast" with a key
// frame every 2 s, as camera and broadcast files have) and kept for the next run; without FOLDER
// they go to "pad_bench_media" in the working folder.
// pad_100_ready_ms: from the first loadMedia until every pad shows its thumbnail and knows its
// duration. pad_100_thumbnail_mb: the pixels the hundred pads keep for their faces.
// pad_100_rss_mb / pad_rss_per_pad_mb: resident memory of the process with the hundred pads
// loaded and idle (after handing free memory back), in all and per pad above the empty board.
// pad_100_ready_cpu_ms: the processor time all threads spent meanwhile (on a shared machine the
// wall-clock figure also holds what other processes took).
// pad_100_load_calls_ms: what the hundred loadMedia calls themselves take on the GUI thread;
// pad_sniff_us_per_file: the content-type sniff among it.
// pad_100_paint_ms: one full paint of the board (median of 5). pad_threads: the worker threads
// the examinations had (run under `taskset -c 0,1` for the two-core figure).

#include "benchsupport.h"
#include "pad.h"
#include "SoundBoard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPixmap>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int PadCount = 100;

// CPU time of the whole process so far (all threads), in ms: the work, whatever else the
// machine runs meanwhile.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

using Bench::rssMb;

// Polls without sleeping between rounds, as these figures were always taken.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return Bench::waitFor(done, timeoutMs, QEventLoop::AllEvents, 20);
}

void print(const char *name, double value)
{
    Bench::print(name, value, 1);
}

// Makes the clips that are missing, several ffmpeg processes at a time.
bool makeClips(const QDir &folder, QStringList *files)
{
    QStringList missing;
    for (int i = 0; i < PadCount; ++i) {
        const QString file = folder.filePath(QStringLiteral("clip-%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
        files->append(file);
        if (!QFileInfo(file).isFile() || QFileInfo(file).size() == 0)
            missing.append(file);
    }
    if (missing.isEmpty())
        return true;
    std::fprintf(stderr, "pad_bench: making %lld clips in %s\n", qlonglong(missing.size()),
                 qPrintable(folder.path()));
    const int parallel = std::max(2, QThread::idealThreadCount() / 2);
    QList<QProcess *> running;
    bool ok = true;
    while ((!missing.isEmpty() || !running.isEmpty()) && ok) {
        while (!missing.isEmpty() && running.size() < parallel) {
            const QString file = missing.takeFirst();
            const int hue = int(files->indexOf(file)) * 360 / PadCount;
            auto *p = new QProcess;
            p->start("ffmpeg",
                     {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=12,hue=h=%1").arg(hue), "-c:v",
                      "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p", "-threads", "2",
                      file + ".part.mp4"});
            running.append(p);
        }
        QProcess *first = running.takeFirst();
        first->waitForFinished(-1);
        const QStringList args = first->arguments();
        const QString part = args.last();
        ok = first->exitStatus() == QProcess::NormalExit && first->exitCode() == 0 &&
             QFile::rename(part, part.chopped(QStringLiteral(".part.mp4").size()));
        delete first;
    }
    for (QProcess *p : std::as_const(running)) {
        p->waitForFinished(-1);
        delete p;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("pad_bench_media"));
    QDir().mkpath(folder.path());
    QStringList files;
    if (!makeClips(folder, &files)) {
        std::fprintf(stderr, "pad_bench: ffmpeg could not make the clips\n");
        return 1;
    }
    // The clips are read from the page cache in every run, as on a desk that has opened them before.
    for (const QString &file : std::as_const(files)) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }

    // What assigning a file costs the GUI thread for its type: the content sniff the pads run.
    {
        QMimeDatabase db;
        db.mimeTypeForFile(files.first(), QMimeDatabase::MatchContent); // the database loads once
        QElapsedTimer sniff;
        sniff.start();
        for (const QString &file : std::as_const(files))
            db.mimeTypeForFile(file, QMimeDatabase::MatchContent);
        print("pad_sniff_us_per_file", double(sniff.nsecsElapsed()) / 1e3 / double(files.size()));
    }

    SoundBoard board;
    board.ensureGridSize(10, 10);
    board.resize(1600, 1000);
    board.show();
    waitFor([] { return false; }, 200);
    malloc_trim(0);
    const double emptyRss = rssMb();

    QList<pad *> pads;
    for (int r = 0; r < board.rows(); ++r)
        for (int c = 0; c < board.columns(); ++c)
            pads << board.padAt(r, c);

    QElapsedTimer t;
    const double cpuBefore = cpuMs();
    t.start();
    for (int i = 0; i < pads.size(); ++i)
        pads.at(i)->loadMedia(files.at(i));
    const double loadCallsMs = double(t.nsecsElapsed()) / 1e6;
    const bool ready = waitFor(
        [&pads] {
            return std::all_of(pads.begin(), pads.end(),
                               [](const pad *p) { return p->hasThumbnail() && p->duration() > 0; });
        },
        600000);
    if (!ready) {
        std::fprintf(stderr, "pad_bench: not every pad got its thumbnail\n");
        return 1;
    }
    print("pad_100_ready_ms", double(t.elapsed()));
    print("pad_100_ready_cpu_ms", cpuMs() - cpuBefore);
    print("pad_100_load_calls_ms", loadCallsMs);
    print("pad_threads", double(QThreadPool::globalInstance()->maxThreadCount()));

    qint64 bytes = 0;
    QSize largest;
    for (const pad *p : std::as_const(pads)) {
        bytes += p->thumbnail().sizeInBytes();
        largest = largest.expandedTo(p->thumbnail().size());
    }
    print("pad_100_thumbnail_mb", double(bytes) / (1024.0 * 1024.0));
    std::printf("pad_thumbnail_size %dx%d (real %dx%d)\n", largest.width(), largest.height(),
                pads.first()->thumbnailSize().width(), pads.first()->thumbnailSize().height());

    waitFor([] { return false; }, 1000);
    // Hand back what the hundred decodes left in the allocator's free lists: the figure is what
    // the pads keep, not what decoding them once needed.
    malloc_trim(0);
    const double loadedRss = rssMb();
    print("pad_100_rss_mb", loadedRss);
    print("pad_rss_per_pad_mb", (loadedRss - emptyRss) / double(pads.size()));

    std::vector<double> paints;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer p;
        p.start();
        const QPixmap shot = board.grab();
        paints.push_back(double(p.nsecsElapsed()) / 1e6);
        Q_UNUSED(shot);
    }
    std::sort(paints.begin(), paints.end());
    print("pad_100_paint_ms", paints[paints.size() / 2]);
    return 0;
}
