#pragma once
// Drives a real drag out of an item view, so that the drop sees the true drag source (a view
// tells a reorder from a drop of foreign rows by it), and delivers the drop straight to the
// target viewport. The drop does not depend on which window the X server finds under the
// cursor, so other windows on a shared display cannot get in its way.

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QTimer>

namespace ListDrag {

struct Result
{
    bool dragStarted = false;
    bool dropAccepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
    QStringList formats; // of the dragged data
};

// Drags `item` of `from` (selected alone) and drops it at `position` of `toViewport`, offering
// the actions the drag offers with `modifiers` held.
inline Result dragItem(QListWidget *from, QListWidgetItem *item, QWidget *toViewport, QPoint position,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Result result;
    from->clearSelection();
    from->setCurrentItem(item);
    const QPoint start = from->visualItemRect(item).center();

    // Runs inside the drag's own event loop.
    QTimer::singleShot(0, from, [&] {
        QDrag *drag = from->findChild<QDrag *>();
        if (!drag || !drag->mimeData()) {
            QTest::keyClick(from, Qt::Key_Escape);
            return;
        }
        result.dragStarted = true;
        QMimeData *data = drag->mimeData();
        result.formats = data->formats();
        const Qt::DropActions actions = drag->supportedActions();
        QDragEnterEvent enter(position, actions, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(toViewport, &enter);
        QDragMoveEvent move(position, actions, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(toViewport, &move);
        if (move.isAccepted()) {
            QDropEvent drop(position, actions, data, Qt::LeftButton, modifiers);
            QApplication::sendEvent(toViewport, &drop);
            result.dropAccepted = drop.isAccepted();
            result.dropAction = drop.dropAction();
        }
        // Ends the drag; the view that started it then sees no drop of its own.
        QTest::keyClick(from, Qt::Key_Escape);
    });
    QTest::mousePress(from->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    const int distance = QApplication::startDragDistance() + 4;
    QTest::mouseMove(from->viewport(), start + QPoint(distance / 2, 1));
    QTest::mouseMove(from->viewport(), start + QPoint(distance, 2)); // the drag runs in here
    QTest::mouseRelease(from->viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint(distance, 2));
    return result;
}

// A point inside the list's viewport just above row `row` (or below the last row).
inline QPoint pointBefore(QListWidget *list, int row)
{
    if (row < list->count())
        return list->visualItemRect(list->item(row)).topLeft() + QPoint(8, 1);
    if (list->count() == 0)
        return QPoint(8, 8);
    return list->visualItemRect(list->item(list->count() - 1)).bottomLeft() + QPoint(8, 6);
}

} // namespace ListDrag
