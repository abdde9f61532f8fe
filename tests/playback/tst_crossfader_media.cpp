// The program engine on the real media engine, with short generated clips: ends and loops of a
// single pad, a cut playlist of three videos and a blended one, all judged by their signals.

#include "Crossfader.h"
#include "DeckPlayer.h"
#include "UniversalComponents.h"

#include "fixtures.h"
#include "testenv.h"

#include "gpu/GpuReadback.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Runs a real Crossfader on short generated clips and judges it from outside: by the signals it
// emits, the positions and volumes of its decks, and the frames and sound levels it reports. The
// clips are made once up front and shared, while each test builds its own bus and engine. A test
// connects its recorders before it loads and plays, so that early signals are not lost, then waits
// in the event loop until the recorded events show the expected state. The empty QObject subclass
// serves only as the owner passed with each click on the bus.
class pad : public QObject
{
    Q_OBJECT
};

namespace {

using Deck = Crossfader::Deck;
constexpr int kTimeoutMs = 30000;

// Averages the grey values of a 32 by 18 copy, 576 samples, which keeps the cost per frame small.
// The division drops the fraction, so an average of 0.9 counts as 0. The image must not be null:
// its scaled copy would have no pixels to divide by.
int meanLuma(const QImage &image)
{
    qint64 sum = 0;
    const QImage small = image.scaled(32, 18).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            sum += small.constScanLine(y)[x];
    return int(sum / (small.width() * small.height()));
}

// Unlike the mean, this finds a single lit pixel in an otherwise black picture. Every fourth byte
// is alpha and is skipped, because opaque black carries 255 there and would read as full
// brightness.
int brightestChannel(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    int most = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width() * 4; ++x)
            if (x % 4 != 3)
                most = std::max<int>(most, row[x]);
    }
    return most;
}

} // namespace

class TestCrossfaderMedia : public QObject
{
    Q_OBJECT
private:
    // Holds the clips and the files the fade test adds; it is deleted with the test object, so the
    // paths stay valid through all tests.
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
    void fadeOutReachesBlackAndSilence_data();
    void fadeOutReachesBlackAndSilence();
};

// Qt Test calls this once before the other slots, and a failure here keeps them from running, so
// they can index the three clips without checking.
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
        // The wait above returns at the first report; this pause gives a wrong second one time to
        // arrive before the count is checked again.
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        QVERIFY(levels.count() > 0); // the deck's audio tap feeds the meter
        return;
    }
    // A restart shows as the position falling back; nothing is reported for it.
    const auto restarted = [&] {
        // Compares each position with the one before: 1400, 1480, 20 gives true at the third
        // entry. With fewer than two positions the loop does not run and the answer is false.
        for (int i = 1; i < positions.size(); ++i)
            if (positions.at(i) < positions.at(i - 1))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restarted(), kTimeoutMs);
    QCOMPARE(finished.count(), 0);
    QVERIFY(engine.isPlaying());
    // Switched while the clip is running, so the setting has to take effect without another load
    // or play.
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
    // Both handlers share one index, starting after the two clips loaded by hand. The end of
    // one.mp4 puts three.mp4 on deck A and moves the index to 3; the end of two.mp4 then finds
    // nothing left to load. That makes the third clip the last, and its end is reported as a
    // playback end instead of a playlist one.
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
        // The deck is captured by value because the loop variable is gone when the signal arrives.
        // A name is added on every change to playing, so the comparison at the end also fails if a
        // clip starts twice.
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
    // The first progress report marks the start of the blend. Position and duration are taken
    // right then, since deck A has lost its source by the end of the transition.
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
    // For a clip of exactly 1500 ms the blend has to begin from 900 up to 1499 ms. The check below
    // uses the duration reported by the player, which may differ a little from the nominal one.
    engine.setTransitionDuration(600);
    engine.loadDeckA(m_clips.at(0), 1500);
    engine.loadDeckB(m_clips.at(1), 1500);
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("transition"), kTimeoutMs);
    // Compares only the first two events, so anything recorded after them cannot upset the order
    // check.
    QCOMPARE(events.mid(0, 2), (QStringList{"playlistDeckAFinished", "transition"}));
    // The blend begins inside the last 600 ms, while the outgoing clip still plays.
    QVERIFY2(duration > 0 && startPosition >= duration - 600 && startPosition < duration,
             qPrintable(QStringLiteral("%1 of %2").arg(startPosition).arg(duration)));
    QCOMPARE(progress.last(), 1.0f);
    // Equal neighbours pass; only a progress value that falls back fails.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(engine.currentDeck(), Deck::B);
    QCOMPARE(engine.deckPlayer(Deck::B)->volume(), 1.0f);
    QVERIFY(engine.deckPlayer(Deck::A)->source().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(events.last(), QStringLiteral("playbackDeckBFinished"), kTimeoutMs);
}

KVP_TEST_GUI_MAIN(TestCrossfaderMedia)
#include "tst_crossfader_media.moc"

// The program output read back frame by frame goes down to black, and the program meter (fed
// by the decks' taps) to silence; after the stop that follows, no picture comes back.
void TestCrossfaderMedia::fadeOutReachesBlackAndSilence_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("video with sound") << false;
    QTest::newRow("still picture") << true;
}

void TestCrossfaderMedia::fadeOutReachesBlackAndSilence()
{
    QFETCH(bool, picture);
    const QString path = m_dir.filePath(picture ? "still.png" : "long.mp4");
    // Each row has its own file, made on first use. The video lasts 6 s so that it is still
    // playing after the wait for full level and the 600 ms fade.
    if (!QFile::exists(path))
        QVERIFY(picture ? KvpTest::makeImage(path, QSize(160, 90)) : KvpTest::makeVideo(path, QSize(160, 90), 6.0));
    pad owner;
    UniversalComponents bus;
    Crossfader engine;
    engine.setUniversalComponents(&bus);
    QList<int> lumas;
    QImage last;
    connect(&engine, &Crossfader::gpuVideoFrameReady, &engine, [&](const GpuVideoFrame &frame) {
        QImage image;
        // A frame that cannot be read back is dropped, so the last image and the last luma always
        // belong to the same frame.
        if (gpuSucceeded(gpuReadback(engine.d3dContext().get(), frame.texture.get(), &image))) {
            last = image;
            lumas << meanLuma(image);
        }
    });
    float levelDb = 0.0f;
    // The level starts at 0 dB, which would already pass the loudness check below; the count makes
    // sure a real report has come in.
    int levelReports = 0;
    connect(&engine, &Crossfader::audioLevelChanged, &engine, [&](float leftDb, float) {
        levelDb = leftDb;
        ++levelReports;
    });

    bus.inputClick(&owner, path, UniversalSourceLabel::SinglePad, SingleContent, DeckA, 0, picture ? Image : Video);
    engine.clean();
    engine.loadDeckA(path, 0);
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(!lumas.isEmpty() && lumas.last() > 40, kTimeoutMs);
    if (!picture)
        QTRY_VERIFY_WITH_TIMEOUT(levelReports > 0 && levelDb > -20.0f, kTimeoutMs);
    const int fullLuma = lumas.last();

    QSignalSpy finished(&engine, &Crossfader::fadeOutFinished);
    // Marks where the fade begins in the list, so frames shown earlier cannot pass for steps of
    // it.
    const int before = lumas.size();
    engine.fadeOut(600);
    QVERIFY(engine.isFadingOut());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kTimeoutMs);
    // Allows one step of 255 in any channel for rounding.
    QVERIFY2(brightestChannel(last) <= 1, qPrintable(QString::number(brightestChannel(last))));
    QCOMPARE(engine.deckPlayer(Deck::A)->volume(), 0.0f);
    // The steps between are there too: a fade, not a cut.
    const QList<int> during = lumas.mid(before);
    // With a full luma of 100, at least one frame has to fall between 21 and 79; a jump straight
    // from full to black would leave none.
    QVERIFY(std::any_of(during.cbegin(), during.cend(),
                        [fullLuma](int l) { return l > fullLuma / 5 && l < fullLuma * 4 / 5; }));
    if (!picture) {
        // The sound keeps coming until the owner stops it; it is measured as heard: silent.
        const int reports = levelReports;
        // Waits for at least three new reports, so the level compared next was measured after the
        // fade had ended.
        QTRY_VERIFY_WITH_TIMEOUT(levelReports > reports + 2, kTimeoutMs);
        QCOMPARE(levelDb, -100.0f);
    }

    engine.stop();
    const int afterStop = lumas.size();
    QTest::qWait(300);
    // Passes when no frame arrives at all; one that does has to average 0.
    for (int l : lumas.mid(afterStop))
        QCOMPARE(l, 0);
    QCOMPARE(engine.deckPlayer(Deck::A)->volume(), 0.0f);

    // New content comes at full level.
    engine.loadDeckA(path, 0);
    engine.play();
    // Checked right after play, without waiting: the gain and volume that the fade left at zero
    // have to be back by the time the call returns.
    QCOMPARE(engine.fadeGain(), 1.0f);
    QCOMPARE(engine.deckPlayer(Deck::A)->volume(), 1.0f);
}
