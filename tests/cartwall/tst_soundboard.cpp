// The board grid: growing and shrinking at the limits, busy pads, shortcut dispatch, file
// distribution, level aggregation and the board colour.

#include "BoardSelector.h"
#include "pad.h"
#include "SoundBoard.h"
#include "testenv.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Makes a window the active one. Without a window manager the request can be lost while the
// window is still being mapped (or another test's window takes the focus), so it is repeated.
bool makeActive(QWidget *window)
{
    // Exposure is waited for first, because activating a window that is not yet mapped has no
    // effect. Each of the five attempts waits up to one second, so a false result comes about five
    // seconds after exposure at the latest.
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 1000))
            return true;
    }
    return false;
}

// Answers the next message box that opens (polling, since it opens inside a nested loop).
void answerNextMessageBox(QMessageBox::StandardButton button, QString *title = nullptr,
                          QString *text = nullptr)
{
    // Call this before the code that opens the box: a modal box blocks its caller, so nothing
    // after that call could answer it. The timer belongs to qApp and outlives this function. The
    // title and text pointers are kept by the lambda and must stay valid until the box is
    // answered.
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, title, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (title)
            *title = box->windowTitle();
        if (text)
            *text = box->text();
        // One timer answers one box. It stops before the click so that it cannot fire again on a
        // later box, and it uses deleteLater because the code is still running inside its own
        // timeout signal. The requested button must be one the box really has.
        poll->stop();
        poll->deleteLater();
        box->button(button)->click();
    });
    poll->start();
}

// Looks a button up by its object name in the form. A name that does not match gives null, and the
// callers dereference the result unchecked.
QToolButton *button(SoundBoard &board, const char *name)
{
    return board.findChild<QToolButton *>(QString::fromLatin1(name));
}

// Calls the slot by name through the meta-object, so it works whatever the slot's access level. A
// failed QVERIFY returns only from this helper: the test is marked as failed, but the calling
// function runs on.
void invoke(SoundBoard &board, const char *slot)
{
    QVERIFY(QMetaObject::invokeMethod(&board, slot));
}

// Gives one digit per button, 1 for enabled, in the order add row, remove row, add column, remove
// column. "1010" therefore means the board can only grow, and "0111" means only adding a row is
// blocked.
QString buttonStates(SoundBoard &board)
{
    QString states;
    for (const char *name : {"AddRowButton", "RemoveRawButton", "AddColumnButton", "RemoveColumnButton"})
        states += button(board, name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return states;
}

// Turns plain paths into the file URLs that a drag from a file manager would carry, keeping their
// order.
QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> list;
    for (const QString &path : paths)
        list << QUrl::fromLocalFile(path);
    return list;
}

} // namespace

// Qt Test runs the private slots in the order declared here and pairs each _data slot with the
// test of the same name. Every test builds its own boards; only the picture directory is shared
// between them.
class TestSoundBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newBoard();
    void growAndShrinkAtTheLimits();
    void ensureGridSize_data();
    void ensureGridSize();
    void busyPadsAreNotRemoved();
    void shortcutDispatch_data();
    void shortcutDispatch();
    void shortcutsThroughTheBoardsOwnEvents();
    void distributeFilesFromAnEmptyBoard();
    void distributeFilesStartsAfterTheLastFilledPad();
    void distributeFilesSkipsWhatIsNoLocalFile();
    void dropsOnTheBoardBackground();
    void levelsAreTheLoudestPad();
    void boardColour();
    void playRequestsAreRelayed();
    void cloneCopiesGridContentAndPlaylists();

private:
    QString picture(const QString &name);
    // Lives as long as the test object, so picture paths stay valid across all tests, and the
    // files are removed with it.
    QTemporaryDir m_dir;
};

void TestSoundBoard::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Writes a small real PNG the first time a name is asked for and afterwards returns the same path.
// Tests can therefore call it again with the same name to get the expected value for a comparison.
QString TestSoundBoard::picture(const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        image.save(path, "PNG");
    }
    return path;
}

void TestSoundBoard::newBoard()
{
    SoundBoard board;
    QCOMPARE(board.rows(), 1);
    QCOMPARE(board.columns(), 1);
    QVERIFY(board.padAt(0, 0));
    QCOMPARE(board.padAt(0, 0)->board(), &board);
    // Positions outside the grid, negative ones included, give null rather than the nearest pad.
    QCOMPARE(board.padAt(1, 0), nullptr);
    QCOMPARE(board.padAt(0, -1), nullptr);
    QCOMPARE(buttonStates(board), QStringLiteral("1010"));

    // The off-grid pads belong to the board but never to its grid.
    QVERIFY(board.emergencyPad() && board.colorBarsPad());
    QCOMPARE(board.emergencyPad()->board(), &board);
    QVERIFY(!board.gridPads().contains(board.emergencyPad()));
    QCOMPARE(board.emergencyPad()->parentWidget()->objectName(), QStringLiteral("MainBoard"));
    QCOMPARE(board.windowTitle(), QStringLiteral("Form"));
}

void TestSoundBoard::growAndShrinkAtTheLimits()
{
    SoundBoard board;
    // The board starts at 1x1, so one column and one row make it 2x2 with four pads, and all four
    // buttons become usable.
    invoke(board, "addColumn");
    invoke(board, "addRow");
    QCOMPARE(board.rows(), 2);
    QCOMPARE(board.columns(), 2);
    QCOMPARE(buttonStates(board), QStringLiteral("1111"));
    QCOMPARE(board.gridPads().size(), 4);

    while (board.rows() < SoundBoard::MaxGridRows)
        button(board, "AddRowButton")->click(); // the form's buttons drive the same slots
    QCOMPARE(buttonStates(board), QStringLiteral("0111"));
    // At the maximum the slot itself must refuse, not just the disabled button, since invoke
    // bypasses the button.
    invoke(board, "addRow");
    QCOMPARE(board.rows(), int(SoundBoard::MaxGridRows));

    // A pad in column 1 of the last row shows that rows added later were filled to the full width
    // of two columns.
    const pad *corner = board.padAt(SoundBoard::MaxGridRows - 1, 1);
    QVERIFY(corner);
    // Going one row below the maximum has to enable the add button again.
    invoke(board, "removeRow");
    QCOMPARE(buttonStates(board), QStringLiteral("1111"));
    invoke(board, "removeColumn");
    QCOMPARE(board.columns(), 1);
    QCOMPARE(buttonStates(board), QStringLiteral("1110"));
    // The last column cannot be removed: the count stays at 1 even when the slot is called
    // directly.
    invoke(board, "removeColumn");
    QCOMPARE(board.columns(), 1);
    QCOMPARE(board.gridPads().size(), board.rows()); // every row lost its last pad
    while (board.rows() > 1)
        button(board, "RemoveRawButton")->click();
    QCOMPARE(buttonStates(board), QStringLiteral("1010"));
    invoke(board, "removeRow");
    QCOMPARE(board.rows(), 1);
}

void TestSoundBoard::ensureGridSize_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("expectedRows");
    QTest::addColumn<int>("expectedColumns");
    // A size below one is raised to one, each dimension on its own: 5 by 0 becomes 5 by 1.
    QTest::newRow("no column") << 5 << 0 << 5 << 1;
    QTest::newRow("nothing") << 0 << 0 << 1 << 1;
    QTest::newRow("negative") << -3 << -3 << 1 << 1;
    QTest::newRow("ordinary") << 3 << 4 << 3 << 4;
    // The int casts matter because the data columns are declared as int, and Qt Test checks that
    // the type of each value matches its column.
    QTest::newRow("beyond the maxima")
        << 99 << 40 << int(SoundBoard::MaxGridRows) << int(SoundBoard::MaxGridColumns);
}

void TestSoundBoard::ensureGridSize()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, expectedRows);
    QFETCH(int, expectedColumns);
    SoundBoard board;
    // The new board is 1x1, so the "ordinary" row has to add two rows and three columns, while
    // "nothing" and "negative" leave it as it is.
    board.ensureGridSize(rows, columns);
    QCOMPARE(board.rows(), expectedRows);
    QCOMPARE(board.columns(), expectedColumns);
    // It never removes.
    board.ensureGridSize(1, 1);
    QCOMPARE(board.rows(), expectedRows);
    QCOMPARE(board.columns(), expectedColumns);
}

void TestSoundBoard::busyPadsAreNotRemoved()
{
    SoundBoard board;
    board.ensureGridSize(2, 2);
    // The busy pad sits in the last row and also in the last column, so it blocks the removal of
    // both.
    pad *onAir = board.padAt(1, 1);
    onAir->loadMedia(picture("onair.png"));
    onAir->notifyPlaybackStarted();
    QVERIFY(onAir->isPlaying());
    QVERIFY(board.isPadBusy(onAir));
    QCOMPARE(board.firstBusyPad(), onAir);

    QString title, text;
    // Armed before the slot runs, because removeRow waits inside the message box. Had no box
    // appeared, title and text would stay empty and the comparisons below would fail.
    answerNextMessageBox(QMessageBox::Ok, &title, &text);
    invoke(board, "removeRow");
    QCOMPARE(board.rows(), 2);
    QCOMPARE(title, QStringLiteral("Cannot remove row"));
    QCOMPARE(text, QStringLiteral("Pad is currently playing.\nPlease stop playback before deleting."));

    answerNextMessageBox(QMessageBox::Ok, &title);
    invoke(board, "removeColumn");
    QCOMPARE(board.columns(), 2);
    QCOMPARE(title, QStringLiteral("Cannot remove column"));
    // The very same pad object must still be there, not a new one in its place.
    QCOMPARE(board.padAt(1, 1), onAir);

    // Once playback has stopped, the column goes without a question. No answer is armed for this
    // call, so a message box here would block the test.
    onAir->notifyPlaybackStopped();
    QVERIFY(!board.isPadBusy(onAir));
    invoke(board, "removeColumn");
    QCOMPARE(board.columns(), 1);
    QCOMPARE(board.firstBusyPad(), nullptr);
}

// Which pad a key press triggers: the first in row-major order with that own key, only for a
// first press with no modifier (the keypad flag alone counts as none). Driven through the desk's
// real key path: the board selector's application-wide filter, with the desk window active.
void TestSoundBoard::shortcutDispatch_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<QString>("expected"); // "r,c" of the pad triggered, or empty

    // Pads 0,1 and 1,2 both have key A. Going through row 0 before row 1 meets 0,1 first, and only
    // that pad may respond.
    QTest::newRow("plain key, two pads share it") << int(Qt::Key_A) << 0 << false << QStringLiteral("0,1");
    QTest::newRow("second key") << int(Qt::Key_B) << 0 << false << QStringLiteral("1,0");
    QTest::newRow("shift") << int(Qt::Key_A) << int(Qt::ShiftModifier) << false << QString();
    QTest::newRow("control") << int(Qt::Key_A) << int(Qt::ControlModifier) << false << QString();
    QTest::newRow("alt") << int(Qt::Key_A) << int(Qt::AltModifier) << false << QString();
    QTest::newRow("keypad 5") << int(Qt::Key_5) << int(Qt::KeypadModifier) << false << QStringLiteral("1,1");
    // The keypad flag is ignored only when it stands alone; with Control added the press counts as
    // modified and triggers nothing.
    QTest::newRow("keypad with control")
        << int(Qt::Key_5) << int(Qt::KeypadModifier | Qt::ControlModifier) << false << QString();
    QTest::newRow("auto-repeat") << int(Qt::Key_A) << 0 << true << QString();
    // Z is not free: the test gives it to the emergency pad. The empty expectation shows that the
    // search covers the grid pads only.
    QTest::newRow("unassigned key") << int(Qt::Key_Z) << 0 << false << QString();
    // Pads without a shortcut, such as 0,0, must not be taken as a match for a key Qt cannot
    // identify.
    QTest::newRow("unknown key") << int(Qt::Key_unknown) << 0 << false << QString();
}

void TestSoundBoard::shortcutDispatch()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(QString, expected);

    BoardSelector selector;
    SoundBoard &board = *selector.addBoard(QStringLiteral("Keys"));
    board.ensureGridSize(2, 3);
    // All six pads get a file, so the key alone decides which one responds.
    for (pad *p : board.gridPads())
        p->loadMedia(picture("key.png"));
    board.padAt(0, 1)->setShortcut(Qt::Key_A);
    board.padAt(1, 0)->setShortcut(Qt::Key_B);
    board.padAt(1, 1)->setShortcut(Qt::Key_5);
    board.padAt(1, 2)->setShortcut(Qt::Key_A);
    board.emergencyPad()->loadMedia(picture("key.png"));
    board.emergencyPad()->setShortcut(Qt::Key_Z); // off-grid pads never match
    QVERIFY(makeActive(&selector));
    QSignalSpy requests(&board, &SoundBoard::deckASingleContentRequested);

    // Without a focused child the event goes to the selector itself. Either way it is sent through
    // QApplication, where application-wide event filters see it before the receiver does.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &selector;
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
    QApplication::sendEvent(focus, &press);

    // sendEvent is synchronous, so the count is final here. Exactly one request is expected even
    // when two pads share the key.
    QCOMPARE(requests.count(), expected.isEmpty() ? 0 : 1);
    if (!expected.isEmpty()) {
        // The expected text is split at the comma: "1,0" gives row 1 and column 0. The signal's
        // first argument is the pad that asked.
        pad *target = board.padAt(expected.section(',', 0, 0).toInt(), expected.section(',', 1, 1).toInt());
        QCOMPARE(requests.first().first().value<pad *>(), target);
    }
}

void TestSoundBoard::shortcutsThroughTheBoardsOwnEvents()
{
    // No selector exists here, so the board has to handle the key by itself, whether the event
    // reaches its MainBoard child or the board directly.
    SoundBoard board;
    board.padAt(0, 0)->loadMedia(picture("own.png"));
    board.padAt(0, 0)->setShortcut(Qt::Key_K);
    QSignalSpy requests(&board, &SoundBoard::deckASingleContentRequested);
    QWidget *mainBoard = board.findChild<QWidget *>(QStringLiteral("MainBoard"));

    QKeyEvent onMainBoard(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    QApplication::sendEvent(mainBoard, &onMainBoard);
    QCOMPARE(requests.count(), 1);
    QVERIFY(onMainBoard.isAccepted());

    // The last argument marks the press as an auto-repeat. Holding the key down must not start the
    // content again, so the count stays at 1.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&board, &repeated);
    QCOMPARE(requests.count(), 1);

    // A key event starts out accepted, so finding it not accepted shows that the board explicitly
    // declined it.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier);
    QApplication::sendEvent(&board, &other);
    QVERIFY(!other.isAccepted()); // goes on to the parent
    QKeyEvent own(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    QApplication::sendEvent(&board, &own);
    // One request came from the press on MainBoard and one from this press; the repeat and the L
    // key added none.
    QCOMPARE(requests.count(), 2);
}

void TestSoundBoard::distributeFilesFromAnEmptyBoard()
{
    SoundBoard board;
    // The first file takes the existing empty pad and the other two each need a new row, because a
    // board one column wide has one pad per row. The result is 3 by 1.
    board.distributeFiles(urls({picture("d0.png"), picture("d1.png"), picture("d2.png")}));
    QCOMPARE(board.rows(), 3);
    QCOMPARE(board.columns(), 1);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(board.padAt(r, 0)->filePath(), picture(QStringLiteral("d%1.png").arg(r)));

    // More files than the grid can grow to: the rest is not placed.
    SoundBoard full;
    QStringList many;
    // Two files more than there can be rows: with one column the last two find no place, and the
    // grid stops at its maximum without growing sideways.
    for (int i = 0; i < SoundBoard::MaxGridRows + 2; ++i)
        many << picture(QStringLiteral("m%1.png").arg(i));
    full.distributeFiles(urls(many));
    QCOMPARE(full.rows(), int(SoundBoard::MaxGridRows));
    QCOMPARE(full.padAt(SoundBoard::MaxGridRows - 1, 0)->filePath(), many.at(SoundBoard::MaxGridRows - 1));
}

void TestSoundBoard::distributeFilesStartsAfterTheLastFilledPad()
{
    // Both rounds have two columns, and the last filled pad is the first one in the bottom row.
    // File x takes the free pad beside it; y then needs another row, which exists only in the
    // first round. On a full grid y is not placed.
    for (const bool roomForARow : {true, false}) {
        SoundBoard board;
        board.ensureGridSize(roomForARow ? 2 : SoundBoard::MaxGridRows, 2);
        board.padAt(0, 0)->loadMedia(picture("a.png"));
        const int lastRow = board.rows() - 1;
        board.padAt(lastRow, 0)->loadMedia(picture("b.png"));

        board.distributeFiles(urls({picture("x.png"), picture("y.png")}));
        QCOMPARE(board.padAt(0, 1)->filePath(), QString()); // before the last filled pad: untouched
        QCOMPARE(board.padAt(lastRow, 1)->filePath(), picture("x.png"));
        if (roomForARow) {
            QCOMPARE(board.rows(), 3);
            QCOMPARE(board.padAt(2, 0)->filePath(), picture("y.png"));
        } else {
            QCOMPARE(board.rows(), int(SoundBoard::MaxGridRows));
        }
    }

    // A pad that is not empty is skipped, and still counts as a place.
    SoundBoard board;
    // The only free pad, 0,1, lies before the last filled one at 0,2 and so stays empty. Placing
    // starts after 0,2, which means a new row, and x lands at 1,0.
    board.ensureGridSize(1, 3);
    board.padAt(0, 0)->loadMedia(picture("a.png"));
    board.padAt(0, 2)->loadMedia(picture("c.png"));
    board.distributeFiles(urls({picture("x.png")}));
    QCOMPARE(board.padAt(0, 1)->filePath(), QString());
    QCOMPARE(board.padAt(1, 0)->filePath(), picture("x.png"));
}

void TestSoundBoard::distributeFilesSkipsWhatIsNoLocalFile()
{
    SoundBoard board;
    // The web address and the empty URL are dropped before places are counted, so the local file
    // still gets the first pad and no row is added for the others.
    board.distributeFiles({QUrl(QStringLiteral("https://example.invalid/clip.mp4")), QUrl(),
                           QUrl::fromLocalFile(picture("local.png"))});
    QCOMPARE(board.rows(), 1);
    QCOMPARE(board.padAt(0, 0)->filePath(), picture("local.png"));
    // The only pad is filled by now, so a counted URL would have added a row. The row count of 1
    // shows that it was not counted.
    board.distributeFiles({QUrl(QStringLiteral("https://example.invalid/a.mp4"))});
    QCOMPARE(board.rows(), 1);
}

void TestSoundBoard::dropsOnTheBoardBackground()
{
    // Qt hands a drop to a widget only inside a real drag; the board's filter is called as
    // the drag would call it.
    struct Board : SoundBoard
    {
        using SoundBoard::eventFilter;
    } board;
    // The using-declaration in the struct above makes the inherited eventFilter callable from
    // here. It is called on the board because the board filters the events of its MainBoard child.
    QWidget *mainBoard = board.findChild<QWidget *>(QStringLiteral("MainBoard"));
    QVERIFY(mainBoard->acceptDrops());

    // Drag and drop events keep only a pointer to their mime data, so each QMimeData here has to
    // outlive the events built on it.
    QMimeData files;
    files.setUrls(urls({picture("p.png"), picture("q.png")}));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared first, so that finding it set afterwards can only be the filter's doing.
    drop.setAccepted(false);
    QVERIFY(board.eventFilter(mainBoard, &drop));
    QVERIFY(drop.isAccepted());
    // The first file fills the pad at 0,0 and the second needs a new row, so the board goes from
    // one row to two.
    QCOMPARE(board.rows(), 2);
    QCOMPARE(board.padAt(1, 0)->filePath(), picture("q.png"));

    // A single file on the background loads nothing and is left to others; text is refused.
    QMimeData one;
    one.setUrls(urls({picture("r.png")}));
    QDropEvent single(QPointF(5, 5), Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
    // A false return means that the event was not consumed and goes on to the normal handling.
    QVERIFY(!board.eventFilter(mainBoard, &single));
    QCOMPARE(board.rows(), 2);
    QMimeData text;
    text.setText(QStringLiteral("/etc/passwd"));
    QDropEvent textDrop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // For text the filter returns true but leaves the event unaccepted: it is consumed, so no one
    // else handles it, and the drop is still refused.
    QVERIFY(board.eventFilter(mainBoard, &textDrop));
    QVERIFY(!textDrop.isAccepted());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Drag-enter events can be sent the ordinary way, and the installed filter sees them. Text is
    // refused as soon as it enters, while files are accepted.
    QApplication::sendEvent(mainBoard, &enter);
    QVERIFY(!enter.isAccepted());
    QDragEnterEvent enterFiles(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    enterFiles.setAccepted(false);
    QApplication::sendEvent(mainBoard, &enterFiles);
    QVERIFY(enterFiles.isAccepted());
}

void TestSoundBoard::levelsAreTheLoudestPad()
{
    SoundBoard board;
    board.ensureGridSize(1, 2);
    // The levels are fed by emitting the pads' own signals, so no audio has to play. The first
    // argument is the left channel and the second the right.
    pad *a = board.padAt(0, 0);
    pad *b = board.padAt(0, 1);
    QSignalSpy levels(&board, &SoundBoard::audioLevelChanged);
    QSignalSpy peaks(&board, &SoundBoard::audioPeakChanged);
    QSignalSpy clips(&board, &SoundBoard::audioClipChanged);

    emit a->audioLevelChanged(-12.0f, -80.0f);
    emit b->audioLevelChanged(-30.0f, -6.0f);
    // Each channel takes its maximum separately: left is the larger of -12 and -30, right the
    // larger of -80 and -6. The board's pair can thus mix values from two pads.
    QCOMPARE(levels.last().at(0).toFloat(), -12.0f);
    QCOMPARE(levels.last().at(1).toFloat(), -6.0f);
    // Clipping on one pad is enough for the board to report it, again per channel.
    emit b->audioClipChanged(false, true);
    QCOMPARE(clips.last().at(0).toBool(), false);
    QCOMPARE(clips.last().at(1).toBool(), true);
    emit a->audioPeakChanged(-100.0f, -100.0f);
    QCOMPARE(peaks.last().at(0).toFloat(), -70.0f); // never below the floor

    // A pad that finished playing is silent again; a removed pad is forgotten.
    emit a->audioPlaybackFinished();
    // With the first pad silent, the left channel falls from -12 to the second pad's -30.
    QCOMPARE(levels.last().at(0).toFloat(), -30.0f);
    // The second pad goes with its column, so its pointer must not be used from here on. With no
    // level left, both channels drop to the floor of -70 and its clip flag is cleared too.
    invoke(board, "removeColumn");
    QCOMPARE(levels.last().at(0).toFloat(), -70.0f);
    QCOMPARE(levels.last().at(1).toFloat(), -70.0f);
    QCOMPARE(clips.last().at(1).toBool(), false);
}

void TestSoundBoard::boardColour()
{
    SoundBoard board;
    QWidget *mainBoard = board.findChild<QWidget *>(QStringLiteral("MainBoard"));
    // In hexadecimal 10, 120 and 200 are 0a, 78 and c8, which gives the #0a78c8 expected below.
    // The rule names MainBoard by its id, so the background does not spread to the child widgets.
    board.setBoardColor(QColor(10, 120, 200));
    QCOMPARE(board.boardColor(), QColor(10, 120, 200));
    QCOMPARE(mainBoard->styleSheet(), QStringLiteral("QWidget#MainBoard {background-color: #0a78c8;}"));
    // A default QColor is invalid, and the board keeps its previous colour instead of clearing it.
    board.setBoardColor(QColor());
    QCOMPARE(board.boardColor(), QColor(10, 120, 200));
}

void TestSoundBoard::playRequestsAreRelayed()
{
    SoundBoard board;
    pad *p = board.padAt(0, 0);
    p->loadMedia(picture("relay.png"));
    QSignalSpy single(&board, &SoundBoard::deckASingleContentRequested);
    QSignalSpy preview(&board, &SoundBoard::previewRequested);
    QSignalSpy stop(&board, &SoundBoard::contentStopRequested);
    // The deck request goes through the pad's own method, which has to supply the file path as the
    // second argument. The other two signals are emitted directly, since only their forwarding is
    // tested.
    p->requestDeckA();
    emit p->previewRequested(p, picture("relay.png"));
    emit p->contentStopRequested(p);
    QCOMPARE(single.count(), 1);
    QCOMPARE(single.first().at(1).toString(), picture("relay.png"));
    QCOMPARE(preview.count(), 1);
    QCOMPARE(stop.count(), 1);

    // Two or more files dropped on a pad come back to the board.
    emit p->multipleFilesDropped(urls({picture("m1.png"), picture("m2.png")}));
    // The pad at 0,0 already holds a file, so the two dropped files go into new rows 1 and 2,
    // which makes three rows.
    QCOMPARE(board.rows(), 3);
}

void TestSoundBoard::cloneCopiesGridContentAndPlaylists()
{
    SoundBoard original;
    original.ensureGridSize(2, 3);
    original.setBoardColor(QColor(200, 100, 0));
    // The far corner is used, so the copy can only pass if it grew to the full 2 by 3 before the
    // content was transferred.
    pad *source = original.padAt(1, 2);
    source->loadMedia(picture("clone.png"));
    source->setColor(QColor(1, 2, 3));
    source->setShortcut(Qt::Key_F5);
    source->setLoopEnabled(true);
    source->setPreviewMode(true);
    original.emergencyPad()->loadMedia(picture("emergency.png"));
    Playlist playlist;
    playlist.crossfade = 700;
    playlist.loop = true;
    playlist.shortcut = Qt::Key_F6;
    // The entry points at pad 0,1, which is given no file or shortcut directly. What that pad
    // shows in the copy therefore comes from the playlist.
    PlaylistEntry e;
    e.path = picture("clone.png");
    e.row = 0;
    e.column = 1;
    e.position = 1;
    playlist.entries << e;
    original.setPlaylists({playlist});

    SoundBoard copy;
    // The target starts as a fresh 1x1 board, and everything compared below has to come from this
    // one call.
    copy.copyFrom(original);
    QCOMPARE(copy.rows(), 2);
    QCOMPARE(copy.columns(), 3);
    QCOMPARE(copy.boardColor(), QColor(200, 100, 0));
    pad *target = copy.padAt(1, 2);
    QCOMPARE(target->filePath(), picture("clone.png"));
    QCOMPARE(target->color(), QColor(1, 2, 3));
    QCOMPARE(target->shortcut(), int(Qt::Key_F5));
    QVERIFY(target->isLoopEnabled());
    QVERIFY(target->isPreviewMode());
    QCOMPARE(copy.emergencyPad()->filePath(), picture("emergency.png"));
    QCOMPARE(copy.playlists(), original.playlists());
    // The only playlist in the list is reported as 1, so the result is not an index starting at
    // zero.
    QCOMPARE(copy.playlistOf(copy.padAt(0, 1)), 1);
    // The member pad answers to the playlist's key F6, although no key was ever set on the pad
    // itself.
    QCOMPARE(copy.padAt(0, 1)->shortcut(), int(Qt::Key_F6));
    QVERIFY(copy.padAt(0, 0)->filePath().isEmpty());
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// full class definition, or its meta-object code would be missing at link time.
KVP_TEST_WIDGETS_MAIN(TestSoundBoard)
#include "tst_soundboard.moc"
