// The desk_bench figures of the instant start, on the whole desk (its main window, its output
// window full screen on the first display), with a 1080p H.264 clip of 4 s at 25 frames a second
// made with the ffmpeg command: its frame number is drawn into each picture as digits and as a row
// of seven black or white boxes (one per bit, with an eighth always white beside them), so the
// picture that carries the clip's first frame is told apart from anything shown before it.
// Each figure runs from the press event (mouse or key) to the return of the present call that
// carries that first picture; median of 20 triggers after one warm-up, the file in the page cache:
//   click_to_output_hovered_ms: the pad hovered 300 ms before its click (its media made ready);
//   click_to_output_cold_ms: the pad clicked as the pointer arrives (nothing made ready);
//   key_to_output_cold_ms: the pad's key, the pointer elsewhere;
//   the same three with _preview: a pad in preview mode, up to the preview monitor's picture
//   (the return of the monitor's handling of the sink's frame, which puts it in its label).
// The desk runs on a data folder of its own in a temporary folder (never the operator's).

#include "benchsupport.h"
#include "BoardSelector.h"
#include "Crossfader.h"
#include "deskbenchprojects.h"
#include "gpu/GpuReadback.h"
#include "GpuOutput.h"
#include "MainWindow.h"
#include "OutputInfo.h"
#include "OutputWindow.h"
#include "pad.h"
#include "ProgramRouter.h"
#include "PRWMonitor.h"
#include "SoundBoard.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 20;
constexpr int kBits = 7;
constexpr int kFps = 25;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString clipFilter()
{
    // A black strip along the top, a box per bit of the frame number (lit when the bit is set)
    // and an eighth box always lit: a black picture or another clip never reads as frame 0.
    QStringList filters{QStringLiteral("testsrc2=size=1920x1080:rate=%1:duration=4").arg(kFps),
                        QStringLiteral("drawbox=x=0:y=0:w=1920:h=120:color=black:t=fill")};
    for (int bit = 0; bit < kBits; ++bit)
        filters << QStringLiteral(
                       "drawbox=x=%1:y=10:w=200:h=100:color=white:t=fill:enable='mod(floor(n/%2)\\,2)'")
                       .arg(bit * 240 + 20)
                       .arg(1 << bit);
    filters << QStringLiteral("drawbox=x=%1:y=10:w=200:h=100:color=white:t=fill").arg(kBits * 240 + 20);
    filters << QStringLiteral(
        "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
        "text='%{frame_num}':fontsize=220:fontcolor=white:box=1:boxcolor=black:x=60:y=400");
    return filters.join(QLatin1Char(','));
}

// The frame number the boxes of a picture give; -1 when the picture is not one of the clip's.
int frameNumberOf(const QImage &image)
{
    if (image.isNull())
        return -1;
    const auto lit = [&image](int box) {
        const int x = int((box * 240 + 120) / 1920.0 * image.width());
        const int y = int(60 / 1080.0 * image.height());
        return qGray(image.pixel(std::min(x, image.width() - 1), std::min(y, image.height() - 1))) > 128;
    };
    if (!lit(kBits))
        return -1;
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit)
        if (lit(bit))
            number |= 1 << bit;
    return number;
}

void sendEnter(pad *p)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(p->mainButton(), &enter);
}

void sendLeave(pad *p)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(p->mainButton(), &leave);
}

void sendClick(pad *p)
{
    QPushButton *button = p->mainButton();
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

void sendKey(SoundBoard *board, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(board, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(board, &release);
}

void settle(int ms)
{
    Bench::waitFor([] { return false; }, ms);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Where the first picture of the clip is looked for after a press: its time is taken as the
// present that carried it returns, before the picture is read.
struct FirstPictureWatch
{
    qint64 pressNs = -1;
    qint64 foundNs = -1;
    qint64 readNs = -1; // when the picture, read back, was in hand: it had been drawn by then
    bool armed = false;
    int presentsAfterPress = 0;

    void arm()
    {
        foundNs = -1;
        presentsAfterPress = 0;
        armed = true;
        pressNs = nowNs();
    }
    // Called right after a present returned, with a way to read the picture it carried.
    void presented(const std::function<QImage()> &picture)
    {
        if (!armed)
            return;
        const qint64 at = nowNs();
        ++presentsAfterPress;
        if (frameNumberOf(picture()) == 0) {
            foundNs = at;
            readNs = nowNs();
            armed = false;
        }
    }
    bool found() const { return foundNs >= 0; }
    double elapsedMs() const { return double(foundNs - pressNs) / 1e6; }
    double readMs() const { return double(readNs - pressNs) / 1e6; }
};

} // namespace

int runInstantStart()
{
    QTemporaryDir home;
    const QByteArray previousAppData = qgetenv("APPDATA");
    qputenv("APPDATA", QFile::encodeName(home.path()));
    const auto restore = qScopeGuard([&previousAppData] {
        if (previousAppData.isNull())
            qunsetenv("APPDATA");
        else
            qputenv("APPDATA", previousAppData);
    });

    const QString clip = home.filePath("numbered1080.mp4");
    const QString previewClip = home.filePath("numbered1080-preview.mp4");
    {
        const int rc = QProcess::execute(
            "ffmpeg", {"-y",        "-v",      "error",    "-nostdin",
                       "-f",        "lavfi",   "-i",       clipFilter(),
                       "-f",        "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000:duration=4",
                       "-c:v",      "libx264", "-preset",  "veryfast",
                       "-g",        "50",      "-pix_fmt", "yuv420p",
                       "-c:a",      "aac",     "-ac",      "2",
                       "-shortest", clip});
        if (rc != 0 || !QFile::copy(clip, previewClip)) {
            std::fprintf(stderr, "desk_bench: ffmpeg could not make the numbered clip\n");
            return 1;
        }
    }
    // In the page cache, as a clip the operator has just loaded.
    for (const QString &path : {clip, previewClip}) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }

    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    settle(500);
    QScreen *screen = QGuiApplication::primaryScreen();
    const OutputInfo output{QStringLiteral("HDMI"),
                            QStringLiteral("Bench"),
                            screen->geometry().size(),
                            screen->geometry().topLeft(),
                            screen,
                            true};
    window.programRouter()->acceptOutputSelection(output, false, QStringLiteral("1920x1080"),
                                                  QStringLiteral("Fit to Output"));
    settle(500);

    SoundBoard *board = window.boardSelector()->currentBoard();
    if (!board || !window.outputWindow()->isVisible()) {
        std::fprintf(stderr, "desk_bench: no board or no output window\n");
        return 1;
    }
    board->ensureGridSize(4, 6); // a board of 24 pads, as in a show
    pad *programPad = board->padAt(0, 0);
    pad *previewPad = board->padAt(0, 1);
    programPad->loadMedia(clip);
    previewPad->loadMedia(previewClip);
    previewPad->setPreviewMode(true);
    programPad->setShortcut(Qt::Key_F5);
    previewPad->setShortcut(Qt::Key_F6);
    settle(1500); // the pads' own examinations settle

    FirstPictureWatch program;
    FirstPictureWatch preview;
    auto *gpuOutput = window.findChild<GpuOutput *>();
    Crossfader *crossfader = window.crossfader();
    if (!gpuOutput) {
        std::fprintf(stderr, "desk_bench: no GPU output\n");
        return 1;
    }
    // Connected after the output window's own connection: this runs as its present returns.
    QObject::connect(gpuOutput, &GpuOutput::screenFrameReady, &window, [&](GpuVideoFrame frame) {
        program.presented([&] {
            QImage image;
            if (frame.texture)
                gpuReadback(crossfader->d3dContext().get(), frame.texture.get(), &image);
            return image;
        });
    });
    PRWMonitor *prw = window.findChild<PRWMonitor *>();
    if (prw)
        QObject::connect(
            prw->videoSink(), &QVideoSink::videoFrameChanged, &window,
            [&](const QVideoFrame &frame) { preview.presented([&] { return frame.toImage(); }); });

    enum class Road
    {
        HoveredClick,
        ColdClick,
        ColdKey
    };
    std::vector<double> readsMs;
    const auto trigger = [&](pad *p, FirstPictureWatch &watch, Road road) -> double {
        if (road == Road::HoveredClick) {
            sendEnter(p);
            settle(300);
            watch.arm();
            sendClick(p);
        } else if (road == Road::ColdClick) {
            sendEnter(p); // and at once the click: the pointer has not rested
            watch.arm();
            sendClick(p);
        } else {
            watch.arm();
            sendKey(board, p == programPad ? Qt::Key_F5 : Qt::Key_F6);
        }
        const bool found = Bench::waitFor([&watch] { return watch.found(); }, 5000, QEventLoop::AllEvents, 1);
        watch.armed = false;
        settle(400); // it plays on a while, away from its first picture
        // Off air again, as the operator's second press (the preview simply stops).
        if (p == programPad) {
            if (road == Road::ColdKey)
                sendKey(board, Qt::Key_F5);
            else
                sendClick(p);
        } else if (prw) {
            prw->stopPreview();
            prw->player()->setSource(QUrl()); // nothing kept open for the next cold start
        }
        sendLeave(p);
        settle(1800); // whatever the pointer's rest made ready is let go
        if (found)
            readsMs.push_back(watch.readMs());
        return found ? watch.elapsedMs() : -1;
    };

    struct Figure
    {
        const char *name;
        pad *target;
        FirstPictureWatch *watch;
        Road road;
    };
    const Figure figures[] = {
        {"click_to_output_hovered_ms", programPad, &program, Road::HoveredClick},
        {"click_to_output_cold_ms", programPad, &program, Road::ColdClick},
        {"key_to_output_cold_ms", programPad, &program, Road::ColdKey},
        {"click_to_output_hovered_ms_preview", previewPad, &preview, Road::HoveredClick},
        {"click_to_output_cold_ms_preview", previewPad, &preview, Road::ColdClick},
        {"key_to_output_cold_ms_preview", previewPad, &preview, Road::ColdKey},
    };
    for (const Figure &figure : figures) {
        if (figure.target == previewPad && !prw)
            continue;
        trigger(figure.target, *figure.watch, figure.road); // warm-up
        readsMs.clear();
        std::vector<double> runs;
        int missed = 0;
        for (int i = 0; i < kRuns; ++i) {
            const double ms = trigger(figure.target, *figure.watch, figure.road);
            if (ms < 0)
                ++missed;
            else
                runs.push_back(ms);
        }
        if (missed)
            std::fprintf(stderr, "desk_bench: %s: the first picture was not seen in %d of %d runs\n",
                         figure.name, missed, kRuns);
        std::sort(runs.begin(), runs.end());
        // A back end that draws after the present call returns (the CPU one, on its render
        // thread) has the picture read back only once drawn: the press to that, for comparison.
        if (!runs.empty() && figure.target == programPad)
            std::fprintf(stderr, "%s: min %.1f max %.1f ms; read back drawn after %.1f ms (median)\n",
                         figure.name, runs.front(), runs.back(), median(readsMs));
        else if (!runs.empty())
            std::fprintf(stderr, "%s: min %.1f max %.1f ms\n", figure.name, runs.front(), runs.back());
        Bench::print(figure.name, median(runs), 1);
    }
    return 0;
}
