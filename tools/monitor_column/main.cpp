// Shows the monitor column next to one board: the first clip goes on air, the second to the
// preview. Without clips it makes two test clips with ffmpeg. With --shot it saves a picture of
// the window from the screen (so the PGM picture, drawn by the GPU, is in it) and quits.

#include "columnharness.h"

#include "fixtures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The monitor column on its own"));
    parser.addHelpOption();
    const QCommandLineOption shotOption(QStringLiteral("shot"), QStringLiteral("Save a picture and quit."),
                                        QStringLiteral("file"));
    parser.addOption(shotOption);
    const QCommandLineOption afterOption(QStringLiteral("after"),
                                         QStringLiteral("Milliseconds from start to the picture (5000)."),
                                         QStringLiteral("ms"), QStringLiteral("5000"));
    parser.addOption(afterOption);
    parser.addPositionalArgument(QStringLiteral("clips"), QStringLiteral("[clip-on-air] [clip-to-preview]"));
    parser.process(app);

    QTemporaryDir scratch;
    QStringList clips = parser.positionalArguments();
    const QStringList made{scratch.filePath(QStringLiteral("on-air.mp4")),
                           scratch.filePath(QStringLiteral("preview.mp4"))};
    for (int i = int(clips.size()); i < 2; ++i) {
        // The preview clip in negative, so the two pictures are told apart at a glance.
        const QStringList look =
            i == 0 ? QStringList() : QStringList{QStringLiteral("-vf"), QStringLiteral("negate")};
        if (!KvpTest::makeVideo(made.at(i), i == 0 ? QSize(1280, 720) : QSize(640, 360), 30.0, 25, true,
                                look)) {
            std::fprintf(stderr, "monitor_column: could not make a test clip with ffmpeg\n");
            return 1;
        }
        clips << made.at(i);
    }
    const QString bars = scratch.filePath(QStringLiteral("ZELT_Colorbars_4K.jpg"));
    QFile::copy(QStringLiteral(":/content/colorbars"), bars);

    MonitorColumnHarness harness;
    harness.prw()->setColorBarsPath(bars);
    harness.board()->colorBarsPad()->loadMedia(bars);
    harness.board()->ensureGridSize(2, 2);
    pad *onAir = harness.board()->padAt(0, 0);
    pad *previewed = harness.board()->padAt(0, 1);
    onAir->loadMedia(clips.at(0));
    previewed->loadMedia(clips.at(1));
    harness.resize(640, 620);
    harness.show();

    // The start-up colour bars first, then the clips once the pads know their media.
    QTimer::singleShot(1500, &harness, [&harness, onAir, previewed] {
        harness.putOnAir(onAir);
        harness.preview(previewed);
    });
    const QString shot = parser.value(shotOption);
    if (!shot.isEmpty()) {
        QTimer::singleShot(parser.value(afterOption).toInt(), &harness, [&harness, shot] {
            const QPoint origin = harness.mapToGlobal(QPoint(0, 0));
            const QPixmap picture =
                harness.screen()->grabWindow(0, origin.x(), origin.y(), harness.width(), harness.height());
            const bool saved = picture.save(shot);
            std::fprintf(stderr, "monitor_column: %s %s\n", saved ? "saved" : "could not save",
                         qPrintable(shot));
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
