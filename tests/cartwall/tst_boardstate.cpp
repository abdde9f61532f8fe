// Boards and pads as values: a board gives its state and is set up from one, so that a clone,
// a project file and a test see the same thing without walking widgets.

#include "BoardSelector.h"
#include "BoardState.h"
#include "fixtures.h"
#include "pad.h"
#include "SoundBoard.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(PadContent)

class TestBoardState : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_video;
    QString m_audio;
    QString m_picture;
    QString m_text;

    // Waits until every pad of the board has finished examining its file.
    static bool settle(const SoundBoard &board)
    {
        const auto done = [&board] {
            QList<pad *> all = board.gridPads();
            all << board.emergencyPad() << board.colorBarsPad();
            for (const pad *p : std::as_const(all)) {
                if (p->content().needsProbe())
                    return false;
            }
            return true;
        };
        return QTest::qWaitFor(done, 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = m_dir.filePath("clip.mp4");
        m_audio = m_dir.filePath("tone.wav");
        m_picture = m_dir.filePath("still.png");
        m_text = m_dir.filePath("notes.txt");
        QVERIFY(KvpTest::makeVideo(m_video, QSize(320, 180), 1.0));
        QVERIFY(KvpTest::makeAudio(m_audio, 1.0));
        QVERIFY(KvpTest::makeImage(m_picture, QSize(160, 90)));
        QFile text(m_text);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no media here\n");
    }

    // board -> state -> new board -> the same state, for every kind of content a pad holds,
    // with and without the pad's own settings.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("file"); // "" for an empty pad; a name without a file is missing
        QTest::addColumn<bool>("settings");
        for (const char *file : {"", "clip.mp4", "tone.wav", "still.png", "notes.txt", "gone.mp4"}) {
            QTest::addRow("%s plain", *file ? file : "empty") << QString::fromLatin1(file) << false;
            QTest::addRow("%s with settings", *file ? file : "empty") << QString::fromLatin1(file) << true;
        }
    }
    void roundTrip()
    {
        QFETCH(QString, file);
        QFETCH(bool, settings);
        SoundBoard board;
        board.ensureGridSize(2, 3);
        board.setBoardColor(QColor(10, 120, 200));
        pad *p = board.padAt(1, 2);
        if (!file.isEmpty())
            p->loadMedia(m_dir.filePath(file));
        if (settings) {
            p->setColor(QColor(200, 30, 90));
            p->setShortcut(Qt::Key_F5);
            p->setLoopEnabled(true);
            p->setPreviewMode(true);
        }
        board.padAt(0, 0)->loadMedia(m_video); // a neighbour, so cells are told apart
        board.emergencyPad()->loadMedia(m_picture);
        board.colorBarsPad()->loadMedia(m_video);
        QVERIFY(settle(board));

        const BoardState state = board.state();
        QCOMPARE(state.rows, 2);
        QCOMPARE(state.columns, 3);
        QCOMPARE(state.pads.size(), 6);
        QVERIFY(state.padAt(1, 2));
        QCOMPARE(state.padAt(1, 2)->filePath, file.isEmpty() ? QString() : m_dir.filePath(file));

        SoundBoard copy;
        copy.applyState(state);
        QVERIFY(settle(copy));
        QVERIFY(copy.state() == state);

        // What the operator sees follows the value.
        pad *q = copy.padAt(1, 2);
        QCOMPARE(q->mainButton()->isEnabled(), p->hasMedia());
        QCOMPARE(q->shortcutBadge()->isVisibleTo(q), settings);
        QCOMPARE(q->isLoopEnabled(), settings);
        p->refreshTimecode();
        QCOMPARE(q->infoLabel()->text(), p->infoLabel()->text());
        QCOMPARE(copy.shortcutPad(Qt::Key_F5), settings ? q : nullptr);
        QCOMPARE(copy.boardColor(), QColor(10, 120, 200));
        QCOMPARE(copy.emergencyPad()->thumbnailSize(), QSize(160, 90));
    }

    // Playlists come back with their loop and key, and the key sits on the same member.
    void roundTripKeepsPlaylists()
    {
        SoundBoard board;
        board.ensureGridSize(1, 3);
        for (int c = 0; c < 3; ++c)
            board.padAt(0, c)->loadMedia(m_video);
        Playlist first;
        first.crossfade = 750;
        first.entries = {{m_video, 0, 1, 1, 4000}, {m_video, 0, 2, 2, 5000}};
        Playlist empty;
        board.setPlaylists({first, empty});
        board.padAt(0, 2)->setShortcut(Qt::Key_K);
        board.padAt(0, 2)->setLoopEnabled(true);
        QVERIFY(settle(board));
        const BoardState state = board.state();
        QCOMPARE(state.playlists.size(), 2);
        QCOMPARE(state.playlists.at(0).shortcut, int(Qt::Key_K));
        QVERIFY(state.playlists.at(0).loop);

        SoundBoard copy;
        copy.applyState(state);
        QVERIFY(copy.state() == state);
        QCOMPARE(copy.playlistOf(copy.padAt(0, 1)), 1);
        QCOMPARE(copy.shortcutPad(Qt::Key_K), copy.padAt(0, 2));
        QVERIFY(copy.playlistLoopOf(copy.padAt(0, 1)));
        QCOMPARE(copy.padAt(0, 1)->playlistBadge()->text(), QStringLiteral("P1/01"));
    }

    // What a project file records (paths and settings only) is examined again on the new board;
    // a playlist without loop and key takes them from its members through setPlaylists.
    void storedPartIsExaminedAgain()
    {
        BoardState stored;
        stored.rows = 1;
        stored.columns = 2;
        PadContent video;
        video.filePath = m_video;
        video.shortcut = Qt::Key_G;
        stored.setPad(0, 0, video);
        PadContent missing;
        missing.filePath = m_dir.filePath("gone.mp4");
        missing.color = QColor(1, 2, 3);
        stored.setPad(0, 1, missing);
        stored.setPad(5, 5, video); // beyond the grid: ignored

        SoundBoard board;
        board.applyState(stored);
        QVERIFY(settle(board));
        QCOMPARE(board.columns(), 2);
        const pad *p = board.padAt(0, 0);
        QVERIFY(p->hasMedia());
        QCOMPARE(p->mediaType(), pad::Video);
        QVERIFY(p->duration() > 0);
        QVERIFY(p->hasThumbnail());
        QCOMPARE(p->videoSize(), QSize(320, 180));
        QVERIFY(!board.padAt(0, 1)->hasMedia());
        QCOMPARE(board.padAt(0, 1)->color(), QColor(1, 2, 3));
        QVERIFY(board.state().padAt(0, 0)->persistentPart() == video);

        Playlist fromFile;
        fromFile.entries = {{m_video, 0, 0, 1, 5000}};
        board.setPlaylists({fromFile});
        QCOMPARE(board.playlistKeyOf(board.padAt(0, 0)), int(Qt::Key_G));
    }

    // The board selector names the state by its tab and clones through it.
    void selectorStatesAndClones()
    {
        BoardSelector selector;
        SoundBoard *board = selector.addBoard(QStringLiteral("Show"));
        board->padAt(0, 0)->loadMedia(m_picture);
        board->setBoardColor(QColor(255, 255, 0));
        selector.setBoardTabColor(0, QColor(255, 255, 0));
        BoardState state = selector.boardStateAt(0);
        QCOMPARE(state.name, QStringLiteral("Show"));
        QCOMPARE(state.color, QColor(255, 255, 0));
        QVERIFY(selector.boardStateAt(5) == BoardState());

        SoundBoard *clone = selector.cloneBoard(1);
        QVERIFY(clone);
        QCOMPARE(selector.boardAt(1), clone);
        QCOMPARE(selector.boardNameAt(1), QStringLiteral("Show (copy)"));
        QCOMPARE(selector.boardColorAt(1), QColor(255, 255, 0));
        BoardState cloned = selector.boardStateAt(1);
        cloned.name = state.name;
        QVERIFY(cloned == state);

        state.name = QStringLiteral("Loaded");
        SoundBoard *loaded = selector.addBoardFromState(state);
        QCOMPARE(selector.currentBoard(), loaded);
        QCOMPARE(selector.boardNameAt(2), QStringLiteral("Loaded"));
        QVERIFY(selector.boardStateAt(2) == state);
    }
};

KVP_TEST_WIDGETS_MAIN(TestBoardState)
#include "tst_boardstate.moc"
