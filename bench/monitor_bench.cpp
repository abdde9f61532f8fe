// The monitor column's own costs on the GUI thread: the preview picture of one decoded frame
// (1080p and 720p YUV 4:2:0 to the 160 x 90 label), the PGM monitor's construction, and the
// column's resize with the 4K colour-bar picture put back.
//   build/bin/monitor_bench   (needs a display)

#include "MonitorBoard.h"
#include "PGMMonitor.h"
#include "PRWMonitor.h"

#include "benchsupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>

namespace {

QVideoFrame yuvFrame(QSize size)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    frame.map(QVideoFrame::WriteOnly);
    for (int plane = 0; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), plane == 0 ? 120 : 90, size_t(frame.mappedBytes(plane)));
    frame.unmap();
    return frame;
}

double previewFrameMs(PRWMonitor *monitor, QSize size)
{
    // The sink passes on a frame only when it differs from the one before.
    const QVideoFrame frames[2] = {yuvFrame(size), yuvFrame(size)};
    constexpr int kFrames = 100;
    int shown = 0;
    const QMetaObject::Connection counting = QObject::connect(
        monitor->videoSink(), &QVideoSink::videoFrameChanged, monitor, [&shown] { ++shown; });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFrames; ++i)
        monitor->videoSink()->setVideoFrame(frames[i % 2]);
    const double ms = double(timer.nsecsElapsed()) / 1e6 / kFrames;
    QObject::disconnect(counting);
    return shown == kFrames ? ms : -1.0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString bars = dir.filePath(QStringLiteral("ZELT_Colorbars_4K.jpg"));
    QFile::copy(QStringLiteral(":/content/colorbars"), bars);

    QElapsedTimer timer;
    timer.start();
    auto *first = new PGMMonitor;
    Bench::print("pgm_monitor_first_construction_ms", double(timer.nsecsElapsed()) / 1e6);
    timer.restart();
    auto *second = new PGMMonitor;
    Bench::print("pgm_monitor_construction_ms", double(timer.nsecsElapsed()) / 1e6);
    delete second;
    delete first;

    MonitorBoard column;
    column.prwMonitor()->setColorBarsPath(bars);
    column.setFixedWidth(200);
    column.show();
    Bench::waitFor([&column] { return column.prwMonitor()->picture()->width() >= 160; }, 5000);

    Bench::print("prw_frame_1080p_ms", previewFrameMs(column.prwMonitor(), QSize(1920, 1080)), 3);
    Bench::print("prw_frame_720p_ms", previewFrameMs(column.prwMonitor(), QSize(1280, 720)), 3);

    constexpr int kResizes = 50;
    timer.restart();
    for (int i = 0; i < kResizes; ++i) {
        column.resize(200, 700 + (i % 2));
        QCoreApplication::processEvents();
    }
    Bench::print("column_resize_ms", double(timer.nsecsElapsed()) / 1e6 / kResizes, 3);
    return 0;
}
