// Hover pre-identification: a mouse click goes to air only after the pointer was seen on that
// very pad with that very file; the keyboard skips the check; hover times reach the as-run log.

#include "AsRunLog.h"
#include "pad.h"
#include "SoundBoard.h"
#include "testenv.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The messages of the as-run log, oldest first.
QStringList asRunMessages()
{
    // The tests remove the log before they count its lines, so a file that cannot be opened reads
    // as an empty list, the same as a log with no messages.
    QFile file(asRunLogFilePath());
    QStringList messages;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return messages;
    while (!file.atEnd()) {
        // Each line is expected to end in a newline, which chopped(1) cuts off; a last line
        // without one would lose its final character instead.
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        // Takes everything from the third tab-separated field to the end: "a, b, c, d" split by
        // tabs gives "c" and "d" with their tab kept, so a message may itself contain tabs.
        messages << line.section(QLatin1Char('\t'), 2);
    }
    return messages;
}

// Diagnostic lines of the boards' category, collected while it lives.
class BoardLogCapture
{
public:
    BoardLogCapture()
    {
        // The lines are static because a Qt message handler is a plain function without an object.
        // They outlive each capture and must be emptied here, and two captures must not overlap.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&BoardLogCapture::handler);
    }
    // Puts the former handler back even when a failing QCOMPARE returns early from the test
    // function.
    ~BoardLogCapture() { qInstallMessageHandler(m_previous); }
    bool contains(const QString &text) const
    {
        return std::any_of(s_lines.cbegin(), s_lines.cend(),
                           [&](const QString &l) { return l.contains(text); });
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // The category pointer may be null, hence the first test. Matching by prefix takes in
        // subcategories too; other messages are dropped while the capture lives, not passed on to
        // the former handler.
        if (context.category && QByteArray(context.category).startsWith("kvp.cartwall"))
            s_lines << message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

void sendEnter(pad *p)
{
    // The event goes straight to the main button and is handled before sendEvent returns, so the
    // real pointer does not have to move and the hover can be checked at once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(p->mainButton(), &enter);
}

void sendLeave(pad *p)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(p->mainButton(), &leave);
}

// A mouse click delivered to the main button only, so that no enter or leave comes with it.
void sendClick(pad *p)
{
    QPushButton *button = p->mainButton();
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    // The last button argument is the state after the event: left held for the press, none for the
    // release. The button needs the pair, both inside its area, to count a click.
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

} // namespace

// QtTest runs initTestCase once at the start and init before every test function and every data
// row, so no row sees log lines left by the one before it.
class TestHover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void scenarios();
    void hoverTimesReachTheAsRunLog();
    void validateClick_data();
    void validateClick();
    void offGridPadsNeedNoHover();
    void mouseClickNeedsTheHover();
    void keyboardSkipsTheCheck();
    void hoveredPadRemoved();

private:
    QString picture(const QString &name);
    QTemporaryDir m_dir;
};

void TestHover::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestHover::init()
{
    QFile::remove(asRunLogFilePath());
}

// The picture is made on first use and the same name gives the same path afterwards. All pictures
// have equal pixels, so tests tell files apart by path only.
QString TestHover::picture(const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        image.save(path, "PNG");
    }
    return path;
}

void TestHover::scenarios()
{
    SoundBoard board;
    board.ensureGridSize(1, 2);
    pad *single = board.padAt(0, 0);
    pad *member = board.padAt(0, 1);
    PlaylistEntry e;
    // Only the column is set; the row keeps its default, which makes the entry the cell (0, 1),
    // where the member pad sits.
    e.column = 1;
    e.position = 1;
    Playlist playlist;
    playlist.entries << e;
    board.setPlaylists({playlist});

    // Scenarios as expected here: 0 a grid pad outside playlists, 1 a playlist member, 2 the
    // emergency pad, 3 the colour bars pad, 4 no hover. Each enter replaces the one before without
    // a leave between them.
    QCOMPARE(board.preIdScenario(), 4);
    QCOMPARE(board.hoverEnter(single), 0);
    QCOMPARE(board.hoveredPad(), single);
    QVERIFY(board.isHoverActive());
    QCOMPARE(board.hoverEnter(member), 1);
    QCOMPARE(board.hoverEnter(board.emergencyPad()), 2);
    QCOMPARE(board.hoverEnter(board.colorBarsPad()), 3);
    QCOMPARE(board.hoverEnter(nullptr), 4);
    QVERIFY(!board.isHoverActive());
    QCOMPARE(board.hoveredPad(), nullptr);
}

void TestHover::hoverTimesReachTheAsRunLog()
{
    SoundBoard board;
    board.ensureGridSize(1, 2);
    pad *p = board.padAt(0, 0);
    pad *q = board.padAt(0, 1);
    p->loadMedia(picture("p.png"));
    QFile::remove(asRunLogFilePath());

    board.hoverEnter(p);
    // qWait keeps the event loop running, so timers can fire meanwhile, and 300 ms lies above the
    // 250 ms below which a hover is logged without its exact time.
    QTest::qWait(300);
    board.hoverLeave(q); // not the hovered pad: nothing
    QVERIFY(board.isHoverActive());
    // The pointer rested past the pre-identification's time: that is noted once.
    QTRY_COMPARE(asRunMessages().size(), 1);
    QVERIFY2(asRunMessages().first().startsWith(QStringLiteral("UX PRE-ID READY | Pad=")) &&
                 asRunMessages().first().endsWith(
                     QStringLiteral("| Source=%1 | Scenario=0").arg(picture("p.png"))),
             qPrintable(asRunMessages().first()));
    board.hoverLeave(p);
    QStringList messages = asRunMessages().mid(1);
    QCOMPARE(messages.size(), 1);
    // The logged text has a closing bracket without an opening one, so the pattern must too.
    // "MOUSE HOVER time = 312 ms) | Source=/tmp/p.png" would give 312 and /tmp/p.png.
    const QRegularExpression rested(QStringLiteral("^MOUSE HOVER time = (\\d+) ms\\) \\| Source=(.*)$"));
    const QRegularExpressionMatch match = rested.match(messages.first());
    QVERIFY2(match.hasMatch(), qPrintable(messages.first()));
    QVERIFY(match.captured(1).toInt() >= 300);
    QCOMPARE(match.captured(2), picture("p.png"));
    QVERIFY(!board.isHoverActive());
    // After the leave the scenario is back at 4 while the path stays, so a path that is set does
    // not mean that a pad is hovered.
    QCOMPARE(board.preIdScenario(), 4);
    QCOMPARE(board.preIdPath(), picture("p.png")); // kept for the log's sake

    // A second leave, without a hover, writes nothing.
    board.hoverLeave(p);
    QCOMPARE(asRunMessages().size(), 2);

    // The timer starts before the enter and is read after the leave, so it spans the whole hover:
    // if it shows less than 250 ms, the hover was shorter still.
    QElapsedTimer brief;
    brief.start();
    board.hoverEnter(p);
    board.hoverLeave(p);
    if (brief.elapsed() < 250) // a machine stalled for a quarter of a second proves nothing
        QCOMPARE(asRunMessages().value(2),
                 QStringLiteral("MOUSE HOVER time under 250 ms) | Source=%1").arg(picture("p.png")));
}

void TestHover::validateClick_data()
{
    // Steps are a small script that validateClick() plays in order. The mismatch has a column of
    // its own because a click can be refused without that line being logged.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("mismatchLogged");

    QTest::newRow("hovered") << QStringList{"enter P"} << true << false;
    QTest::newRow("never hovered") << QStringList{} << false << false;
    QTest::newRow("left again") << QStringList{"enter P", "leave P"} << false << false;
    QTest::newRow("another pad hovered") << QStringList{"enter P", "enter Q"} << false << false;
    QTest::newRow("leave of another pad") << QStringList{"enter P", "leave Q"} << true << false;
    QTest::newRow("hover ended by null") << QStringList{"enter P", "enter null"} << false << false;
    // The pad stays the same but its file goes from x.png to y.png after the enter. This is the
    // one row that expects the mismatch line.
    QTest::newRow("file replaced under the pointer") << QStringList{"enter P", "load P"} << false << true;
    QTest::newRow("entered again after the file changed")
        << QStringList{"enter P", "load P", "leave P", "enter P"} << true << false;
    // Pad and file stay the same, but the scenario goes from 0 to 1, so the click is refused
    // without a file mismatch. The last row is the reverse case, 1 to 0.
    QTest::newRow("joined a playlist under the pointer")
        << QStringList{"enter P", "join P"} << false << false;
    QTest::newRow("hovered as a playlist member") << QStringList{"join P", "enter P"} << true << false;
    QTest::newRow("left its playlist under the pointer")
        << QStringList{"join P", "enter P", "unjoin P"} << false << false;
}

void TestHover::validateClick()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, valid);
    QFETCH(bool, mismatchLogged);

    SoundBoard board;
    board.ensureGridSize(1, 2);
    pad *p = board.padAt(0, 0);
    pad *q = board.padAt(0, 1);
    p->loadMedia(picture("x.png"));
    q->loadMedia(picture("q.png"));
    Playlist playlist;
    PlaylistEntry e;
    e.position = 1;
    playlist.entries << e; // cell (0, 0): P

    // Starts after the set-up, so that only lines from the steps and from the click check are
    // collected.
    BoardLogCapture log;
    // A step that matches no branch does nothing and reports nothing, so a new step name in the
    // data needs its branch here.
    for (const QString &step : std::as_const(steps)) {
        if (step == "enter P")
            board.hoverEnter(p);
        else if (step == "enter Q")
            board.hoverEnter(q);
        else if (step == "enter null")
            board.hoverEnter(nullptr);
        else if (step == "leave P")
            board.hoverLeave(p);
        else if (step == "leave Q")
            board.hoverLeave(q);
        else if (step == "load P")
            p->loadMedia(picture("y.png"));
        else if (step == "join P")
            board.setPlaylists({playlist});
        else if (step == "unjoin P")
            board.removePadFromPlaylists(p);
    }
    // The click is checked before the log is read, so that a line written during the check is
    // counted.
    QCOMPARE(board.validateClick(p), valid);
    QCOMPARE(log.contains(QStringLiteral(">>> MANDATORY ID BLOCKED Media ID mismatch PRE-ID = %1 CLICK = %2")
                              .arg(picture("x.png"), picture("y.png"))),
             mismatchLogged);
    QVERIFY(!board.validateClick(nullptr));
}

void TestHover::offGridPadsNeedNoHover()
{
    SoundBoard board;
    QVERIFY(board.validateClick(board.emergencyPad()));
    QVERIFY(board.validateClick(board.colorBarsPad()));
    // A hover on a grid pad must not block a click on an off-grid pad either.
    board.hoverEnter(board.padAt(0, 0));
    QVERIFY(board.validateClick(board.colorBarsPad()));
}

void TestHover::mouseClickNeedsTheHover()
{
    QCursor::setPos(1900, 1060); // far from the board, so no real pointer enters it
    SoundBoard board;
    board.resize(300, 300);
    board.move(0, 0);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    pad *p = board.padAt(0, 0);
    p->loadMedia(picture("click.png"));
    // Removed again after loading, so that the messages counted below come from the clicks and the
    // hover alone.
    QFile::remove(asRunLogFilePath());
    QSignalSpy requests(&board, &SoundBoard::deckASingleContentRequested);

    sendClick(p); // the pointer was never seen on the pad
    QCOMPARE(requests.count(), 0);
    QVERIFY(asRunMessages().isEmpty());

    sendEnter(p);
    QCOMPARE(board.hoveredPad(), p);
    sendClick(p);
    QCOMPARE(requests.count(), 1);
    // value(0) gives an empty string when nothing was logged, so the check fails with a message
    // instead of reading past the end of the list.
    QVERIFY2(asRunMessages().value(0).startsWith(QStringLiteral("TIME BEFORE BEING PLAYED ")),
             qPrintable(asRunMessages().value(0)));
    QVERIFY(asRunMessages().value(0).endsWith(QStringLiteral(" ms | Source=") + picture("click.png")));

    sendLeave(p);
    QVERIFY(!board.isHoverActive());
    sendClick(p);
    QCOMPARE(requests.count(), 1);
}

void TestHover::keyboardSkipsTheCheck()
{
    SoundBoard board;
    board.ensureGridSize(1, 2);
    pad *p = board.padAt(0, 0);
    p->loadMedia(picture("key.png"));
    p->setShortcut(Qt::Key_J);
    QFile::remove(asRunLogFilePath());
    QSignalSpy requests(&board, &SoundBoard::deckASingleContentRequested);

    // A key has no pointer, so there is no reaction time to write: hovered or not, the
    // request goes out and the as-run log gets no "TIME BEFORE BEING PLAYED" line.
    QVERIFY(board.triggerShortcut(Qt::Key_J));
    QCOMPARE(requests.count(), 1);
    // The second round comes after a finished hover on another pad, which must not hold back the
    // key either.
    board.hoverEnter(board.padAt(0, 1));
    board.hoverLeave(board.padAt(0, 1));
    QVERIFY(board.triggerShortcut(Qt::Key_J));
    QCOMPARE(requests.count(), 2);
    // The hover above may write lines of its own, so the log is searched for the one forbidden
    // beginning instead of being expected empty.
    for (const QString &message : asRunMessages())
        QVERIFY2(!message.startsWith(QStringLiteral("TIME BEFORE BEING PLAYED")), qPrintable(message));
}

void TestHover::hoveredPadRemoved()
{
    SoundBoard board;
    board.ensureGridSize(2, 2);
    pad *doomed = board.padAt(1, 1);
    doomed->loadMedia(picture("doomed.png"));
    board.hoverEnter(doomed);
    // The slot is called by name, and invokeMethod returns false if it cannot be called. The
    // pointer to the removed pad must not be used after this.
    QVERIFY(QMetaObject::invokeMethod(&board, "removeRow"));

    // The board forgets the pad; a pad made later in its place is not taken for it.
    QCOMPARE(board.hoveredPad(), nullptr);
    QVERIFY(!board.isHoverActive());
    QVERIFY(QMetaObject::invokeMethod(&board, "addRow"));
    // The new pad has the same cell and is given the same file, so neither can tell it from the
    // removed one; only a fresh enter may make its click valid.
    pad *fresh = board.padAt(1, 1);
    fresh->loadMedia(picture("doomed.png"));
    QVERIFY(!board.validateClick(fresh));
    // A leave for a pad that was never entered must do no harm, and the next enter must work as
    // usual.
    board.hoverLeave(fresh);
    QCOMPARE(board.hoverEnter(fresh), 0);
    QVERIFY(board.validateClick(fresh));
}

KVP_TEST_WIDGETS_MAIN(TestHover)
#include "tst_hover.moc"
