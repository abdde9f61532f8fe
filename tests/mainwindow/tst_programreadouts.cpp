// What the read-outs say is on air against what the output window shows, on the real desk: the
// media engine, the crossfader and the graphics path. The output window's and the PGM monitor's
// pictures are read back from their swap chains; the PGM meter's level from the meter.

#include "Addon.h"
#include "BoardSelector.h"
#include "Crossfader.h"
#include "DeskProjects.h"
#include "fixtures.h"
#include "MainWindow.h"
#include "MonitorBoard.h"
#include "OutputProvider.h"
#include "OutputWindow.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "PGMPresentation.h"
#include "Playlist.h"
#include "ProgramRouter.h"
#include "SoundBoard.h"
#include "testenv.h"
#include "Vumeter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The mean grey of a picture, on a coarse grid (enough to tell black from a picture).
int meanGrey(const QImage &image)
{
    if (image.isNull())
        return -1;
    qint64 sum = 0, count = 0;
    for (int y = image.height() / 20; y < image.height(); y += qMax(1, image.height() / 10))
        for (int x = image.width() / 20; x < image.width(); x += qMax(1, image.width() / 10)) {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    return count ? int(sum / count) : -1;
}

// The display the output goes on: the last one listed (the second screen beside the desk's).
OutputInfo lastDisplay()
{
    const QList<OutputInfo> displays = createOutputProvider()->availableOutputs();
    return displays.isEmpty() ? OutputInfo{} : displays.last();
}

// The mouse enters a pad (its board pre-identifies the media), then clicks it.
void hoverAndClick(pad *p)
{
    QWidget *button = p->mainButton();
    const QPointF centre = QRectF(button->rect()).center();
    QEnterEvent enter(centre, button->mapTo(button->window(), centre), button->mapToGlobal(centre));
    QApplication::sendEvent(button, &enter);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Answers every message box that comes up with its default button, for the load's questions.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::No);
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
};

struct Desk
{
    MainWindow window;
    QTemporaryDir media;

    Desk()
    {
        window.resize(1280, 720);
        window.show();
        window.outputWindow()->setCapturePresented(true);
        pgm()->presentation()->setCapturePresented(true);
        // Test steps come faster than an operator's hand.
        window.programRouter()->setTriggerGuardMs(0);
    }
    SoundBoard *board() const { return window.boardSelector()->currentBoard(); }
    PGMMonitor *pgm() const { return window.monitorBoard()->pgmMonitor(); }
    int outputGrey() const { return meanGrey(window.outputWindow()->lastPresentedPicture()); }
    int pgmGrey() const { return meanGrey(pgm()->presentation()->lastPresentedPicture()); }
    float meterLevel() const { return qMax(pgm()->vumeter()->leftLevel(), pgm()->vumeter()->rightLevel()); }

    // The files dropped on the board's background, as the operator drops them (one file goes on
    // the first pad): their pads, once each knows its duration.
    QList<pad *> dropFiles(const QStringList &files)
    {
        if (files.size() == 1)
            board()->gridPads().first()->loadMedia(files.first());
        auto *mainBoard = board()->findChild<QWidget *>(QStringLiteral("MainBoard"));
        KvpTest::dropFiles(mainBoard, files);
        QList<pad *> loaded;
        for (pad *p : board()->gridPads())
            if (p->hasMedia() && files.contains(p->filePath()))
                loaded << p;
        if (loaded.size() == files.size())
            QTest::qWaitFor(
                [&loaded] {
                    return std::all_of(loaded.cbegin(), loaded.cend(),
                                       [](pad *p) { return p->duration() > 0; });
                },
                30000);
        return loaded;
    }
    void chooseOutput()
    {
        const OutputInfo display = lastDisplay();
        window.programRouter()->acceptOutputSelection(display, false, QStringLiteral("1920x1080"),
                                                      OutputAdaptation::FitToOutput);
    }
};

} // namespace

class TestProgramReadouts : public QObject
{
    Q_OBJECT

private slots:
    void stillOnAirShowsWhenTheOutputIsChosen();
    void soundOnlyContentShowsBlack_data();
    void soundOnlyContentShowsBlack();
    void meterSilentAfterCutToAStill_data();
    void meterSilentAfterCutToAStill();
    void fallbackClipLoops();
    void monitorMatchesTheOutputAfterALoad();
};

void TestProgramReadouts::stillOnAirShowsWhenTheOutputIsChosen()
{
    Desk desk;
    QTRY_COMPARE_WITH_TIMEOUT(desk.window.programRouter()->currentPGMSource(), desk.board()->colorBarsPad(),
                              30000);
    QTRY_VERIFY_WITH_TIMEOUT(desk.pgmGrey() > 40, 30000);
    // The colour bars came long before there was an output: no new frame comes for it.
    desk.chooseOutput();
    QVERIFY(desk.window.outputWindow()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(desk.outputGrey() - desk.pgmGrey()) < 8, 30000);
    QCOMPARE(desk.pgm()->status(), QStringLiteral("PLAYING"));
}

void TestProgramReadouts::soundOnlyContentShowsBlack_data()
{
    QTest::addColumn<int>("crossfadeMs"); // -1: two single pads, one after the other
    QTest::newRow("single pads") << -1;
    QTest::newRow("playlist, cut") << 0;
    QTest::newRow("playlist, crossfade") << 500;
}

void TestProgramReadouts::soundOnlyContentShowsBlack()
{
    QFETCH(int, crossfadeMs);
    Desk desk;
    const QString clip = desk.media.filePath(QStringLiteral("clip.mp4"));
    const QString sound = desk.media.filePath(QStringLiteral("sound.wav"));
    QVERIFY(KvpTest::makeVideo(clip, QSize(320, 180), crossfadeMs < 0 ? 10.0 : 2.0));
    QVERIFY(KvpTest::makeAudio(sound, 10.0));
    desk.chooseOutput();
    const QList<pad *> pads = desk.dropFiles({clip, sound});
    QCOMPARE(pads.size(), 2);
    pad *video = pads.at(0);
    pad *audio = pads.at(1);
    QVERIFY(video->duration() > 0 && audio->duration() > 0);
    if (crossfadeMs >= 0) {
        Playlist list;
        for (pad *p : pads) {
            int row = 0, column = 0;
            QVERIFY(desk.board()->cellOf(p, &row, &column));
            list.entries.append({p->filePath(), row, column, int(list.entries.size()) + 1, p->duration()});
        }
        list.crossfade = crossfadeMs;
        desk.board()->setPlaylists({list});
    }

    hoverAndClick(video);
    QTRY_VERIFY_WITH_TIMEOUT(desk.outputGrey() > 40 && desk.pgmGrey() > 40, 30000);
    if (crossfadeMs < 0) {
        hoverAndClick(audio);
        QCOMPARE(desk.window.programRouter()->currentPGMSource(), audio);
    }
    QTRY_VERIFY_WITH_TIMEOUT(desk.outputGrey() == 0 && desk.pgmGrey() == 0, 30000);
    QCOMPARE(desk.pgm()->status(), QStringLiteral("PLAYING"));
    // The sound plays on: the meter moves while the picture stays black.
    QTRY_VERIFY_WITH_TIMEOUT(desk.meterLevel() > -70.0f, 30000);
    QCOMPARE(desk.outputGrey(), 0);
}

void TestProgramReadouts::meterSilentAfterCutToAStill_data()
{
    QTest::addColumn<bool>("playlist");
    QTest::newRow("from a single pad") << false;
    QTest::newRow("from a playlist") << true;
}

void TestProgramReadouts::meterSilentAfterCutToAStill()
{
    QFETCH(bool, playlist);
    Desk desk;
    const QString clip = desk.media.filePath(QStringLiteral("clip.mp4"));
    const QString other = desk.media.filePath(QStringLiteral("other.mp4"));
    QVERIFY(KvpTest::makeVideo(clip, QSize(320, 180), 10.0));
    QVERIFY(KvpTest::makeVideo(other, QSize(320, 180), 10.0));
    desk.chooseOutput();
    const QList<pad *> pads = desk.dropFiles({clip, other});
    QCOMPARE(pads.size(), 2);
    pad *video = pads.at(0);
    if (playlist) {
        Playlist list;
        for (pad *p : pads) {
            int row = 0, column = 0;
            QVERIFY(desk.board()->cellOf(p, &row, &column));
            list.entries.append({p->filePath(), row, column, int(list.entries.size()) + 1, p->duration()});
        }
        desk.board()->setPlaylists({list});
    }
    QTRY_VERIFY(desk.window.monitorBoard()->addon()->emergencyPad());

    hoverAndClick(video);
    QCOMPARE(desk.window.programRouter()->currentPGMSource(), video);
    QTRY_VERIFY_WITH_TIMEOUT(desk.meterLevel() > -60.0f, 30000);
    const int presented = desk.window.outputWindow()->presentedFrames();
    desk.window.monitorBoard()->addon()->emergencyStopButton()->click();
    QCOMPARE(desk.window.programRouter()->currentPGMSource(), desk.board()->emergencyPad());
    QCOMPARE(desk.meterLevel(), -70.0f);
    QCOMPARE(qMax(desk.pgm()->vumeter()->leftPeak(), desk.pgm()->vumeter()->rightPeak()), -70.0f);
    // Still silent with the emergency picture up, once what the clip's tap had under way is in.
    QTRY_VERIFY_WITH_TIMEOUT(desk.window.outputWindow()->presentedFrames() > presented, 30000);
    QTest::qWait(300);
    QCOMPARE(desk.meterLevel(), -70.0f);
}

void TestProgramReadouts::fallbackClipLoops()
{
    Desk desk;
    const QString fallback = desk.media.filePath(QStringLiteral("fallback.mp4"));
    QVERIFY(KvpTest::makeVideo(fallback, QSize(320, 180), 1.0));
    desk.chooseOutput();
    QTRY_VERIFY(desk.window.monitorBoard()->addon()->emergencyPad());
    pad *emergency = desk.board()->emergencyPad();
    emergency->loadMedia(fallback);
    QTRY_VERIFY_WITH_TIMEOUT(emergency->duration() > 0, 30000);

    QSignalSpy positions(desk.window.crossfader(), &Crossfader::playbackPositionChanged);
    desk.window.monitorBoard()->addon()->emergencyStopButton()->click();
    QCOMPARE(desk.window.programRouter()->currentPGMSource(), emergency);
    // Past its end twice: it starts again each time, and stays on air.
    auto restarts = [&positions] {
        int count = 0;
        for (int i = 1; i < positions.size(); ++i)
            count += positions.at(i).at(0).toLongLong() + 300 < positions.at(i - 1).at(0).toLongLong();
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restarts() >= 2, 30000);
    QCOMPARE(desk.pgm()->status(), QStringLiteral("PLAYING"));
    QVERIFY(desk.window.crossfader()->isPlaying());
    QCOMPARE(desk.window.programRouter()->currentPGMSource(), emergency);
    const int presented = desk.window.outputWindow()->presentedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(desk.window.outputWindow()->presentedFrames() > presented + 5, 30000);
}

void TestProgramReadouts::monitorMatchesTheOutputAfterALoad()
{
    Desk desk;
    QTRY_COMPARE_WITH_TIMEOUT(desk.window.programRouter()->currentPGMSource(), desk.board()->colorBarsPad(),
                              30000);
    desk.chooseOutput();
    BoxAnswerer answerer;
    QVERIFY(desk.window.projects()->savePresetAs(QStringLiteral("Show")));
    desk.window.projects()->loadPreset(QStringLiteral("Show.tov"));
    // The load's colour-bar requests come on the next turn of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(desk.pgm()->status() == QStringLiteral("STOPPED"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(desk.outputGrey() > 40 && qAbs(desk.outputGrey() - desk.pgmGrey()) < 8, 30000);
}

KVP_TEST_WIDGETS_MAIN(TestProgramReadouts)
#include "tst_programreadouts.moc"
