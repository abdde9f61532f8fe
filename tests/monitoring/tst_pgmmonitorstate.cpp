// What the monitors show, without widgets: the time texts and the PGM time display's modes,
// driven on a clock the test steps by hand.

#include "MonitorText.h"
#include "PGMMonitorState.h"

#include "testenv.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// Checks the time texts and PGMMonitorState by playing the deck's part: a test starts content or a
// playlist, reports positions or steps the clock, then reads back status, bar and texts. The
// MonitorText tables come first, because plain() builds its expected strings with those same label
// functions. Each test makes its own state, so the only thing shared between them is m_nowMs,
// which init() resets. A clock-driven test attaches the clock before it starts a mode, then adds
// to m_nowMs and calls tick(), stop() or end(), which read the new time.
class TestPGMMonitorState : public QObject
{
    Q_OBJECT
private:
    qint64 m_nowMs = 0;
    // The lambda reads m_nowMs at each call, so a later step of the clock is seen without
    // attaching again. It holds a pointer to this object, which outlives the local states in the
    // tests.
    void attachClock(PGMMonitorState &state)
    {
        state.setClock([this] { return m_nowMs; });
    }
    // Joins the three texts so that one comparison checks them together. The order, duration, in,
    // out, has to match plain().
    static QString shown(const PGMMonitorState &state)
    {
        return state.durationText() + QLatin1Char('|') + state.inText() + QLatin1Char('|') + state.outText();
    }
    // The expected side of shown(): takes bare times and puts them through the label functions, so
    // the markup is not repeated in these tests.
    static QString plain(const QString &duration, const QString &in, const QString &out)
    {
        return MonitorText::durationLabel(duration) + QLatin1Char('|') + MonitorText::inLabel(in) +
               QLatin1Char('|') + MonitorText::outLabel(out);
    }

private slots:
    // Runs before each test function and each data row. The start is not zero, so a position taken
    // from the raw reading instead of the time passed would show up as 100000 ms.
    void init() { m_nowMs = 100000; }

    void timecodes_data();
    void timecodes();
    void progressRounding_data();
    void progressRounding();
    void previewProgress_data();
    void previewProgress();
    void statusColours();

    void plainModeFollowsTheDeck();
    void zeroDurationLeavesTheBar();
    void playlistRunsOnItsOwnClock();
    void playlistStoppedAfterItsTotal();
    void markPlaylistEndedOnlyInPlaylistMode();
    void pictureCountsUpWithoutTotal();
};

// The qint64 casts are needed: QTest checks each streamed value against its column's type. Parts
// of a second are cut, not rounded, so 61500 ms is 61 s and reads 00:01:01.
void TestPGMMonitorState::timecodes_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("below a second") << qint64(999) << "00:00:00";
    QTest::newRow("61.5 s") << qint64(61500) << "00:01:01";
    QTest::newRow("one hour two min five") << qint64(3725000) << "01:02:05";
    QTest::newRow("100 hours, not wrapped") << qint64(100) * 3600000 << "100:00:00";
    QTest::newRow("negative counts as zero") << qint64(-5000) << "00:00:00";
}

void TestPGMMonitorState::timecodes()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(MonitorText::formatTimecode(ms), text);
    // Integer division cuts towards zero: 999 gives 0, while -5000 gives -5, so formatSeconds has
    // to treat a negative as zero by itself.
    QCOMPARE(MonitorText::formatSeconds(ms / 1000), text);
}

// The bar runs from 0 to 1000. 0.0005 is half a step and rounds up to 1, 0.0004 is 0.4 of a step
// and rounds down to 0.
void TestPGMMonitorState::progressRounding_data()
{
    QTest::addColumn<float>("fraction");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << 0.0f << 0;
    QTest::newRow("half up") << 0.0005f << 1;
    QTest::newRow("below half") << 0.0004f << 0;
    QTest::newRow("middle") << 0.5f << 500;
    QTest::newRow("above one clamps") << 1.7f << 1000;
    QTest::newRow("negative clamps") << -0.3f << 0;
    // NaN fails every ordered comparison, so a clamp built on less-than and greater-than can let
    // it through to the integer conversion, where the result is undefined.
    QTest::newRow("NaN reads as zero") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void TestPGMMonitorState::progressRounding()
{
    QFETCH(float, fraction);
    QFETCH(int, value);
    QCOMPARE(MonitorText::progressValue(fraction), value);
}

void TestPGMMonitorState::previewProgress_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<int>("value");
    // Without a duration there is nothing to divide by, so the value is 0 wherever the position
    // stands.
    QTest::newRow("no duration") << qint64(500) << qint64(0) << 0;
    QTest::newRow("middle") << qint64(5000) << qint64(10000) << 500;
    // 5 / 10000 of 1000 steps is 0.5, which rounds up to 1.
    QTest::newRow("half away from zero") << qint64(5) << qint64(10000) << 1;
    QTest::newRow("beyond the end is full") << qint64(12000) << qint64(10000) << 1000;
}

void TestPGMMonitorState::previewProgress()
{
    QFETCH(qint64, position);
    QFETCH(qint64, duration);
    QFETCH(int, value);
    QCOMPARE(MonitorText::previewProgressValue(position, duration), value);
}

void TestPGMMonitorState::statusColours()
{
    QCOMPARE(MonitorText::pgmStatusColor("PLAYING"), QString("#00ff00"));
    QCOMPARE(MonitorText::pgmStatusColor("ENDED"), QString("#00bfff"));
    QCOMPARE(MonitorText::pgmStatusColor("STOPPED"), QString("#ff1a1a"));
    QCOMPARE(MonitorText::pgmStatusColor("EMPTY"), QString("#aaaaaa"));
    QCOMPARE(MonitorText::pgmStatusColor("EMERGENCY"), QString("#ff9900"));
    // The two monitors know different words: EMERGENCY is orange on program only, FALLBACK on
    // preview only. On the other monitor each gets the grey that unknown words get.
    QCOMPARE(MonitorText::pgmStatusColor("FALLBACK"), QString("#aaaaaa"));
    QCOMPARE(MonitorText::pgmStatusColor("playing"), QString("#aaaaaa")); // exact match only
    QCOMPARE(MonitorText::prwStatusColor("FALLBACK"), QString("#ff9900"));
    QCOMPARE(MonitorText::prwStatusColor("EMERGENCY"), QString("#aaaaaa"));
    QCOMPARE(MonitorText::statusStyle("#00ff00"), QString("color: #00ff00;font-weight: bold;"));
}

void TestPGMMonitorState::plainModeFollowsTheDeck()
{
    PGMMonitorState state;
    QCOMPARE(state.status(), QString("EMPTY"));
    QCOMPARE(shown(state), plain("00:00:00", "00:00:00", "00:00:00"));

    state.startContent(62400, false);
    QCOMPARE(state.status(), QString("PLAYING"));
    QCOMPARE(state.progressValue(), 0);
    state.updatePlaybackPosition(61500, 62400);
    // OUT is the difference of the whole seconds shown, 62 - 61 = 1, not the 900 ms really left,
    // which would read 0. That way IN and OUT add up to DUR.
    QCOMPARE(shown(state), plain("00:01:02", "00:01:01", "00:00:01"));
    // 61500 / 62400 is 0.98558, so 985.58 steps, rounded to 986.
    QCOMPARE(state.progressValue(), 986);
    state.updatePlaybackPosition(62000, 62400);
    QCOMPARE(shown(state), plain("00:01:02", "00:01:02", "00:00:00"));

    state.stop(); // freezes: the deck's last position stays
    QCOMPARE(state.status(), QString("STOPPED"));
    QCOMPARE(state.positionMs(), qint64(62000));

    // Unlike stop(), end() moves a plain item to its full duration, from 62000 to 62400, and fills
    // the bar.
    state.end();
    QCOMPARE(state.status(), QString("ENDED"));
    QCOMPARE(state.positionMs(), qint64(62400));
    QCOMPARE(state.progressValue(), 1000);
}

void TestPGMMonitorState::zeroDurationLeavesTheBar()
{
    PGMMonitorState state;
    state.startContent(10000, false);
    state.updatePlaybackPosition(4000, 10000);
    QCOMPARE(state.progressValue(), 400);
    // Made after the bar stands at 400, so it counts only what the zero-duration item sends.
    QSignalSpy progress(&state, &PGMMonitorState::progressChanged);

    // A start with a known duration puts the bar at 0; with duration 0 the start, the report and
    // the end all leave it alone, while the texts do go to zero.
    state.startContent(0, false);
    state.updatePlaybackPosition(0, 0);
    state.end();
    QCOMPARE(progress.count(), 0);
    QCOMPARE(state.progressValue(), 400);
    QCOMPARE(shown(state), plain("00:00:00", "00:00:00", "00:00:00"));
}

void TestPGMMonitorState::playlistRunsOnItsOwnClock()
{
    PGMMonitorState state;
    attachClock(state);
    // Half way through a deck item first, so that the bar's fall from 500 to 0 at the playlist's
    // start can be seen.
    state.startContent(5000, false);
    state.updatePlaybackPosition(2500, 5000);

    state.startPlaylist(10000);
    QVERIFY(state.playlistMode());
    QCOMPARE(state.tickTimer()->interval(), PGMMonitorState::PlaylistTickMs);
    QVERIFY(state.tickTimer()->isActive());
    QCOMPARE(state.progressValue(), 0);

    state.updatePlaybackPosition(9000, 9500); // a deck's own time means nothing here
    QCOMPARE(state.positionMs(), qint64(0));
    QCOMPARE(state.durationMs(), qint64(10000));

    m_nowMs += 2500;
    // Called by hand: no event loop runs in this test, so the real timer never fires.
    state.tick();
    QCOMPARE(state.positionMs(), qint64(2500));
    QCOMPARE(state.progressValue(), 250);
    // 2500 + 9000 = 11500 ms have passed, which is held at the total of 10000.
    m_nowMs += 9000; // past the total: the bar stops full and the timer with it
    state.tick();
    QCOMPARE(state.positionMs(), qint64(10000));
    QCOMPARE(state.progressValue(), 1000);
    QVERIFY(!state.tickTimer()->isActive());
}

void TestPGMMonitorState::playlistStoppedAfterItsTotal()
{
    PGMMonitorState state;
    attachClock(state);
    state.startPlaylist(8000);
    m_nowMs += 12000;
    // No tick came before this, so stop() itself reads the clock: 12000 ms passed, held at 8000.
    state.stop();
    QCOMPARE(state.status(), QString("STOPPED"));
    QCOMPARE(state.positionMs(), qint64(8000));
    QCOMPARE(shown(state), plain("00:00:08", "00:00:08", "00:00:00"));
    QVERIFY(state.playlistMode()); // a stop freezes, it does not leave the mode
    QVERIFY(!state.tickTimer()->isActive());

    // The end of one item of a running playlist does not move its display.
    state.startPlaylist(8000);
    // The restart counts from the clock's present reading, 112000, so the position is 3000 and not
    // 15000.
    m_nowMs += 3000;
    state.tick();
    state.end();
    QCOMPARE(state.status(), QString("ENDED"));
    QCOMPARE(state.positionMs(), qint64(3000));
}

void TestPGMMonitorState::markPlaylistEndedOnlyInPlaylistMode()
{
    PGMMonitorState state;
    attachClock(state);
    state.startContent(10000, false);
    state.updatePlaybackPosition(3000, 10000);
    QSignalSpy status(&state, &PGMMonitorState::statusChanged);
    // With a plain item on, this call does nothing: no status signal, and the bar stays at 300.
    state.markPlaylistEnded();
    QCOMPARE(status.count(), 0);
    QCOMPARE(state.progressValue(), 300);

    state.startPlaylist(20000);
    m_nowMs += 4000;
    state.tick();
    // At 4000 of 20000 the bar stood at 200; this jumps to the full total and leaves playlist
    // mode, which neither stop() nor end() does.
    state.markPlaylistEnded();
    QCOMPARE(state.status(), QString("ENDED"));
    QVERIFY(!state.playlistMode());
    QVERIFY(!state.tickTimer()->isActive());
    QCOMPARE(state.progressValue(), 1000);
    QCOMPARE(state.positionMs(), qint64(20000));
    // Out of playlist mode the deck's reports count again.
    state.updatePlaybackPosition(1000, 4000);
    QCOMPARE(state.progressValue(), 250);
}

void TestPGMMonitorState::pictureCountsUpWithoutTotal()
{
    PGMMonitorState state;
    attachClock(state);
    state.startContent(10000, false);
    state.updatePlaybackPosition(5000, 10000);
    // The 7000 passed here is not shown: a picture has no total, so DUR and OUT read N/A and only
    // IN counts.
    state.startContent(7000, true);
    QVERIFY(state.imageMode());
    QCOMPARE(state.tickTimer()->interval(), PGMMonitorState::ImageTickMs);
    QVERIFY(state.tickTimer()->isActive());
    QCOMPARE(state.progressValue(), 500); // a picture does not touch the bar
    QCOMPARE(shown(state), plain("N/A", "00:00:00", "N/A"));
    m_nowMs += 3200;
    state.tick();
    QCOMPARE(shown(state), plain("N/A", "00:00:03", "N/A"));

    // An end stops the count where it was, rather than counting on under "ENDED".
    m_nowMs += 1000;
    // As with stop(), the clock is read here without a tick: 3200 + 1000 = 4200.
    state.end();
    QCOMPARE(state.status(), QString("ENDED"));
    QVERIFY(!state.tickTimer()->isActive());
    QCOMPARE(state.positionMs(), qint64(4200));
    QCOMPARE(state.progressValue(), 500);
}

KVP_TEST_GUILESS_MAIN(TestPGMMonitorState)
#include "tst_pgmmonitorstate.moc"
