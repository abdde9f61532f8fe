// The stream fed from the program itself: colour bars, a playlist blending its first clip into
// the second and cutting to the third, through the real decks, the GPU mix and the output
// router, received by FFmpeg over UDP; and the stream stopped in the middle of a blend.

#include "Crossfader.h"
#include "DeckPlayer.h"
#include "GpuOutput.h"
#include "StreamFrameTap.h"
#include "StreamOutput.h"
#include "StreamProgramFeed.h"
#include "UniversalComponents.h"
#include "streamchecks.h"
#include "streamcounter.h"
#include "streamreceiver.h"

#include "fixtures.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class pad : public QObject
{
    Q_OBJECT
};

namespace {
constexpr int kFps = 30;
const QSize kSize(320, 180);
constexpr int kTimeoutMs = 60000;
} // namespace

class TestStreamProgram : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QStringList m_clips;
    QString m_bars;

    struct Desk
    {
        UniversalComponents bus;
        Crossfader engine;
        GpuOutput router{nullptr, engine.d3dDevice(), engine.d3dContext()};
        StreamOutput output;
        StreamProgramFeed feed{&engine, &router, &output};
        pad owner;
        Desk()
        {
            engine.setUniversalComponents(&bus);
            QObject::connect(&engine, &Crossfader::gpuVideoFrameReady, &router, &GpuOutput::setInput);
        }
    };

    StreamSettings settingsFor(const QString &address, bool recording) const
    {
        StreamSettings s;
        s.address = address;
        s.recording = recording;
        s.frameRate = kFps;
        s.videoBitrateKbps = 2000;
        return s;
    }
    void showBars(Desk &desk)
    {
        desk.bus.inputClick(&desk.owner, m_bars, UniversalSourceLabel::Colorbars, SingleContent, DeckA, 0, Image);
        desk.engine.clean();
        desk.engine.loadDeckA(m_bars, 0);
        desk.engine.play();
    }
    void startPlaylist(Desk &desk, int transitionMs)
    {
        desk.bus.inputClick(&desk.owner, QStringLiteral("list"), UniversalSourceLabel::Playlist, PlaylistSequence,
                            DeckAB, 7000, Video);
        desk.engine.stop();
        desk.engine.setLoopEnabled(false);
        desk.engine.setTransitionDuration(transitionMs);
        desk.engine.loadDeckA(m_clips.at(0), 2500);
        desk.engine.loadDeckB(m_clips.at(1), 2500);
        desk.engine.play();
    }

private slots:
    void initTestCase();
    void programAcrossBlendAndCut();
    void stopDuringBlend();
};

void TestStreamProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const double seconds[] = {2.5, 2.5, 2.0};
    for (int clip = 1; clip <= 3; ++clip) {
        const QString path = m_dir.filePath(QStringLiteral("clip%1.mp4").arg(clip));
        QVERIFY(StreamCounter::makeClip(path, kSize, seconds[clip - 1], kFps, clip, 300 + 200 * clip));
        m_clips << path;
    }
    m_bars = m_dir.filePath(QStringLiteral("bars.png"));
    QVERIFY(KvpTest::runFfmpeg({"-f", "lavfi", "-i", "smptebars=size=320x180", "-frames:v", "1", m_bars}));
}

void TestStreamProgram::programAcrossBlendAndCut()
{
    Desk desk;
    if (!desk.engine.d3dDevice())
        QSKIP("no OpenGL here");
    StreamTest::Receiver receiver(QStringLiteral("udp"), m_dir.filePath(QStringLiteral("program.ts")));
    QVERIFY(receiver.start());
    // As the playlist engine does: the deck freed by the blend gets the third clip, cut in.
    bool thirdLoaded = false;
    quint64 clip1Dropped = 0;
    bool thirdEnded = false;
    QObject::connect(&desk.engine, &Crossfader::playlistDeckAFinished, &desk.engine, [&] {
        clip1Dropped = desk.engine.deckPlayer(Crossfader::Deck::A)->droppedFrames();
        desk.engine.setTransitionDuration(0);
        desk.engine.loadDeckA(m_clips.at(2), 2000);
        thirdLoaded = true;
    });
    // The first clip may report its own end while it blends out; only the third one's counts.
    QObject::connect(&desk.engine, &Crossfader::playbackDeckAFinished, &desk.engine, [&] {
        thirdEnded = thirdLoaded && desk.engine.currentDeck() == Crossfader::Deck::A;
    });

    // What the program showed, as the stream took it.
    QVector<int> shown;
    QObject::connect(desk.feed.frameTap(), &StreamFrameTap::pictureReady, &desk.output,
                     [&](const QImage &picture, qint64) { shown << StreamCounter::read(picture); });
    showBars(desk);
    QString error;
    QVERIFY2(desk.output.start(settingsFor(receiver.senderAddress(), false), kSize, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(desk.output.state(), StreamOutput::State::Running, kTimeoutMs);
    QVERIFY(desk.feed.frameTap()->isEnabled());
    QTest::qWait(1000);
    startPlaylist(desk, 800);
    QTRY_VERIFY_WITH_TIMEOUT(thirdEnded, kTimeoutMs);
    QTest::qWait(500);
    desk.output.stop();
    QVERIFY(!desk.feed.frameTap()->isEnabled());
    QTest::qWait(300);
    receiver.finish();

    StreamCounter::Decoded decoded;
    QVERIFY2(StreamCounter::decode(receiver.outputPath(), &decoded, {kFps / 2}), qPrintable(decoded.error));
    const StreamTest::CounterRuns runs = StreamTest::counterRuns(decoded.counters);
    // Bars first (no counter), then the three clips in order, each once.
    QString counters;
    for (int c : decoded.counters)
        counters += QString::number(c) + QLatin1Char(' ');
    QVERIFY2(runs.clips == (QVector<int>{1, 2, 3}), qPrintable(counters));
    QCOMPARE(decoded.counters.first(), -1);
    QCOMPARE(decoded.grabs.size(), 1);
    // SMPTE bars: the first bar is light grey, the third (cyan) has no red.
    const QImage bars = decoded.grabs.first();
    QVERIFY(qRed(bars.pixel(10, 20)) > 150);
    QVERIFY(qRed(bars.pixel(kSize.width() * 5 / 14, 20)) < 80);
    // The stream loses no picture the program showed: a gap in what arrived is a gap in what
    // the program showed (a late frame the decks dropped, say), or a picture the stream skipped
    // because the program delivered faster than its rate, which it counts.
    const quint64 programDropped = desk.engine.droppedFrames() + clip1Dropped;
    const StreamTest::CounterRuns shownRuns = StreamTest::counterRuns(shown);
    const quint64 skipped = desk.output.status().skippedPictures + desk.feed.frameTap()->skippedFrames();
    QVERIFY2(runs.gaps <= shownRuns.gaps + int(skipped),
             qPrintable(runs.firstGap + QStringLiteral(", %1 gaps; the program showed %2 (%3), stream skipped %4")
                                            .arg(runs.gaps)
                                            .arg(shownRuns.gaps)
                                            .arg(shownRuns.firstGap)
                                            .arg(skipped)));
    // Clip 1 from its start, clip 3 well into it; the blend hands clip 1 over to clip 2.
    QVERIFY2(runs.range[1].first <= 2, qPrintable(QString::number(runs.range[1].first)));
    QVERIFY(runs.range[1].second >= 2 * kFps);
    // The receiver, ended by a signal, may not write the last moments it holds.
    QVERIFY2(runs.range[3].second >= kFps, qPrintable(QString::number(runs.range[3].second)));
    QCOMPARE(desk.output.status().droppedFrames, quint64(0));
    const QString videoFault = StreamTest::videoTimestampFault(decoded, kFps);
    QVERIFY2(videoFault.isEmpty(), qPrintable(videoFault));
    const QString audioFault = StreamTest::audioContinuityFault(decoded);
    QVERIFY2(audioFault.isEmpty(), qPrintable(audioFault));
    QVERIFY(runs.stale <= 1);
    qInfo("repeats %d, gaps %d (program %d), unreadable %d, stale %d, program dropped %llu, skipped %llu",
          runs.repeats, runs.gaps, shownRuns.gaps, runs.unreadable, runs.stale, programDropped, skipped);
}

void TestStreamProgram::stopDuringBlend()
{
    Desk desk;
    if (!desk.engine.d3dDevice())
        QSKIP("no OpenGL here");
    QSignalSpy transitions(&desk.engine, &Crossfader::playlistTransitionFinished);
    QVERIFY(desk.output.start(settingsFor(m_dir.filePath(QStringLiteral("stopped.mkv")), true), kSize));
    const QString recording = desk.output.status().address; // this start's own file
    QTRY_COMPARE_WITH_TIMEOUT(desk.output.state(), StreamOutput::State::Running, kTimeoutMs);
    startPlaylist(desk, 1500);
    QTRY_VERIFY_WITH_TIMEOUT(desk.engine.crossfadeProgress() > 0.3f, kTimeoutMs);
    desk.output.stop();
    QCOMPARE(desk.output.state(), StreamOutput::State::Stopped);
    QVERIFY(desk.engine.isCrossfadeRunning());
    // The program goes on as if nothing happened.
    QTRY_COMPARE_WITH_TIMEOUT(transitions.count(), 1, kTimeoutMs);

    StreamCounter::Decoded decoded;
    QVERIFY2(StreamCounter::decode(recording, &decoded), qPrintable(decoded.error));
    const StreamTest::CounterRuns runs = StreamTest::counterRuns(decoded.counters);
    QVERIFY(!runs.clips.isEmpty());
    QCOMPARE(runs.clips.first(), 1);
    QVERIFY(runs.range[1].second >= kFps);
    const QString videoFault = StreamTest::videoTimestampFault(decoded, kFps);
    QVERIFY2(videoFault.isEmpty(), qPrintable(videoFault));
}

KVP_TEST_GUI_MAIN(TestStreamProgram)
#include "tst_streamprogram.moc"
