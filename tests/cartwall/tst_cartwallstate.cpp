// Cartwall state that must stay sound while the operator reshapes a board during a show:
// playlist membership after removals, on-air content moved off a removed pad, playlist keys
// and glow after membership changes, and a playlist designer open meanwhile.

#include "pad.h"
#include "SoundBoard.h"

// The bus before the playlist designer: its source label has an enumerator named like the
// playlist type.
#include "UniversalComponents.h"

#include "fixtures.h"
#include "PlaylistDesigner.h"
#include "testenv.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using Cells = QList<QPair<int, int>>;
Q_DECLARE_METATYPE(Cells)

namespace {

// Answers the next message box that opens (it opens inside a nested loop).
void answerNextMessageBox(QMessageBox::StandardButton button)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        box->button(button)->click();
    });
    poll->start();
}

Cells cellsOf(const Playlist &playlist)
{
    Cells all;
    for (const PlaylistEntry &entry : playlist.entries)
        all.append({entry.row, entry.column});
    return all;
}

// The form's own slots, as its buttons run them.
void removeColumn(SoundBoard &board)
{
    QVERIFY(QMetaObject::invokeMethod(&board, "removeColumn"));
}

void addColumn(SoundBoard &board)
{
    QVERIFY(QMetaObject::invokeMethod(&board, "addColumn"));
}

} // namespace

class TestCartwallState : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_picture;
    QString m_other;
    QString m_sound;

    // One row of pictures with one playlist over the given columns (positions in that order).
    void fillRow(SoundBoard &board, int columns, const QList<int> &members, int key = Qt::Key_unknown)
    {
        board.ensureGridSize(1, columns);
        for (int c = 0; c < columns; ++c)
            board.padAt(0, c)->loadMedia(m_picture);
        Playlist playlist;
        for (int i = 0; i < members.size(); ++i)
            playlist.entries.append(PlaylistEntry{m_picture, 0, members.at(i), i + 1, 2000});
        playlist.shortcut = key;
        board.setPlaylists({playlist});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_picture = m_dir.filePath("member.png");
        m_other = m_dir.filePath("newcomer.png");
        QVERIFY(KvpTest::makeImage(m_picture, QSize(64, 36)));
        QVERIFY(KvpTest::makeImage(m_other, QSize(64, 36)));
        m_sound = m_dir.filePath("sound.wav");
        QVERIFY(KvpTest::makeAudio(m_sound, 0.5));
    }

    // An entry whose pad was removed stays in its playlist, but a pad made later in that cell is
    // not a member: a click plays the new pad's own file, not the old entry's.
    void newPadInARemovedCellIsNoMember_data()
    {
        QTest::addColumn<QString>("growth");
        QTest::newRow("add column") << "column";
        QTest::newRow("grid growth") << "ensure";
        QTest::newRow("file distribution") << "distribute";
    }
    void newPadInARemovedCellIsNoMember()
    {
        QFETCH(QString, growth);
        SoundBoard board;
        board.ensureGridSize(2, 1);
        board.padAt(0, 0)->loadMedia(m_picture);
        board.padAt(1, 0)->loadMedia(m_picture);
        Playlist playlist;
        playlist.entries = {{m_picture, 0, 0, 1, 2000}, {m_picture, 1, 0, 2, 2000}};
        board.setPlaylists({playlist});
        QVERIFY(QMetaObject::invokeMethod(&board, "removeRow"));
        QCOMPARE(board.playlists().at(0).entries.size(), 2); // the entry stays
        if (growth == "column")
            QVERIFY(QMetaObject::invokeMethod(&board, "addRow"));
        else if (growth == "ensure")
            board.ensureGridSize(2, 1);
        else
            board.distributeFiles({QUrl::fromLocalFile(m_other), QUrl::fromLocalFile(m_other)});
        pad *newcomer = board.padAt(1, 0);
        QVERIFY(newcomer);
        if (newcomer->filePath().isEmpty())
            newcomer->loadMedia(m_other);
        QCOMPARE(board.playlistOf(newcomer), 0);
        QVERIFY(newcomer->playlistBadge()->isHidden());

        QSignalSpy single(&board, &SoundBoard::deckASingleContentRequested);
        QSignalSpy started(&board, &SoundBoard::playlistContentRequested);
        newcomer->requestDeckA();
        QCOMPARE(started.count(), 0);
        QCOMPARE(single.count(), 1);
        QCOMPARE(single.first().at(1).toString(), m_other);

        // The designer (which writes the playlist anew) can make it a member.
        Playlist again;
        again.entries = {{m_other, 1, 0, 1, 2000}};
        board.setPlaylists({again});
        QCOMPARE(board.playlistOf(newcomer), 1);
    }

    // Content on air moved by a drag keeps its stop and end reaching the pad it went to after
    // the pad it left is removed: the holder goes off air and dark, and its board can close.
    void movedOnAirContentStillEnds_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("stop") << "stop";
        QTest::newRow("end") << "end";
        QTest::newRow("another pad plays") << "other";
        QTest::newRow("origin emptied by Delete") << "delete";
    }
    void movedOnAirContentStillEnds()
    {
        QFETCH(QString, ending);
        UniversalComponents bus;
        SoundBoard board;
        board.ensureGridSize(1, 3);
        for (int c = 0; c < 3; ++c)
            board.padAt(0, c)->loadMedia(c == 2 ? m_sound : m_other);
        pad *origin = board.padAt(0, 2);
        pad *holder = board.padAt(0, 0);
        pad *other = board.padAt(0, 1);
        // What the routing does for a pad going on air.
        origin->setUniversalComponents(&bus);
        origin->notifyPlaybackStarted();
        bus.inputClick(origin, origin->filePath(), UniversalSourceLabel::SinglePad, SingleContent, DeckA, 0,
                       origin->mediaType());
        QVERIFY(origin->isGlowActive());

        QVERIFY(pad::exchangeContent(origin, holder));
        QVERIFY(holder->isPlaying());
        QVERIFY(holder->isGlowActive());
        QVERIFY(!board.isPadBusy(origin));

        QPointer<pad> gone(origin);
        if (ending == "delete") {
            answerNextMessageBox(QMessageBox::Yes);
            origin->deleteAfterConfirmation();
            QVERIFY(origin->filePath().isEmpty());
            // The routing stops its owner as it knows it.
            origin->notifyPlaybackStopped();
            bus.inputStop();
        } else {
            removeColumn(board);
            QVERIFY(!gone);
            if (ending == "stop") {
                bus.inputStop();
            } else if (ending == "end") {
                bus.inputDeckAFinished();
            } else {
                other->setUniversalComponents(&bus);
                other->notifyPlaybackStarted();
                bus.inputClick(other, other->filePath(), UniversalSourceLabel::SinglePad, SingleContent,
                               DeckA, 0, other->mediaType());
            }
        }
        QVERIFY(!holder->isPlaying());
        QVERIFY(!holder->isGlowActive());
        QVERIFY(!holder->infoLabel()->styleSheet().contains("#00FF00"));
        if (ending != "other")
            QCOMPARE(board.firstBusyPad(), nullptr);
    }

    // Removing the cell of the pad that held a playlist's key passes the key to a member that
    // remains, and the key plays the playlist.
    void removalPassesThePlaylistKeyOn()
    {
        SoundBoard board;
        fillRow(board, 3, {0, 2}, Qt::Key_K);
        board.padAt(0, 2)->setShortcut(Qt::Key_K);
        QCOMPARE(board.shortcutPad(Qt::Key_K), board.padAt(0, 2));
        removeColumn(board);
        QCOMPARE(board.shortcutPad(Qt::Key_K), board.padAt(0, 0));
        QVERIFY(board.padAt(0, 0)->shortcutBadge()->isVisibleTo(board.padAt(0, 0)));
        QSignalSpy started(&board, &SoundBoard::playlistContentRequested);
        QVERIFY(board.triggerShortcut(Qt::Key_K));
        QCOMPARE(started.count(), 1);
    }

    // A pad that leaves the playing playlist stops glowing; the others go on.
    void padLeavingAPlayingPlaylistGoesDark_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("playlist-remove drop") << "drop";
        QTest::newRow("designer") << "designer";
        QTest::newRow("Delete") << "delete";
    }
    void padLeavingAPlayingPlaylistGoesDark()
    {
        QFETCH(QString, how);
        SoundBoard board;
        fillRow(board, 3, {0, 1, 2});
        pad *owner = board.padAt(0, 0);
        pad *leaving = board.padAt(0, 1);
        board.startPlaylist(1, owner);
        board.setPlaylistGlow(owner, true); // what the bus's playing does for a member
        QVERIFY(leaving->isGlowActive());

        if (how == "drop") {
            board.removePadFromPlaylists(leaving);
        } else if (how == "designer") {
            Playlist shorter = board.playlists().at(0);
            shorter.entries.removeAt(1);
            board.setPlaylists({shorter});
        } else {
            answerNextMessageBox(QMessageBox::Yes);
            leaving->deleteAfterConfirmation();
            QVERIFY(leaving->filePath().isEmpty());
        }
        QCOMPARE(board.playlistOf(leaving), 0);
        QVERIFY(!leaving->isGlowActive());
        QVERIFY(!leaving->isGlowColorOverride());
        QVERIFY(owner->isGlowActive());
        QVERIFY(board.padAt(0, 2)->isGlowActive());

        board.setPlaylistGlow(owner, false);
        QVERIFY(!owner->isGlowActive());
        QVERIFY(!board.padAt(0, 2)->isGlowActive());
    }

    // The designer opened from a pad outlives the removal of that pad's column, edits and all.
    void designerOutlivesItsPad()
    {
        SoundBoard board;
        fillRow(board, 2, {0});
        board.show();
        QPointer<PlaylistDesigner> designer = PlaylistDesigner::open(&board, board.padAt(0, 1));
        QVERIFY(QTest::qWaitForWindowExposed(designer.data()));
        designer->findChild<QSlider *>("crossfadeSlider1")->setValue(900);
        removeColumn(board);
        QVERIFY(designer);
        QVERIFY(designer->isVisible());
        QCOMPARE(designer->parentWidget(), &board);
        QCOMPARE(designer->findChild<QSlider *>("crossfadeSlider1")->value(), 900);
        designer->findChild<QPushButton *>("buttonOK")->click();
        QTRY_VERIFY(!designer);
        QCOMPARE(board.playlists().at(0).crossfade, 900);
    }

    // Membership changed on the board while the designer is open is not undone by its "OK".
    void designerKeepsChangesMadeMeanwhile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<Cells>("cells");
        QTest::newRow("playlist-remove drop") << "drop" << Cells{{0, 0}, {0, 2}};
        QTest::newRow("contents exchanged") << "exchange" << Cells{{0, 0}, {0, 3}, {0, 2}};
    }
    void designerKeepsChangesMadeMeanwhile()
    {
        QFETCH(QString, change);
        QFETCH(Cells, cells);
        SoundBoard board;
        fillRow(board, 4, {0, 1, 2});
        QPointer<PlaylistDesigner> designer = PlaylistDesigner::open(&board, board.padAt(0, 0));
        QCOMPARE(designer->findChild<QListWidget *>("playlist1List")->count(), 3);
        if (change == "drop")
            board.removePadFromPlaylists(board.padAt(0, 1));
        else
            QVERIFY(pad::exchangeContent(board.padAt(0, 1), board.padAt(0, 3)));
        QCOMPARE(cellsOf(board.playlists().at(0)), cells);
        designer->findChild<QPushButton *>("buttonOK")->click();
        QTRY_VERIFY(!designer);
        QCOMPARE(cellsOf(board.playlists().at(0)), cells);
    }
};

KVP_TEST_WIDGETS_MAIN(TestCartwallState)
#include "tst_cartwallstate.moc"
