// The program engine's decisions: ends, loops, loads, the playlist transition and its timing,
// picture timers, cuts, and the GPU blend. Decks are scripted players so that positions and
// ends come exactly when a test says; the crossfade clock is a number the test moves. Real
// timers still tick, so every check waits for its signal and none depends on elapsed time.

#include "Crossfader.h"
#include "DeckPlayer.h"
#include "gpu/GpuReadback.h"
#include "UniversalComponents.h"

#include "scripteddeck.h"
#include "testenv.h"

#include <QAudioFormat>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

// The bus only needs a live object to stand for the pad that owns the content; the engine's
// tests stay free of the cartwall's widgets.
class pad : public QObject
{
    Q_OBJECT
};

namespace {

using Deck = Crossfader::Deck;

// An engine on scripted decks and a hand-moved clock, with the signals that tell the playlist
// engine what happened recorded in order.
struct Rig
{
    QStringList calls;
    QStringList events;
    qint64 nowMs = 100000;
    pad owner;
    UniversalComponents bus;
    std::unique_ptr<Crossfader> engine;
    ScriptedDeck *a = nullptr;
    ScriptedDeck *b = nullptr;
    QTemporaryDir dir;

    Rig()
    {
        Crossfader::Backends backends;
        backends.createPlayer = scriptedDecks(&calls, &a, &b);
        backends.clock = [this] { return nowMs; };
        engine =
            std::make_unique<Crossfader>(GpuRef<GpuDevice>(), GpuRef<GpuDeviceContext>(), nullptr, backends);
        engine->setUniversalComponents(&bus);
        QObject::connect(&bus, &UniversalComponents::stopped, engine.get(),
                         &Crossfader::stopFromUniversalComponents);
        Crossfader *e = engine.get();
        QObject::connect(e, &Crossfader::playbackDeckAFinished, e,
                         [this] { events << "playbackDeckAFinished"; });
        QObject::connect(e, &Crossfader::playbackDeckBFinished, e,
                         [this] { events << "playbackDeckBFinished"; });
        QObject::connect(e, &Crossfader::playlistDeckAFinished, e,
                         [this] { events << "playlistDeckAFinished"; });
        QObject::connect(e, &Crossfader::playlistDeckBFinished, e,
                         [this] { events << "playlistDeckBFinished"; });
        QObject::connect(e, &Crossfader::playlistTransitionFinished, e,
                         [this] { events << "playlistTransitionFinished"; });
    }

    void startPlaylist()
    {
        bus.inputClick(&owner, QStringLiteral("list"), UniversalSourceLabel::Playlist, PlaylistSequence,
                       DeckAB, 0, Video);
    }
    // Two clips in a playlist, the 2 s blend from A to B just started.
    void startVideoBlend()
    {
        startPlaylist();
        engine->setTransitionDuration(2000);
        engine->loadDeckA(file("one.mp4"), 0);
        engine->loadDeckB(file("two.mp4"), 0);
        engine->play();
        a->reportPosition(8000);
    }
    void startSinglePad()
    {
        bus.inputClick(&owner, QStringLiteral("clip"), UniversalSourceLabel::SinglePad, SingleContent, DeckA,
                       0, Video);
    }

    // An existing file of that name; the scripted decks never read it, pictures are real.
    QString file(const QString &name, QColor colour = Qt::red)
    {
        const QString path = dir.filePath(name);
        if (Crossfader::isPictureFile(path)) {
            QImage image(64, 36, QImage::Format_RGB32);
            image.fill(colour);
            image.save(path, QFileInfo(path).suffix() == QLatin1String("JPG") ? "JPG" : nullptr);
        } else {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("scripted");
        }
        return path;
    }

    QTimer *timer(const char *name) { return engine->findChild<QTimer *>(QLatin1String(name)); }
    // Fires a single-shot picture timer now, as its expiry would.
    void expire(const char *name)
    {
        QTimer *t = timer(name);
        QVERIFY(t);
        t->stop();
        QMetaObject::invokeMethod(t, "timeout");
    }
};

// A packed frame of one colour, as a deck's sink would receive it.
QVideoFrame solidFrame(QColor colour)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(32, 18), QVideoFrameFormat::Format_RGBX8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    const quint32 pixel = qToLittleEndian<quint32>(quint32(colour.red()) | quint32(colour.green()) << 8 |
                                                   quint32(colour.blue()) << 16 | 0xff000000u);
    for (int y = 0; y < frame.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        std::fill(row, row + frame.width(), pixel);
    }
    frame.unmap();
    return frame;
}

bool gpuAvailable(const Crossfader &engine)
{
    return engine.d3dDevice() && engine.d3dContext();
}

} // namespace

class TestCrossfader : public QObject
{
    Q_OBJECT
private:
    // One device for the whole run, as in the desk: each engine shares it rather than making
    // and dropping a graphics context per test.
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;

private slots:
    void initTestCase()
    {
        // Pictures reach a deck only through the graphics layer; tests run under a virtual X
        // server with a software rasteriser.
        GpuDevice::create(&m_device, &m_context);
        QVERIFY2(m_device && m_context, "these tests need OpenGL 3.3 (run them under Xvfb)");
    }
    void endOfMedia_data();
    void endOfMedia();
    void loadChoosesPictureOrPlayer();
    void missingFileLeavesDeckAsItWas();
    void playWithoutSourceIsBlocked();
    void aggregatePlayingAndErrors();
    void meteringSignals();
    void transitionStart_data();
    void transitionStart();
    void crossfadeRunsToCompletion();
    void transitionSetToZeroMidBlendCompletes();
    void itemShorterThanBlendStillHandsOn_data();
    void itemShorterThanBlendStillHandsOn();
    void imageTimerDelays_data();
    void imageTimerDelays();
    void twoPicturePlaylist();
    void cutPlaylistPlaysEveryItem_data();
    void cutPlaylistPlaysEveryItem();
    void cutPicturePlaylistEndsOnLastPicture();
    void busChangeStopsCrossfade();
    void stopKeepsContentCleanDropsIt();
    void pictureRendersAtOnce();
    void blendShowsBothPictures();
    void blendFramesFollowTheIncomingDeck();
    void outgoingFrameDueBeforeTheIncomingOneDrives_data();
    void outgoingFrameDueBeforeTheIncomingOneDrives();
    void cutShowsNoPictureOfTheIncomingDecksLastItem();
};

void TestCrossfader::endOfMedia_data()
{
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("loop off") << false << false << QStringList{"playbackDeckAFinished"} << false;
    QTest::newRow("loop on") << true << false << QStringList{} << true;
    // The last item of a playlist ends like a single pad: nothing waits on deck B.
    QTest::newRow("last playlist item") << false << true << QStringList{"playbackDeckAFinished"} << false;
}

void TestCrossfader::endOfMedia()
{
    QFETCH(bool, loop);
    QFETCH(bool, playlist);
    QFETCH(QStringList, events);
    QFETCH(bool, restarted);
    Rig rig;
    playlist ? rig.startPlaylist() : rig.startSinglePad();
    rig.engine->loadDeckA(rig.file("clip.mp4"), 0);
    rig.engine->setLoopEnabled(loop);
    rig.engine->play();
    rig.calls.clear();
    rig.a->reachEnd();
    QCOMPARE(rig.events, events);
    QCOMPARE(rig.calls.contains("A seek 0") && rig.calls.contains("A play clip.mp4"), restarted);

    // Switching the loop off while it plays makes the next end report.
    rig.engine->setLoopEnabled(false);
    rig.events.clear();
    rig.a->reachEnd();
    QCOMPARE(rig.events, QStringList{"playbackDeckAFinished"});

    // Deck B never loops.
    rig.engine->setLoopEnabled(true);
    rig.engine->loadDeckB(rig.file("other.mp4"), 0);
    rig.events.clear();
    rig.b->reachEnd();
    QCOMPARE(rig.events, QStringList{"playbackDeckBFinished"});
}

void TestCrossfader::loadChoosesPictureOrPlayer()
{
    Rig rig;
    rig.engine->loadDeckA(rig.file("Still.JPG"), 0); // suffixes compare lower-cased
    QVERIFY(rig.engine->deckHoldsPicture(Deck::A));
    QVERIFY(rig.a->source().isEmpty());
    rig.engine->loadDeckA(rig.file("movie.mov"), 1234);
    QVERIFY(!rig.engine->deckHoldsPicture(Deck::A));
    QCOMPARE(rig.a->source(), QUrl::fromLocalFile(rig.dir.filePath("movie.mov")));
    QCOMPARE(rig.engine->deckDuration(Deck::A), 1234);
    rig.calls.clear();
    rig.engine->loadDeckA(QString(), 0); // an empty path changes nothing
    QVERIFY(rig.calls.isEmpty());
    QCOMPARE(rig.engine->deckDuration(Deck::A), 1234);
}

void TestCrossfader::missingFileLeavesDeckAsItWas()
{
    Rig rig;
    rig.startPlaylist();
    rig.engine->loadDeckA(rig.file("one.mp4"), 0);
    rig.engine->loadDeckB(rig.file("two.png"), 3000);
    rig.engine->play();
    const GpuVideoFrame before = rig.engine->deckFrame(Deck::B);
    rig.calls.clear();

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^PGM Deck B content does not exist: .*gone\\.mp4$"));
    rig.engine->loadDeckB(rig.dir.filePath("gone.mp4"), 9000);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^PGM Deck A content does not exist: .*gone\\.png$"));
    rig.engine->loadDeckA(rig.dir.filePath("gone.png"), 9000);

    QVERIFY(rig.calls.isEmpty());
    QVERIFY(rig.engine->deckHoldsPicture(Deck::B));
    QCOMPARE(rig.engine->deckDuration(Deck::B), 3000);
    QVERIFY(rig.engine->deckFrame(Deck::B).texture == before.texture);
    QCOMPARE(rig.a->source().fileName(), QStringLiteral("one.mp4"));
    QCOMPARE(rig.a->playbackState(), MediaPlayer::PlayingState);
}

void TestCrossfader::playWithoutSourceIsBlocked()
{
    Rig rig;
    QSignalSpy started(rig.engine.get(), &Crossfader::playbackStarted);
    rig.engine->play();
    QVERIFY(!rig.calls.join(' ').contains("play"));
    QCOMPARE(started.count(), 0);
    QVERIFY(!rig.engine->isPlaying());
}

void TestCrossfader::aggregatePlayingAndErrors()
{
    Rig rig;
    QStringList seen;
    Crossfader *e = rig.engine.get();
    QObject::connect(e, &Crossfader::playbackStarted, e, [&] { seen << "started"; });
    QObject::connect(e, &Crossfader::playbackStopped, e, [&] { seen << "stopped"; });
    QObject::connect(e, &Crossfader::playbackError, e, [&](const QString &text) { seen << "error " + text; });
    rig.a->setSource(QUrl::fromLocalFile("/a.mp4"));
    rig.b->setSource(QUrl::fromLocalFile("/b.mp4"));
    rig.a->play();
    rig.b->play(); // still playing: nothing new
    rig.a->stop();
    rig.b->stop();
    QTest::ignoreMessage(QtWarningMsg, "PGM playback error (Deck B): cannot decode");
    rig.b->fail("cannot decode");
    QCOMPARE(seen, (QStringList{"started", "stopped", "error cannot decode"}));
}

void TestCrossfader::meteringSignals()
{
    Rig rig;
    QStringList seen;
    Crossfader *e = rig.engine.get();
    QObject::connect(e, &Crossfader::audioLevelChanged, e,
                     [&](float l, float r) { seen << QStringLiteral("level %1 %2").arg(l).arg(r); });
    QObject::connect(e, &Crossfader::audioPeakChanged, e,
                     [&](float l, float r) { seen << QStringLiteral("peak %1 %2").arg(l).arg(r); });
    QObject::connect(e, &Crossfader::audioClipChanged, e,
                     [&](bool l, bool r) { seen << QStringLiteral("clip %1 %2").arg(l).arg(r); });
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    const float samples[] = {0.1f, 1.0f, -0.1f, 0.5f};
    const QByteArray data(reinterpret_cast<const char *>(samples), sizeof samples);
    // A stopped deck is not heard: what its tap still delivers is not measured.
    emit rig.a->audioBufferReceived(QAudioBuffer(data, format));
    QCOMPARE(seen, QStringList());
    // Both playing decks' taps feed the meter.
    rig.a->play();
    rig.b->play();
    emit rig.a->audioBufferReceived(QAudioBuffer(data, format));
    emit rig.b->audioBufferReceived(QAudioBuffer(data, format));
    format.setSampleFormat(QAudioFormat::Int16);
    emit rig.b->audioBufferReceived(QAudioBuffer(data, format)); // not measured
    const QStringList one{"level -20 0", "peak -20 0", "clip 0 1"};
    QCOMPARE(seen, one + one);
    // A stop silences the meter at once.
    QSignalSpy silenced(e, &Crossfader::audioSilenced);
    e->stop();
    QCOMPARE(silenced.size(), 1);
    format.setSampleFormat(QAudioFormat::Float);
    emit rig.b->audioBufferReceived(QAudioBuffer(data, format));
    QCOMPARE(seen, one + one);
}

void TestCrossfader::transitionStart_data()
{
    QTest::addColumn<int>("transitionMs");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<bool>("nextLoaded");
    QTest::addColumn<QList<qint64>>("positions");
    QTest::addColumn<qint64>("startsAt"); // -1: never
    QTest::newRow("at d - t") << 2000 << qint64(10000) << true << QList<qint64>{0, 7000, 7999, 8000, 8100}
                              << qint64(8000);
    QTest::newRow("clip shorter than transition")
        << 2000 << qint64(1000) << true << QList<qint64>{0, 40} << qint64(0);
    QTest::newRow("cut never blends")
        << 0 << qint64(10000) << true << QList<qint64>{9000, 9999, 10000} << qint64(-1);
    QTest::newRow("unknown duration") << 2000 << qint64(0) << true << QList<qint64>{0, 9000} << qint64(-1);
    QTest::newRow("nothing next") << 2000 << qint64(10000) << false << QList<qint64>{8000, 9000}
                                  << qint64(-1);
}

void TestCrossfader::transitionStart()
{
    QFETCH(int, transitionMs);
    QFETCH(qint64, durationMs);
    QFETCH(bool, nextLoaded);
    QFETCH(QList<qint64>, positions);
    QFETCH(qint64, startsAt);
    Rig rig;
    rig.startPlaylist();
    rig.engine->setTransitionDuration(transitionMs);
    rig.engine->loadDeckA(rig.file("one.mp4"), 0);
    if (nextLoaded)
        rig.engine->loadDeckB(rig.file("two.mp4"), 0);
    rig.engine->play();
    QCOMPARE(rig.a->volume(), 1.0f);
    QCOMPARE(rig.b->volume(), 0.0f);
    rig.a->durationMs = durationMs;
    QSignalSpy positionsSpy(rig.engine.get(), &Crossfader::playbackPositionChanged);
    if (!nextLoaded) {
        for (int i = 0; i < positions.size(); ++i)
            QTest::ignoreMessage(QtWarningMsg, ">>> PLAYLIST A -> B BLOCKED: Deck B has no valid media");
    }
    qint64 started = -1;
    for (qint64 position : positions) {
        rig.a->reportPosition(position);
        if (started < 0 && rig.engine->isCrossfadeRunning())
            started = position;
    }
    QCOMPARE(started, startsAt);
    QCOMPARE(rig.calls.contains("B play two.mp4"), startsAt >= 0);
    QCOMPARE(positionsSpy.count(), positions.size());
    QCOMPARE(positionsSpy.last().at(0).toLongLong(), positions.last());
    QCOMPARE(positionsSpy.last().at(1).toLongLong(), durationMs);
}

void TestCrossfader::crossfadeRunsToCompletion()
{
    Rig rig;
    rig.startPlaylist();
    rig.engine->setTransitionDuration(2000);
    rig.engine->loadDeckA(rig.file("one.mp4"), 0);
    rig.engine->loadDeckB(rig.file("two.mp4"), 0);
    rig.engine->play();
    QList<float> progress;
    Crossfader *e = rig.engine.get();
    QObject::connect(e, &Crossfader::crossfadeProgressChanged, e, [&](float p) {
        progress << p;
        rig.events << QStringLiteral("progress %1").arg(p);
    });
    rig.a->reportPosition(8000);
    QVERIFY(rig.engine->isCrossfadeRunning());

    // Each step reads the clock; the fades follow it linearly.
    const QList<float> expected{0.008f, 0.25f, 0.5f, 0.75f};
    for (float p : expected) {
        rig.nowMs = 100000 + qint64(p * 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last() == p, 10000);
        QCOMPARE(rig.a->volume(), 1.0f - p);
        QCOMPARE(rig.b->volume(), p);
        QCOMPARE(rig.engine->currentDeck(), Deck::A);
    }
    rig.events.clear();
    rig.nowMs = 100000 + 2500; // late steps still end at exactly 1
    QTRY_VERIFY_WITH_TIMEOUT(!rig.engine->isCrossfadeRunning(), 10000);
    QCOMPARE(rig.events, (QStringList{"progress 1", "playlistDeckAFinished", "playlistTransitionFinished"}));
    QCOMPARE(progress.last(), 1.0f);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(rig.engine->currentDeck(), Deck::B);
    QCOMPARE(rig.engine->crossfadeProgress(), 0.0f);
    QCOMPARE(rig.a->volume(), 0.0f);
    QCOMPARE(rig.b->volume(), 1.0f);
    QVERIFY(rig.a->source().isEmpty()); // the outgoing deck is released
    QCOMPARE(rig.a->playbackState(), MediaPlayer::StoppedState);

    // Positions now come from deck B and lead to the blend back to A once A is loaded.
    rig.engine->loadDeckA(rig.file("three.mp4"), 0);
    rig.b->reportPosition(8000);
    QVERIFY(rig.engine->isCrossfadeRunning());
    QVERIFY(rig.calls.contains("A play three.mp4"));
}

void TestCrossfader::transitionSetToZeroMidBlendCompletes()
{
    // A blend whose length is set to 0 while it runs ends at its next step as a cut would,
    // rather than leaving both decks half open for good.
    Rig rig;
    rig.startVideoBlend();
    QVERIFY(rig.engine->isCrossfadeRunning());
    rig.engine->setTransitionDuration(-5);
    QCOMPARE(rig.engine->transitionDuration(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->currentDeck(), Deck::B, 10000);
    QCOMPARE(rig.events, (QStringList{"playlistDeckAFinished", "playlistTransitionFinished"}));
    QCOMPARE(rig.b->volume(), 1.0f);
}

void TestCrossfader::itemShorterThanBlendStillHandsOn_data()
{
    QTest::addColumn<bool>("nextLoaded");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("next item cuts in")
        << true
        << QStringList{"playbackDeckBFinished", "playlistDeckAFinished", "playlistTransitionFinished",
                       "playlistDeckBFinished", "playlistTransitionFinished"};
    // The first end came while deck B was not on air (the playlist engine ignores it there);
    // once on air it is reported again.
    QTest::newRow("last item ends") << false
                                    << QStringList{"playbackDeckBFinished", "playlistDeckAFinished",
                                                   "playlistTransitionFinished", "playbackDeckBFinished"};
}

void TestCrossfader::itemShorterThanBlendStillHandsOn()
{
    QFETCH(bool, nextLoaded);
    QFETCH(QStringList, events);
    Rig rig;
    rig.startPlaylist();
    rig.engine->setTransitionDuration(2000);
    rig.engine->loadDeckA(rig.file("one.mp4"), 0);
    rig.engine->loadDeckB(rig.file("short.mp4"), 0);
    Crossfader *e = rig.engine.get();
    QObject::connect(e, &Crossfader::playlistDeckAFinished, e, [&] {
        if (nextLoaded)
            rig.engine->loadDeckA(rig.file("three.mp4"), 0);
    });
    rig.engine->play();
    rig.a->reportPosition(8000);
    rig.b->reachEnd(); // the incoming item is over before the blend is
    rig.nowMs += 2000;
    QTRY_COMPARE_WITH_TIMEOUT(rig.events.size(), events.size(), 10000);
    QCOMPARE(rig.events, events);
    QCOMPARE(rig.engine->currentDeck(), nextLoaded ? Deck::A : Deck::B);
    QCOMPARE(rig.calls.contains("A play three.mp4"), nextLoaded);
}

void TestCrossfader::imageTimerDelays_data()
{
    QTest::addColumn<qlonglong>("pictureMs");
    QTest::addColumn<int>("transitionMs");
    QTest::addColumn<bool>("nextLoaded");
    QTest::addColumn<int>("firstDelay");      // deck A's timer after play and the next load
    QTest::addColumn<bool>("nextAfterBlend"); // an item is preloaded on A when B takes over
    QTest::addColumn<int>("secondDelay");     // deck B's timer after the blend or cut
    QTest::newRow("5000 / 1000, last") << qlonglong(5000) << 1000 << true << 4000 << false << 4000;
    QTest::newRow("5000 / 1000, another follows") << qlonglong(5000) << 1000 << true << 4000 << true << 3000;
    QTest::newRow("10 s after 2 s, another follows")
        << qlonglong(10000) << 2000 << true << 8000 << true << 6000;
    QTest::newRow("alone") << qlonglong(5000) << 1000 << false << 5000 << false << -1;
    QTest::newRow("cut") << qlonglong(5000) << 0 << true << 5000 << true << 5000;
    QTest::newRow("no duration is 5 s") << qlonglong(0) << 1000 << true << 4000 << false << 4000;
    QTest::newRow("negative duration is 5 s") << qlonglong(-20) << 0 << true << 5000 << false << 5000;
    QTest::newRow("blend longer than picture") << qlonglong(1500) << 1000 << true << 500 << true << 0;
}

void TestCrossfader::imageTimerDelays()
{
    QFETCH(qlonglong, pictureMs);
    QFETCH(int, transitionMs);
    QFETCH(bool, nextLoaded);
    QFETCH(int, firstDelay);
    QFETCH(bool, nextAfterBlend);
    QFETCH(int, secondDelay);
    Rig rig;
    rig.startPlaylist();
    rig.engine->setTransitionDuration(transitionMs);
    rig.engine->loadDeckA(rig.file("one.png"), pictureMs);
    rig.engine->play();
    QVERIFY(rig.engine->isImageTimingArmed());
    QVERIFY(rig.engine->isPlaying());
    // The picture on air learns of its successor when that is loaded.
    if (nextLoaded)
        rig.engine->loadDeckB(rig.file("two.png", Qt::blue), pictureMs);
    QCOMPARE(rig.engine->imageTimerDelayMs(Deck::A), firstDelay);
    QVERIFY(rig.engine->isImageTimerActive(Deck::A));
    if (!nextLoaded)
        return;

    Crossfader *e = rig.engine.get();
    QObject::connect(e, &Crossfader::playlistDeckAFinished, e, [&] {
        if (nextAfterBlend)
            rig.engine->loadDeckA(rig.file("three.png", Qt::green), pictureMs);
    });
    rig.expire("imageTimerA");
    rig.nowMs += transitionMs;
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->currentDeck(), Deck::B, 10000);
    QCOMPARE(rig.engine->imageTimerDelayMs(Deck::B), secondDelay);
    QVERIFY(rig.engine->isImageTimerActive(Deck::B) || secondDelay == 0); // 0 may have fired already
    QVERIFY(!rig.engine->isImageTimerActive(Deck::A));
}

void TestCrossfader::twoPicturePlaylist()
{
    Rig rig;
    rig.startPlaylist();
    rig.engine->setTransitionDuration(1000);
    rig.engine->loadDeckA(rig.file("one.png"), 5000);
    rig.engine->loadDeckB(rig.file("two.png", Qt::blue), 5000);
    rig.engine->play();
    QCOMPARE(rig.engine->imageTimerDelayMs(Deck::A), 4000); // starts to fade at 4 s ...
    rig.expire("imageTimerA");
    QVERIFY(rig.engine->isCrossfadeRunning());
    rig.nowMs += 1000; // ... and is gone at 5 s
    QTRY_COMPARE_WITH_TIMEOUT(rig.events.size(), 2, 10000);
    QCOMPARE(rig.events, (QStringList{"playlistDeckAFinished", "playlistTransitionFinished"}));
    QVERIFY(!rig.engine->deckHoldsPicture(Deck::A));
    QCOMPARE(rig.engine->imageTimerDelayMs(Deck::B), 4000); // the last picture: 5000 - 1000
    rig.expire("imageTimerB");
    QCOMPARE(rig.events.last(), QStringLiteral("playbackDeckBFinished"));
    QVERIFY(!rig.engine->isImageTimingArmed());
    QVERIFY(!rig.engine->isPlaying());
    // A stray end report of the picture deck changes nothing.
    rig.events.clear();
    rig.engine->loadDeckA(QString(), 0);
    QVERIFY(rig.events.isEmpty());
}

void TestCrossfader::cutPlaylistPlaysEveryItem_data()
{
    // Every way the blend cannot start from a position report: the items must still follow
    // each other, cut at their ends, and the last one must report its end.
    QTest::addColumn<int>("transitionMs");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QList<qint64>>("positions");
    QTest::newRow("cut") << 0 << qint64(3000) << QList<qint64>{0, 1000, 2960};
    QTest::newRow("unknown duration") << 1000 << qint64(0) << QList<qint64>{0, 1000, 2960};
    QTest::newRow("window shorter than the reports") << 10 << qint64(3000) << QList<qint64>{0, 1000, 2960};
}

void TestCrossfader::cutPlaylistPlaysEveryItem()
{
    QFETCH(int, transitionMs);
    QFETCH(qint64, durationMs);
    QFETCH(QList<qint64>, positions);
    Rig rig;
    rig.a->durationMs = rig.b->durationMs = durationMs;
    rig.startPlaylist();
    rig.engine->setTransitionDuration(transitionMs);
    rig.engine->loadDeckA(rig.file("one.mp4"), 0);
    rig.engine->loadDeckB(rig.file("two.mp4"), 0);
    // As the playlist engine does: the freed deck receives the next item.
    Crossfader *e = rig.engine.get();
    QObject::connect(e, &Crossfader::playlistDeckAFinished, e, [&] {
        if (!rig.calls.contains("A play three.mp4"))
            rig.engine->loadDeckA(rig.file("three.mp4"), 0);
    });
    rig.engine->play();
    for (ScriptedDeck *deck : {rig.a, rig.b, rig.a}) {
        for (qint64 p : positions)
            deck->reportPosition(p);
        QVERIFY(!rig.engine->isCrossfadeRunning());
        deck->reachEnd();
    }
    QStringList plays = rig.calls.filter(QRegularExpression(" play "));
    QCOMPARE(plays, (QStringList{"A play one.mp4", "B play two.mp4", "A play three.mp4"}));
    QCOMPARE(rig.events,
             (QStringList{"playlistDeckAFinished", "playlistTransitionFinished", "playlistDeckBFinished",
                          "playlistTransitionFinished", "playbackDeckAFinished"}));
    QCOMPARE(rig.b->volume(), 0.0f);
    QCOMPARE(rig.a->volume(), 1.0f);
}

void TestCrossfader::cutPicturePlaylistEndsOnLastPicture()
{
    // After a cut the outgoing picture is gone: the last picture ends the playlist instead of
    // cutting back to the one before it.
    Rig rig;
    rig.startPlaylist();
    rig.engine->loadDeckA(rig.file("one.png"), 2000);
    rig.engine->loadDeckB(rig.file("two.png", Qt::blue), 2000);
    rig.engine->play();
    rig.expire("imageTimerA");
    QCOMPARE(rig.engine->currentDeck(), Deck::B);
    QCOMPARE(rig.engine->imageTimerDelayMs(Deck::B), 2000);
    rig.expire("imageTimerB");
    QCOMPARE(rig.events,
             (QStringList{"playlistDeckAFinished", "playlistTransitionFinished", "playbackDeckBFinished"}));
    QCOMPARE(rig.engine->currentDeck(), Deck::B);
}

void TestCrossfader::busChangeStopsCrossfade()
{
    Rig rig;
    rig.startPlaylist();
    rig.engine->setTransitionDuration(2000);
    rig.engine->loadDeckA(rig.file("one.mp4"), 0);
    rig.engine->loadDeckB(rig.file("two.mp4"), 0);
    rig.engine->play();
    QSignalSpy progress(rig.engine.get(), &Crossfader::crossfadeProgressChanged);
    rig.a->reportPosition(8000);
    rig.nowMs += 500;
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 0, 10000);

    rig.startSinglePad(); // another source on air, with no stop of the decks
    QTRY_VERIFY_WITH_TIMEOUT(!rig.engine->isCrossfadeRunning(), 10000);
    const int seen = progress.count();
    rig.nowMs += 5000;
    QTest::qWait(100);
    QCOMPARE(progress.count(), seen);
    QVERIFY(rig.events.isEmpty());
    QCOMPARE(rig.engine->currentDeck(), Deck::A);

    // A stop through the bus stops both decks and resets the faders.
    rig.bus.inputStop();
    QCOMPARE(rig.a->playbackState(), MediaPlayer::StoppedState);
    QCOMPARE(rig.b->playbackState(), MediaPlayer::StoppedState);
    QCOMPARE(rig.a->volume(), 1.0f);
    QCOMPARE(rig.b->volume(), 1.0f);
}

void TestCrossfader::stopKeepsContentCleanDropsIt()
{
    Rig rig;
    rig.startPlaylist();
    rig.engine->loadDeckA(rig.file("one.png"), 5000);
    rig.engine->loadDeckB(rig.file("two.mp4"), 0);
    rig.engine->play();
    QVERIFY(rig.engine->isPlaying());
    rig.engine->stop();
    QVERIFY(!rig.engine->isPlaying());
    QVERIFY(!rig.engine->isImageTimerActive(Deck::A));
    QVERIFY(rig.engine->deckHoldsPicture(Deck::A));
    QCOMPARE(rig.b->source().fileName(), QStringLiteral("two.mp4"));
    const bool gpu = gpuAvailable(*rig.engine);
    QCOMPARE(rig.engine->deckFrame(Deck::A).isValid(), gpu);

    QSignalSpy frames(rig.engine.get(), &Crossfader::gpuVideoFrameReady);
    rig.engine->clean();
    QVERIFY(!rig.engine->deckHoldsPicture(Deck::A));
    QVERIFY(rig.b->source().isEmpty());
    QVERIFY(!rig.engine->deckFrame(Deck::A).isValid());
    QVERIFY(!rig.engine->deckFrame(Deck::B).isValid());
    QCOMPARE(frames.count(), 0);
    if (!gpu)
        QSKIP("no OpenGL here: the program frames are not rendered");
    rig.engine->loadDeckB(rig.file("three.png"), 0); // not the current deck: no program frame
    QCOMPARE(frames.count(), 0);
    rig.engine->loadDeckA(rig.file("four.png"), 0);
    QCOMPARE(frames.count(), 1);
}

void TestCrossfader::pictureRendersAtOnce()
{
    Rig rig;
    if (!gpuAvailable(*rig.engine))
        QSKIP("no OpenGL here");
    QSignalSpy frames(rig.engine.get(), &Crossfader::gpuVideoFrameReady);
    rig.engine->loadDeckA(rig.file("still.png", QColor(10, 200, 30)), 0);
    QCOMPARE(frames.count(), 1); // before play
    const GpuVideoFrame frame = frames.first().first().value<GpuVideoFrame>();
    QCOMPARE(frame.size, QSize(64, 36));
    QImage image;
    QVERIFY(gpuReadback(rig.engine->d3dContext().get(), frame.texture.get(), &image) == GpuCode::Ok);
    const QColor centre = image.pixelColor(32, 18);
    QVERIFY2(qAbs(centre.red() - 10) <= 2 && qAbs(centre.green() - 200) <= 2 && qAbs(centre.blue() - 30) <= 2,
             qPrintable(centre.name()));
}

void TestCrossfader::blendShowsBothPictures()
{
    Rig rig;
    if (!gpuAvailable(*rig.engine))
        QSKIP("no OpenGL here");
    rig.startPlaylist();
    rig.engine->setTransitionDuration(2000);
    rig.engine->loadDeckA(rig.file("red.png", QColor(255, 0, 0)), 5000);
    rig.engine->loadDeckB(rig.file("blue.png", QColor(0, 0, 255)), 5000);
    rig.engine->play();
    GpuVideoFrame last;
    Crossfader *e = rig.engine.get();
    QObject::connect(e, &Crossfader::gpuVideoFrameReady, e, [&](GpuVideoFrame f) { last = f; });
    rig.expire("imageTimerA");
    rig.nowMs += 1000; // half way
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->crossfadeProgress(), 0.5f, 10000);
    QVERIFY(last.isValid());
    QImage image;
    QVERIFY(gpuReadback(rig.engine->d3dContext().get(), last.texture.get(), &image) == GpuCode::Ok);
    const QColor mixed = image.pixelColor(32, 18);
    QVERIFY2(qAbs(mixed.red() - 128) <= 3 && mixed.green() <= 3 && qAbs(mixed.blue() - 128) <= 3,
             qPrintable(mixed.name()));
}

void TestCrossfader::blendFramesFollowTheIncomingDeck()
{
    Rig rig;
    if (!gpuAvailable(*rig.engine))
        QSKIP("no OpenGL here");
    rig.startVideoBlend();
    rig.nowMs += 1000;
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->crossfadeProgress(), 0.5f, 10000);

    QSignalSpy frames(rig.engine.get(), &Crossfader::gpuVideoFrameReady);
    const auto centre = [&] {
        const GpuVideoFrame last = frames.last().first().value<GpuVideoFrame>();
        QImage image;
        if (gpuReadback(rig.engine->d3dContext().get(), last.texture.get(), &image) != GpuCode::Ok)
            return QColor();
        return image.pixelColor(16, 9);
    };
    const auto near = [](QColor c, int r, int g, int b) {
        return qAbs(c.red() - r) <= 3 && qAbs(c.green() - g) <= 3 && qAbs(c.blue() - b) <= 3;
    };
    // Until the incoming deck delivers, the outgoing deck's frames drive the program.
    rig.a->videoSink()->setVideoFrame(solidFrame(Qt::red));
    QCOMPARE(frames.count(), 1);
    rig.b->videoSink()->setVideoFrame(solidFrame(Qt::blue));
    QCOMPARE(frames.count(), 2);
    QVERIFY2(near(centre(), 128, 0, 128), qPrintable(centre().name()));
    // A blended picture says it shows a picture of each deck; one deck's alone, only that.
    const auto sourcesOf = [&](qsizetype i) { return frames.at(i).first().value<GpuVideoFrame>().sources; };
    QVERIFY(sourcesOf(0)[0] != 0);
    QVERIFY(sourcesOf(1)[0] != 0 && sourcesOf(1)[1] != 0 && sourcesOf(1)[0] != sourcesOf(1)[1]);
    QVERIFY(sourcesOf(1)[0] == sourcesOf(0)[0] || sourcesOf(1)[1] == sourcesOf(0)[0]);
    // The incoming deck's first picture comes at once, its clock runs from the second: until
    // then the outgoing frames still drive the program, or one coming before that second
    // picture would never be shown.
    rig.a->videoSink()->setVideoFrame(solidFrame(QColor(0, 255, 0)));
    QCOMPARE(frames.count(), 3);
    QVERIFY2(near(centre(), 0, 128, 128), qPrintable(centre().name()));
    rig.b->videoSink()->setVideoFrame(solidFrame(Qt::blue));
    QCOMPARE(frames.count(), 4);
    // Then the incoming deck's frames do, each with the outgoing deck's latest frame in it.
    rig.a->videoSink()->setVideoFrame(solidFrame(Qt::red));
    QCOMPARE(frames.count(), 4);
    rig.b->videoSink()->setVideoFrame(solidFrame(Qt::blue));
    QCOMPARE(frames.count(), 5);
    QVERIFY2(near(centre(), 128, 0, 128), qPrintable(centre().name()));
    QCOMPARE(frames.last().first().value<GpuVideoFrame>().size, QSize(32, 18));
    // An incoming clip at a lower rate, or one that stalls, does not hold the outgoing one:
    // an outgoing frame with no incoming frame since the one before it drives the program.
    rig.a->videoSink()->setVideoFrame(solidFrame(QColor(0, 255, 0)));
    QCOMPARE(frames.count(), 5);
    rig.a->videoSink()->setVideoFrame(solidFrame(Qt::red));
    QCOMPARE(frames.count(), 6);
    QVERIFY2(near(centre(), 128, 0, 128), qPrintable(centre().name()));
    rig.b->videoSink()->setVideoFrame(solidFrame(Qt::blue));
    QCOMPARE(frames.count(), 7);
    // An incoming deck that stops delivering hands the program back to the outgoing one.
    rig.b->stop();
    rig.a->videoSink()->setVideoFrame(solidFrame(Qt::red));
    QCOMPARE(frames.count(), 8);
}

void TestCrossfader::outgoingFrameDueBeforeTheIncomingOneDrives_data()
{
    QTest::addColumn<int>("incomingPhaseMs"); // after each outgoing frame, both decks at 30 fps
    QTest::addColumn<bool>("outgoingDrives");
    QTest::newRow("incoming due well before the next outgoing frame: left out") << 5 << false;
    QTest::newRow("incoming due just before the next outgoing frame: drives") << 30 << true;
}

void TestCrossfader::outgoingFrameDueBeforeTheIncomingOneDrives()
{
    // Both decks deliver at the same rate; when the incoming deck's frame comes just before the
    // outgoing deck's, jitter puts it after now and then, and an outgoing frame left out would
    // be replaced before any incoming frame showed it.
    QFETCH(int, incomingPhaseMs);
    QFETCH(bool, outgoingDrives);
    Rig rig;
    if (!gpuAvailable(*rig.engine))
        QSKIP("no OpenGL here");
    rig.startVideoBlend();
    QTRY_VERIFY_WITH_TIMEOUT(rig.engine->crossfadeProgress() >= 0.0f && rig.b->playbackState() == MediaPlayer::PlayingState,
                             10000);
    QSignalSpy frames(rig.engine.get(), &Crossfader::gpuVideoFrameReady);
    const qint64 startMs = rig.nowMs;
    for (int i = 0; i < 4; ++i) {
        rig.nowMs = startMs + i * 33;
        rig.a->videoSink()->setVideoFrame(solidFrame(Qt::red));
        rig.nowMs = startMs + i * 33 + incomingPhaseMs;
        rig.b->videoSink()->setVideoFrame(solidFrame(Qt::blue));
    }
    const qsizetype before = frames.count();
    rig.nowMs = startMs + 4 * 33;
    rig.a->videoSink()->setVideoFrame(solidFrame(Qt::red));
    QCOMPARE(frames.count() - before, outgoingDrives ? 1 : 0);
}

void TestCrossfader::cutShowsNoPictureOfTheIncomingDecksLastItem()
{
    Rig rig;
    if (!gpuAvailable(*rig.engine))
        QSKIP("no OpenGL here");
    rig.startPlaylist();
    rig.engine->setTransitionDuration(0);
    rig.engine->loadDeckA(rig.file("one.mp4"), 0);
    rig.engine->loadDeckB(rig.file("two.mp4"), 0);
    rig.engine->play();
    // Deck B's last picture of an item it played before, then its next item.
    rig.b->videoSink()->setVideoFrame(solidFrame(Qt::blue));
    rig.engine->loadDeckB(rig.file("three.mp4"), 0);
    rig.a->videoSink()->setVideoFrame(solidFrame(Qt::red));

    QSignalSpy frames(rig.engine.get(), &Crossfader::gpuVideoFrameReady);
    rig.a->reachEnd();
    QVERIFY(rig.calls.contains("B play three.mp4"));
    // The program keeps deck A's last picture until deck B's item delivers its first.
    QCOMPARE(frames.count(), 0);
    rig.b->videoSink()->setVideoFrame(solidFrame(QColor(0, 255, 0)));
    QCOMPARE(frames.count(), 1);
    QImage image;
    QVERIFY(gpuReadback(rig.engine->d3dContext().get(), frames.last().first().value<GpuVideoFrame>().texture.get(),
                        &image) == GpuCode::Ok);
    const QColor centre = image.pixelColor(16, 9);
    QVERIFY2(centre.green() >= 250 && centre.red() <= 3 && centre.blue() <= 3, qPrintable(centre.name()));
}

KVP_TEST_GUI_MAIN(TestCrossfader)
#include "tst_crossfader.moc"
