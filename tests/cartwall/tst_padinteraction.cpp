// What the operator does with a pad and what the pad tells the rest of the desk: the click
// and keyboard paths, drops and drags, the shortcut dialog, the pad menu, the content
// exchange and the glow driven by the play-state bus.
#include "BoardSelector.h"
#include "pad.h"

#include "SoundBoard.h"

#include "AsRunLog.h"
#include "fixtures.h"
#include "MediaPlayer.h"
#include "Settings.h"
#include "ShortcutDialog.h"
#include "testenv.h"
#include "UniversalComponents.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Returns the whole as-run log, or an empty string if it cannot be opened, for instance before
// anything was written. The log carries over from slot to slot, so a caller has to compare with an
// earlier reading or look for text of its own.
QString asRunText()
{
    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Answers the next message boxes with `answer` (or their only button) and remembers what they said.
class BoxAnswerer : public QObject
{
public:
    // Looks for a box every 20 ms. A modal box runs its own event loop in which this timer keeps
    // firing, so the answer comes while the code that opened the box is still waiting in its call.
    // The object must therefore exist before that call.
    explicit BoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The cast gives null for other modal widgets, such as the shortcut dialog, which are
            // left alone.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Recorded before onBox runs, so the callback can tell from the size of titles which
            // box is open: 1 means the first.
            titles << box->windowTitle();
            texts << box->text();
            if (onBox)
                onBox();
            // button() returns null if the box lacks that standard button, and value(0) returns
            // null on an empty list, so both results are tested before the click.
            QAbstractButton *button = box->button(m_answer);
            if (!button)
                button = box->buttons().value(0);
            if (button)
                button->click();
        });
        m_timer.start();
    }
    QStringList titles;
    QStringList texts;
    std::function<void()> onBox; // runs while the box is open, before it is answered

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Tells the bus that `source` started with its current file. The one number sets three enums in
// step: label and scenario take it as it is, routing takes it plus one, so 0 gives 0, 0, 1 and 1
// gives 1, 1, 2. This does not call notifyPlaybackStarted; a slot that also needs the pad to count
// as playing calls that itself.
void playOnBus(UniversalComponents &bus, pad *source, int label = 0)
{
    bus.inputClick(source, source->filePath(), static_cast<UniversalSourceLabel>(label),
                   static_cast<UniversalDeckScenario>(label), static_cast<UniversalDeckRouting>(label + 1), 0,
                   PadMediaType::Unknown);
}

// Lists the entries in order with "-" for a separator, so one comparison covers texts, order and
// grouping.
QStringList menuTexts(QMenu &menu)
{
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Finds the first entry with exactly this text, or gives null. Callers use the result directly, so
// the text has to be the one the menu shows in its present state, such as "Loop" or "Unloop".
QAction *menuAction(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Delivers a drop the way the drag manager does: an enter that makes the widget the target,
// then the drop. Returns whether the drop was accepted; *source gets the drop's source.
bool sendDrop(QWidget *target, const QMimeData *mime, Qt::DropAction action, QObject **source = nullptr)
{
    QDragEnterEvent enter(QPoint(10, 10), action, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), action, mime, Qt::LeftButton, Qt::NoModifier);
    // source() names the origin of a drag that this application is running at the moment. It is
    // null for a drop sent outside duringDrag, which is how the slots imitate a drop from another
    // program.
    if (source)
        *source = drop.source();
    QApplication::sendEvent(target, &drop);
    // sendEvent returns after the handlers have run, so the accepted flag is final here.
    return drop.isAccepted();
}

// Runs `inside` from the event loop of a drag that `start` begins, then cancels the drag.
void duringDrag(const std::function<void()> &start, const std::function<void()> &inside, bool *ran)
{
    *ran = false;
    // Scheduled before `start`, because QDrag::exec does not return until the drag ends. `inside`
    // is copied since the timer can fire after this function has returned, if no drag came about;
    // `ran` is a plain pointer, so the caller has to keep its flag alive and wait for it.
    QTimer::singleShot(200, qApp, [inside, ran] {
        *ran = true;
        inside();
        // A running drag watches every key of the application; Escape cancels it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(qApp, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(qApp, &release);
    });
    start();
}

} // namespace

// Acts on pads as the operator and the play-state bus would, and checks the signals, log entries,
// playlists and glow that follow. initTestCase makes the media files that the other slots load.
// On-air state is set by hand in two separate steps: notifyPlaybackStarted marks the pad as
// playing, playOnBus informs the bus. A button click counts only after a hover on the pad's board,
// so click slots hover first unless the refusal is the point. Modal boxes and drags block their
// caller, so timers set up beforehand answer or end them.
class TestPadInteraction : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_video;
    QString m_video2;
    QString m_audio;
    QString m_picture;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(QFileInfo(asRunLogFilePath()).path());
        m_video = m_dir.filePath("clip.mp4");
        m_video2 = m_dir.filePath("other.mp4");
        // Space, semicolon and command substitution would each be taken apart by a shell; editFile
        // checks that this path reaches the editor unchanged.
        m_audio = m_dir.filePath("my tone; $(echo x).wav");
        m_picture = m_dir.filePath("still.png");
        QVERIFY(KvpTest::makeVideo(m_video, QSize(320, 180), 2.0));
        // Length and picture size differ from the first video, so the two files cannot be confused
        // after an exchange.
        QVERIFY(KvpTest::makeVideo(m_video2, QSize(160, 90), 3.0));
        QVERIFY(KvpTest::makeAudio(m_audio, 1.0));
        QVERIFY(KvpTest::makeImage(m_picture, QSize(64, 36)));
    }

    // A failed check leaves a slot at once, so editFile may end with its script still configured.
    // Clearing here removes it in that case too.
    void cleanupTestCase() { clearVideoEditor(); }

    // --- click and keyboard paths --------------------------------------------------------------

    void clickGoesWhereTheModeSays_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::newRow("program") << false;
        QTest::newRow("preview") << true;
    }
    void clickGoesWhereTheModeSays()
    {
        QFETCH(bool, preview);
        SoundBoard board;
        pad *p = board.padAt(0, 0);
        p->loadMedia(m_picture);
        p->setPreviewMode(preview);
        QSignalSpy deck(p, &pad::deckASingleContentRequested);
        QSignalSpy previewSpy(p, &pad::previewRequested);
        // Earlier slots and rows have written to the same log, so only the increase by one is
        // compared.
        const int entriesBefore = asRunText().count(QStringLiteral("TIME BEFORE BEING PLAYED"));

        // The pointer enters the button: the board pre-identifies the pad.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // The event is sent by hand, so the result does not depend on where the real pointer is.
        // Without this hover the board would block the click.
        QApplication::sendEvent(p->mainButton(), &enter);
        QCOMPARE(board.hoveredPad(), p);
        p->mainButton()->click();

        QCOMPARE(deck.count(), preview ? 0 : 1);
        QCOMPARE(previewSpy.count(), preview ? 1 : 0);
        // Both signals carry the same arguments, the pad and its file path, so one set of checks
        // serves both rows.
        QSignalSpy &fired = preview ? previewSpy : deck;
        QCOMPARE(fired.first().at(0).value<pad *>(), p);
        QCOMPARE(fired.first().at(1).toString(), m_picture);
        QCOMPARE(asRunText().count(QStringLiteral("TIME BEFORE BEING PLAYED")), entriesBefore + 1);
        // The number of milliseconds depends on the time between hover and click and is left out;
        // the text from " ms" on is fixed.
        QVERIFY(asRunText().contains(QStringLiteral(" ms | Source=%1").arg(m_picture)));

        QEvent leave(QEvent::Leave);
        // Leaving the button ends the hover, so this has to come after the click.
        QApplication::sendEvent(p->mainButton(), &leave);
        QVERIFY(!board.isHoverActive());
    }

    // Without a hover the click is blocked; a hover that saw another file blocks it too.
    void clickNeedsAMatchingHover_data()
    {
        QTest::addColumn<int>("scenario"); // 0 never hovered, 1 another pad hovered, 2 file replaced
        QTest::newRow("never hovered") << 0;
        QTest::newRow("another pad hovered") << 1;
        QTest::newRow("file replaced under the pointer") << 2;
    }
    void clickNeedsAMatchingHover()
    {
        QFETCH(int, scenario);
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *p = board.padAt(0, 0);
        p->loadMedia(m_picture);
        board.padAt(0, 1)->loadMedia(m_audio);
        if (scenario == 1)
            board.hoverEnter(board.padAt(0, 1));
        // The hover was taken while the pad held the picture. The pad is still the same but its
        // file is now the video, so the hover no longer matches and the click must not start a
        // file the operator did not point at.
        if (scenario == 2) {
            board.hoverEnter(p);
            p->loadMedia(m_video);
        }
        const QString before = asRunText();
        QSignalSpy deck(p, &pad::deckASingleContentRequested);
        p->mainButton()->click();
        QCOMPARE(deck.count(), 0);
        // The whole log is compared: a blocked click writes no entry of any kind.
        QCOMPARE(asRunText(), before);
    }

    void keyboardTriggerBypassesTheHover()
    {
        SoundBoard board;
        pad *p = board.padAt(0, 0);
        p->loadMedia(m_picture);
        QSignalSpy deck(p, &pad::deckASingleContentRequested);
        p->triggerFromShortcut();
        QCOMPARE(deck.count(), 1);
        // Never hovered: the time before play is 0.
        QVERIFY(
            asRunText().contains(QStringLiteral("TIME BEFORE BEING PLAYED 0 ms | Source=%1").arg(m_picture)));
        // The bypass lasts for that one click only.
        p->mainButton()->click();
        QCOMPARE(deck.count(), 1);
    }

    void emptyPadsNeverAskForAir()
    {
        SoundBoard board;
        pad *p = board.padAt(0, 0);
        QSignalSpy deck(p, &pad::deckASingleContentRequested);
        p->triggerFromShortcut();
        p->requestDeckA();
        // A pad with a missing file keeps the path but has nothing to play, so it is refused like
        // an empty one. The count of 0 below covers all four requests.
        p->loadMedia(m_dir.filePath("missing.mp4"));
        p->triggerFromShortcut();
        p->requestDeckA();
        QCOMPARE(deck.count(), 0);
    }

    void requestDeckAIgnoresPreviewAndHover()
    {
        pad p; // not even on a board
        p.loadMedia(m_picture);
        p.setPreviewMode(true);
        QSignalSpy deck(&p, &pad::deckASingleContentRequested);
        QSignalSpy preview(&p, &pad::previewRequested);
        // The same pad clicked on its button would go to previewRequested, and without a board
        // there is no hover either; requestDeckA passes by both conditions.
        p.requestDeckA();
        QCOMPARE(deck.count(), 1);
        QCOMPARE(preview.count(), 0);
    }

    // A press and a move shorter than the start distance is an ordinary click.
    void shortMoveIsAClick()
    {
        SoundBoard board;
        pad *p = board.padAt(0, 0);
        p->loadMedia(m_picture);
        board.resize(300, 300);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // The press and release below end in a click, which needs a hover like any other.
        board.hoverEnter(p);
        QSignalSpy deck(p, &pad::deckASingleContentRequested);
        QPushButton *button = p->mainButton();
        const QPoint start = button->rect().center();
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, start);
        // Qt reports a move with no causing button and with the held buttons listed separately,
        // hence NoButton followed by LeftButton. One pixel is below the start distance, so no drag
        // may begin and the release still counts as a click.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(1, 0)),
                         button->mapToGlobal(QPointF(start)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &move);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, start + QPoint(1, 0));
        QCOMPARE(deck.count(), 1);
    }

    // The texts on the face let the pointer through to the main button; no part of a pad
    // keeps the keyboard focus, so a stray Space or Enter plays nothing.
    void faceTextsAreNoDeadZones()
    {
        pad p;
        p.loadMedia(m_picture);
        p.setShortcut(Qt::Key_F4);
        p.resize(240, 180);
        // childAt skips widgets that are transparent for mouse events, so it gives the widget that
        // a click at this point would reach. For the info text and the shortcut badge that must be
        // the main button, for the eye button the eye itself.
        QWidget *under = p.childAt(p.infoLabel()->geometry().center());
        QCOMPARE(under, static_cast<QWidget *>(p.mainButton()));
        QCOMPARE(p.childAt(p.shortcutBadge()->geometry().center()), static_cast<QWidget *>(p.mainButton()));
        QCOMPARE(p.childAt(p.eyeButton()->geometry().center()), static_cast<QWidget *>(p.eyeButton()));
        QCOMPARE(p.mainButton()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(p.eyeButton()->focusPolicy(), Qt::NoFocus);
    }

    // --- drops -----------------------------------------------------------------------------------

    void droppingFiles_data()
    {
        QTest::addColumn<int>("files");
        QTest::newRow("one file loads") << 1;
        QTest::newRow("two files go to the board") << 2;
    }
    void droppingFiles()
    {
        QFETCH(int, files);
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *target = board.padAt(0, 1);
        QSignalSpy many(target, &pad::multipleFilesDropped);
        QList<QUrl> urls{QUrl::fromLocalFile(m_picture)};
        if (files == 2)
            urls << QUrl::fromLocalFile(m_audio);
        QMimeData mime;
        mime.setUrls(urls);
        QVERIFY(sendDrop(target, &mime, Qt::CopyAction));
        if (files == 1) {
            // One file goes straight into the pad it was dropped on, without the signal to the
            // board.
            QCOMPARE(target->filePath(), m_picture);
            QCOMPARE(many.count(), 0);
        } else {
            QCOMPARE(many.count(), 1);
            QCOMPARE(many.first().at(0).value<QList<QUrl>>(), urls);
            // Handed to the board, which fills the grid from its first empty pad.
            QCOMPARE(board.padAt(0, 0)->filePath(), m_picture);
            // The picture took the empty pad at column 0 and the sound the next one, which happens
            // to be the drop target. Dropping on column 1 did not make the filling start there.
            QCOMPARE(target->filePath(), m_audio);
        }
    }

    void dropsThatNameNothingChangeNothing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no url") << "text/plain" << QByteArray("hello") << false;
        QTest::newRow("remote url") << "text/uri-list" << QByteArray("https://example.com/a.mp4\r\n")
                                    << false;
        // Drags from outside this program carry no source: a pad payload or a playlist
        // removal from there is accepted and changes nothing.
        QTest::newRow("foreign pad payload") << "application/x-ZELT-pad" << QByteArray("@live") << true;
        QTest::newRow("address-like pad payload")
            << "application/x-ZELT-pad" << QByteArray("140737488355328") << true;
        QTest::newRow("foreign playlist removal")
            << "application/x-ZELT-playlist-remove" << QByteArray("1") << true;
    }
    void dropsThatNameNothingChangeNothing()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, payload);
        QFETCH(bool, accepted);
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *source = board.padAt(0, 0);
        pad *target = board.padAt(0, 1);
        source->loadMedia(m_picture);
        target->loadMedia(m_audio);
        Playlist list;
        // Puts the target into playlist 1, so that the removal row has a membership it could
        // wrongly remove.
        list.entries = {PlaylistEntry{m_audio, 0, 1, 1, 0}};
        board.setPlaylists({list});
        if (payload == "@live")
            payload = source->dragPayload(); // a real payload, but not from a drag of this program

        QMimeData mime;
        mime.setData(format, payload);
        // No drag is running here, so the drop has no source. Accepted tells only that the format
        // is known; the checks below show that files and membership stayed as they were.
        QCOMPARE(sendDrop(target, &mime, Qt::MoveAction), accepted);
        QCOMPARE(source->filePath(), m_picture);
        QCOMPARE(target->filePath(), m_audio);
        QCOMPARE(board.playlistOf(target), 1);
    }

    // A payload is a token, a colon and a serial. padFromPayload gives a pad only if both parts
    // fit one that still exists, and null otherwise, so a text that arrives late or from elsewhere
    // is not turned into a pointer.
    void payloadNamesOnlyLivePads()
    {
        auto a = std::make_unique<pad>();
        pad b;
        QCOMPARE(pad::padFromPayload(a->dragPayload()), a.get());
        QCOMPARE(pad::padFromPayload(b.dragPayload()), &b);
        // Taken while the pad is alive and tried again after its deletion: a payload that was once
        // right must stop resolving.
        const QByteArray stale = a->dragPayload();
        a.reset();
        QCOMPARE(pad::padFromPayload(stale), nullptr);
        // In turn: empty, no colon, empty parts, a wrong token, no numbers, a real payload with a
        // part too many, and the bare address of a living pad.
        const QList<QByteArray> forged{
            "", "1", ":", "0:1", "abc:def", stale + ":9", QByteArray::number(quintptr(&b))};
        for (const QByteArray &f : forged)
            QCOMPARE(pad::padFromPayload(f), nullptr);
        // Another run draws another token.
        const QByteArray own = b.dragPayload();
        // Keeps the colon and serial of a living pad, so the wrong token alone has to cause the
        // refusal.
        const QByteArray serial = own.mid(own.indexOf(':'));
        QCOMPARE(pad::padFromPayload(QByteArray("12345") + serial), nullptr);
    }

    // A real drag of this program: the pad's own drag start, a drop on another pad of the board.
    void padDragSwapsWithinTheBoard()
    {
        SoundBoard board;
        board.ensureGridSize(1, 2);
        board.resize(500, 300);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        pad *a = board.padAt(0, 0);
        pad *b = board.padAt(0, 1);
        a->loadMedia(m_picture);
        b->loadMedia(m_audio);
        QPushButton *button = a->mainButton();
        const QPoint start = button->rect().center();
        bool ran = false;
        QPointer<QObject> dragSource;
        duringDrag(
            [&] {
                QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, start);
                // Five pixels beyond the start distance, so that this single move is enough to
                // begin the drag.
                const QPoint far = start + QPoint(QApplication::startDragDistance() + 5, 0);
                QMouseEvent move(QEvent::MouseMove, QPointF(far), button->mapToGlobal(QPointF(far)),
                                 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(button, &move); // runs the drag until it is cancelled
            },
            [&] {
                QMimeData mime;
                // The pad's own mime data is out of reach here, so an equal payload is built. The
                // drop still counts as internal because its source comes from the drag that is
                // running.
                mime.setData(QLatin1String(pad::PadMimeType), a->dragPayload());
                QObject *from = nullptr;
                sendDrop(b, &mime, Qt::MoveAction, &from);
                // Kept in a QPointer, which turns null if the source is deleted before it is
                // looked at below.
                dragSource = from;
            },
            &ran);
        QTRY_VERIFY(ran);
        if (!dragSource)
            QSKIP("this display runs no drag (the drop carried no source)");
        QCOMPARE(a->filePath(), m_audio);
        QCOMPARE(b->filePath(), m_picture);
        // The drag takes over the mouse and the button gets no release event, so the pad has to
        // lift its button itself.
        QVERIFY(!button->isDown());
    }

    void internalPlaylistRemovalDrop()
    {
        SoundBoard board;
        board.ensureGridSize(1, 3);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        for (int c = 0; c < 3; ++c)
            board.padAt(0, c)->loadMedia(m_picture);
        Playlist list;
        list.entries = {PlaylistEntry{m_picture, 0, 0, 1, 0}, PlaylistEntry{m_picture, 0, 1, 2, 0},
                        PlaylistEntry{m_picture, 0, 2, 3, 0}};
        board.setPlaylists({list});
        pad *target = board.padAt(0, 1);
        bool ran = false;
        QPointer<QObject> dragSource;
        // Any widget of this program will do as the origin of the drag. The board is its parent
        // and deletes it.
        auto *source = new QWidget(&board);
        duringDrag(
            [&] {
                // The drag must be on the heap, as Qt deletes it after it has run; it in turn owns
                // the mime data set below.
                auto *drag = new QDrag(source);
                auto *mime = new QMimeData();
                mime->setData(QLatin1String(pad::PlaylistRemoveMimeType), "1");
                drag->setMimeData(mime);
                drag->exec(Qt::MoveAction);
            },
            [&] {
                QMimeData mime;
                mime.setData(QLatin1String(pad::PlaylistRemoveMimeType), "1");
                QObject *from = nullptr;
                sendDrop(target, &mime, Qt::MoveAction, &from);
                dragSource = from;
            },
            &ran);
        QTRY_VERIFY(ran);
        if (!dragSource)
            QSKIP("this display runs no drag (the drop carried no source)");
        QCOMPARE(board.playlistOf(target), 0);
        // The middle one of three members left, so the last moves up from position 3 to 2. A
        // playlist number of 0 on the removed pad means that it is in none.
        QCOMPARE(board.positionOf(board.padAt(0, 2)), 2);
    }

    // --- shortcut -------------------------------------------------------------------------------

    void shortcutDialog_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("captured"); // Key_unknown: the dialog stays open
        QTest::newRow("A") << int(Qt::Key_A) << int(Qt::NoModifier) << int(Qt::Key_A);
        QTest::newRow("Shift+A stays open")
            << int(Qt::Key_A) << int(Qt::ShiftModifier) << int(Qt::Key_unknown);
        QTest::newRow("Ctrl+F5 stays open")
            << int(Qt::Key_F5) << int(Qt::ControlModifier) << int(Qt::Key_unknown);
        // The keypad modifier tells only where the key sits and is tolerated, while Shift and Ctrl
        // keep the dialog open.
        QTest::newRow("keypad 7") << int(Qt::Key_7) << int(Qt::KeypadModifier) << int(Qt::Key_7);
        // QDialog normally closes as rejected on Escape; here it has to be captured as a key like
        // the others.
        QTest::newRow("Escape counts") << int(Qt::Key_Escape) << int(Qt::NoModifier) << int(Qt::Key_Escape);
    }
    void shortcutDialog()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, captured);
        QWidget parent;
        ShortcutDialog dialog(&parent);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Assign shortcut"));
        QCOMPARE(dialog.size(), QSize(200, 130));
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (captured == Qt::Key_unknown) {
            // Visibility is what proves that the dialog stays open: Rejected is also the result a
            // dialog has before it is closed at all.
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        } else {
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(dialog.capturedKey(), captured);
    }

    void shortcutOfAPlaylistMemberIsThePlaylistKey()
    {
        SoundBoard board;
        board.ensureGridSize(1, 3);
        Playlist list;
        list.entries = {PlaylistEntry{m_picture, 0, 0, 1, 0}, PlaylistEntry{m_picture, 0, 1, 2, 0}};
        board.setPlaylists({list});
        board.padAt(0, 1)->setShortcut(Qt::Key_G);
        // The key was set on the second member but is found through the first. Both badges show
        // it, while shortcut() reports it just for the pad it was set on.
        QCOMPARE(board.playlistKeyOf(board.padAt(0, 0)), int(Qt::Key_G));
        QCOMPARE(board.padAt(0, 1)->shortcut(), int(Qt::Key_G));
        QCOMPARE(board.padAt(0, 0)->shortcut(), int(Qt::Key_unknown));
        QCOMPARE(board.padAt(0, 0)->shortcutBadge()->text(), QStringLiteral("G"));
        // A pad outside the playlist keeps its own key.
        board.padAt(0, 2)->setShortcut(Qt::Key_H);
        QCOMPARE(board.padAt(0, 2)->shortcutBadge()->text(), QStringLiteral("H"));
    }

    void loopSwitch()
    {
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *single = board.padAt(0, 1);
        single->loadMedia(m_audio);
        QSignalSpy loop(single, &pad::loopEnabledChanged);
        single->setLoopEnabled(true);
        QCOMPARE(loop.count(), 1);
        QCOMPARE(loop.first().at(0).value<pad *>(), single);
        QCOMPARE(loop.first().at(1).toBool(), true);
        QVERIFY(!single->loopButton()->isHidden());

        // A member's loop is its playlist's.
        pad *member = board.padAt(0, 0);
        member->loadMedia(m_audio);
        Playlist list;
        list.entries = {PlaylistEntry{m_audio, 0, 0, 1, 0}};
        board.setPlaylists({list});
        // On a member the switch sets the loop of the playlist, and the pad's button follows that
        // value in both directions.
        member->setLoopEnabled(true);
        QVERIFY(board.playlistLoopOf(member));
        QVERIFY(!member->loopButton()->isHidden());
        member->setLoopEnabled(false);
        QVERIFY(!board.playlistLoopOf(member));
        QVERIFY(member->loopButton()->isHidden());
    }

    // --- menu -------------------------------------------------------------------------------------

    void menuEntries_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QStringList>("texts");
        // Three texts depend on the state: "Preview content" or "Discard preview content", "Assign
        // shortcut" or "Remove shortcut", "Loop" or "Unloop". Order and separators are the same in
        // both rows.
        QTest::newRow("plain") << false << int(Qt::Key_unknown) << false
                               << QStringList{"Preview content", "-",    "Color",
                                              "Assign shortcut", "-",    "Playlist designer",
                                              "Edit file",       "Loop", "-",
                                              "Delete",          "-",    "Close menu"};
        QTest::newRow("preview, key, loop") << true << int(Qt::Key_F2) << true
                                            << QStringList{"Discard preview content",
                                                           "-",
                                                           "Color",
                                                           "Remove shortcut",
                                                           "-",
                                                           "Playlist designer",
                                                           "Edit file",
                                                           "Unloop",
                                                           "-",
                                                           "Delete",
                                                           "-",
                                                           "Close menu"};
    }
    void menuEntries()
    {
        QFETCH(bool, preview);
        QFETCH(int, key);
        QFETCH(bool, loop);
        QFETCH(QStringList, texts);
        SoundBoard board;
        pad *p = board.padAt(0, 0);
        p->loadMedia(m_audio);
        p->setPreviewMode(preview);
        p->setShortcut(key);
        p->setLoopEnabled(loop);
        QMenu menu(p);
        p->populateMenu(&menu);
        QCOMPARE(menuTexts(menu), texts);
    }

    void menuActionsDoWhatTheySay()
    {
        SoundBoard board;
        pad *p = board.padAt(0, 0);
        p->loadMedia(m_audio);
        {
            // A new menu for each step, since populateMenu picks the texts from the state the pad
            // has at that moment. Triggering an action works without opening the menu.
            QMenu menu(p);
            p->populateMenu(&menu);
            menuAction(menu, "Preview content")->trigger();
            QVERIFY(p->isPreviewMode());
        }
        {
            QMenu menu(p);
            p->populateMenu(&menu);
            menuAction(menu, "Loop")->trigger();
            QVERIFY(p->isLoopEnabled());
        }
        p->setShortcut(Qt::Key_K);
        {
            QMenu menu(p);
            p->populateMenu(&menu);
            menuAction(menu, "Remove shortcut")->trigger();
            QCOMPARE(p->shortcut(), int(Qt::Key_unknown));
        }
        {
            QMenu menu(p);
            p->populateMenu(&menu);
            // "Assign shortcut" opens a modal dialog and returns only when it closes, so the key
            // press has to be scheduled before the action is triggered. The cast keeps the key
            // from going to any other modal widget.
            QTimer::singleShot(100, this, [] {
                if (auto *dialog = qobject_cast<ShortcutDialog *>(QApplication::activeModalWidget()))
                    QTest::keyClick(dialog, Qt::Key_F9);
            });
            menuAction(menu, "Assign shortcut")->trigger();
            QCOMPARE(p->shortcut(), int(Qt::Key_F9));
        }
    }

    void playlistDesignerEntry()
    {
        SoundBoard board;
        pad *p = board.padAt(0, 0);
        p->loadMedia(m_audio);
        // The request travels up: pad, board, board selector.
        BoardSelector selector;
        SoundBoard *onTab = selector.addBoard(QStringLiteral("Tab"));
        QList<QPair<SoundBoard *, pad *>> requests;
        // Collects board and pad together, since the selector adds the board on the way up and
        // both are checked.
        connect(&selector, &BoardSelector::playlistDesignerRequested, this,
                [&requests](SoundBoard *b, pad *origin) {
                    requests.append({b, origin});
                });
        onTab->padAt(0, 0)->loadMedia(m_audio);
        {
            QMenu menu(onTab->padAt(0, 0));
            onTab->padAt(0, 0)->populateMenu(&menu);
            menuAction(menu, "Playlist designer")->trigger();
        }
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).first, onTab);
        QCOMPARE(requests.at(0).second, onTab->padAt(0, 0));

        // Refused while the board's playlist plays.
        QSignalSpy boardRequests(&board, &SoundBoard::playlistDesignerRequested);
        Playlist list;
        list.entries = {PlaylistEntry{m_audio, 0, 0, 1, 1000}};
        board.setPlaylists({list});
        board.startPlaylist(1, p);
        QVERIFY(board.isSessionActive());
        // Has to exist before the entry is triggered: the refusal opens a box that blocks until it
        // is answered.
        BoxAnswerer answerer(QMessageBox::Ok);
        {
            QMenu menu(p);
            p->populateMenu(&menu);
            menuAction(menu, "Playlist designer")->trigger();
        }
        // The spy listens at the board, so a refused request must not leave the pad's board at
        // all.
        QCOMPARE(boardRequests.count(), 0);
        QCOMPARE(answerer.titles, QStringList{"Playlist"});
        QCOMPARE(answerer.texts,
                 QStringList{"Playlist settings are not available while a playlist is playing."});
    }

    // The editor gets the path as its one argument, whatever the path holds; no shell runs.
    void editFile()
    {
        pad p;
        p.loadMedia(m_audio);
        // Makes sure that the first part runs without an editor, whatever was configured before.
        clearVideoEditor();
        {
            BoxAnswerer answerer(QMessageBox::Ok);
            QMenu menu(&p);
            p.populateMenu(&menu);
            menuAction(menu, "Edit file")->trigger();
            QCOMPARE(answerer.titles, QStringList{"Video Editor"});
            QCOMPARE(answerer.texts, QStringList{"No editor configured"});
        }
        const QString script = m_dir.filePath("editor.sh");
        const QString out = m_dir.filePath("editor-args.txt");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writes each argument on a line of its own. A path split at its space would give several
        // lines and a run through a shell would lose the "$(echo x)", so the single line m_audio
        // at the end rules out both.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n")
                    .arg(out)
                    .toUtf8());
        // Closing writes out the buffered text, and a system may refuse to run a file that is
        // still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeVideoEditor(script);
        {
            QMenu menu(&p);
            p.populateMenu(&menu);
            menuAction(menu, "Edit file")->trigger();
        }
        // The editor is a separate process and finishes in its own time, so its output is waited
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 10000);
        QFile args(out);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()), m_audio + "\n");
        clearVideoEditor();
    }

    void deletingAPad_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("onAir");
        QTest::addColumn<bool>("goesOnAirWhileAsking");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("yes") << int(QMessageBox::Yes) << false << false << true;
        QTest::newRow("no") << int(QMessageBox::No) << false << false << false;
        QTest::newRow("refused on air") << int(QMessageBox::Yes) << true << false << false;
        QTest::newRow("on air while asking") << int(QMessageBox::Yes) << false << true << false;
    }
    // Whether the pad is on air matters twice: before the question, when the refusal is the only
    // box, and after it, when a "yes" no longer counts because playback started meanwhile. In that
    // case two boxes appear, first the question and then the refusal.
    void deletingAPad()
    {
        QFETCH(int, answer);
        QFETCH(bool, onAir);
        QFETCH(bool, goesOnAirWhileAsking);
        QFETCH(bool, emptied);
        SoundBoard board;
        board.ensureGridSize(1, 3);
        for (int c = 0; c < 3; ++c)
            board.padAt(0, c)->loadMedia(m_audio);
        pad *p = board.padAt(0, 1);
        p->setColor(QColor(10, 120, 200));
        p->setPreviewMode(true);
        Playlist list;
        list.entries = {PlaylistEntry{m_audio, 0, 0, 1, 0}, PlaylistEntry{m_audio, 0, 1, 2, 0},
                        PlaylistEntry{m_audio, 0, 2, 3, 0}};
        board.setPlaylists({list});
        // The pad is a member of the playlist by now, so this becomes the playlist's key, which
        // must survive the removal of this pad.
        p->setShortcut(Qt::Key_P);
        if (onAir)
            p->notifyPlaybackStarted();

        BoxAnswerer answerer(static_cast<QMessageBox::StandardButton>(answer));
        if (goesOnAirWhileAsking) {
            answerer.onBox = [&answerer, p] {
                // Only the question may start playback. The refusal that follows is the second
                // title and passes through the same callback.
                if (answerer.titles.size() == 1)
                    p->notifyPlaybackStarted();
            };
        }
        p->deleteAfterConfirmation();

        if (onAir || goesOnAirWhileAsking) {
            QCOMPARE(answerer.titles.last(), QStringLiteral("Cannot delete pad"));
            QCOMPARE(answerer.texts.last(),
                     QStringLiteral("Pad is currently playing.\nPlease stop playback before deleting."));
        } else {
            QCOMPARE(answerer.titles, QStringList{"Delete pad"});
            QCOMPARE(answerer.texts, QStringList{"Do you really want to delete this pad?"});
        }
        if (goesOnAirWhileAsking)
            QCOMPARE(answerer.titles.first(), QStringLiteral("Delete pad"));

        QCOMPARE(p->filePath().isEmpty(), emptied);
        // 0 after the deletion means that the pad left its playlist; in the refused cases it is
        // still in playlist 1.
        QCOMPARE(board.playlistOf(p), emptied ? 0 : 1);
        if (emptied) {
            QCOMPARE(p->color(), pad::defaultColor());
            QVERIFY(!p->isPreviewMode());
            QCOMPARE(p->shortcut(), int(Qt::Key_unknown));
            // Emptying the middle pad closes the gap: the last member goes from position 3 to 2.
            QCOMPARE(board.positionOf(board.padAt(0, 2)), 2);
            // The playlist's key passes to a remaining member.
            QCOMPARE(board.playlistKeyOf(board.padAt(0, 0)), int(Qt::Key_P));
        }
    }

    // --- content exchange ---------------------------------------------------------------------

    void exchangeRefusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("first is null") << 0;
        QTest::newRow("second is null") << 1;
        QTest::newRow("with itself") << 2;
        QTest::newRow("first board locked") << 3;
        QTest::newRow("second board locked") << 4;
    }
    void exchangeRefusals()
    {
        QFETCH(int, kind);
        // Two boards, so that the lock of each side can be set alone; either one has to stop the
        // exchange.
        SoundBoard boardA;
        SoundBoard boardB;
        pad *a = boardA.padAt(0, 0);
        pad *b = boardB.padAt(0, 0);
        a->loadMedia(m_picture);
        b->loadMedia(m_audio);
        boardA.setPadSwapLocked(kind == 3);
        boardB.setPadSwapLocked(kind == 4);
        pad *first = kind == 0 ? nullptr : a;
        // Kind 2 passes the same pad twice. Kinds 3 and 4 pass two proper pads, so there the lock
        // is the sole reason for the refusal.
        pad *second = kind == 1 ? nullptr : kind == 2 ? a : b;
        QVERIFY(!pad::exchangeContent(first, second));
        QCOMPARE(a->filePath(), m_picture);
        QCOMPARE(b->filePath(), m_audio);
    }

    void exchangeMovesTheWholeContent()
    {
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *a = board.padAt(0, 0);
        pad *b = board.padAt(0, 1);
        a->loadMedia(m_picture);
        a->setColor(QColor(200, 30, 30));
        a->setShortcut(Qt::Key_Q);
        a->setLoopEnabled(true);
        a->setPreviewMode(true);
        Playlist list;
        // The membership is added after key and loop were set on the pad, so the exchange has to
        // carry settings that were the pad's own before it joined. The loop is found again below
        // through the playlist.
        list.entries = {PlaylistEntry{m_picture, 0, 0, 1, 4000}};
        board.setPlaylists({list});
        QCOMPARE(board.playlistOf(a), 1);

        QVERIFY(pad::exchangeContent(a, b));
        QCOMPARE(b->filePath(), m_picture);
        QVERIFY(b->hasMedia());
        QVERIFY(b->isImage());
        QTRY_VERIFY_WITH_TIMEOUT(b->hasThumbnail(), 15000); // an examination goes with its file
        QCOMPARE(b->color(), QColor(200, 30, 30));
        QVERIFY(b->isPreviewMode());
        QVERIFY(b->mainButton()->isEnabled());
        QVERIFY(!b->settingsButton()->isHidden());
        QCOMPARE(b->shortcut(), int(Qt::Key_Q));
        QVERIFY(board.playlistLoopOf(b));
        // Playlist entries follow the content.
        QCOMPARE(board.playlistOf(b), 1);
        QCOMPARE(board.playlistOf(a), 0);
        QCOMPARE(b->playlistBadge()->text(), QStringLiteral("P1/01"));

        // An exchange works both ways: the other pad was empty, so this one ends with the empty
        // face, default colour and disabled button.
        QVERIFY(a->filePath().isEmpty());
        QVERIFY(!a->hasMedia());
        QVERIFY(!a->mainButton()->isEnabled());
        QVERIFY(a->settingsButton()->isHidden());
        QCOMPARE(a->mainButton()->text(), QStringLiteral("No Content"));
        QCOMPARE(a->color(), pad::defaultColor());
        QVERIFY(a->playlistBadge()->isHidden());
    }

    // The on-air content keeps running on its new pad: clock, glow and player move with it.
    void exchangeOfContentOnAir()
    {
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *a = board.padAt(0, 0);
        pad *b = board.padAt(0, 1);
        a->loadMedia(m_video);
        QTRY_VERIFY_WITH_TIMEOUT(a->duration() > 0, 15000);
        QVERIFY(a->probePlayer()->source().isEmpty()); // the file is opened once, by the examination
        // Playing state and glow are set separately, as no bus takes part here; the exchange has
        // to move both.
        a->notifyPlaybackStarted();
        a->setGlowActive(true);

        QVERIFY(pad::exchangeContent(a, b));
        QVERIFY(b->isPlaying());
        QVERIFY(b->mainButton()->isChecked());
        QVERIFY(b->isGlowActive());
        QVERIFY(b->isGlowTimerActive());
        // The info text is green on a pad that is on air, so this colour has to move along with
        // the playing state.
        QVERIFY(b->infoLabel()->styleSheet().contains(QStringLiteral("#00FF00")));
        QVERIFY(!a->isPlaying());
        QVERIFY(!a->isGlowActive());
        QVERIFY(!a->isGlowTimerActive());
        QVERIFY(a->probePlayer()->source().isEmpty());
        // The engine reports LoadingMedia first; the player starts once it has loaded.
        QTRY_COMPARE_WITH_TIMEOUT(b->probePlayer()->playbackState(), MediaPlayer::PlayingState, 15000);
        // Ends the real playback that the exchange started on the new pad.
        b->probePlayer()->stop();
    }

    // Content off air moves without opening its file: no player holds it, none plays.
    void exchangeOfContentOffAir()
    {
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *a = board.padAt(0, 0);
        pad *b = board.padAt(0, 1);
        a->loadMedia(m_video);
        b->loadMedia(m_video2);
        // Both files must have been examined before the exchange; otherwise the duration compared
        // below might come from a later examination and not from the move.
        QTRY_VERIFY_WITH_TIMEOUT(a->duration() > 0 && b->duration() > 0, 15000);
        const qint64 aDuration = a->duration();

        QVERIFY(pad::exchangeContent(a, b));
        QCOMPARE(b->filePath(), m_video);
        QCOMPARE(b->duration(), aDuration);
        QVERIFY(a->probePlayer()->source().isEmpty());
        QVERIFY(b->probePlayer()->source().isEmpty());
        // Leaves time for a delayed start to show itself. Checked at once, the players would be
        // stopped even if one was about to begin.
        QTest::qWait(200);
        QCOMPARE(a->probePlayer()->playbackState(), MediaPlayer::StoppedState);
        QCOMPARE(b->probePlayer()->playbackState(), MediaPlayer::StoppedState);
        QVERIFY(!a->isPlaying());
        QVERIFY(!b->isPlaying());
    }

    // The routing and the bus keep naming the pad the content went to air from: its stop and
    // end still reach the content where it went, also after it moved on again.
    void movedOnAirContentStillStops()
    {
        UniversalComponents bus;
        SoundBoard board;
        board.ensureGridSize(1, 3);
        pad *a = board.padAt(0, 0);
        pad *b = board.padAt(0, 1);
        pad *c = board.padAt(0, 2);
        a->loadMedia(m_picture);
        // Only this pad is given to the bus. The other two still have to react to its stop, so the
        // link between the pad that went on air and the content has to follow each exchange.
        a->setUniversalComponents(&bus);
        a->notifyPlaybackStarted();
        playOnBus(bus, a);
        QVERIFY(a->isGlowActive());

        QVERIFY(pad::exchangeContent(a, b));
        QVERIFY(b->isPlaying());
        // A second move, so the link must lead from a to c and not end at b, which is an ordinary
        // pad again.
        QVERIFY(pad::exchangeContent(b, c));
        QVERIFY(c->isPlaying());
        QVERIFY(c->isGlowActive());

        a->notifyPlaybackStopped(); // what the routing does to the pad it put on air
        bus.inputStop();
        QVERIFY(!c->isPlaying());
        QVERIFY(!c->isGlowActive());
        QVERIFY(!c->isGlowTimerActive());
        QVERIFY(!b->isPlaying() && !a->isPlaying());

        // The same for an end of the content.
        c->notifyPlaybackStarted();
        c->setUniversalComponents(&bus);
        playOnBus(bus, c);
        QVERIFY(pad::exchangeContent(c, a));
        QVERIFY(a->isGlowActive());
        // Here the bus alone reports the end, with no notifyPlaybackStopped, and that must be
        // enough to clear both playing state and glow.
        bus.inputDeckAFinished();
        QVERIFY(!a->isPlaying());
        QVERIFY(!a->isGlowActive());
    }

    // A newer exchange replaces the pending one: nothing plays that is no longer on air.
    void newerExchangeReplacesThePendingOne()
    {
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *a = board.padAt(0, 0);
        pad *b = board.padAt(0, 1);
        a->loadMedia(m_video);
        QTRY_VERIFY_WITH_TIMEOUT(a->duration() > 0, 15000);
        a->notifyPlaybackStarted();
        QVERIFY(pad::exchangeContent(a, b)); // b waits to play
        // Stopped straight after the exchange, while the start on this pad is still waiting for
        // its file to load.
        b->notifyPlaybackStopped();
        // The order of the arguments does not matter: the same call moves the video back.
        QVERIFY(pad::exchangeContent(a, b)); // back on a, off air
        QCOMPARE(a->filePath(), m_video);
        QVERIFY(a->probePlayer()->source().isEmpty());
        // Long enough for a start left over from the first exchange to fire, which would leave one
        // of the players running.
        QTest::qWait(300);
        QCOMPARE(a->probePlayer()->playbackState(), MediaPlayer::StoppedState);
        QCOMPARE(b->probePlayer()->playbackState(), MediaPlayer::StoppedState);
        QVERIFY(!a->isPlaying());
    }

    // --- bus and glow ---------------------------------------------------------------------------

    void glowFollowsTheBus()
    {
        UniversalComponents bus;
        SoundBoard board;
        board.ensureGridSize(1, 2);
        pad *p = board.padAt(0, 0);
        pad *other = board.padAt(0, 1);
        p->loadMedia(m_audio);
        other->loadMedia(m_picture);
        p->setUniversalComponents(&bus);
        other->setUniversalComponents(&bus);
        p->setUniversalComponents(&bus); // the same bus again changes nothing

        // notifyPlaybackStarted was not called, so it is the bus alone that lights the pad.
        playOnBus(bus, p);
        QVERIFY(p->isGlowActive());
        QVERIFY(p->isGlowTimerActive());
        QVERIFY(!other->isGlowActive());
        bus.inputStop();
        QVERIFY(!p->isGlowActive());
        QVERIFY(!p->isGlowTimerActive());

        // The end of the content takes the pad off air; the label keeps its last text.
        p->notifyPlaybackStarted();
        playOnBus(bus, p);
        const QString lastText = p->infoLabel()->text();
        bus.inputDeckAFinished();
        QVERIFY(!p->isPlaying());
        QVERIFY(!p->isGlowActive());
        QCOMPARE(p->infoLabel()->text(), lastText);

        // Dropping the bus puts the glow out and stops listening.
        playOnBus(bus, p);
        QVERIFY(p->isGlowActive());
        p->setUniversalComponents(nullptr);
        QVERIFY(!p->isGlowActive());
        // The bus names this pad once more. It stays dark because it no longer listens.
        playOnBus(bus, p);
        QVERIFY(!p->isGlowActive());
    }

    void playlistMembersGlowInTheFirstMembersColour()
    {
        UniversalComponents bus;
        SoundBoard board;
        board.ensureGridSize(1, 3);
        for (int c = 0; c < 3; ++c) {
            board.padAt(0, c)->loadMedia(m_audio);
            board.padAt(0, c)->setUniversalComponents(&bus);
        }
        board.padAt(0, 2)->setColor(QColor(10, 200, 10));
        Playlist list;
        // The first member is the one at position 1, here column 2, although the entry for column
        // 1 stands first in the list. The glow must therefore take the green of column 2.
        list.entries = {PlaylistEntry{m_audio, 0, 1, 2, 0}, PlaylistEntry{m_audio, 0, 2, 1, 0}};
        board.setPlaylists({list});
        // Label 1 instead of the default 0: with it the other members of the playlist light up too
        // and not just the pad that was clicked.
        playOnBus(bus, board.padAt(0, 1), 1);
        QVERIFY(board.padAt(0, 1)->isGlowActive());
        QVERIFY(board.padAt(0, 2)->isGlowActive());
        QVERIFY(!board.padAt(0, 0)->isGlowActive());
        QCOMPARE(board.padAt(0, 1)->glowRingColor(), QColor(10, 200, 10));
        bus.inputStop();
        QVERIFY(!board.padAt(0, 1)->isGlowActive());
        QVERIFY(!board.padAt(0, 2)->isGlowActive());
        // The borrowed colour is given back with the stop, so the next glow of this pad uses its
        // own colour again.
        QVERIFY(!board.padAt(0, 1)->isGlowColorOverride());
    }

    // A pad that goes away while the bus and a board know it leaves nothing dangling.
    void deletedPadsLeaveNoDanglingReferences()
    {
        // Declared before the board and so destroyed after it: the pads can still reach the bus
        // while they go.
        UniversalComponents bus;
        SoundBoard board;
        board.ensureGridSize(2, 1);
        pad *doomed = board.padAt(1, 0);
        doomed->loadMedia(m_audio);
        doomed->setUniversalComponents(&bus);
        board.hoverEnter(doomed);
        playOnBus(bus, doomed);
        // Read while the pad lives; after the removal it is the only trace of the pad that can be
        // tried without touching deleted memory.
        const QByteArray payload = doomed->dragPayload();
        // Called by name through the meta-object, which returns false if there is no such
        // invokable method. The last row goes, and with it the doomed pad, which is hovered and
        // playing on the bus at that moment.
        QVERIFY(QMetaObject::invokeMethod(&board, "removeRow"));
        QCOMPARE(board.rows(), 1);
        QCOMPARE(board.hoveredPad(), nullptr);
        QCOMPARE(pad::padFromPayload(payload), nullptr);
        bus.inputStop();
        bus.inputDeckAFinished();
        // The bus must have let go of the deleted pad, so that the stop and end reports above had
        // no dead pointer to follow.
        QCOMPARE(bus.currentSource(), nullptr);

        // A pad on its own, deleted while its player is busy loading.
        auto lonely = std::make_unique<pad>();
        lonely->loadMedia(m_video);
        lonely->setUniversalComponents(&bus);
        playOnBus(bus, lonely.get());
        lonely.reset();
        bus.inputStop();
        // Runs the event loop so that late results of the loading can arrive, now that the pad
        // they were meant for is gone.
        QTest::qWait(100);
    }
};

KVP_TEST_WIDGETS_MAIN(TestPadInteraction)
#include "tst_padinteraction.moc"
