#include "PlaylistListWidget.h"

#include "PlaylistDesignerLog.h"

#include <QDropEvent>
#include <QMimeData>
#include <QStyledItemDelegate>

namespace {

// A dropped item keeps the text it was dragged with, but once a row widget shows the item that
// text must not show through the row (selected or not).
class RowTextDelegate : public QStyledItemDelegate
{
public:
    explicit RowTextDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_view->indexWidget(index))
            option->text.clear();
    }

private:
    QAbstractItemView *m_view; // the delegate's parent
};

} // namespace

PlaylistListWidget::PlaylistListWidget(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new RowTextDelegate(this));
}

QMimeData *PlaylistListWidget::mimeData(const QList<QListWidgetItem *> &items) const
{
    QMimeData *data = QListWidget::mimeData(items);
    if (data)
        data->setData(QString::fromLatin1(PlaylistRemoveMimeType), QByteArrayLiteral("1"));
    return data;
}

void PlaylistListWidget::startDrag(Qt::DropActions supportedActions)
{
    qCDebug(lcPlaylistDesigner) << "PLAYLIST LIST: startDrag, supported actions =" << supportedActions;
    QListView::startDrag(supportedActions);
}

void PlaylistListWidget::dropEvent(QDropEvent *event)
{
    const bool fromHere = event->source() == this;
    // The view's own drop handling moves rows only for a move action; for a copy it inserts
    // the dropped data and leaves the originals in place.
    event->setDropAction(fromHere ? Qt::MoveAction : Qt::CopyAction);
    QListWidget::dropEvent(event);
    if (!fromHere && event->isAccepted())
        event->setDropAction(Qt::CopyAction);
}
