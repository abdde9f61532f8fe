// The program engine on the real media engine, with short generated clips: ends and loops of a
// single pad, a cut playlist of three videos and a blended one, all judged by their signals.

#include "Crossfader.h"
#include "DeckPlayer.h"
#include "UniversalComponents.h"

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

using Deck = Crossfader::Deck;
constexpr int kTimeoutMs = 30000;

} // namespace

class TestCrossfaderMedia : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QStringList m_clips; // 1.5 s each, with sound
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;

private slots:
    void initTestCase();
    void singlePadEnds_data();
    void singlePadEnds();
    void cutPlaylistPlaysAllThree();
    void blendedPlaylistSwitchesDecks();
};

void TestCrossfaderMedia::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char *name : {"one.mp4", "two.mp4", "three.mp4"}) {
        const QString path = m_dir.filePath(QLatin1String(name));
        QVERIFY2(KvpTest::makeVideo(path, QSize(160, 90), 1.5, 25, true), name);
        m_clips << path;
    }
    GpuDevice::create(&m_device, &m_context);
}

void TestCrossfaderMedia::singlePadEnds_data()
{
    QTest::addColumn<bool>("loop");
    QTest::newRow("loop off reports the end once") << false;
    QTest::newRow("loop on restarts silently") << true;
}

void TestCrossfaderMedia::singlePadEnds()
{
    QFETCH(bool, loop);
    pad owner;
    UniversalComponents bus;
    Crossfader engine;
    engine.setUniversalComponents(&bus);
    QSignalSpy finished(&engine, &Crossfader::playbackDeckAFinished);
    QSignalSpy levels(&engine, &Crossfader::audioLevelChanged);
    QList<qlonglong> positions;
    connect(&engine, &Crossfader::playbackPositionChanged, &engine,
            [&](qlonglong position, qlonglong) { positions << position; });

    bus.inputClick(&owner, QStringLiteral("clip"), UniversalSourceLabel::SinglePad, SingleContent, DeckA,
                   1500, Video);
    engine.clean();
    engine.loadDeckA(m_clips.first(), 1500);
    engine.setLoopEnabled(loop);
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying(), kTimeoutMs);
    if (!loop) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kTimeoutMs);
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        QVERIFY(levels.count() > 0); // the deck's audio tap feeds the meter
        return;
    }
    // A restart shows as the position falling back; nothing is reported for it.
    const auto restarted = [&] {
        for (int i = 1; i < positions.size(); ++i)
            if (positions.at(i) < positions.at(i - 1))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restarted(), kTimeoutMs);
    QCOMPARE(finished.count(), 0);
    QVERIFY(engine.isPlaying());
    engine.setLoopEnabled(false); // the next end reports
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kTimeoutMs);
}

void TestCrossfaderMedia::cutPlaylistPlaysAllThree()
{
    pad owner;
    UniversalComponents bus;
    Crossfader engine;
    engine.setUniversalComponents(&bus);
    QStringList events;
    QStringList started;
    // As the playlist engine does: the freed deck receives the next item.
    int next = 2;
    connect(&engine, &Crossfader::playlistDeckAFinished, &engine, [&] {
        events << "playlistDeckAFinished";
        if (next < m_clips.size())
            engine.loadDeckA(m_clips.at(next++), 1500);
    });
    connect(&engine, &Crossfader::playlistDeckBFinished, &engine, [&] {
        events << "playlistDeckBFinished";
        if (next < m_clips.size())
            engine.loadDeckB(m_clips.at(next++), 1500);
    });
    connect(&engine, &Crossfader::playlistTransitionFinished, &engine, [&] { events << "transition"; });
    connect(&engine, &Crossfader::playbackDeckAFinished, &engine, [&] { events << "playbackDeckAFinished"; });
    connect(&engine, &Crossfader::playbackDeckBFinished, &engine, [&] { events << "playbackDeckBFinished"; });
    for (Deck deck : {Deck::A, Deck::B}) {
        connect(engine.deckPlayer(deck), &DeckPlayer::playbackStateChanged, &engine,
                [&, deck](MediaPlayer::PlaybackState state) {
                    if (state == MediaPlayer::PlayingState)
                        started << engine.deckPlayer(deck)->source().fileName();
                });
    }

    bus.inputClick(&owner, QStringLiteral("list"), UniversalSourceLabel::Playlist, PlaylistSequence, DeckAB,
                   4500, Video);
    engine.stop();
    engine.setLoopEnabled(false);
    engine.setTransitionDuration(0); // "CUT"
    engine.loadDeckA(m_clips.at(0), 1500);
    engine.loadDeckB(m_clips.at(1), 1500);
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 5, kTimeoutMs);
    QCOMPARE(events, (QStringList{"playlistDeckAFinished", "transition", "playlistDeckBFinished",
                                  "transition", "playbackDeckAFinished"}));
    QCOMPARE(started, (QStringList{"one.mp4", "two.mp4", "three.mp4"}));
}

void TestCrossfaderMedia::blendedPlaylistSwitchesDecks()
{
    pad owner;
    UniversalComponents bus;
    Crossfader engine;
    engine.setUniversalComponents(&bus);
    QStringList events;
    QList<float> progress;
    qlonglong startPosition = -1;
    qlonglong duration = 0;
    connect(&engine, &Crossfader::crossfadeProgressChanged, &engine, [&](float p) {
        if (progress.isEmpty()) {
            startPosition = engine.deckPlayer(Deck::A)->position();
            duration = engine.deckPlayer(Deck::A)->duration();
        }
        progress << p;
    });
    connect(&engine, &Crossfader::playlistDeckAFinished, &engine, [&] { events << "playlistDeckAFinished"; });
    connect(&engine, &Crossfader::playlistTransitionFinished, &engine, [&] { events << "transition"; });
    connect(&engine, &Crossfader::playbackDeckBFinished, &engine, [&] { events << "playbackDeckBFinished"; });

    bus.inputClick(&owner, QStringLiteral("list"), UniversalSourceLabel::Playlist, PlaylistSequence, DeckAB,
                   3000, Video);
    engine.stop();
    engine.setTransitionDuration(600);
    engine.loadDeckA(m_clips.at(0), 1500);
    engine.loadDeckB(m_clips.at(1), 1500);
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("transition"), kTimeoutMs);
    QCOMPARE(events.mid(0, 2), (QStringList{"playlistDeckAFinished", "transition"}));
    // The blend begins inside the last 600 ms, while the outgoing clip still plays.
    QVERIFY2(duration > 0 && startPosition >= duration - 600 && startPosition < duration,
             qPrintable(QStringLiteral("%1 of %2").arg(startPosition).arg(duration)));
    QCOMPARE(progress.last(), 1.0f);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(engine.currentDeck(), Deck::B);
    QCOMPARE(engine.deckPlayer(Deck::B)->volume(), 1.0f);
    QVERIFY(engine.deckPlayer(Deck::A)->source().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(events.last(), QStringLiteral("playbackDeckBFinished"), kTimeoutMs);
}

KVP_TEST_GUI_MAIN(TestCrossfaderMedia)
#include "tst_crossfader_media.moc"
