// The board's playlist engine: the requests a session emits, in order, as the program decks
// report their progress; membership lookups, decorations and how membership follows content.

#include "BoardSelector.h"
#include "pad.h"
#include "PlaylistSession.h"
#include "SoundBoard.h"
#include "testenv.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

PlaylistEntry entry(int row, int column, int position, const QString &path, qint64 durationMs = 4000)
{
    PlaylistEntry e;
    e.path = path;
    e.row = row;
    e.column = column;
    e.position = position;
    e.duration = durationMs;
    return e;
}

// Everything the selector tells the program routing, in the order it says it.
class RequestLog : public QObject
{
public:
    explicit RequestLog(BoardSelector *selector)
    {
        connect(selector, &BoardSelector::playlistTransitionDurationRequested, this,
                [this](int ms) { lines << QStringLiteral("crossfade %1").arg(ms); });
        connect(selector, &BoardSelector::playlistContentRequested, this,
                [this](pad *source, qulonglong id, const QString &path, qlonglong ms) {
                    add(QStringLiteral("output"), source, id, path, ms);
                });
        connect(selector, &BoardSelector::playlistDeckAContentRequested, this,
                [this](pad *source, qulonglong id, const QString &path, qlonglong ms) {
                    add(QStringLiteral("deck A"), source, id, path, ms);
                });
        connect(selector, &BoardSelector::playlistDeckBContentRequested, this,
                [this](pad *source, qulonglong id, const QString &path, qlonglong ms) {
                    add(QStringLiteral("deck B"), source, id, path, ms);
                });
        connect(selector, &BoardSelector::playlistEnded, this, [this](pad *source) {
            lines << QStringLiteral("ended");
            sources << source;
        });
        connect(selector, &BoardSelector::deckASingleContentRequested, this,
                [this](pad *, const QString &path) { lines << QStringLiteral("single ") + path; });
    }

    QStringList take()
    {
        const QStringList out = lines;
        lines.clear();
        return out;
    }

    QStringList lines;
    QList<pad *> sources;
    QList<qulonglong> ids;

private:
    void add(const QString &what, pad *source, qulonglong id, const QString &path, qlonglong ms)
    {
        lines << QStringLiteral("%1 %2 %3").arg(what, path).arg(ms);
        sources << source;
        ids << id;
    }
};

// Answers the next message box that opens (polling, since it opens inside a nested loop).
void answerNextMessageBox(QMessageBox::StandardButton button, QString *title = nullptr)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, title] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (title)
            *title = box->windowTitle();
        poll->stop();
        poll->deleteLater();
        box->button(button)->click();
    });
    poll->start();
}

} // namespace

class TestPlaylistEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workedSequences_data();
    void workedSequences();
    void endsOnlyOnceAndIgnoresTheDeckOffAir();
    void cancelSession();
    void staleNotificationsAfterCancelAreIgnored();
    void negativeTimesCountAsZero();
    void playlistDuration();
    void lookupsSkipRemovedCellsAndUseTheFirstPlaylist();
    void setPlaylistsInheritsLoopAndKey();
    void decorationsGiveTheKeyToOneHolder();
    void assignPlaylistKeyAndLoop();
    void removePadFromPlaylistsRenumbers();
    void contentMovedFollowsTheContent();
    void playlistGlowUsesTheFirstItemsColour();
    void ownerDeletedMidSession();

private:
    QString picture(const QString &name);
    SoundBoard *boardWithRow(BoardSelector &selector, int columns);

    QTemporaryDir m_dir;
};

void TestPlaylistEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestPlaylistEngine::picture(const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(path, "PNG");
    }
    return path;
}

// A board with one row of picture pads e0.png, e1.png, ... (pictures need no decoder).
SoundBoard *TestPlaylistEngine::boardWithRow(BoardSelector &selector, int columns)
{
    SoundBoard *board = selector.addBoard(QStringLiteral("Board"));
    board->ensureGridSize(1, columns);
    for (int c = 0; c < columns; ++c)
        board->padAt(0, c)->loadMedia(picture(QStringLiteral("e%1.png").arg(c)));
    return board;
}

// Steps: "click N" (pad N of the row asks for air), "faded A/B" (the crossfader reports the deck
// faded out), "switch" (transition finished), "end A/B" (media ended with no crossfade following),
// "tab" (the operator opens another board). Each step lists what the routing receives.
void TestPlaylistEngine::workedSequences_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one item") << 1 << QStringList{"click 0", "end B", "end A", "end A"}
                              << QStringList{"click 0: crossfade 1500 | output e0 4000", "end B: -",
                                             "end A: ended", "end A: -"};
    QTest::newRow("two items") << 2 << QStringList{"click 0", "faded A", "switch", "end A", "end B"}
                               << QStringList{"click 0: crossfade 1500 | output e0 4000 | deck B e1 4000",
                                              "faded A: -", "switch: -", "end A: -", "end B: ended"};
    QTest::newRow("three items, tab change in the middle")
        << 3 << QStringList{"click 0", "faded A", "tab", "switch", "faded B", "switch", "end B", "end A"}
        << QStringList{"click 0: crossfade 1500 | output e0 4000 | deck B e1 4000",
                       "faded A: deck A e2 4000",
                       "tab: -",
                       "switch: -",
                       "faded B: -",
                       "switch: -",
                       "end B: -",
                       "end A: ended"};
    // The operator sees what they clicked go on air; the run goes on in order from there.
    QTest::newRow("three items, started from the second")
        << 3 << QStringList{"click 1", "faded A", "switch", "end B"}
        << QStringList{"click 1: crossfade 1500 | output e1 4000 | deck B e2 4000", "faded A: -", "switch: -",
                       "end B: ended"};
    QTest::newRow("three items, started from the last")
        << 3 << QStringList{"click 2", "end A"}
        << QStringList{"click 2: crossfade 1500 | output e2 4000", "end A: ended"};
}

void TestPlaylistEngine::workedSequences()
{
    QFETCH(int, items);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, items);
    Playlist playlist;
    playlist.crossfade = 1500;
    for (int i = 0; i < items; ++i)
        playlist.entries << entry(0, i, i + 1, QStringLiteral("e%1").arg(i));
    board->setPlaylists({playlist});

    RequestLog log(&selector);
    pad *owner = nullptr;
    QStringList got;
    for (const QString &step : std::as_const(steps)) {
        if (step.startsWith("click")) {
            owner = board->padAt(0, step.section(' ', 1).toInt());
            owner->requestDeckA();
        } else if (step == "faded A") {
            selector.playlistDeckAFinished(owner);
        } else if (step == "faded B") {
            selector.playlistDeckBFinished(owner);
        } else if (step == "switch") {
            selector.playlistTransitionFinished(owner);
        } else if (step == "end A") {
            selector.playbackDeckAFinished(owner);
        } else if (step == "end B") {
            selector.playbackDeckBFinished(owner);
        } else if (step == "tab") {
            selector.addBoard(QStringLiteral("Other")); // becomes the current tab
            QVERIFY(selector.currentBoard() != board);
        }
        const QStringList lines = log.take();
        got << step + ": " + (lines.isEmpty() ? QStringLiteral("-") : lines.join(" | "));
    }
    QCOMPARE(got, expected);

    // Every request named the clicked pad and the session that was current.
    for (pad *source : std::as_const(log.sources))
        QCOMPARE(source, owner);
    for (qulonglong id : std::as_const(log.ids))
        QCOMPARE(id, board->sessionId());
    QVERIFY(board->isSessionActive()); // stays active after its end, for late notifications
    QVERIFY(board->session().isNaturalEndConfirmed());
}

void TestPlaylistEngine::endsOnlyOnceAndIgnoresTheDeckOffAir()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 1);
    Playlist playlist;
    playlist.entries << entry(0, 0, 1, "e0");
    board->setPlaylists({playlist});
    pad *owner = board->padAt(0, 0);
    QSignalSpy ended(board, &SoundBoard::playlistEnded);

    board->startPlaylist(1, owner);
    QVERIFY(board->session().deckBFinished()); // nothing was ever queued for B
    board->checkFinalEnd(false);               // deck B is not on air
    QCOMPARE(ended.count(), 0);
    board->checkFinalEnd(true);
    board->checkFinalEnd(true);
    board->handleDeckAFinished();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().value<pad *>(), owner);

    // Clicking again starts a fresh session that can end again.
    const quint64 firstId = board->sessionId();
    board->startPlaylist(1, owner);
    QCOMPARE(board->sessionId(), firstId + 1);
    board->checkFinalEnd(true);
    QCOMPARE(ended.count(), 2);
}

void TestPlaylistEngine::cancelSession()
{
    BoardSelector selector;
    SoundBoard *first = boardWithRow(selector, 2);
    SoundBoard *second = boardWithRow(selector, 2);
    Playlist playlist;
    playlist.entries << entry(0, 0, 1, "e0") << entry(0, 1, 2, "e1");
    first->setPlaylists({playlist});
    second->setPlaylists({playlist});
    pad *owner1 = first->padAt(0, 0);
    pad *owner2 = second->padAt(0, 1);
    first->startPlaylist(1, owner1);
    second->startPlaylist(1, owner2);
    const quint64 id1 = first->sessionId();
    const quint64 id2 = second->sessionId();

    // The routing keeps the session of the pad going to air and cancels every other one.
    selector.cancelPlaylistSessions(owner2);
    QVERIFY(!first->isSessionActive());
    QCOMPARE(first->sessionId(), id1 + 1);
    QCOMPARE(first->sessionOwner(), nullptr);
    QVERIFY(first->session().queueA().isEmpty());
    QVERIFY(first->session().isCurrentDeckA());
    QVERIFY(second->isSessionActive());
    QCOMPARE(second->sessionId(), id2);
    QCOMPARE(second->sessionOwner(), owner2);

    second->cancelSession(owner2); // the owner keeps its own session
    QVERIFY(second->isSessionActive());
    second->cancelSession(nullptr);
    QVERIFY(!second->isSessionActive());
    QCOMPARE(second->sessionId(), id2 + 1);

    // Cancelling an idle board changes nothing, not even the id.
    second->cancelSession(nullptr);
    QCOMPARE(second->sessionId(), id2 + 1);
}

void TestPlaylistEngine::staleNotificationsAfterCancelAreIgnored()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 3);
    Playlist playlist;
    playlist.entries << entry(0, 0, 1, "e0") << entry(0, 1, 2, "e1") << entry(0, 2, 3, "e2");
    board->setPlaylists({playlist});
    pad *owner = board->padAt(0, 0);
    owner->requestDeckA();
    RequestLog log(&selector);

    selector.cancelPlaylistSessions(nullptr); // a single pad went to air
    selector.playlistDeckAFinished(owner);
    selector.playlistTransitionFinished(owner);
    selector.playbackDeckAFinished(owner);
    selector.playbackDeckBFinished(owner);
    QCOMPARE(log.take(), QStringList());

    // Notifications naming no owner, or another pad, reach no board either.
    owner->requestDeckA();
    log.take();
    selector.playlistDeckAFinished(nullptr);
    selector.playlistDeckAFinished(board->padAt(0, 2));
    QCOMPARE(log.take(), QStringList());
    QCOMPARE(board->session().indexA(), 0);
}

void TestPlaylistEngine::negativeTimesCountAsZero()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 2);
    Playlist playlist;
    playlist.crossfade = -800;
    playlist.entries << entry(0, 0, 1, "e0", -5) << entry(0, 1, 2, "e1", 2000);
    board->setPlaylists({playlist});
    RequestLog log(&selector);
    board->padAt(0, 0)->requestDeckA();
    QCOMPARE(log.take(), (QStringList{"crossfade 0", "output e0 0", "deck B e1 2000"}));
}

void TestPlaylistEngine::playlistDuration()
{
    BoardSelector selector;
    SoundBoard *board = selector.addBoard(QStringLiteral("Board"));
    board->ensureGridSize(2, 2);
    pad *video = board->padAt(0, 0);
    video->setDuration(10000);
    pad *still = board->padAt(0, 1);
    still->loadMedia(picture("still.png"));
    QVERIFY(still->isImage());

    Playlist playlist;
    playlist.crossfade = 1000;
    playlist.entries << entry(0, 0, 1, "video.mp4", 1) << entry(1, 1, 2, "gone.mp4", 0)
                     << entry(0, 1, 3, "still.png", 3000);
    board->setPlaylists({playlist});
    QCOMPARE(board->playlistDuration(video), 10000 + 5000 + 3000 - 2 * 1000);

    // The cell of the second entry is removed: it counts with its stored length, as before.
    QMetaObject::invokeMethod(board, "removeRow");
    QCOMPARE(board->rows(), 1);
    QCOMPARE(board->playlistDuration(still), 16000);

    // A pad with no length counts 5000 ms; a crossfade longer than the items gives 0.
    video->setDuration(0);
    QCOMPARE(board->playlistDuration(video), 5000 + 5000 + 3000 - 2000);
    playlist.crossfade = 60000;
    board->setPlaylists({playlist});
    QCOMPARE(board->playlistDuration(video), 0);
    QCOMPARE(board->playlistDuration(nullptr), 0);
    QCOMPARE(board->playlistDuration(board->emergencyPad()), 0);
}

void TestPlaylistEngine::lookupsSkipRemovedCellsAndUseTheFirstPlaylist()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 2);
    pad *a = board->padAt(0, 0);
    pad *b = board->padAt(0, 1);

    Playlist one;
    one.loop = true;
    one.shortcut = Qt::Key_F1;
    one.entries << entry(0, 5, 1, "gone") << entry(0, 1, 2, "b");
    Playlist two;
    two.shortcut = Qt::Key_F2;
    two.entries << entry(0, 0, 1, "a") << entry(0, 1, 1, "b again");
    board->setPlaylists({one, two});

    QCOMPARE(board->playlistOf(b), 1); // b sits in both: the first playlist wins
    QCOMPARE(board->positionOf(b), 2);
    QVERIFY(board->playlistLoopOf(b));
    QCOMPARE(board->playlistKeyOf(b), int(Qt::Key_F1));
    QCOMPARE(board->playlistOf(a), 2);
    QVERIFY(!board->playlistLoopOf(a));
    QCOMPARE(board->playlistKeyOf(board->emergencyPad()), int(Qt::Key_unknown));
    QCOMPARE(board->playlistOf(nullptr), 0);

    // A click on b starts playlist 1 at b's item; a run from the top (a loop restart) has the
    // entry at the missing cell too (its path plays).
    RequestLog log(&selector);
    b->requestDeckA();
    QCOMPARE(log.take(), (QStringList{"crossfade 0", "output b 4000"}));
    QCOMPARE(board->session().playlistNumber(), 1);
    board->startPlaylist(1, b);
    QCOMPARE(log.take(), (QStringList{"crossfade 0", "output gone 4000", "deck B b 4000"}));
}

void TestPlaylistEngine::setPlaylistsInheritsLoopAndKey()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 5);
    pad *p0 = board->padAt(0, 0);
    pad *p1 = board->padAt(0, 1);
    pad *p2 = board->padAt(0, 2);
    pad *p3 = board->padAt(0, 3);

    Playlist first;
    first.entries << entry(0, 0, 1, "a") << entry(0, 1, 2, "b");
    board->setPlaylists({first});
    board->assignPlaylistLoop(p0, true);
    board->assignPlaylistKey(p0, Qt::Key_Q);

    // The designer hands in playlists without loop or key: the old ones at the same place stay.
    Playlist edited;
    edited.entries << entry(0, 1, 1, "b");
    // A new second playlist takes its key from its first member that has one, and loops when a
    // member loops.
    p3->setShortcut(Qt::Key_W);
    p2->setLoopEnabled(true);
    Playlist added;
    added.entries << entry(0, 2, 1, "c") << entry(0, 3, 2, "d");
    board->setPlaylists({edited, added});

    const QList<Playlist> now = board->playlists();
    QCOMPARE(now.size(), 2);
    QVERIFY(now.at(0).loop);
    QCOMPARE(now.at(0).shortcut, int(Qt::Key_Q));
    QVERIFY(now.at(1).loop);
    QCOMPARE(now.at(1).shortcut, int(Qt::Key_W));
    // p0 left the playlist; p1 is now its only member and holds its key.
    QCOMPARE(p1->shortcut(), int(Qt::Key_Q));
    QCOMPARE(board->playlistOf(p0), 0);
    QVERIFY(!p0->isPlaylistLoopActive());
    QCOMPARE(p3->shortcut(), int(Qt::Key_W));
    QCOMPARE(p2->shortcut(), int(Qt::Key_unknown));

    // A playlist at a place that had none and members that never loop: no loop.
    Playlist third;
    third.entries << entry(0, 4, 1, "e");
    board->setPlaylists({edited, added, third});
    QVERIFY(!board->playlists().at(2).loop);
    QCOMPARE(board->playlists().at(2).shortcut, int(Qt::Key_unknown));
}

void TestPlaylistEngine::decorationsGiveTheKeyToOneHolder()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 3);
    pad *p0 = board->padAt(0, 0);
    pad *p1 = board->padAt(0, 1);
    pad *p2 = board->padAt(0, 2);
    p0->setShortcut(Qt::Key_A);
    p1->setShortcut(Qt::Key_B);

    Playlist playlist;
    playlist.shortcut = Qt::Key_B; // p1 already has it: p1 holds it, the others lose theirs
    playlist.loop = true;
    playlist.entries << entry(0, 0, 1, "a") << entry(0, 1, 2, "b");
    board->setPlaylists({playlist});
    QCOMPARE(p0->shortcut(), int(Qt::Key_unknown));
    QCOMPARE(p1->shortcut(), int(Qt::Key_B));
    QCOMPARE(p0->playlistShortcut(), int(Qt::Key_B));
    QVERIFY(p0->isPlaylistLoopActive() && p0->playlistLoop());
    QVERIFY(!p2->isPlaylistLoopActive());
    QCOMPARE(p2->playlistShortcut(), int(Qt::Key_unknown));
    QVERIFY(!p0->playlistBadge()->isHidden());
    QCOMPARE(p1->playlistBadge()->text(), QStringLiteral("P1/02"));
    QVERIFY(p2->playlistBadge()->isHidden());

    // The key starts the playlist through its holder.
    RequestLog log(&selector);
    QVERIFY(board->triggerShortcut(Qt::Key_B));
    QCOMPARE(log.take().value(1), QStringLiteral("output a 4000"));
    QCOMPARE(board->sessionOwner(), p1);
}

void TestPlaylistEngine::assignPlaylistKeyAndLoop()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 3);
    pad *p0 = board->padAt(0, 0);
    pad *p1 = board->padAt(0, 1);
    Playlist playlist;
    playlist.entries << entry(0, 0, 1, "a") << entry(0, 1, 2, "b");
    board->setPlaylists({playlist});

    // Through the pad, as its menu does: the key moves to this member, others lose theirs.
    p0->setShortcut(Qt::Key_1);
    QCOMPARE(board->playlists().at(0).shortcut, int(Qt::Key_1));
    p1->setShortcut(Qt::Key_2);
    QCOMPARE(board->playlists().at(0).shortcut, int(Qt::Key_2));
    QCOMPARE(p0->shortcut(), int(Qt::Key_unknown));
    QCOMPARE(p1->shortcut(), int(Qt::Key_2));
    QVERIFY(!board->triggerShortcut(Qt::Key_1));

    p1->setShortcut(Qt::Key_unknown);
    QCOMPARE(board->playlists().at(0).shortcut, int(Qt::Key_unknown));
    QCOMPARE(p1->shortcut(), int(Qt::Key_unknown));

    p1->setLoopEnabled(true);
    QVERIFY(board->playlists().at(0).loop);
    QVERIFY(p0->isPlaylistLoopActive() && p0->playlistLoop());
    board->assignPlaylistLoop(p0, false);
    QVERIFY(!board->playlists().at(0).loop);

    // A pad outside every playlist changes no playlist.
    board->assignPlaylistKey(board->padAt(0, 2), Qt::Key_9);
    QCOMPARE(board->playlists().at(0).shortcut, int(Qt::Key_unknown));
}

void TestPlaylistEngine::removePadFromPlaylistsRenumbers()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 4);
    Playlist playlist;
    playlist.shortcut = Qt::Key_K;
    for (int i = 0; i < 4; ++i)
        playlist.entries << entry(0, i, i + 1, QStringLiteral("e%1").arg(i));
    Playlist other;
    other.entries << entry(0, 1, 1, "e1");
    board->setPlaylists({playlist, other});
    pad *second = board->padAt(0, 1);
    board->assignPlaylistKey(second, Qt::Key_K);
    QCOMPARE(second->shortcut(), int(Qt::Key_K));

    board->removePadFromPlaylists(second);
    const QList<Playlist> now = board->playlists();
    QCOMPARE(now.size(), 2); // an emptied playlist stays in the list
    QVERIFY(now.at(1).entries.isEmpty());
    QStringList order;
    for (const PlaylistEntry &e : now.at(0).entries)
        order << QStringLiteral("%1:%2").arg(e.path).arg(e.position);
    QCOMPARE(order, (QStringList{"e0:1", "e2:2", "e3:3"}));
    QCOMPARE(second->shortcut(), int(Qt::Key_unknown));
    QCOMPARE(board->playlistOf(second), 0);
    QVERIFY(second->playlistBadge()->isHidden());
    QCOMPARE(board->padAt(0, 3)->playlistBadge()->text(), QStringLiteral("P1/03"));
}

void TestPlaylistEngine::contentMovedFollowsTheContent()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 3);
    pad *p0 = board->padAt(0, 0);
    pad *p2 = board->padAt(0, 2);
    Playlist playlist;
    playlist.entries << entry(0, 0, 1, "e0") << entry(0, 1, 2, "e1");
    board->setPlaylists({playlist});

    // Dragging the first member onto the free pad: its entry goes with it.
    QVERIFY(pad::exchangeContent(p0, p2));
    QCOMPARE(p2->filePath(), picture("e0.png"));
    const QList<PlaylistEntry> entries = board->playlists().at(0).entries;
    QCOMPARE(entries.at(0).column, 2);
    QCOMPARE(entries.at(1).column, 1);
    QCOMPARE(board->playlistOf(p0), 0);
    QCOMPARE(board->positionOf(p2), 1);
    QVERIFY(p0->playlistBadge()->isHidden());
    QCOMPARE(p2->playlistBadge()->text(), QStringLiteral("P1/01"));

    // Two members swap places: both entries follow.
    board->contentMoved(p2, board->padAt(0, 1));
    QCOMPARE(board->positionOf(board->padAt(0, 1)), 1);
    QCOMPARE(board->positionOf(p2), 2);
    // A pad outside the grid moves nothing.
    board->contentMoved(board->emergencyPad(), p2);
    QCOMPARE(board->positionOf(p2), 2);
}

void TestPlaylistEngine::playlistGlowUsesTheFirstItemsColour()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 3);
    pad *p0 = board->padAt(0, 0);
    pad *p1 = board->padAt(0, 1);
    p1->setColor(QColor(200, 20, 20));
    Playlist playlist;
    playlist.entries << entry(0, 0, 2, "e0") << entry(0, 1, 1, "e1");
    board->setPlaylists({playlist});

    board->setPlaylistGlow(p0, true);
    for (pad *p : {p0, p1}) {
        QVERIFY(p->isGlowActive());
        QVERIFY(p->isGlowColorOverride());
        QCOMPARE(p->glowColor(), QColor(200, 20, 20));
    }
    QVERIFY(!board->padAt(0, 2)->isGlowActive());
    board->setPlaylistGlow(p1, false);
    QVERIFY(!p0->isGlowActive() && !p0->isGlowColorOverride());

    // The lowest position points at a removed cell: no glow at all.
    playlist.entries[1].column = 9;
    board->setPlaylists({playlist});
    board->setPlaylistGlow(p0, true);
    QVERIFY(!p0->isGlowActive());
}

void TestPlaylistEngine::ownerDeletedMidSession()
{
    BoardSelector selector;
    SoundBoard *board = boardWithRow(selector, 2);
    board->ensureGridSize(2, 2);
    pad *owner = board->padAt(1, 0);
    owner->loadMedia(picture("owner.png"));
    Playlist playlist;
    playlist.entries << entry(1, 0, 1, "e0") << entry(0, 1, 2, "e1");
    board->setPlaylists({playlist});
    owner->requestDeckA();
    QCOMPARE(board->sessionOwner(), owner);

    // The running session's owner is busy: its row stays.
    QString title;
    answerNextMessageBox(QMessageBox::Ok, &title);
    QMetaObject::invokeMethod(board, "removeRow");
    QCOMPARE(board->rows(), 2);
    QCOMPARE(title, QStringLiteral("Cannot remove row"));

    // Once the playlist ended the row can go; the board forgets the pad, and late
    // notifications naming the old owner reach nothing.
    board->checkFinalEnd(true);
    selector.playlistTransitionFinished(owner);
    board->checkFinalEnd(false);
    QVERIFY(board->session().isNaturalEndConfirmed());
    QMetaObject::invokeMethod(board, "removeRow");
    QCOMPARE(board->rows(), 1);
    QCOMPARE(board->sessionOwner(), nullptr);
    RequestLog log(&selector);
    selector.playlistDeckAFinished(owner); // a dangling address, only compared, never followed
    selector.playbackDeckBFinished(owner);
    board->handleDeckBFinished();
    board->checkFinalEnd(true);
    QCOMPARE(log.take(), QStringList());
}

KVP_TEST_WIDGETS_MAIN(TestPlaylistEngine)
#include "tst_playlistengine.moc"
