#pragma once
// The list showing one playlist in the playlist designer. Every drag that starts here carries,
// beside the list's own item data, the marker format "application/x-ZELT-playlist-remove", so
// that a pad receiving the drop can tell a playlist row from other dragged data.
//
// The marker format is one of the pad's two drag types; pads accept it as a removal from the
// board's playlists.
//
// Thread: GUI thread only.

#include <QListWidget>

class PlaylistListWidget : public QListWidget
{
    Q_OBJECT

public:
    static constexpr const char *PlaylistRemoveMimeType = "application/x-ZELT-playlist-remove";

    explicit PlaylistListWidget(QWidget *parent);

protected:
    // The list's own data for `items` plus the marker with the data "1"; null stays null.
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    // Logs the supported actions, then drags exactly as QListView does.
    void startDrag(Qt::DropActions supportedActions) override;
    // A drop of rows from this list onto itself moves them (a reorder never duplicates); a
    // drop from anywhere else copies, so the list it came from never loses its items.
    void dropEvent(QDropEvent *event) override;
};
