// What goes out and what the desk says goes out are one and the same. Each row builds the real
// desk (main window, router, crossfader on the media engine, the output window on a screen),
// puts content on air, makes one request, and then checks in one place the output window's
// picture, the PGM monitor's status, the owner of the program, the as-run lines the request
// wrote and the remote state. Every request comes the remote's way (a pad's keyboard road).

#include "AsRunLog.h"
#include "AsRunReader.h"
#include "BoardSelector.h"
#include "DeskNotice.h"
#include "DeskRemote.h"
#include "DeskRemoteControl.h"
#include "fixtures.h"
#include "GpuOutput.h"
#include "GpuSwapChain.h"
#include "MainWindow.h"
#include "MediaEngine.h"
#include "MonitorBoard.h"
#include "OutputWindow.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "ProgramRouter.h"
#include "RemoteJson.h"
#include "SoundBoard.h"
#include "testenv.h"

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kTimeoutMs = 30000;

// The play-state lines of the as-run log (and the lines of items passed over), file names only.
QStringList asRunPlayLines()
{
    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    for (const QString &line :
         QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString message = line.section(QLatin1Char('\t'), 2);
        for (const char *state : {"PLAYING |", "STOPPED |", "ENDED |", "SKIPPED |"}) {
            if (message.startsWith(QLatin1String(state))) {
                QStringList parts = message.split(QStringLiteral(" | "));
                parts.last() = QFileInfo(parts.last()).fileName();
                lines << parts.join(QStringLiteral(" | "));
            }
        }
    }
    return lines;
}

int asRunCount(const QString &prefix)
{
    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    return int(QString::fromUtf8(file.readAll()).count(prefix));
}

// The colour the middle of a picture shows, by name.
QString colourOf(const GpuSwapChain *chain)
{
    const QImage image = chain ? chain->lastPresentedImage() : QImage();
    if (image.isNull())
        return QStringLiteral("nothing");
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    const bool r = c.red() > 150, g = c.green() > 150, b = c.blue() > 150;
    const bool lowR = c.red() < 100, lowG = c.green() < 100, lowB = c.blue() < 100;
    if (r && lowG && lowB)
        return QStringLiteral("red");
    if (b && lowR && lowG)
        return QStringLiteral("blue");
    if (r && g && lowB)
        return QStringLiteral("yellow");
    if (c.green() > 100 && lowR && lowB)
        return QStringLiteral("green");
    if (lowR && lowG && lowB)
        return QStringLiteral("black");
    return c.name();
}

bool makeColourClip(const QString &path, const char *colour, double seconds)
{
    return KvpTest::runFfmpeg({"-f", "lavfi", "-i",
                               QStringLiteral("color=c=%1:s=160x90:r=25:d=%2").arg(colour).arg(seconds), "-f",
                               "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                               "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
}

bool makeColourPicture(const QString &path, Qt::GlobalColor colour)
{
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

bool cutFile(const QString &from, const QString &to, qint64 bytes)
{
    QFile in(from);
    QFile out(to);
    return in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) && out.write(in.read(bytes)) > 0;
}

} // namespace

class TestDeskOnAir : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { MediaEngine::shutdown(3000); }
    void scenarios_data();
    void scenarios();
    void endedClipIsOffTheAir();
    void loopingPlaylistFromALaterPad();

private:
    // The desk with its pads, named as in the table.
    struct Desk
    {
        MainWindow window;
        SoundBoard *board = nullptr;
        QHash<QString, pad *> pads;
        DeskRemote *remote = nullptr;
    };
    void setUp(Desk &desk);
    // The remote's trigger of a named pad.
    RemoteResult trigger(Desk &desk, const QString &name);

    QTemporaryDir m_dir;
    QHash<QString, QString> m_files;
};

void TestDeskOnAir::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const auto file = [this](const QString &name) { return m_dir.filePath(name); };
    QVERIFY(makeColourClip(file("red.mp4"), "red", 2.0));
    QVERIFY(makeColourClip(file("green.mp4"), "green", 0.8));
    QVERIFY(makeColourPicture(file("blue.png"), Qt::blue));
    QVERIFY(makeColourPicture(file("yellow.png"), Qt::yellow));
    QVERIFY(KvpTest::makeAudio(file("tone.wav"), 2.0));
    // Its index is cut away: the pad's face says "Cannot Decode File".
    for (const char *name : {"truncated.mp4", "truncated2.mp4", "truncated3.mp4"})
        QVERIFY(cutFile(file("red.mp4"), file(QLatin1String(name)), 600));
    QVERIFY(QFile::copy(file("red.mp4"), file("gone.mp4"))); // deleted once its pad has it
    m_files = {{"clip", file("red.mp4")},          {"truncated", file("truncated.mp4")},
               {"missing", file("gone.mp4")},      {"still", file("blue.png")},
               {"sound", file("tone.wav")},        {"list1", file("green.mp4")},
               {"list2", file("truncated2.mp4")},  {"list3", file("yellow.png")},
               {"badlist", file("truncated3.mp4")}};
}

void TestDeskOnAir::setUp(Desk &desk)
{
    desk.window.resize(1280, 720);
    desk.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&desk.window));
    desk.board = desk.window.boardSelector()->currentBoard();
    QVERIFY(desk.board);
    // The colour bars of the start-up go on air first; what the rows do comes after.
    QTRY_COMPARE_WITH_TIMEOUT(desk.window.programRouter()->currentPGMSource(), desk.board->colorBarsPad(),
                              kTimeoutMs);
    desk.board->ensureGridSize(3, 4);
    const QList<std::tuple<QString, int, int>> cells = {
        {"clip", 0, 0},    {"truncated", 0, 1}, {"missing", 0, 2}, {"still", 0, 3}, {"sound", 1, 0},
        {"badlist", 1, 1}, {"list1", 2, 0},     {"list2", 2, 1},   {"list3", 2, 2}};
    for (const auto &[name, row, column] : cells) {
        pad *p = desk.board->padAt(row, column);
        p->loadMedia(m_files.value(name));
        desk.pads.insert(name, p);
    }
    // One playlist of a clip, an item that cannot play and a still; one of a bad item alone.
    Playlist show;
    show.entries = {
        {m_files["list1"], 2, 0, 1, 0}, {m_files["list2"], 2, 1, 2, 0}, {m_files["list3"], 2, 2, 3, 60000}};
    Playlist broken;
    broken.entries = {{m_files["badlist"], 1, 1, 1, 0}};
    desk.board->setPlaylists({show, broken});
    QTRY_VERIFY_WITH_TIMEOUT(desk.pads["clip"]->duration() > 0 && desk.pads["list1"]->duration() > 0,
                             kTimeoutMs);

    OutputInfo output;
    output.connector = QStringLiteral("Other");
    output.screen = QGuiApplication::primaryScreen();
    output.position = output.screen->geometry().topLeft();
    output.connected = true;
    desk.window.programRouter()->acceptOutputSelection(output, false, QString(),
                                                       OutputAdaptation::FitToOutput);
    QVERIFY(desk.window.outputWindow()->isVisible());
    // The window makes its swap chain with the first frame it gets: from then on, every picture it
    // presents is kept for the checks (this receiver runs after the window's own).
    auto *gpuOutput = desk.window.findChild<GpuOutput *>(QStringLiteral("GpuOutput"));
    QVERIFY(gpuOutput);
    QPointer<OutputWindow> window(desk.window.outputWindow());
    connect(gpuOutput, &GpuOutput::screenFrameReady, &desk.window, [window] {
        if (window && window->swapChain())
            window->swapChain()->setCaptureOnPresent(true);
    });
    desk.remote = desk.window.remoteControl()->desk();
    QVERIFY(desk.remote);
}

RemoteResult TestDeskOnAir::trigger(Desk &desk, const QString &name)
{
    int row = -1, column = -1;
    desk.board->cellOf(desk.pads.value(name), &row, &column);
    return desk.remote->triggerPad(0, row, column);
}

// Each row: what is on air first, the request, and what every read-out says afterwards.
void TestDeskOnAir::scenarios_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("waitFor"); // an as-run line the request's effect ends with
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("picture"); // "any" where the output's picture is not this row's point
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("asRun");
    QTest::addColumn<QString>("remoteFile");
    QTest::addColumn<int>("remotePosition"); // the item's place in its playlist; 0 for a pad

    QTest::newRow("good clip") << ""
                               << "clip" << false << ""
                               << "clip"
                               << "red"
                               << "PLAYING"
                               << QStringList{"STOPPED | Single Pad | ZELT_Colorbars_4K.jpg",
                                              "PLAYING | Single Pad | red.mp4"}
                               << "red.mp4" << 0;
    QTest::newRow("truncated clip over a clip") << "clip"
                                                << "truncated" << true << ""
                                                << "clip"
                                                << "red"
                                                << "PLAYING" << QStringList{} << "red.mp4" << 0;
    QTest::newRow("missing file over a clip") << "clip"
                                              << "missing" << true << ""
                                              << "clip"
                                              << "red"
                                              << "PLAYING" << QStringList{} << "red.mp4" << 0;
    QTest::newRow("still over a clip")
        << "clip"
        << "still" << false << ""
        << "still"
        << "blue"
        << "PLAYING" << QStringList{"STOPPED | Single Pad | red.mp4", "PLAYING | Single Pad | blue.png"}
        << "blue.png" << 0;
    QTest::newRow("sound-only file") << "clip"
                                     << "sound" << false << ""
                                     << "sound"
                                     << "any"
                                     << "PLAYING"
                                     << QStringList{"STOPPED | Single Pad | red.mp4",
                                                    "PLAYING | Single Pad | tone.wav"}
                                     << "tone.wav" << 0;
    QTest::newRow("playlist passes over its bad item")
        << "clip"
        << "list1" << false << "PLAYING | Playlist | yellow.png"
        << "list1"
        << "yellow"
        << "PLAYING"
        << QStringList{"SKIPPED | Playlist | truncated2.mp4", "STOPPED | Single Pad | red.mp4",
                       "PLAYING | Playlist | green.mp4", "ENDED | Playlist | green.mp4",
                       "PLAYING | Playlist | yellow.png"}
        << "yellow.png" << 3;
    QTest::newRow("playlist started from a later pad")
        << "clip"
        << "list3" << false << ""
        << "list3"
        << "yellow"
        << "PLAYING" << QStringList{"STOPPED | Single Pad | red.mp4", "PLAYING | Playlist | yellow.png"}
        << "yellow.png" << 3;
    QTest::newRow("playlist of only bad items")
        << "clip"
        << "badlist" << true << ""
        << "clip"
        << "red"
        << "PLAYING" << QStringList{"SKIPPED | Playlist | truncated3.mp4"} << "red.mp4" << 0;
}

void TestDeskOnAir::scenarios()
{
    QFETCH(QString, before);
    QFETCH(QString, request);
    QFETCH(bool, refused);
    QFETCH(QString, waitFor);
    QFETCH(QString, owner);
    QFETCH(QString, picture);
    QFETCH(QString, status);
    QFETCH(QStringList, asRun);
    QFETCH(QString, remoteFile);
    QFETCH(int, remotePosition);

    Desk desk;
    setUp(desk);
    if (QTest::currentTestFailed())
        return;
    ProgramRouter *router = desk.window.programRouter();
    PGMMonitor *pgm = desk.window.monitorBoard()->pgmMonitor();
    OutputWindow *output = desk.window.outputWindow();
    if (!before.isEmpty()) {
        QVERIFY(trigger(desk, before).isOk());
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(output->swapChain()), QStringLiteral("red"), kTimeoutMs);
    }
    if (request == QLatin1String("missing"))
        QVERIFY(QFile::remove(m_files["missing"])); // the file went away after its pad was loaded
    const int linesBefore = int(asRunPlayLines().size());
    const int presentedBefore = output->presentedFrames();

    const RemoteResult result = trigger(desk, request);
    QCOMPARE(result.status == RemoteStatus::Refused, refused);
    if (!waitFor.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(asRunPlayLines().contains(waitFor), kTimeoutMs);

    // The output window: what is on air shows (a refused request leaves the clip playing).
    if (picture != QLatin1String("any"))
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(output->swapChain()), picture, kTimeoutMs);
    if (refused) {
        QTRY_VERIFY_WITH_TIMEOUT(output->presentedFrames() > presentedBefore + 5, kTimeoutMs);
        QVERIFY2(result.message.contains(QFileInfo(m_files[request]).fileName()) ||
                     desk.board->playlistOf(desk.pads[request]) > 0,
                 qPrintable(result.message));
        QVERIFY(desk.window.deskNotice()->isShowing());
        QCOMPARE(desk.window.deskNotice()->text(), result.message);
        QVERIFY(!QApplication::activeModalWidget()); // nothing takes the operator's next click
    }
    QCOMPARE(pgm->status(), status);
    QCOMPARE(router->currentPGMSource(), desk.pads.value(owner));
    QCOMPARE(asRunPlayLines().mid(linesBefore), asRun);
    // The statistics count every item that went on air, and never one passed over.
    QList<AsRunEntry> entries;
    QCOMPARE(readAsRunLog(asRunLogFilePath(), &entries), AsRunReadStatus::Read);
    QHash<QString, int> putInPlayback;
    for (const AsRunMediaCount &count : asRunStatistics(entries))
        putInPlayback.insert(QFileInfo(count.media).fileName(), count.putInPlayback);
    for (const QString &line : asRun) {
        const QString file = line.section(QStringLiteral(" | "), 2);
        if (line.startsWith(QLatin1String("PLAYING")))
            QVERIFY2(putInPlayback.value(file) > 0, qPrintable(file));
        if (line.startsWith(QLatin1String("SKIPPED")))
            QVERIFY2(!putInPlayback.contains(file), qPrintable(file));
    }

    const QJsonObject state = remoteStateJson(desk.remote->remoteState());
    const QJsonObject onAir = state["onAir"].toObject();
    QCOMPARE(onAir["file"].toString(), remoteFile);
    if (remotePosition > 0) {
        QCOMPARE(onAir["playlistPosition"].toInt(), remotePosition);
        QCOMPARE(state["playlist"].toObject()["current"].toObject()["file"].toString(), remoteFile);
        QVERIFY(onAir["next"].isNull()); // the still is the last item, and the playlist does not loop
    } else {
        QVERIFY(!onAir.contains("playlistPosition"));
    }
    // The remote's triggers have no pointer: no reaction time is written for them.
    QCOMPARE(asRunCount(QStringLiteral("TIME BEFORE BEING PLAYED")), 0);
    if (request == QLatin1String("list1")) // the item passed over is told too
        QVERIFY(desk.window.deskNotice()->text().contains(QStringLiteral("truncated2.mp4")));
    if (request == QLatin1String("truncated"))
        QCOMPARE(desk.pads[request]->mainButton()->text(), QStringLiteral("Cannot Decode File"));
    if (request == QLatin1String("missing")) {
        QCOMPARE(desk.pads[request]->mainButton()->text(), QStringLiteral("File Missing"));
        QVERIFY(QFile::copy(m_files["clip"], m_files["missing"]));
    }
}

// A clip that played to its end is off the air: the desk quits without a playing-media
// question, and the pad's next trigger plays it again from the start. Colour bars stay on air.
void TestDeskOnAir::endedClipIsOffTheAir()
{
    Desk desk;
    setUp(desk);
    if (QTest::currentTestFailed())
        return;
    ProgramRouter *router = desk.window.programRouter();
    PGMMonitor *pgm = desk.window.monitorBoard()->pgmMonitor();

    // At start-up the colour bars hold the program: quitting asks to stop them first.
    QString asked;
    QTimer::singleShot(0, this, [&asked] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = box->text();
            box->reject();
        }
    });
    desk.window.close();
    QVERIFY(asked.startsWith(QStringLiteral("Media is currently playing")));
    QVERIFY(desk.window.isVisible());

    QVERIFY(trigger(desk, "sound").isOk());
    QCOMPARE(router->currentPGMSource(), desk.pads["sound"]);
    QTRY_COMPARE_WITH_TIMEOUT(pgm->status(), QStringLiteral("ENDED"), kTimeoutMs);
    QCOMPARE(router->currentPGMSource(), nullptr);
    QCOMPARE(desk.remote->remoteState().onAir.source, RemoteSource::None);

    asked.clear();
    QTimer::singleShot(0, this, [&asked] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = box->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QStringLiteral("Cancel"))
                    b->click();
        }
    });
    desk.window.close();
    QVERIFY(asked.startsWith(QStringLiteral("Do you really want to quit")));

    const int plays = asRunCount(QStringLiteral("PLAYING | Single Pad | ") + m_files["sound"]);
    QVERIFY(trigger(desk, "sound").isOk());
    QCOMPARE(router->currentPGMSource(), desk.pads["sound"]);
    QTRY_COMPARE_WITH_TIMEOUT(pgm->status(), QStringLiteral("PLAYING"), kTimeoutMs);
    QCOMPARE(asRunCount(QStringLiteral("PLAYING | Single Pad | ") + m_files["sound"]), plays + 1);
}

// Started from its second pad, a looping playlist logs the second and third items, then, after
// the loop, the first: every item that goes on air, in order, with its own file.
void TestDeskOnAir::loopingPlaylistFromALaterPad()
{
    Desk desk;
    setUp(desk);
    if (QTest::currentTestFailed())
        return;
    Playlist loop;
    loop.entries = {
        {m_files["list1"], 2, 0, 1, 0}, {m_files["list3"], 2, 2, 2, 800}, {m_files["still"], 0, 3, 3, 800}};
    desk.board->setPlaylists({loop});
    desk.board->assignPlaylistLoop(desk.pads["list1"], true);
    const int linesBefore = int(asRunPlayLines().size());

    QVERIFY(trigger(desk, "list3").isOk());
    const QStringList expected = {"STOPPED | Single Pad | ZELT_Colorbars_4K.jpg",
                                  "PLAYING | Playlist | yellow.png",
                                  "ENDED | Playlist | yellow.png",
                                  "PLAYING | Playlist | blue.png",
                                  "ENDED | Playlist | blue.png",
                                  "PLAYING | Playlist | green.mp4"};
    QTRY_VERIFY_WITH_TIMEOUT(asRunPlayLines().mid(linesBefore).size() >= expected.size(), kTimeoutMs);
    QCOMPARE(asRunPlayLines().mid(linesBefore, expected.size()), expected);
    QCOMPARE(desk.window.programRouter()->currentPGMSource(), desk.pads["list3"]);
    // The remote names the item the as-run log last says went on air (read with no event in
    // between, so the run cannot move on meanwhile).
    const QStringList lines = asRunPlayLines();
    const QJsonObject onAir = remoteStateJson(desk.remote->remoteState())["onAir"].toObject();
    QString lastPlaying;
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("PLAYING | Playlist | ")))
            lastPlaying = line.section(QStringLiteral(" | "), 2);
    const QHash<QString, std::pair<int, QString>> places = {
        {"green.mp4", {1, "yellow.png"}}, {"yellow.png", {2, "blue.png"}}, {"blue.png", {3, "green.mp4"}}};
    QCOMPARE(onAir["file"].toString(), lastPlaying);
    QCOMPARE(onAir["playlistPosition"].toInt(), places.value(lastPlaying).first);
    QCOMPARE(onAir["next"].toObject()["file"].toString(), places.value(lastPlaying).second);
}

KVP_TEST_WIDGETS_MAIN(TestDeskOnAir)
#include "tst_deskonair.moc"
