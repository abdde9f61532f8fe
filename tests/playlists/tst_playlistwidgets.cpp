// The playlist list (drag marker, reorder) and the playlist row (duration field, remove button).

#include "listdrag.h"
#include "pad.h"
#include "PlaylistListWidget.h"
#include "PlaylistRowWidget.h"
#include "testenv.h"

#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <QVBoxLayout>

namespace {

// Checks the playlist row and the playlist list by sending them key, mouse, focus and drag events
// and comparing what they show and signal. Each test builds its own widgets under a parent on the
// stack, so the tests share no state and can run in any order. The row tests find the child
// widgets by type and count signals with spies. The list tests drag items through
// ListDrag::dragItem and then compare formats, the drop action or the item texts that this helper
// collects from top to bottom.
QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

// QtTest finds the tests through the meta-object: it runs each private slot as a test, except that
// a name ending in _data supplies the rows for the slot it is named after.
class TestPlaylistWidgets : public QObject
{
    Q_OBJECT

private slots:
    void rowShowsNameDurationAndRemove();
    void durationField_data();
    void durationField();
    void returnInDurationStaysInTheRow();
    void removeButtonOnlyReports();
    void dragDataCarriesMarker();
    void reorderMovesRows();
    void dropFromAnotherListCopies();
};

void TestPlaylistWidgets::rowShowsNameDurationAndRemove()
{
    QWidget parent;
    PlaylistRowWidget row(QStringLiteral("clip.mp4"), QStringLiteral("01:23.45"), false, &parent);
    const auto labels = row.findChildren<QLabel *>();
    // findChildren searches the whole subtree, so a second label anywhere in the row fails here;
    // with exactly one, first() below must be the name.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QStringLiteral("clip.mp4"));
    auto *edit = row.findChild<QLineEdit *>();
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("01:23.45"));
    QCOMPARE(edit->width(), 70);
    auto *remove = row.findChild<QPushButton *>();
    QVERIFY(remove);
    QCOMPARE(remove->text(), QString(QChar(0x00D7)));
    QCOMPARE(remove->size(), QSize(28, 24));
    QVERIFY(remove->isFlat());
    // Without a focus policy, a click on the button leaves the focus in the duration field and so
    // does not finish an edit there.
    QCOMPARE(remove->focusPolicy(), Qt::NoFocus);
}

// durationField runs once for each row added here, with fresh widgets each time.
void TestPlaylistWidgets::durationField_data()
{
    QTest::addColumn<bool>("editable");
    QTest::newRow("video: read-only") << false;
    QTest::newRow("still picture: editable") << true;
}

// Typing into the field and then leaving it (Return, or the focus moving on) reports the text
// only for a still picture, and also when it did not change.
void TestPlaylistWidgets::durationField()
{
    QFETCH(bool, editable);
    QWidget window;
    // The window owns the row and deletes it on every way out, including the early return for the
    // read-only case.
    auto *row = new PlaylistRowWidget(QStringLiteral("a.png"), QStringLiteral("00:05.00"), editable, &window);
    auto *edit = row->findChild<QLineEdit *>();
    QSignalSpy changed(row, &PlaylistRowWidget::durationChanged);
    QCOMPARE(edit->isReadOnly(), !editable);
    QCOMPARE(edit->focusPolicy(), editable ? Qt::StrongFocus : Qt::NoFocus);

    // The typed keys must replace the old text; without the selection they would be added to it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("1:05.5"));
    QTest::keyClick(edit, Qt::Key_Return);
    if (!editable) {
        QCOMPARE(edit->text(), QStringLiteral("00:05.00"));
        QCOMPARE(changed.count(), 0);
        return;
    }
    QCOMPARE(changed.count(), 1);
    // The text is reported as typed: "1:05.5" is not padded to the "01:05.50" form.
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("1:05.5"));

    // Unchanged text, finished by the focus moving on; a pop-up taking the focus finishes nothing.
    QFocusEvent toPopup(QEvent::FocusOut, Qt::PopupFocusReason);
    // sendEvent delivers at once, so the count can be checked without running an event loop or
    // giving the window real focus.
    QApplication::sendEvent(edit, &toPopup);
    QCOMPARE(changed.count(), 1);
    QFocusEvent away(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &away);
    // The spy keeps counting from the Return above, so this is one report more, not two.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("1:05.5"));
}

// Return confirms a duration; it must not also press the dialog's default button.
void TestPlaylistWidgets::returnInDurationStaysInTheRow()
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *row = new PlaylistRowWidget(QStringLiteral("a.png"), QStringLiteral("00:05.00"), true, &dialog);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    // QLineEdit passes Return on to its parents, and a QDialog that receives it clicks its default
    // button. The row has to stop the key before that.
    ok->setDefault(true);
    layout->addWidget(row);
    layout->addWidget(ok);
    QSignalSpy okClicked(ok, &QPushButton::clicked);
    dialog.show();
    // QDialog clicks its default button only while that is visible, so with the dialog unshown the
    // test would pass even if the key got through.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto *edit = row->findChild<QLineEdit *>();
    QSignalSpy changed(row, &PlaylistRowWidget::durationChanged);
    QTest::keyClick(edit, Qt::Key_Return);
    // Key_Enter is the keypad key. Both keys must report, though the text stays the same, which
    // makes two signals.
    QTest::keyClick(edit, Qt::Key_Enter);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(okClicked.count(), 0);
    QVERIFY(dialog.isVisible());
}

void TestPlaylistWidgets::removeButtonOnlyReports()
{
    QWidget window;
    // QPointer turns null when the row is destroyed, so the check at the end can detect a deletion
    // without touching freed memory.
    QPointer<PlaylistRowWidget> row =
        new PlaylistRowWidget(QStringLiteral("a.mp4"), QStringLiteral("00:05.00"), false, &window);
    window.show();
    QSignalSpy removed(row.data(), &PlaylistRowWidget::removeRequested);
    QSignalSpy changed(row.data(), &PlaylistRowWidget::durationChanged);
    QTest::mouseClick(row->findChild<QPushButton *>(), Qt::LeftButton);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(changed.count(), 0);
    // No event loop runs here, so a deleteLater() called by the click would stay pending; this
    // carries it out before the row is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(row);
    QVERIFY(row->isVisible());
}

void TestPlaylistWidgets::dragDataCarriesMarker()
{
    QWidget window;
    PlaylistListWidget list(&window);
    list.setDragEnabled(true);
    list.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QAbstractItemModel *model = list.model();

    // The view asks the model for this same data when a drag starts. The caller owns the result,
    // hence the unique_ptr. Rows 0 and 2 make a selection with a gap.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0), model->index(2, 0)}));
    QVERIFY(data);
    // value(0) gives an empty string for an empty list, so a model without formats fails the next
    // check instead of asserting.
    const QString ownFormat = model->mimeTypes().value(0);
    QVERIFY(!ownFormat.isEmpty());
    QVERIFY(data->hasFormat(ownFormat));
    // The marker comes in addition to the list's own format, which a drop still needs to read the
    // rows.
    QVERIFY(data->hasFormat(QString::fromLatin1(pad::PlaylistRemoveMimeType)));
    QCOMPARE(data->data(QString::fromLatin1(pad::PlaylistRemoveMimeType)), QByteArray("1"));

    // The same through a real drag out of the list.
    window.resize(240, 200);
    list.resize(240, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *elsewhere = new QLabel(&window);
    // A plain label accepts no drops, so only the start of the drag and its formats are checked.
    const ListDrag::Result drag = ListDrag::dragItem(&list, list.item(1), elsewhere, QPoint(2, 2));
    QVERIFY(drag.dragStarted);
    QVERIFY(drag.formats.contains(ownFormat));
    QVERIFY(drag.formats.contains(QString::fromLatin1(pad::PlaylistRemoveMimeType)));
}

void TestPlaylistWidgets::reorderMovesRows()
{
    QWidget window;
    auto *list = new PlaylistListWidget(&window);
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->setDropIndicatorShown(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QList<QPointer<QLabel>> rows;
    for (int i = 0; i < list->count(); ++i) {
        rows << new QLabel(QStringLiteral("row ") + list->item(i)->text(), list);
        // The view owns an item widget and deletes it when its row is removed, so a reorder that
        // inserts a copy and removes the original would lose the label.
        list->setItemWidget(list->item(i), rows.last());
    }
    window.resize(240, 200);
    list->resize(240, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const ListDrag::Result drag =
        ListDrag::dragItem(list, list->item(2), list->viewport(), ListDrag::pointBefore(list, 0));
    QVERIFY(drag.dragStarted);
    QVERIFY(drag.dropAccepted);
    // Dragging item 2 to the point before item 0 turns a, b, c into c, a, b.
    QCOMPARE(texts(list), QStringList({QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    // The rows' widgets travel with them.
    QCOMPARE(list->itemWidget(list->item(0)), rows.at(2).data());
    // The labels are stored in the starting order: index 1 is the label of "b", which now sits
    // last.
    QCOMPARE(list->itemWidget(list->item(2)), rows.at(1).data());
}

// Rows dropped from elsewhere are copies, even when the drag offers a move (Shift held): the
// list they came from keeps them.
void TestPlaylistWidgets::dropFromAnotherListCopies()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *source = new QListWidget(&window);
    source->setDragEnabled(true);
    // The source is a plain QListWidget that only gives rows away, so the copying has to come from
    // the target's handling of the drop.
    source->setDragDropMode(QAbstractItemView::DragOnly);
    source->addItems({QStringLiteral("a"), QStringLiteral("b")});
    auto *target = new PlaylistListWidget(&window);
    target->setDragEnabled(true);
    target->setAcceptDrops(true);
    target->setDragDropMode(QAbstractItemView::DragDrop);
    layout->addWidget(source);
    layout->addWidget(target);
    window.resize(480, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const ListDrag::Result drag =
        ListDrag::dragItem(source, source->item(0), target->viewport(), QPoint(8, 8), Qt::ShiftModifier);
    QVERIFY(drag.dropAccepted);
    // After a drag that ends as a move, the source view removes the dragged rows itself, so the
    // reported action decides whether "a" survives there.
    QCOMPARE(drag.dropAction, Qt::CopyAction);
    QCOMPARE(texts(target), QStringList({QStringLiteral("a")}));
    QCOMPARE(texts(source), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

// The class with Q_OBJECT is defined in this source file, so its moc output must be included here
// for the program to link.
KVP_TEST_WIDGETS_MAIN(TestPlaylistWidgets)
#include "tst_playlistwidgets.moc"
