// The playlist designer: its form, restoring from a board, durations and totals, editing,
// adding, clearing and deleting playlists, drops, and what "OK" and "Cancel" write.

#include "fixtures.h"
#include "listdrag.h"
#include "pad.h"
#include "PlaylistDesigner.h"
#include "PlaylistListWidget.h"
#include "PlaylistRowWidget.h"
#include "SoundBoard.h"
#include "testenv.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Answers the next message box that opens with `button` and remembers what it asked.
struct BoxAnswer
{
    // Stays false if no box opened, so a test checks it before relying on the title and text.
    bool seen = false;
    QString title;
    QString text;
    // Whether the box's default button is its No button, so that pressing Return changes nothing.
    bool defaultIsNo = false;
};

// Has to be called before the action that opens the box: the box blocks that action in its own
// event loop, and only a timer already running can answer from inside it. The result is shared
// between the caller and the timer's handler, so it stays valid whichever of them finishes first.
std::shared_ptr<BoxAnswer> answerNextBox(QMessageBox::StandardButton button)
{
    auto answer = std::make_shared<BoxAnswer>();
    // Outlives this function, hence the application as parent; both ways out of the handler delete
    // it.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, button, ticks] {
        // Null while no modal window is open, and also when the modal window is not a message box;
        // either way the next tick tries again. With 10 ms between ticks, 1000 ticks give up after
        // about ten seconds.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            if (++*ticks > 1000) // no box came: give up quietly, the test's checks will say so
                timer->deleteLater();
            return;
        }
        // Everything is read before the click, because clicking closes the box and its owner may
        // then destroy it.
        answer->seen = true;
        answer->title = box->windowTitle();
        answer->text = box->text();
        answer->defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        // Stopped before the click, so one call answers one box and a following box is left for
        // the next call.
        timer->stop();
        timer->deleteLater();
        box->button(button)->click();
    });
    timer->start();
    return answer;
}

// Searches the whole tree below the parent and gives null when the name or the type does not
// match. The short helpers below use the result unchecked, so a renamed widget in the form crashes
// them rather than failing a check.
template <typename T> T *child(QWidget *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

QListWidget *playlistList(PlaylistDesigner &d, int n)
{
    return child<QListWidget>(&d, QStringLiteral("playlist%1List").arg(n));
}

QString durationText(PlaylistDesigner &d, int n)
{
    return child<QLabel>(&d, QStringLiteral("playlistDurationValue%1").arg(n))->text();
}

QSlider *slider(PlaylistDesigner &d, int n)
{
    return child<QSlider>(&d, QStringLiteral("crossfadeSlider%1").arg(n));
}

// Asks for the container's own hidden flag, not isVisible(): many tests never show the dialog, and
// every child of an unshown window counts as not visible.
bool isShown(PlaylistDesigner &d, int n)
{
    return !child<QFrame>(&d, QStringLiteral("playlist%1Container").arg(n))->isHidden();
}

// Null when the item has no widget set or when the widget is of another class.
PlaylistRowWidget *rowWidget(QListWidget *list, int index)
{
    return qobject_cast<PlaylistRowWidget *>(list->itemWidget(list->item(index)));
}

// An item without its widget appears as a marked name, so a comparison fails with a readable list
// instead of crashing.
QStringList rowNames(QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        const PlaylistRowWidget *row = rowWidget(list, i);
        names << (row ? row->fileName() : QStringLiteral("<no row>"));
    }
    return names;
}

// The position may stay 0 for entries that go through playlist(), which renumbers them. Tests that
// compare written entries pass it explicitly, counting from 1.
PlaylistEntry entry(const QString &path, int row, int column, qint64 durationMs, int position = 0)
{
    PlaylistEntry e;
    e.path = path;
    e.row = row;
    e.column = column;
    e.duration = durationMs;
    e.position = position;
    return e;
}

// Entries are renumbered here so that a test only has to list them in playing order.
Playlist playlist(const QList<PlaylistEntry> &entries, int crossfadeMs = 0)
{
    Playlist p;
    p.entries = entries;
    p.crossfade = crossfadeMs;
    Playlists::renumberPositions(p);
    return p;
}

} // namespace

// Each test makes its own board and its own dialog; only the media files are shared. Most follow
// one pattern: give the board its playlists, build the dialog, which reads them on construction,
// change something through widgets or slots, and compare the form with what the board holds. The
// board changes only on "OK", so checks made before it look at the dialog's copy.
class TestPlaylistDesigner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void formTexts_data();
    void formTexts();
    void formStructure();
    void formatDuration_data();
    void formatDuration();
    void totals_data();
    void totals();
    void transitionLabel();
    void editedDuration_data();
    void editedDuration();
    void restoreShowsEveryPlaylistUpToTheLastUsed();
    void addPlaylistShowsUpToThree();
    void clearPlaylist1AsksFirst();
    void deleteSecondMovesThirdUp();
    void deleteHidesTheLastPlaylist_data();
    void deleteHidesTheLastPlaylist();
    void removeRowDeletesItAfterTheClick();
    void dropFromAvailableTracksAddsARow();
    void okWritesOnce();
    void collectingResolvesItemsByTheirText();
    void playlistsBeyondTheThirdAreKept();
    void emptyBoardGetsThreeEmptyPlaylists();
    void cancelWritesNothing();
    void withoutBoard_data();
    void withoutBoard();
    void designerBuildsAPlaylistTheBoardPlays();

private:
    // A 2 x 2 board: (0,0) pic1.png, (0,1) pic2.png, (1,0) clipA.wav, (1,1) empty.
    std::unique_ptr<SoundBoard> makeBoard() const;
    QString media(const QString &name) const { return m_dir.filePath(name); }

    // Holds the generated media for the whole run and is removed together with the test object.
    QTemporaryDir m_dir;
};

// Runs once before the tests; if a check fails here, Qt Test runs none of them, so the tests can
// take the files for granted.
void TestPlaylistDesigner::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(KvpTest::makeImage(media("pic1.png"), QSize(64, 36)));
    QVERIFY(KvpTest::makeImage(media("pic2.png"), QSize(64, 36)));
    // Sound clips stand for the timed media: the designer treats every pad that is not a still
    // picture alike, and sound needs no video frame conversion in the probe.
    QVERIFY(KvpTest::makeAudio(media("clipA.wav"), 1.0));
    QVERIFY(KvpTest::makeAudio(media("clipB.wav"), 1.0));
}

std::unique_ptr<SoundBoard> TestPlaylistDesigner::makeBoard() const
{
    auto board = std::make_unique<SoundBoard>();
    // The grid must exist before pads are fetched from it. The pad at (1,1) stays empty on
    // purpose, so the lists of available tracks can be checked to leave it out.
    board->ensureGridSize(2, 2);
    board->padAt(0, 0)->loadMedia(media("pic1.png"));
    board->padAt(0, 1)->loadMedia(media("pic2.png"));
    board->padAt(1, 0)->loadMedia(media("clipA.wav"));
    return board;
}

void TestPlaylistDesigner::formTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("text");
    QTest::newRow("instruction")
        << "playlistInstruction"
        << "Drag & drop your available files into the playlist and arrange them in your desired order.";
    QTest::newRow("add") << "addPlaylistButton"
                         << "+ Add Playlist";
    QTest::newRow("ok") << "buttonOK"
                        << "OK";
    QTest::newRow("cancel") << "buttonCancel"
                            << "Cancel";
    QTest::newRow("clear") << "clearPlaylist1Button"
                           << "Clear Playlist";
    QTest::newRow("delete 2") << "deletePlaylist2Button"
                              << "Delete Playlist";
    QTest::newRow("delete 3") << "deletePlaylist3Button"
                              << "Delete Playlist";
    // The same set of titles exists for each playlist, numbered from 1.
    for (int n = 1; n <= 3; ++n) {
        const QByteArray tag = QByteArray::number(n);
        QTest::newRow("title " + tag)
            << QStringLiteral("playlist%1Title").arg(n) << QStringLiteral("PLAYLIST #%1").arg(n);
        // The first playlist's list title has no number in its object name, while the second and
        // third end in 2 and 3.
        QTest::newRow("available title " + tag) << (n == 1 ? QStringLiteral("availableTracksTitle")
                                                           : QStringLiteral("availableTracksTitle%1").arg(n))
                                                << "AVAILABLE TRACKS";
        QTest::newRow("tracks title " + tag) << QStringLiteral("playlist%1TracksTitle").arg(n) << "PLAYLIST";
        QTest::newRow("transition title " + tag)
            << QStringLiteral("crossfadeTitle%1").arg(n) << "SET TRANSITION";
        QTest::newRow("transition value " + tag) << QStringLiteral("crossfadeValueLabel%1").arg(n) << "CUT";
        QTest::newRow("duration title " + tag)
            << QStringLiteral("playlistDurationTitle%1").arg(n) << "PLAYLIST DURATION";
        QTest::newRow("duration value " + tag)
            << QStringLiteral("playlistDurationValue%1").arg(n) << "00:00.00";
    }
}

void TestPlaylistDesigner::formTexts()
{
    QFETCH(QString, objectName);
    QFETCH(QString, text);
    // Built without a board, so every text checked here comes from the form itself and not from
    // restored data.
    PlaylistDesigner designer(nullptr, nullptr);
    QWidget *widget = child<QWidget>(&designer, objectName);
    QVERIFY2(widget, qPrintable(objectName));
    // Labels and buttons both have a text property, so a single lookup serves rows of either kind.
    QCOMPARE(widget->property("text").toString(), text);
}

void TestPlaylistDesigner::formStructure()
{
    auto board = makeBoard();
    PlaylistDesigner designer(board.get(), nullptr);
    QCOMPARE(designer.objectName(), QStringLiteral("PlaylistDesigner"));
    QCOMPARE(designer.windowTitle(), QStringLiteral("Playlist"));
    QCOMPARE(designer.size(), QSize(760, 720));
    QVERIFY(isShown(designer, 1));
    QVERIFY(!isShown(designer, 2));
    QVERIFY(!isShown(designer, 3));
    QVERIFY(child<QPushButton>(&designer, "addPlaylistButton")->isEnabled());

    // The text is row, semicolon, column, two spaces and the file name, in reading order of the
    // grid. The empty pad (1,1) has no line.
    const QStringList expected{"0;0  pic1.png", "0;1  pic2.png", "1;0  clipA.wav"};
    for (const char *name : {"availableTracksList", "availableTracksList2", "availableTracksList3"}) {
        auto *available = child<QListWidget>(&designer, name);
        QVERIFY2(available, name);
        QCOMPARE(available->dragDropMode(), QAbstractItemView::DragOnly);
        QStringList texts;
        for (int i = 0; i < available->count(); ++i)
            texts << available->item(i)->text();
        QCOMPARE(texts, expected);
        // The third item sits at row 1, column 0; with two different numbers a swap of the row and
        // column roles would show.
        QCOMPARE(available->item(2)->data(PlaylistDesigner::PathRole).toString(), media("clipA.wav"));
        QCOMPARE(available->item(2)->data(PlaylistDesigner::RowRole).toInt(), 1);
        QCOMPARE(available->item(2)->data(PlaylistDesigner::ColumnRole).toInt(), 0);
    }
    for (int n = 1; n <= 3; ++n) {
        // playlistList() looks for any QListWidget, so the cast is what proves that the form uses
        // the subclass with the playlist's own drag and drop.
        QVERIFY(qobject_cast<PlaylistListWidget *>(playlistList(designer, n)));
        QCOMPARE(slider(designer, n)->minimum(), 0);
        QCOMPARE(slider(designer, n)->maximum(), 2000);
        QCOMPARE(slider(designer, n)->orientation(), Qt::Horizontal);
    }
    // Only the shown playlist's list takes drops so far.
    QCOMPARE(playlistList(designer, 1)->dragDropMode(), QAbstractItemView::DragDrop);
    QVERIFY(playlistList(designer, 1)->acceptDrops());
}

void TestPlaylistDesigner::formatDuration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00.00";
    // 83450 ms is 1 minute, 23 seconds and 450 ms, and the 450 ms make 45 hundredths.
    QTest::newRow("example") << qint64(83450) << "01:23.45";
    // Rounding would turn 59999 ms into a full minute; cutting off keeps 59.99.
    QTest::newRow("hundredths truncate") << qint64(59999) << "00:59.99";
    QTest::newRow("minutes do not wrap") << qint64(100 * 60000 + 5000) << "100:05.00";
}

void TestPlaylistDesigner::formatDuration()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(PlaylistDesigner::formatDuration(ms), text);
}

// Totals of restored playlists: pictures count their own time, missing pads 5000 ms, and each
// transition is taken off once.
void TestPlaylistDesigner::totals_data()
{
    QTest::addColumn<QList<PlaylistEntry>>("entries");
    QTest::addColumn<int>("crossfadeMs");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("firstRow");
    const QString pic1 = media("pic1.png");
    const QString pic2 = media("pic2.png");
    QTest::newRow("one item ignores the transition")
        << QList<PlaylistEntry>{entry(pic1, 0, 0, 4000)} << 2000 << "00:04.00"
        << "00:04.00";
    // 5000 + 5000 - 2000 = 8000 ms: two items have one transition between them. The row still
    // shows its full 5000 ms.
    QTest::newRow("two 5000 ms items, 2000 ms transition")
        << QList<PlaylistEntry>{entry(pic1, 0, 0, 5000), entry(pic2, 0, 1, 5000)} << 2000 << "00:08.00"
        << "00:05.00";
    // 1000 + 500 - 2000 would be -500 ms; the total stops at zero instead of going negative.
    QTest::newRow("transition longer than the items")
        << QList<PlaylistEntry>{entry(pic1, 0, 0, 1000), entry(pic2, 0, 1, 500)} << 2000 << "00:00.00"
        << "00:01.00";
    // Row 7 is outside the 2 x 2 board, so the stored 1234 ms are not used: 5000 + 3000 = 8000 ms.
    QTest::newRow("missing pad counts 5000 ms")
        << QList<PlaylistEntry>{entry(media("gone.mp4"), 7, 0, 1234), entry(pic1, 0, 0, 3000)} << 0
        << "00:08.00"
        << "00:05.00";
    // A stored time of 0 means that none was set, so both the row and the total fall back to 5000
    // ms.
    QTest::newRow("picture without a time counts 5000 ms")
        << QList<PlaylistEntry>{entry(pic1, 0, 0, 0)} << 0 << "00:05.00"
        << "00:05.00";
    QTest::newRow("minutes and hundredths")
        << QList<PlaylistEntry>{entry(pic1, 0, 0, 83450)} << 0 << "01:23.45"
        << "01:23.45";
}

void TestPlaylistDesigner::totals()
{
    QFETCH(QList<PlaylistEntry>, entries);
    QFETCH(int, crossfadeMs);
    QFETCH(QString, total);
    QFETCH(QString, firstRow);
    auto board = makeBoard();
    // The playlists go in before the dialog is built, because it fills its lists from the board at
    // construction.
    board->setPlaylists({playlist(entries, crossfadeMs)});
    PlaylistDesigner designer(board.get(), nullptr);
    QCOMPARE(durationText(designer, 1), total);
    PlaylistRowWidget *row = rowWidget(playlistList(designer, 1), 0);
    QVERIFY(row);
    QCOMPARE(row->durationText(), firstRow);
}

void TestPlaylistDesigner::transitionLabel()
{
    auto board = makeBoard();
    board->setPlaylists(
        {playlist({entry(media("pic1.png"), 0, 0, 5000), entry(media("pic2.png"), 0, 1, 5000)})});
    PlaylistDesigner designer(board.get(), nullptr);
    auto *label = child<QLabel>(&designer, "crossfadeValueLabel1");
    QCOMPARE(label->text(), QStringLiteral("CUT"));
    QCOMPARE(durationText(designer, 1), QStringLiteral("00:10.00"));
    // Setting the value from code has the same effect as dragging: label and total follow at once,
    // here 10000 - 750 = 9250 ms.
    slider(designer, 1)->setValue(750);
    QCOMPARE(label->text(), QStringLiteral("750 ms"));
    QCOMPARE(durationText(designer, 1), QStringLiteral("00:09.25"));
    slider(designer, 1)->setValue(0);
    QCOMPARE(label->text(), QStringLiteral("CUT"));
    // Moving the first slider must not reach the label of another playlist.
    QCOMPARE(child<QLabel>(&designer, "crossfadeValueLabel2")->text(), QStringLiteral("CUT"));
}

void TestPlaylistDesigner::editedDuration_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("ms"); // -1: ignored
    // The last part counts whole hundredths and is not a decimal fraction: ".5" is 5 hundredths,
    // or 50 ms, so the result is 60000 + 5000 + 50 = 65050 ms.
    QTest::newRow("1:05.5") << "1:05.5" << qint64(65050);
    QTest::newRow("0:59.99") << "0:59.99" << qint64(59990);
    // Parts out of range are refused, not carried over: 1:75.00 does not become 2:15.00.
    QTest::newRow("seconds beyond 59") << "1:75.00" << qint64(-1);
    QTest::newRow("two parts") << "1:05" << qint64(-1);
    QTest::newRow("not a number") << "abc" << qint64(-1);
    QTest::newRow("negative minutes") << "-1:05.00" << qint64(-1);
    QTest::newRow("hundredths beyond 99") << "0:05.100" << qint64(-1);
}

void TestPlaylistDesigner::editedDuration()
{
    QFETCH(QString, typed);
    QFETCH(qint64, ms);
    auto board = makeBoard();
    board->setPlaylists(
        {playlist({entry(media("pic1.png"), 0, 0, 5000), entry(media("clipA.wav"), 1, 0, 0)})});
    // A copy taken before the dialog exists, to show later that editing alone does not reach the
    // board.
    const QList<Playlist> stored = board->playlists();
    PlaylistDesigner designer(board.get(), nullptr);
    // The dialog has to be on screen, or the later check that Return did not close it would mean
    // nothing.
    designer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designer));
    QListWidget *list = playlistList(designer, 1);
    const QString before = durationText(designer, 1);

    // The video's field cannot be edited; the picture's can.
    QVERIFY(!rowWidget(list, 1)->isDurationEditable());
    PlaylistRowWidget *row = rowWidget(list, 0);
    QVERIFY(row->isDurationEditable());
    auto *edit = row->findChild<QLineEdit *>();
    edit->clear();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);

    // The typed text stays in the field even when it is refused; only the stored duration shows
    // whether it was taken.
    QCOMPARE(edit->text(), typed);
    // Return finished the edit only: it pressed no button of the dialog.
    QVERIFY(designer.isVisible());
    // 0 is both the starting result and the value of Rejected, so this rules out only "OK"; the
    // visibility check above rules out "Cancel".
    QCOMPARE(designer.result(), 0);
    QCOMPARE(board->playlists(), stored);
    // For refused input the item keeps its 5000 ms and the total stays as it was.
    if (ms < 0) {
        QCOMPARE(list->item(0)->data(PlaylistDesigner::DurationRole).toLongLong(), qint64(5000));
        QCOMPARE(durationText(designer, 1), before);
        return;
    }
    QCOMPARE(list->item(0)->data(PlaylistDesigner::DurationRole).toLongLong(), ms);
    // The clip counts with its pad's own duration if that is known, else with 5000 ms, so the
    // expected total is worked out from the pad instead of being fixed.
    const qint64 videoMs = board->padAt(1, 0)->duration() > 0 ? board->padAt(1, 0)->duration() : 5000;
    QCOMPARE(durationText(designer, 1), PlaylistDesigner::formatDuration(ms + videoMs));
}

void TestPlaylistDesigner::restoreShowsEveryPlaylistUpToTheLastUsed()
{
    auto board = makeBoard();
    // The second playlist is empty but lies before a used one, so it must be shown as well; hiding
    // it would leave a gap in the numbering.
    board->setPlaylists(
        {playlist({entry(media("pic1.png"), 0, 0, 3000)}), playlist({}),
         playlist({entry(media("pic2.png"), 0, 1, 4000), entry(media("pic1.png"), 0, 0, 2000)}, 750)});
    PlaylistDesigner designer(board.get(), nullptr);
    QVERIFY(isShown(designer, 1));
    QVERIFY(isShown(designer, 2));
    QVERIFY(isShown(designer, 3));
    // With all three containers shown there is nothing left to add.
    QVERIFY(!child<QPushButton>(&designer, "addPlaylistButton")->isEnabled());
    QCOMPARE(rowNames(playlistList(designer, 1)), QStringList{"pic1.png"});
    QCOMPARE(playlistList(designer, 2)->count(), 0);
    QCOMPARE(rowNames(playlistList(designer, 3)), QStringList({"pic2.png", "pic1.png"}));
    QCOMPARE(slider(designer, 3)->value(), 750);
    QCOMPARE(child<QLabel>(&designer, "crossfadeValueLabel3")->text(), QStringLiteral("750 ms"));
    // 4000 + 2000 - 750 = 5250 ms.
    QCOMPARE(durationText(designer, 3), QStringLiteral("00:05.25"));
    QListWidgetItem *item = playlistList(designer, 3)->item(0);
    QCOMPARE(item->data(PlaylistDesigner::PathRole).toString(), media("pic2.png"));
    QCOMPARE(item->data(PlaylistDesigner::RowRole).toInt(), 0);
    QCOMPARE(item->data(PlaylistDesigner::ColumnRole).toInt(), 1);
    // The item carries the stored 4000 ms and not the default, so a later "OK" writes the same
    // time back.
    QCOMPARE(item->data(PlaylistDesigner::DurationRole).toLongLong(), qint64(4000));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(playlistList(designer, n)->dragDropMode(), QAbstractItemView::DragDrop);
}

void TestPlaylistDesigner::addPlaylistShowsUpToThree()
{
    auto board = makeBoard();
    PlaylistDesigner designer(board.get(), nullptr);
    auto *add = child<QPushButton>(&designer, "addPlaylistButton");
    QTest::mouseClick(add, Qt::LeftButton);
    QVERIFY(isShown(designer, 2));
    QVERIFY(!isShown(designer, 3));
    QVERIFY(add->isEnabled());
    QCOMPARE(child<QListWidget>(&designer, "availableTracksList2")->count(), 3);
    // A playlist's list starts to take drops when its container is shown, not before.
    QCOMPARE(playlistList(designer, 2)->dragDropMode(), QAbstractItemView::DragDrop);
    QTest::mouseClick(add, Qt::LeftButton);
    QVERIFY(isShown(designer, 3));
    QVERIFY(!add->isEnabled());
    // Called directly, because the disabled button would swallow a click: the slot itself must
    // cope with being asked for a fourth playlist.
    designer.addPlaylist();
    QVERIFY(isShown(designer, 2));
    QVERIFY(isShown(designer, 3));
}

void TestPlaylistDesigner::clearPlaylist1AsksFirst()
{
    auto board = makeBoard();
    board->setPlaylists({playlist({entry(media("pic1.png"), 0, 0, 3000)}, 400)});
    PlaylistDesigner designer(board.get(), nullptr);

    // Armed before the click, since mouseClick does not return until the box has been answered.
    auto answer = answerNextBox(QMessageBox::No);
    QTest::mouseClick(child<QPushButton>(&designer, "clearPlaylist1Button"), Qt::LeftButton);
    QVERIFY(answer->seen);
    QCOMPARE(answer->title, QStringLiteral("Clear Playlist"));
    QCOMPARE(answer->text, QStringLiteral("Are you sure you want to clear this playlist?"));
    QVERIFY(answer->defaultIsNo);
    // After "No" the rows and the transition are both as they were.
    QCOMPARE(playlistList(designer, 1)->count(), 1);
    QCOMPARE(slider(designer, 1)->value(), 400);

    answer = answerNextBox(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(&designer, "clearPlaylist1Button"), Qt::LeftButton);
    QVERIFY(answer->seen);
    QCOMPARE(playlistList(designer, 1)->count(), 0);
    // Clearing resets the transition together with the rows, or the next playlist built here would
    // start with the old one.
    QCOMPARE(slider(designer, 1)->value(), 0);
    QCOMPARE(durationText(designer, 1), QStringLiteral("00:00.00"));
}

void TestPlaylistDesigner::deleteSecondMovesThirdUp()
{
    auto board = makeBoard();
    // The three playlists differ in rows, times and transition, so after the delete it is plain
    // which one ended up where.
    board->setPlaylists(
        {playlist({entry(media("pic1.png"), 0, 0, 3000)}),
         playlist({entry(media("pic2.png"), 0, 1, 4000)}, 100),
         playlist({entry(media("pic1.png"), 0, 0, 2000), entry(media("pic2.png"), 0, 1, 1000)}, 500)});
    PlaylistDesigner designer(board.get(), nullptr);

    designer.deletePlaylist(1); // not deletable: asks nothing, changes nothing
    QCOMPARE(playlistList(designer, 1)->count(), 1);

    auto answer = answerNextBox(QMessageBox::No);
    QTest::mouseClick(child<QPushButton>(&designer, "deletePlaylist2Button"), Qt::LeftButton);
    QVERIFY(answer->seen);
    QCOMPARE(answer->title, QStringLiteral("Delete Playlist"));
    QCOMPARE(answer->text, QStringLiteral("Are you sure you want to delete this playlist?"));
    QVERIFY(answer->defaultIsNo);
    // "No" leaves the second playlist in place and the third still shown.
    QCOMPARE(rowNames(playlistList(designer, 2)), QStringList{"pic2.png"});
    QVERIFY(isShown(designer, 3));

    answer = answerNextBox(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(&designer, "deletePlaylist2Button"), Qt::LeftButton);
    QVERIFY(answer->seen);
    QVERIFY(isShown(designer, 2));
    QVERIFY(!isShown(designer, 3));
    // The third playlist's rows, transition, label and total have all moved into second place:
    // 2000 + 1000 - 500 = 2500 ms.
    QCOMPARE(rowNames(playlistList(designer, 2)), QStringList({"pic1.png", "pic2.png"}));
    QCOMPARE(slider(designer, 2)->value(), 500);
    QCOMPARE(child<QLabel>(&designer, "crossfadeValueLabel2")->text(), QStringLiteral("500 ms"));
    QCOMPARE(durationText(designer, 2), QStringLiteral("00:02.50"));
    // The emptied third place is hidden but must also be cleared, otherwise "OK" would write its
    // old rows a second time.
    QCOMPARE(playlistList(designer, 3)->count(), 0);
    QCOMPARE(slider(designer, 3)->value(), 0);
    QCOMPARE(durationText(designer, 3), QStringLiteral("00:00.00"));
    QVERIFY(child<QPushButton>(&designer, "addPlaylistButton")->isEnabled());

    QTest::mouseClick(child<QPushButton>(&designer, "buttonOK"), Qt::LeftButton);
    const QList<Playlist> written = board->playlists();
    // Three playlists are written even though only two are shown; the hidden one is written empty.
    // Positions count from 1 in the written entries.
    QCOMPARE(written.size(), 3);
    QCOMPARE(written.at(1).entries, QList<PlaylistEntry>({entry(media("pic1.png"), 0, 0, 2000, 1),
                                                          entry(media("pic2.png"), 0, 1, 1000, 2)}));
    QCOMPARE(written.at(1).crossfade, 500);
    QVERIFY(written.at(2).entries.isEmpty());
}

void TestPlaylistDesigner::deleteHidesTheLastPlaylist_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("deleted");
    QTest::newRow("playlist 3") << 3 << 3;
    QTest::newRow("playlist 2 while 3 is hidden") << 2 << 2;
}

void TestPlaylistDesigner::deleteHidesTheLastPlaylist()
{
    QFETCH(int, shown);
    QFETCH(int, deleted);
    auto board = makeBoard();
    // Starts as `shown` empty playlists and only the last is filled, which is enough to make the
    // dialog show all of them up to that one.
    QList<Playlist> playlists(shown);
    playlists[shown - 1] = playlist({entry(media("pic1.png"), 0, 0, 2000)}, 800);
    board->setPlaylists(playlists);
    PlaylistDesigner designer(board.get(), nullptr);
    QVERIFY(isShown(designer, shown));

    auto answer = answerNextBox(QMessageBox::Yes);
    // Does not return until the armed timer has answered "Yes", so the checks below see the
    // finished delete.
    designer.deletePlaylist(deleted);
    QVERIFY(answer->seen);
    QVERIFY(!isShown(designer, deleted));
    QCOMPARE(playlistList(designer, deleted)->count(), 0);
    QCOMPARE(slider(designer, deleted)->value(), 0);
    QCOMPARE(durationText(designer, deleted), QStringLiteral("00:00.00"));
    QVERIFY(child<QPushButton>(&designer, "addPlaylistButton")->isEnabled());

    // Shown again, it starts empty.
    designer.addPlaylist();
    // The reset on delete is what counts here: the same widgets are used again when the playlist
    // is added back.
    QVERIFY(isShown(designer, deleted));
    QCOMPARE(playlistList(designer, deleted)->count(), 0);
}

void TestPlaylistDesigner::removeRowDeletesItAfterTheClick()
{
    auto board = makeBoard();
    board->setPlaylists(
        {playlist({entry(media("pic1.png"), 0, 0, 3000), entry(media("pic2.png"), 0, 1, 4000)})});
    PlaylistDesigner designer(board.get(), nullptr);
    designer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designer));
    QListWidget *list = playlistList(designer, 1);
    QCOMPARE(durationText(designer, 1), QStringLiteral("00:07.00"));

    // Turns null by itself when the row widget is destroyed, which makes the moment of deletion
    // visible to the test.
    QPointer<PlaylistRowWidget> row = rowWidget(list, 0);
    QTest::mouseClick(row->findChild<QPushButton *>(), Qt::LeftButton);
    // The click that removed the row was still running on it: it goes only afterwards.
    QVERIFY(row);
    // The item has left the list and the total already, although the widget itself still exists.
    QCOMPARE(rowNames(list), QStringList{"pic2.png"});
    QCOMPARE(durationText(designer, 1), QStringLiteral("00:04.00"));
    // The deferred deletion needs the event loop, which this macro keeps running while it waits.
    QTRY_VERIFY(!row);

    // The remaining row still works after its neighbour went.
    QTest::mouseClick(rowWidget(list, 0)->findChild<QPushButton *>(), Qt::LeftButton);
    QCOMPARE(list->count(), 0);
    QCOMPARE(durationText(designer, 1), QStringLiteral("00:00.00"));
}

void TestPlaylistDesigner::dropFromAvailableTracksAddsARow()
{
    auto board = makeBoard();
    PlaylistDesigner designer(board.get(), nullptr);
    designer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designer));
    auto *available = child<QListWidget>(&designer, "availableTracksList");
    QListWidget *list = playlistList(designer, 1);

    // Index 1 is pic2.png at (0,1). The list is empty, so any point in the viewport will do.
    ListDrag::Result drag = ListDrag::dragItem(available, available->item(1), list->viewport(), QPoint(8, 8));
    QVERIFY(drag.dropAccepted);
    QCOMPARE(drag.dropAction, Qt::CopyAction);
    // Waits, because the row's widget may be put in place only after the drop event has returned.
    QTRY_COMPARE(rowNames(list), QStringList{"pic2.png"});
    QCOMPARE(list->item(0)->text(), QStringLiteral("0;1  pic2.png"));
    QCOMPARE(list->item(0)->data(PlaylistDesigner::PathRole).toString(), media("pic2.png"));
    // The dropped item counts as a picture: its time can be edited and starts at 5000 ms.
    QVERIFY(rowWidget(list, 0)->isDurationEditable());
    QCOMPARE(rowWidget(list, 0)->durationText(), QStringLiteral("00:05.00"));
    QCOMPARE(durationText(designer, 1), QStringLiteral("00:05.00"));
    QCOMPARE(available->count(), 3);

    // A move offered with Shift still leaves the available tracks whole.
    drag = ListDrag::dragItem(available, available->item(0), list->viewport(), ListDrag::pointBefore(list, 1),
                              Qt::ShiftModifier);
    // Were the drop answered as a move, the source list would take out the dragged item.
    QCOMPARE(drag.dropAction, Qt::CopyAction);
    QTRY_COMPARE(rowNames(list), QStringList({"pic2.png", "pic1.png"}));
    QCOMPARE(available->count(), 3);
    QCOMPARE(durationText(designer, 1), QStringLiteral("00:10.00"));
}

void TestPlaylistDesigner::okWritesOnce()
{
    auto board = makeBoard();
    // The second entry lies outside the board and has no time. It must come through "OK" with its
    // path and cell kept and its time filled in as 5000 ms.
    Playlist original =
        playlist({entry(media("pic1.png"), 0, 0, 3000), entry(media("gone.mp4"), 5, 5, 0)}, 200);
    // Loop and shortcut must survive an "OK" that changes only the transition, so they are set to
    // values other than the usual ones.
    original.loop = true;
    original.shortcut = Qt::Key_F5;
    board->setPlaylists({original});
    QPointer<PlaylistDesigner> designer = new PlaylistDesigner(board.get(), nullptr);
    slider(*designer, 1)->setValue(300);

    auto *ok = child<QPushButton>(designer.data(), "buttonOK");
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(designer->result(), int(QDialog::Accepted));
    // The button is disabled by the first "OK", which stops a second click in the ordinary case.
    QVERIFY(!ok->isEnabled());
    QList<Playlist> written = board->playlists();
    QCOMPARE(written.size(), 3);
    QCOMPARE(written.at(0).entries, QList<PlaylistEntry>({entry(media("pic1.png"), 0, 0, 3000, 1),
                                                          entry(media("gone.mp4"), 5, 5, 5000, 2)}));
    QCOMPARE(written.at(0).crossfade, 300);
    QVERIFY(written.at(0).loop);
    QCOMPARE(written.at(0).shortcut, int(Qt::Key_F5));

    // Whatever the board holds now, a second "OK" of the same dialog does not overwrite it.
    board->setPlaylists({});
    // Calls the slot directly and then clicks the re-enabled button: both get past the disabled
    // button, so the dialog itself has to remember that it has written.
    designer->on_buttonOK_clicked();
    ok->setEnabled(true);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(board->playlists().isEmpty());
    delete designer;
}

// Items that arrive without their roles are found again by the cell their text names; one that
// names no pad with media is left out rather than written as an entry with nothing to play.
void TestPlaylistDesigner::collectingResolvesItemsByTheirText()
{
    auto board = makeBoard();
    PlaylistDesigner designer(board.get(), nullptr);
    QListWidget *list = playlistList(designer, 1);
    // Plain text items carry no roles and no row widget. Cell 9;9 is outside the board, and ";1"
    // has no row number, so neither leads to a pad.
    list->addItem(QStringLiteral("9;9  nothing.mp4"));
    list->addItem(QStringLiteral("0;1  pic2.png"));
    list->addItem(QStringLiteral(";1  broken"));
    // The cell alone is enough; no file name is needed to find the pad.
    list->addItem(QStringLiteral("1;0"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("9;9  nothing.mp4.*left out"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(";1  broken.*left out"));
    designer.on_buttonOK_clicked();

    // Positions run 1, 2 without gaps for the two items left out, and each entry gets the 5000 ms
    // default.
    QCOMPARE(board->playlists().value(0).entries,
             QList<PlaylistEntry>(
                 {entry(media("pic2.png"), 0, 1, 5000, 1), entry(media("clipA.wav"), 1, 0, 5000, 2)}));
    // What was found is also stored in the item, so it now carries the same roles as one restored
    // from the board.
    QCOMPARE(list->item(1)->data(PlaylistDesigner::PathRole).toString(), media("pic2.png"));
    QCOMPARE(list->item(1)->data(PlaylistDesigner::ColumnRole).toInt(), 1);
}

// A board with more playlists than the dialog shows (a project written elsewhere) keeps the
// further ones through an "OK".
void TestPlaylistDesigner::playlistsBeyondTheThirdAreKept()
{
    auto board = makeBoard();
    // Kept for comparison: the dialog has no widgets for a fourth playlist, so it can only be
    // carried through.
    const Playlist fourth = playlist({entry(media("pic2.png"), 0, 1, 2500)}, 300);
    board->setPlaylists(
        {playlist({entry(media("pic1.png"), 0, 0, 3000)}), playlist({}), playlist({}), fourth});
    PlaylistDesigner designer(board.get(), nullptr);
    // The used fourth playlist does not count when deciding what to show; the second and third are
    // empty and stay hidden.
    QVERIFY(!isShown(designer, 3));
    // Makes a real change, so the checks below prove that "OK" wrote and did not just leave the
    // board alone.
    slider(designer, 1)->setValue(100);
    designer.on_buttonOK_clicked();
    const QList<Playlist> written = board->playlists();
    QCOMPARE(written.size(), 4);
    QCOMPARE(written.at(0).crossfade, 100);
    QCOMPARE(written.at(3).entries, fourth.entries);
    QCOMPARE(written.at(3).crossfade, 300);
}

void TestPlaylistDesigner::emptyBoardGetsThreeEmptyPlaylists()
{
    // No grid is asked for and no media loaded, so there are no tracks to offer.
    SoundBoard board;
    PlaylistDesigner designer(&board, nullptr);
    for (const char *name : {"availableTracksList", "availableTracksList2", "availableTracksList3"})
        QCOMPARE(child<QListWidget>(&designer, name)->count(), 0);
    designer.on_buttonOK_clicked();
    const QList<Playlist> written = board.playlists();
    QCOMPARE(written.size(), 3);
    for (const Playlist &p : written) {
        QVERIFY(p.entries.isEmpty());
        QCOMPARE(p.crossfade, 0);
    }
}

void TestPlaylistDesigner::cancelWritesNothing()
{
    auto board = makeBoard();
    board->setPlaylists(
        {playlist({entry(media("pic1.png"), 0, 0, 3000), entry(media("pic2.png"), 0, 1, 4000)}, 200)});
    const QList<Playlist> before = board->playlists();
    PlaylistDesigner designer(board.get(), nullptr);
    designer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designer));

    // From here on the dialog is changed in each way that "OK" would write: a transition, a
    // removed row, a further playlist and a new item in it.
    slider(designer, 1)->setValue(1500);
    QTest::mouseClick(rowWidget(playlistList(designer, 1), 0)->findChild<QPushButton *>(), Qt::LeftButton);
    designer.addPlaylist();
    // The item is cloned because a list item belongs to one list at a time; the target list takes
    // ownership of the copy.
    playlistList(designer, 2)
        ->addItem(child<QListWidget>(&designer, "availableTracksList2")->item(2)->clone());
    QTest::mouseClick(child<QPushButton>(&designer, "buttonCancel"), Qt::LeftButton);

    // The result alone would not prove a cancel, because Rejected equals the starting value 0; the
    // closed window does.
    QCOMPARE(designer.result(), int(QDialog::Rejected));
    QVERIFY(!designer.isVisible());
    QCOMPARE(board->playlists(), before);
}

void TestPlaylistDesigner::withoutBoard_data()
{
    QTest::addColumn<bool>("boardGoesAway");
    QTest::newRow("no board") << false;
    QTest::newRow("board deleted while open") << true;
}

// Without a board (none given, or deleted while the dialog is open) everything still works on
// the dialog's copy, and "OK" writes nothing.
void TestPlaylistDesigner::withoutBoard()
{
    QFETCH(bool, boardGoesAway);
    auto board = makeBoard();
    board->setPlaylists(
        {playlist({entry(media("pic1.png"), 0, 0, 3000), entry(media("clipA.wav"), 1, 0, 0)})});
    PlaylistDesigner designer(boardGoesAway ? board.get() : nullptr, nullptr);
    designer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designer));
    QListWidget *list = playlistList(designer, 1);
    // Without a board there is nothing to restore; with one, its two items are already in the list
    // before it goes away.
    QCOMPARE(list->count(), boardGoesAway ? 2 : 0);
    if (boardGoesAway)
        board.reset();

    designer.addPlaylist();
    slider(designer, 1)->setValue(1000);
    if (list->count() > 0) {
        // With the board gone every item counts 5000 ms.
        QCOMPARE(durationText(designer, 1), QStringLiteral("00:09.00"));
        QTest::mouseClick(rowWidget(list, 0)->findChild<QPushButton *>(), Qt::LeftButton);
        // One item is left, so the transition is no longer taken off.
        QCOMPARE(durationText(designer, 1), QStringLiteral("00:05.00"));
    }
    QTest::mouseClick(child<QPushButton>(&designer, "buttonOK"), Qt::LeftButton);
    // "OK" accepts the dialog even when there is no board to write to.
    QCOMPARE(designer.result(), int(QDialog::Accepted));
}

// The whole way: the pad menu's opener, drag and drop from the available tracks, a reorder,
// "OK", and the board playing the new playlist as a session.
void TestPlaylistDesigner::designerBuildsAPlaylistTheBoardPlays()
{
    SoundBoard board;
    board.ensureGridSize(1, 3);
    board.padAt(0, 0)->loadMedia(media("clipA.wav"));
    board.padAt(0, 1)->loadMedia(media("pic1.png"));
    board.padAt(0, 2)->loadMedia(media("clipB.wav"));
    board.resize(480, 200);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));

    // Whoever owns the designer opens it on the board's request, as the main window does.
    connect(&board, &SoundBoard::playlistDesignerRequested, &board,
            [](SoundBoard *b, pad *from) { PlaylistDesigner::open(b, from); });
    // The designer is opened from the third pad, which becomes its parent; that is how it is found
    // below.
    pad *origin = board.padAt(0, 2);
    {
        QMenu menu(origin);
        origin->populateMenu(&menu);
        const QList<QAction *> actions = menu.actions();
        // Looks the action up by its text, so the test goes through the same menu entry as a user
        // would.
        const auto entry = std::find_if(actions.begin(), actions.end(),
                                        [](const QAction *a) { return a->text() == "Playlist designer"; });
        QVERIFY(entry != actions.end());
        (*entry)->trigger();
    }
    // Guarded, because the dialog deletes itself when it closes and the test later waits for
    // exactly that.
    QPointer<PlaylistDesigner> designer = origin->findChild<PlaylistDesigner *>();
    QVERIFY(designer);
    QVERIFY(designer->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!designer->isModal());
    QVERIFY(designer->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(designer.data()));

    auto *available = child<QListWidget>(designer.data(), "availableTracksList");
    QListWidget *list = playlistList(*designer, 1);
    // Dropped in the order clipB, clipA, pic1, then clipA dragged to the top.
    for (int index : {2, 0, 1}) {
        // The count before the drop is also the index the new row will get, since each drop lands
        // below the last row.
        const int before = list->count();
        const ListDrag::Result drag = ListDrag::dragItem(available, available->item(index), list->viewport(),
                                                         ListDrag::pointBefore(list, list->count()));
        QVERIFY(drag.dropAccepted);
        // The item may arrive before its widget, so both are waited for before the next drag
        // relies on the list's geometry.
        QTRY_COMPARE(list->count(), before + 1);
        QTRY_VERIFY(rowWidget(list, before));
    }
    QCOMPARE(rowNames(list), QStringList({"clipB.wav", "clipA.wav", "pic1.png"}));
    // Moves clipA.wav from index 1 to just above index 0, within the same list.
    const ListDrag::Result reorder =
        ListDrag::dragItem(list, list->item(1), list->viewport(), ListDrag::pointBefore(list, 0));
    // A reorder is recognised by the true drag source and its own data format, so the test checks
    // that both were present.
    QVERIFY(reorder.dragStarted);
    QVERIFY(reorder.formats.contains(QString::fromLatin1(PlaylistListWidget::PlaylistRemoveMimeType)));
    QTest::qWait(0);
    QCOMPARE(rowNames(list), QStringList({"clipA.wav", "clipB.wav", "pic1.png"}));
    slider(*designer, 1)->setValue(1000);
    QCOMPARE(available->count(), 3);

    // The picture is saved only when the variable names a directory; an ordinary run skips this
    // block.
    const QString shots = qEnvironmentVariable("KVP_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QTest::qWait(100);
        designer->grab().save(QDir(shots).filePath(QStringLiteral("playlist-designer.png")));
    }

    QTest::mouseClick(child<QPushButton>(designer.data(), "buttonOK"), Qt::LeftButton);
    // Closing deletes the dialog through the event loop, so the guarded pointer turns null a
    // little later and not right after the click.
    QTRY_VERIFY(!designer); // closed and deleted

    const QList<Playlist> written = board.playlists();
    QCOMPARE(written.size(), 3);
    QCOMPARE(written.at(0).crossfade, 1000);
    QCOMPARE(written.at(0).entries.size(), 3);
    QCOMPARE(written.at(0).entries.at(0).path, media("clipA.wav"));
    QCOMPARE(written.at(0).entries.at(1).path, media("clipB.wav"));
    QCOMPARE(written.at(0).entries.at(2).path, media("pic1.png"));
    // The board finds pads by their cell: pic1.png at (0,1) was put last and therefore has
    // position 3, although it is the second pad in the grid.
    QCOMPARE(board.positionOf(board.padAt(0, 1)), 3);
    QCOMPARE(board.playlistOf(board.padAt(0, 2)), 1);

    // The spies are set up before the session starts, because the board sends the transition and
    // the first two items at once.
    QSignalSpy transition(&board, &SoundBoard::playlistTransitionDurationRequested);
    QSignalSpy first(&board, &SoundBoard::playlistContentRequested);
    QSignalSpy deckA(&board, &SoundBoard::playlistDeckAContentRequested);
    QSignalSpy deckB(&board, &SoundBoard::playlistDeckBContentRequested);
    QSignalSpy ended(&board, &SoundBoard::playlistEnded);
    pad *member = board.padAt(0, 0);
    member->requestDeckA(); // the first item's pad asks to go to air: the board starts its playlist
    QVERIFY(board.isSessionActive());
    QCOMPARE(transition.count(), 1);
    // The 1000 ms set on the slider have come all the way through the dialog and the board.
    QCOMPARE(transition.at(0).at(0).toInt(), 1000);
    QCOMPARE(first.count(), 1);
    QCOMPARE(first.at(0).at(2).toString(), media("clipA.wav"));
    // The second item is requested for deck B straight away, while the first is only starting on
    // deck A.
    QCOMPARE(deckB.count(), 1);
    QCOMPARE(deckB.at(0).at(2).toString(), media("clipB.wav"));

    // The crossfader's reports move the session on to the picture and to its natural end.
    board.handleDeckAFinished();
    // When deck A finishes its clip it is free again and is given the third item, the picture,
    // with its 5000 ms.
    QCOMPARE(deckA.count(), 1);
    QCOMPARE(deckA.at(0).at(2).toString(), media("pic1.png"));
    QCOMPARE(deckA.at(0).at(3).toLongLong(), qlonglong(5000));
    board.switchDeck();
    // Deck B ends after the switch to it, with no item left to load. The next switch leads to the
    // picture, and only the final check reports the end of the playlist.
    board.handleDeckBFinished();
    board.switchDeck();
    board.checkFinalEnd(true);
    QCOMPARE(ended.count(), 1);
}

KVP_TEST_WIDGETS_MAIN(TestPlaylistDesigner)
#include "tst_playlistdesigner.moc"
