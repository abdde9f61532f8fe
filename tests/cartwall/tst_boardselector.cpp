// The board selector: the "+" tab, tab order and its lock, the tab look, the tab menu, closing,
// cloning and sorting boards, and the application-wide pad keys.

#include "BoardSelector.h"
#include "fixtures.h"
#include "pad.h"
#include "SoundBoard.h"
#include "testenv.h"
#include "TOVTabBar.h"
#include "TOVTabWidget.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes a window the active one. Without a window manager the request can be lost while the
// window is still being mapped (or another test's window takes the focus), so it is repeated.
bool makeActive(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // Five attempts of up to a second each, so a window that cannot become active costs about five
    // seconds before the caller's check fails.
    for (int attempt = 0; attempt < 5; ++attempt) {
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 1000))
            return true;
    }
    return false;
}

// Answers the next message box that opens (polling, since it opens inside a nested loop);
// `beforeAnswer` runs while the box is still open.
void answerNextMessageBox(QMessageBox::StandardButton button, QStringList *seen = nullptr,
                          std::function<void()> beforeAnswer = {})
{
    // Owned by the application and not by the caller, because the helper returns at once and the
    // timer must live on until a box appears. The button asked for has to exist in that box.
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, seen, beforeAnswer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before anything else so that this poll answers one box. A beforeAnswer that arms
        // a second poll then leaves exactly one waiting for the next box, and as long as it runs
        // no event loop, the second cannot see the box still open here.
        poll->stop();
        poll->deleteLater();
        if (seen)
            *seen << box->windowTitle() + QStringLiteral(": ") + box->text();
        if (beforeAnswer)
            beforeAnswer();
        box->button(button)->click();
    });
    poll->start();
}

// `buttons` is the state after the event: the left button for a press or a drag, none for a
// release. A move is not caused by a button, hence NoButton. sendEvent() delivers at once, so
// results can be checked on the next line.
void sendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Lists the boards in tab order without the "+" tab, since board numbers start behind it.
QStringList tabTexts(const BoardSelector &selector)
{
    QStringList texts;
    for (int i = 0; i < selector.boardCount(); ++i)
        texts << selector.boardNameAt(i);
    return texts;
}

// Separators are actions with an empty text, so they show up as "" in the lists compared.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace

// Two numberings meet in these tests. Tab indices count the "+" tab as 0, so the first board is
// tab 1; closeBoard(), removeBoardWithoutConfirmation(), renameBoard(), cloneBoard(),
// createTabMenu() and tabMoved() use them. Board indices start at 0 with the first real board;
// boardAt(), boardNameAt(), boardColorAt() and setBoardTabColor() use those. Mixing them up hits
// the neighbouring board.
class TestBoardSelector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plusTabAddsABoard();
    void indicesOutsideTheBoardsDoNothing();
    void tabMovesKeepTheBoardOrder();
    void draggingTabsAndTheTabSwapLock();
    void tabColourRule_data();
    void tabColourRule();
    void settingsIconOpensTheMenuBelowIt();
    void tabMenuEntries();
    void closeBoardAsksAndRefusesBusyBoards();
    void renameAndClone();
    void sortPads_data();
    void sortPads();
    void sortIsRefusedUnderThePadSwapLock();
    void padKeysWorkWhileTheDeskIsActive();
    void levelsComeFromTheCurrentBoardOnly();
    void frameStyleFollowsTheCurrentBoard();

private:
    QString soundClip(const QString &name, double seconds = 1.0);
    QString picture(const QString &name);
    // Holds the generated clips and pictures for the whole run and removes them with the test
    // object. Files are shared by name between the tests.
    QTemporaryDir m_dir;
};

void TestBoardSelector::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCursor::setPos(1900, 1060); // keep the real pointer off the widgets under test
}

// Sound only in an MP4 container: real lengths from the media engine, and no picture to decode.
QString TestBoardSelector::soundClip(const QString &name, double seconds)
{
    // A clip is made once per name, so a later request with another length gets the first file. A
    // failure is just a warning here; a test that needs the length then fails while waiting for
    // it.
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path) && !KvpTest::makeAudio(path, seconds, 1))
        qWarning() << "could not make" << path;
    return path;
}

// Returns the same path for the same name, so tests call it again to get the expected value. The
// image is tiny because its content does not matter, just that it loads.
QString TestBoardSelector::picture(const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path, "PNG");
    }
    return path;
}

void TestBoardSelector::plusTabAddsABoard()
{
    BoardSelector selector;
    selector.resize(800, 500);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    TOVTabBar *bar = selector.tabWidget()->tovTabBar();
    // An empty selector still has one tab, the "+", and no current board.
    QCOMPARE(bar->count(), 1);
    QCOMPARE(bar->tabText(0), QStringLiteral("+"));
    QCOMPARE(selector.currentBoard(), nullptr);

    // Clicks the same tab twice. New boards are appended: the second click gives board index 1 at
    // tab index 2, while "+" stays at tab 0.
    for (int n = 1; n <= 2; ++n) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
        QCOMPARE(selector.boardCount(), n);
        QCOMPARE(selector.boardNameAt(n - 1), QStringLiteral("New Board"));
        QCOMPARE(selector.tabWidget()->currentIndex(), n); // the new board, never "+"
        QCOMPARE(selector.currentBoard(), selector.boardAt(n - 1));
    }
    QCOMPARE(selector.boardColorAt(0), QColor(80, 80, 80));
    QCOMPARE(selector.boardAt(0)->boardColor(), QColor(80, 80, 80));
    // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the grandparent
    // of a board.
    QCOMPARE(selector.addBoard()->parentWidget()->parentWidget(), selector.tabWidget());
    // A board added by code without a name gets this text, unlike one added through the "+" tab.
    QCOMPARE(selector.boardNameAt(2), QStringLiteral("vide"));
}

void TestBoardSelector::indicesOutsideTheBoardsDoNothing()
{
    BoardSelector selector;
    selector.addBoard(QStringLiteral("Only"));
    // With one board, tab 1 is the sole valid target: 0 is "+" and 2 lies past the end. No
    // answerer is armed, so a question asked for either would block the test.
    selector.closeBoard(0);
    selector.closeBoard(2);
    selector.removeBoardWithoutConfirmation(0);
    selector.removeBoardWithoutConfirmation(-1);
    selector.removeBoardWithoutConfirmation(2);
    QCOMPARE(selector.boardCount(), 1);
    QCOMPARE(selector.boardNameAt(-1), QString());
    QCOMPARE(selector.boardNameAt(1), QString());
    QVERIFY(!selector.boardColorAt(1).isValid());
    QCOMPARE(selector.boardAt(1), nullptr);
    // An invalid colour is ignored and the default grey stays.
    selector.setBoardTabColor(0, QColor());
    QCOMPARE(selector.boardColorAt(0), QColor(80, 80, 80));
    selector.setBoardTabColor(0, QColor(Qt::red));
    QCOMPARE(selector.boardColorAt(0), QColor(Qt::red));

    selector.tabWidget()->setCurrentIndex(0); // only by program or keyboard
    QCOMPARE(selector.currentBoard(), nullptr);
    // Removing the last board leaves the "+" tab in place.
    selector.removeBoardWithoutConfirmation(1);
    QCOMPARE(selector.boardCount(), 0);
    QCOMPARE(selector.tabWidget()->count(), 1);
}

void TestBoardSelector::tabMovesKeepTheBoardOrder()
{
    BoardSelector selector;
    SoundBoard *a = selector.addBoard(QStringLiteral("A"));
    SoundBoard *b = selector.addBoard(QStringLiteral("B"));
    SoundBoard *c = selector.addBoard(QStringLiteral("C"));
    // The tabs are +, A, B, C. Moving tab 2 to 1 gives +, B, A, C, and the board list has to
    // follow, or board indices would name the wrong board afterwards.
    selector.tabWidget()->tabBar()->moveTab(2, 1);
    QCOMPARE(selector.boardAt(0), b);
    QCOMPARE(selector.boardAt(1), a);
    QCOMPARE(selector.boardAt(2), c);
    QCOMPARE(tabTexts(selector), (QStringList{"B", "A", "C"}));
    QCOMPARE(selector.tabWidget()->widget(1), b);

    // Called directly, without a real move. Tab 0 is "+" and, with four tabs, 4 is out of range,
    // so both calls must leave the board list alone.
    selector.tabMoved(0, 2);
    selector.tabMoved(1, 4);
    QCOMPARE(selector.boardAt(0), b);
    selector.tabWidget()->setCurrentIndex(3);
    QCOMPARE(selector.currentBoard(), c);
}

void TestBoardSelector::draggingTabsAndTheTabSwapLock()
{
    BoardSelector selector;
    selector.resize(900, 400);
    selector.addBoard(QStringLiteral("One"));
    selector.addBoard(QStringLiteral("Two"));
    selector.addBoard(QStringLiteral("Three"));
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    TOVTabBar *bar = selector.tabWidget()->tovTabBar();

    // Plays a whole drag by hand. The press lies 20 pixels left of the tab's centre, away from the
    // settings icon at its right end. A drag begins once the pointer has gone farther than the
    // start distance, so a small move comes before the large one.
    const auto drag = [&](int from, int toX) {
        const QPoint start = bar->tabRect(from).center() - QPoint(20, 0);
        sendMouse(bar, QEvent::MouseButtonPress, start, Qt::LeftButton);
        sendMouse(bar, QEvent::MouseMove, start + QPoint(1, 0), Qt::LeftButton); // below the start distance
        sendMouse(bar, QEvent::MouseMove, QPoint(toX, start.y()), Qt::LeftButton);
        sendMouse(bar, QEvent::MouseButtonRelease, QPoint(toX, start.y()), Qt::NoButton);
    };

    // The same gesture is made twice, so the lock is the one difference between the two results.
    selector.setTabSwapLocked(true);
    drag(3, 2);
    QCOMPARE(tabTexts(selector), (QStringList{"One", "Two", "Three"}));

    selector.setTabSwapLocked(false);
    drag(3, 2); // left of every tab: lands first after "+", never before it
    QCOMPARE(tabTexts(selector), (QStringList{"Three", "One", "Two"}));
    QCOMPARE(bar->tabText(0), QStringLiteral("+"));
    // Tab text, board list and page are checked separately, because moving a tab could update one
    // and leave another behind.
    QCOMPARE(selector.boardNameAt(0), QStringLiteral("Three"));
    QCOMPARE(selector.tabWidget()->widget(1), selector.boardAt(0));
}

void TestBoardSelector::tabColourRule_data()
{
    QTest::addColumn<QColor>("board");
    QTest::addColumn<bool>("whiteText");
    QTest::newRow("default grey") << QColor(80, 80, 80) << true;
    QTest::newRow("yellow") << QColor(255, 255, 0) << false;
    QTest::newRow("pure blue") << QColor(0, 0, 255) << true;
    // This row and the next enclose the point where the text colour changes: lowering red alone
    // from 141 to 140 turns the name from black to white.
    QTest::newRow("just light enough") << QColor(141, 141, 141) << false; // 1000 x 141 = 141000
    QTest::newRow("just too dark") << QColor(140, 141, 141) << true;
}

void TestBoardSelector::tabColourRule()
{
    QFETCH(QColor, board);
    QFETCH(bool, whiteText);

    // The tab is painted in the board's colour, its name in white or black, and the settings
    // icon that goes with that text.
    BoardSelector selector;
    selector.resize(600, 300);
    selector.addBoard(QStringLiteral("Colour"));
    selector.setBoardTabColor(0, board);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    TOVTabBar *bar = selector.tabWidget()->tovTabBar();
    const QImage image = bar->grab().toImage();
    const QRect tab = bar->tabRect(1);
    // This pixel near the lower left edge is clear of the name and the icon, so it shows the plain
    // fill.
    QCOMPARE(QColor(image.pixel(tab.left() + 3, tab.bottom() - 2)), board);
    QCOMPARE(bar->tabRect(1).height(), 30);
    // The icon is 16 pixels square, centred vertically, and spans x from right - 21 to right - 6.
    QCOMPARE(bar->settingsIconRect(1), QRect(tab.right() - 21, tab.center().y() - 8, 16, 16));

    QRect textArea = tab.adjusted(8, 6, 0, -2); // inside the rounded fill
    // Ends the search area short of the icon, whose own light or dark pixels would otherwise be
    // counted as text.
    textArea.setRight(bar->settingsIconRect(1).left() - 4);
    int light = 0;
    int dark = 0;
    for (int y = textArea.top(); y <= textArea.bottom(); ++y) {
        for (int x = textArea.left(); x <= textArea.right(); ++x) {
            // Counts nearly white and nearly black pixels; each comparison adds 0 or 1. Smoothed
            // letter edges fall between the limits and count for neither, and none of the tested
            // fills is within either limit.
            const QColor c(image.pixel(x, y));
            light += c.red() > 230 && c.green() > 230 && c.blue() > 230;
            dark += c.red() < 30 && c.green() < 30 && c.blue() < 30;
        }
    }
    QVERIFY2((whiteText ? light : dark) > 10, "the name is drawn in the text colour");
    QCOMPARE(whiteText ? dark : light, 0);

    // The icon drawn is the one for that text colour: compare with both, drawn on the tab colour.
    const QRect iconRect = bar->settingsIconRect(1);
    // Draws the given icon on the board's colour and adds up the channel differences to the
    // grabbed tab over all its pixels. A smaller sum means a closer match.
    const auto distanceTo = [&](const char *icon) {
        QImage expected(iconRect.size(), QImage::Format_RGB32);
        expected.fill(board);
        QPainter painter(&expected);
        QIcon(QString::fromLatin1(icon)).paint(&painter, expected.rect(), Qt::AlignCenter);
        painter.end();
        qint64 distance = 0;
        for (int y = 0; y < iconRect.height(); ++y) {
            for (int x = 0; x < iconRect.width(); ++x) {
                const QColor a(expected.pixel(x, y));
                const QColor b(image.pixel(iconRect.left() + x, iconRect.top() + y));
                distance += qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            }
        }
        return distance;
    };
    const qint64 toWhite = distanceTo(":/icon/settings-white");
    const qint64 toDark = distanceTo(":/icon/settings");
    // Comparing the two sums, instead of asking for a sum of 0, allows for small differences in
    // how the tab and the painter render an icon.
    QVERIFY2(whiteText ? toWhite < toDark : toDark < toWhite,
             qPrintable(QString("white %1, dark %2").arg(toWhite).arg(toDark)));
}

void TestBoardSelector::settingsIconOpensTheMenuBelowIt()
{
    BoardSelector selector;
    selector.resize(600, 300);
    selector.addBoard(QStringLiteral("A"));
    selector.addBoard(QStringLiteral("B"));
    // Another tab is made current so that a click on the icon of tab 1 would be noticed if it
    // changed the selection.
    selector.tabWidget()->setCurrentIndex(2);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    TOVTabBar *bar = selector.tabWidget()->tovTabBar();
    QSignalSpy settings(bar, &TOVTabBar::tabSettingsClicked);

    QPoint menuAt;
    QStringList entries;
    // Armed before the click, because the menu is expected to open during it. The callback waits
    // for the popup, notes its position and entries, and closes it so that the test can continue.
    QTimer::singleShot(0, &selector, [&] {
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        menuAt = menu->pos();
        entries = actionTexts(menu);
        menu->close();
    });
    const QRect icon = bar->settingsIconRect(1);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, icon.center());

    QCOMPARE(settings.count(), 1);
    QCOMPARE(settings.first().at(0).toInt(), 1);
    // The signal carries the tab index and the icon's top right corner in screen coordinates, from
    // which the menu position follows.
    const QPoint corner = bar->mapToGlobal(icon.topRight());
    QCOMPARE(settings.first().at(1).toPoint(), corner);
    QCOMPARE(selector.tabWidget()->currentIndex(), 2); // the icon does not select the tab
    QVERIFY(entries.contains(QStringLiteral("Clone")));
    // Measured from the top of a 16-pixel icon, 24 leaves a gap of 8 pixels under it.
    QCOMPARE(menuAt.y(), corner.y() + 24);
    QVERIFY(menuAt.x() < corner.x());
}

void TestBoardSelector::tabMenuEntries()
{
    BoardSelector selector;
    selector.addBoard(QStringLiteral("A"));
    // The caller owns the returned menu, so a unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(selector.createTabMenu(1));
    QCOMPARE(actionTexts(menu.get()), (QStringList{"Color", "Clone", "Rename", "", "Sort pads", "",
                                                   "Restore board layout", "", "Delete", "", "Close menu"}));
    QVERIFY(!menu->styleSheet().isEmpty());
    // Separators count as actions: Color, Clone, Rename and one separator come first, so the sort
    // entry has index 4.
    QAction *sort = menu->actions().at(4);
    QVERIFY(sort->isEnabled());
    QCOMPARE(actionTexts(sort->menu()),
             (QStringList{QStringLiteral("Name ↑"), QStringLiteral("Name ↓"), QStringLiteral("Duration ↑"),
                          QStringLiteral("Duration ↓")}));
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Restore board layout") ||
            action->text() == QStringLiteral("Close menu"))
            QVERIFY(action->icon().isNull());
    }

    selector.setPadSwapLocked(true);
    // The lock is checked on a menu built after it was set; a menu that already exists is not
    // expected to change.
    menu.reset(selector.createTabMenu(1));
    QVERIFY(!menu->actions().at(4)->isEnabled());
}

void TestBoardSelector::closeBoardAsksAndRefusesBusyBoards()
{
    BoardSelector selector;
    SoundBoard *board = selector.addBoard(QStringLiteral("Show"));
    pad *p = board->padAt(0, 0);
    // A still picture is enough, since the test reports the playback state itself and nothing has
    // to play.
    p->loadMedia(picture("air.png"));
    QStringList seen;

    // Armed before closeBoard(), which blocks on its question. The same order is needed before
    // each call below that opens a box.
    answerNextMessageBox(QMessageBox::No, &seen);
    selector.closeBoard(1);
    QCOMPARE(selector.boardCount(), 1);
    QCOMPARE(seen.takeFirst(), QStringLiteral("Delete board: Do you really want to delete this board?"));

    p->notifyPlaybackStarted();
    // A busy board gets a refusal with an OK button in place of the question.
    answerNextMessageBox(QMessageBox::Ok, &seen);
    selector.closeBoard(1);
    QCOMPARE(selector.boardCount(), 1);
    QCOMPARE(seen.takeFirst(),
             QStringLiteral(
                 "Cannot delete board: Pad is currently playing.\nPlease stop playback before deleting."));
    p->notifyPlaybackStopped();

    // A key puts a pad on air while the question is open: the board stays.
    answerNextMessageBox(QMessageBox::Yes, &seen, [&] {
        // Runs while the question is open, so the board turns busy after the first check has
        // passed. Yes must therefore lead to a second check; the poll armed here answers its
        // refusal, which makes two boxes in all.
        p->notifyPlaybackStarted();
        answerNextMessageBox(QMessageBox::Ok, &seen);
    });
    selector.closeBoard(1);
    QCOMPARE(selector.boardCount(), 1);
    QCOMPARE(seen.size(), 2);
    QVERIFY(seen.at(1).startsWith(QStringLiteral("Cannot delete board")));
    p->notifyPlaybackStopped();
    seen.clear();

    // The owner of a running playlist keeps its board too.
    Playlist playlist;
    playlist.entries << PlaylistEntry{picture("air.png"), 0, 0, 1, 1000};
    board->setPlaylists({playlist});
    // Starts the playlist through its pad. The session alone must block deletion, as the test has
    // not reported any playback start this time.
    p->requestDeckA();
    QVERIFY(board->isSessionActive());
    answerNextMessageBox(QMessageBox::Ok, &seen);
    selector.closeBoard(1);
    QCOMPARE(selector.boardCount(), 1);
    // Ends the session, so the next attempt gets as far as the question again.
    board->checkFinalEnd(true);

    // A QPointer turns null when its object is destroyed. Checking it straight after closeBoard()
    // shows that the board is gone by then and not just queued for deletion.
    QPointer<SoundBoard> guard(board);
    answerNextMessageBox(QMessageBox::Yes, &seen);
    selector.closeBoard(1);
    QCOMPARE(selector.boardCount(), 0);
    QVERIFY(!guard);
    // Late notifications for the owner of the deleted board reach nothing.
    selector.playbackDeckAFinished(p);
    // The pad came from the board just deleted, so the selector may use this pointer to look for
    // an owner but must not read through it.
    selector.playlistTransitionFinished(p);
}

void TestBoardSelector::renameAndClone()
{
    BoardSelector selector;
    SoundBoard *first = selector.addBoard(QStringLiteral("First"));
    selector.addBoard(QStringLiteral("Last"));
    // A name of spaces and the "+" tab are both refused with false. In the accepted case the outer
    // spaces are cut before the name is stored.
    QVERIFY(!selector.renameBoard(1, QStringLiteral("   ")));
    QVERIFY(!selector.renameBoard(0, QStringLiteral("Plus")));
    QVERIFY(selector.renameBoard(1, QStringLiteral("  Opening  ")));
    QCOMPARE(selector.boardNameAt(0), QStringLiteral("Opening"));

    // The grid has to grow first, so that a pad exists at row 1, column 1.
    first->ensureGridSize(2, 2);
    first->padAt(1, 1)->loadMedia(picture("clone.png"));
    first->setBoardColor(QColor(255, 255, 0));
    // The board and its tab are each given the colour here, and the clone is expected to show it
    // on its tab.
    selector.setBoardTabColor(0, QColor(255, 255, 0));
    selector.setPadSwapLocked(true);

    // The copy goes directly behind its source and becomes current, so "Last" moves from board
    // index 1 to 2.
    SoundBoard *copy = selector.cloneBoard(1);
    QVERIFY(copy);
    QCOMPARE(tabTexts(selector), (QStringList{"Opening", "Opening (copy)", "Last"}));
    QCOMPARE(selector.boardAt(1), copy);
    QCOMPARE(selector.currentBoard(), copy);
    QCOMPARE(selector.boardColorAt(1), QColor(255, 255, 0));
    QCOMPARE(copy->rows(), 2);
    QCOMPARE(copy->padAt(1, 1)->filePath(), picture("clone.png"));
    QVERIFY(copy->isPadSwapLocked()); // locks reach boards made later
    // Neither the "+" tab nor an index past the end can be cloned; both give null and add nothing.
    QCOMPARE(selector.cloneBoard(0), nullptr);
    QCOMPARE(selector.cloneBoard(9), nullptr);
}

void TestBoardSelector::sortPads_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    // The enum values travel through the data table as plain ints and are cast back in the test.
    const int name = int(BoardSelector::PadSortKey::Name);
    const int duration = int(BoardSelector::PadSortKey::Duration);
    // The empty pad comes last in both directions: descending order reverses the loaded pads and
    // not the whole list. The clips last 1, 2 and 3 seconds in name order, so both keys expect the
    // same lists.
    QTest::newRow("name up") << name << int(Qt::AscendingOrder)
                             << QStringList{"A.mp4", "b.mp4", "c3.mp4", ""};
    QTest::newRow("name down") << name << int(Qt::DescendingOrder)
                               << QStringList{"c3.mp4", "b.mp4", "A.mp4", ""};
    QTest::newRow("duration up") << duration << int(Qt::AscendingOrder)
                                 << QStringList{"A.mp4", "b.mp4", "c3.mp4", ""};
    QTest::newRow("duration down") << duration << int(Qt::DescendingOrder)
                                   << QStringList{"c3.mp4", "b.mp4", "A.mp4", ""};
}

void TestBoardSelector::sortPads()
{
    QFETCH(int, key);
    QFETCH(int, order);
    QFETCH(QStringList, expected);

    BoardSelector selector;
    SoundBoard *board = selector.addBoard(QStringLiteral("Sort"));
    board->ensureGridSize(2, 2);
    // The row of the worked case: b.mp4, an empty pad, A.mp4; then a longer c3.mp4.
    board->padAt(0, 0)->loadMedia(soundClip("b.mp4", 2.0));
    board->padAt(1, 0)->loadMedia(soundClip("A.mp4", 1.0));
    board->padAt(1, 1)->loadMedia(soundClip("c3.mp4", 3.0));
    pad *bPad = board->padAt(0, 0);
    bPad->setShortcut(Qt::Key_B);
    bPad->setColor(QColor(9, 9, 9));
    // Lengths become known some time after loading. Sorting before that would compare zeros, so
    // each loaded pad gets up to 20 seconds to report one.
    for (pad *p : board->gridPads()) {
        if (p->hasMedia())
            QTRY_VERIFY_WITH_TIMEOUT(p->duration() > 0, 20000);
    }

    BoardSelector::sortPads(board, BoardSelector::PadSortKey(key), Qt::SortOrder(order));
    QStringList names;
    // Pads are listed row by row, and an empty path gives the empty name expected in the last
    // place.
    for (pad *p : board->gridPads())
        names << QFileInfo(p->filePath()).fileName();
    QCOMPARE(names, expected);

    // The content moved with its settings; the pads stayed where they were.
    const int bAt = int(expected.indexOf("b.mp4"));
    // b.mp4 starts at index 0 and ends at index 1 in all four cases, so finding its key and colour
    // here proves that they moved with the file.
    pad *now = board->gridPads().at(bAt);
    QCOMPARE(now->shortcut(), int(Qt::Key_B));
    QCOMPARE(now->color(), QColor(9, 9, 9));
    QCOMPARE(now->board(), board);
}

void TestBoardSelector::sortIsRefusedUnderThePadSwapLock()
{
    BoardSelector selector;
    SoundBoard *board = selector.addBoard(QStringLiteral("Locked"));
    board->ensureGridSize(1, 3);
    board->padAt(0, 0)->loadMedia(picture("z.png"));
    board->padAt(0, 2)->loadMedia(picture("a.png"));
    selector.setPadSwapLocked(true);
    // sortPads() is static and sees no selector, so the lock has to reach it through the board.
    BoardSelector::sortPads(board, BoardSelector::PadSortKey::Name, Qt::AscendingOrder);
    QCOMPARE(QFileInfo(board->padAt(0, 0)->filePath()).fileName(), QStringLiteral("z.png"));
    selector.setPadSwapLocked(false);
    BoardSelector::sortPads(board, BoardSelector::PadSortKey::Name, Qt::AscendingOrder);
    QCOMPARE(QFileInfo(board->padAt(0, 0)->filePath()).fileName(), QStringLiteral("a.png"));
    // Sorting z, empty, a also closes the gap: a and z take the first two places and the third pad
    // is left without a file.
    QCOMPARE(board->padAt(0, 2)->filePath(), QString());
}

// Pad keys work from any widget of the desk's windows, but never while the operator types: in
// another window (a dialog, a rename box) or in a text field of the desk itself.
void TestBoardSelector::padKeysWorkWhileTheDeskIsActive()
{
    BoardSelector selector;
    SoundBoard *first = selector.addBoard(QStringLiteral("First"));
    SoundBoard *second = selector.addBoard(QStringLiteral("Second"));
    first->padAt(0, 0)->loadMedia(picture("k1.png"));
    first->padAt(0, 0)->setShortcut(Qt::Key_A);
    first->ensureGridSize(1, 2);
    first->padAt(0, 1)->loadMedia(picture("k5.png"));
    first->padAt(0, 1)->setShortcut(Qt::Key_5);
    second->padAt(0, 0)->loadMedia(picture("k2.png"));
    second->padAt(0, 0)->setShortcut(Qt::Key_B);
    // Board First is current from here on, so A and 5 belong to it while B belongs to the other
    // board.
    selector.tabWidget()->setCurrentIndex(1);
    auto *deskField = new QLineEdit(&selector); // a text field of the desk's own window
    deskField->move(300, 5);
    QPushButton *deskButton = new QPushButton(QStringLiteral("Button"), &selector);
    deskButton->move(300, 40);
    selector.resize(500, 300);
    QVERIFY(makeActive(&selector));
    deskButton->setFocus();
    // An accepted key gives one request whose second argument is the file path, so the count shows
    // whether a key was taken and the path shows which pad answered.
    QSignalSpy requests(&selector, &BoardSelector::deckASingleContentRequested);

    QTest::keyClick(deskButton, Qt::Key_A);
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.last().at(1).toString(), picture("k1.png"));
    // With Shift held, the key is no longer the pad's shortcut.
    QTest::keyClick(deskButton, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(deskButton, Qt::Key_B); // a key of a board that is not current
    QCOMPARE(requests.count(), 1);
    // Built by hand to set the last argument, which marks the event as an auto-repeat. It must
    // start nothing and still be accepted, so that the held key does not go on to the button.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
    QApplication::sendEvent(deskButton, &repeated);
    QCOMPARE(requests.count(), 1); // holding the key never toggles the program
    QVERIFY(repeated.isAccepted());
    // The keypad modifier is tolerated, unlike Shift, so a digit works from either part of the
    // keyboard.
    QTest::keyClick(deskButton, Qt::Key_5, Qt::KeypadModifier);
    QCOMPARE(requests.count(), 2);
    QCOMPARE(requests.last().at(1).toString(), picture("k5.png"));

    // Typing into the desk's own text field types.
    deskField->setFocus();
    QTest::keyClick(deskField, Qt::Key_A);
    QCOMPARE(requests.count(), 2);
    QCOMPARE(deskField->text(), QStringLiteral("a"));

    // Another window (a dialog with a text field) is active: keys are its own.
    QDialog dialog;
    auto *field = new QLineEdit(&dialog);
    QVERIFY(makeActive(&dialog));
    field->setFocus();
    // The dialog's field receives both keys as text, and the request count stays at 2.
    QTest::keyClick(field, Qt::Key_A);
    QTest::keyClick(field, Qt::Key_5, Qt::KeypadModifier);
    QCOMPARE(requests.count(), 2);
    QCOMPARE(field->text(), QStringLiteral("a5"));
    QVERIFY(!selector.acceptsPadKeys());

    // A window the desk names as its own (an output or monitor window) lets them through.
    selector.addShortcutWindow(&dialog);
    // Focus first leaves the line edit, because a text field keeps its keys to itself even in a
    // window of the desk.
    QWidget *plain = new QPushButton(&dialog);
    plain->show();
    plain->setFocus();
    QVERIFY(selector.acceptsPadKeys());
    QTest::keyClick(plain, Qt::Key_A);
    QCOMPARE(requests.count(), 3);
    dialog.close();

    QVERIFY(makeActive(&selector));
    deskButton->setFocus();
    selector.tabWidget()->setCurrentIndex(0); // the "+" tab has no pads
    QTest::keyClick(deskButton, Qt::Key_A);
    QCOMPARE(requests.count(), 3);
    // B was ignored while First was current; with its own board in front, the same key works.
    selector.tabWidget()->setCurrentIndex(2);
    deskButton->setFocus();
    QTest::keyClick(deskButton, Qt::Key_B);
    QCOMPARE(requests.count(), 4);
}

void TestBoardSelector::levelsComeFromTheCurrentBoardOnly()
{
    BoardSelector selector;
    SoundBoard *first = selector.addBoard(QStringLiteral("First"));
    selector.addBoard(QStringLiteral("Second"));
    QSignalSpy levels(&selector, &BoardSelector::audioLevelChanged);
    QSignalSpy clips(&selector, &BoardSelector::audioClipChanged);
    // Emits the pad's signal directly, so no sound is needed. First is not the current board at
    // this point, and its level must not get through.
    emit first->padAt(0, 0)->audioLevelChanged(-3.0f, -3.0f);
    QCOMPARE(levels.count(), 0);
    selector.tabWidget()->setCurrentIndex(1);
    emit first->padAt(0, 0)->audioClipChanged(true, false);
    // The test emits no level after the switch, so the one counted here is the earlier -3, held
    // back until its board became current.
    QCOMPARE(levels.count(), 1);
    QCOMPARE(levels.first().at(0).toFloat(), -3.0f);
    QCOMPARE(clips.count(), 1);
}

void TestBoardSelector::frameStyleFollowsTheCurrentBoard()
{
    BoardSelector selector;
    selector.addBoard(QStringLiteral("First"));
    SoundBoard *second = selector.addBoard(QStringLiteral("Second"));
    second->setBoardColor(QColor(0x12, 0x34, 0x56));
    selector.tabWidget()->setCurrentIndex(1);
    // 0x50 is 80, so this is the default grey of a new board.
    QCOMPARE(selector.tabWidget()->styleSheet(),
             QStringLiteral("QTabWidget::pane {border: 2px solid #505050;}"));
    selector.tabWidget()->setCurrentIndex(2);
    QCOMPARE(selector.tabWidget()->styleSheet(),
             QStringLiteral("QTabWidget::pane {border: 2px solid #123456;}"));
    selector.tabWidget()->setCurrentIndex(0);
    // The "+" tab has no board and thus no colour, so the frame keeps that of the board shown
    // before.
    QCOMPARE(selector.tabWidget()->styleSheet(),
             QStringLiteral("QTabWidget::pane {border: 2px solid #123456;}"));
}

KVP_TEST_WIDGETS_MAIN(TestBoardSelector)
#include "tst_boardselector.moc"
