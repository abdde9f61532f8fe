// Figures of a board of a hundred video pads, printed as `name value` lines:
//   pad_bench [FILE]
// Without FILE a 1080p clip of 12 s is made with the ffmpeg command in a temporary folder.
// pad_100_ready_ms: from the first loadMedia until every pad shows its thumbnail and knows its
// duration. pad_100_thumbnail_mb: the pixels the hundred pads keep for their faces.
// pad_100_rss_mb / pad_rss_per_pad_mb: resident memory of the process with the hundred pads
// loaded and idle (after handing free memory back), in all and per pad above the empty board.
// pad_100_paint_ms: one full paint of the board (median of 5).

#include "benchsupport.h"
#include "pad.h"
#include "SoundBoard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (file.isEmpty()) {
        file = dir.filePath("clip1080.mp4");
        const int rc = QProcess::execute("ffmpeg", {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                                    "testsrc2=size=1920x1080:rate=25:duration=12", "-pix_fmt",
                                                    "yuv420p", file});
        if (rc != 0) {
            std::fprintf(stderr, "pad_bench: ffmpeg could not make the clip\n");
            return 1;
        }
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
    t.start();
    for (pad *p : std::as_const(pads))
        p->loadMedia(file);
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

    qint64 bytes = 0;
    for (const pad *p : std::as_const(pads))
        bytes += p->thumbnail().sizeInBytes();
    print("pad_100_thumbnail_mb", double(bytes) / (1024.0 * 1024.0));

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
