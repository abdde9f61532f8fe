/*
 * Edits a copy of a board's first three playlists and writes it back only on OK. The list items
 * are the working state: they carry path, cell and duration in data roles, row widgets are laid
 * over them, and collectPlaylists() turns them into playlist values. Drops, removals and edits
 * change the items, after which rows and totals are brought up to date. The dialog is not modal,
 * so the board's events keep the items in step with changes made outside it, and later access to
 * the board goes through board(), which gives null once the board is gone.
 */
#include "PlaylistDesigner.h"

#include "PlaylistDesignerLog.h"
#include "PlaylistListWidget.h"
#include "PlaylistRowWidget.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

Q_LOGGING_CATEGORY(lcPlaylistDesigner, "kvp.playlists.designer")

namespace {

constexpr int MaxTransitionMs = 2000;

// Object names of the per-playlist widgets: "%1" stands for the playlist's number.
QString numbered(const char *name, int number)
{
    // "playlist%1List" with number 2 gives playlist2List.
    return QString::fromLatin1(name).arg(number);
}

// The first playlist's available-tracks widgets carry no number, the others carry theirs.
QString availableName(const char *base, int number)
{
    return number == 1 ? QString::fromLatin1(base) : QString::fromLatin1(base) + QString::number(number);
}

QLabel *centredLabel(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The order matters: the widgets must exist before anything is filled or connected, and the
// sliders are connected before restorePlaylists() so that restored crossfades also update their
// labels.
PlaylistDesigner::PlaylistDesigner(PlaylistBoard *board, QWidget *parent)
    : QDialog(parent), m_board(board), m_boardEvents(board ? board->playlistEvents() : nullptr)
{
    buildWidgets();
    setAcceptDrops(true);

    // Hiding them explicitly makes isHidden() true even before the dialog itself is shown;
    // addPlaylist() and deletePlaylist() read that state to tell which sections are in use.
    m_ui[1].container->hide();
    m_ui[2].container->hide();

    registerPlaylistList(m_ui[0].list);

    for (PlaylistUi &ui : m_ui) {
        ui.availableList->setDragEnabled(true);
        // Tracks can only be dragged out of this list; nothing can be dropped into it or reordered
        // in it.
        ui.availableList->setDragDropMode(QAbstractItemView::DragOnly);
        ui.listsContainer->installEventFilter(this);
        ui.container->setAcceptDrops(true);
    }
    // Only the first list is registered so far, so this call appends nothing to the list being
    // walked; appending here could invalidate the loop's iterators.
    for (PlaylistListWidget *list : std::as_const(m_playlistLists))
        registerPlaylistList(list);

    loadAvailableTracks();

    connect(m_addPlaylistButton, &QPushButton::clicked, this, &PlaylistDesigner::addPlaylist);
    for (PlaylistUi &ui : m_ui)
        connect(ui.slider, &QSlider::valueChanged, this, &PlaylistDesigner::crossfadeSliderValueChanged);

    restorePlaylists();

    if (m_boardEvents) {
        connect(m_boardEvents, &PlaylistBoardEvents::padLeftPlaylists, this,
                &PlaylistDesigner::onPadLeftPlaylists);
        connect(m_boardEvents, &PlaylistBoardEvents::cellsExchanged, this,
                &PlaylistDesigner::onCellsExchanged);
    }

    // These buttons are looked up by the names buildPlaylistSection() gives them; after a rename
    // the lookup would yield null and the connection would fail.
    connect(findChild<QPushButton *>(QStringLiteral("clearPlaylist1Button")), &QPushButton::clicked, this,
            &PlaylistDesigner::clearPlaylist1);
    connect(findChild<QPushButton *>(QStringLiteral("deletePlaylist2Button")), &QPushButton::clicked, this,
            [this] { deletePlaylist(2); });
    connect(findChild<QPushButton *>(QStringLiteral("deletePlaylist3Button")), &QPushButton::clicked, this,
            [this] { deletePlaylist(3); });

    // The form's own buttons: on_buttonOK_clicked and on_buttonCancel_clicked.
    QMetaObject::connectSlotsByName(this);
}

void PlaylistDesigner::buildWidgets()
{
    setObjectName(QStringLiteral("PlaylistDesigner"));
    setWindowTitle(tr("Playlist"));
    resize(760, 720);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(8);

    mainLayout->addWidget(centredLabel(
        tr("Drag & drop your available files into the playlist and arrange them in your desired order."),
        QStringLiteral("playlistInstruction"), this));

    for (int i = 0; i < PlaylistCount; ++i)
        buildPlaylistSection(i, mainLayout);

    m_addPlaylistButton = new QPushButton(tr("+ Add Playlist"), this);
    m_addPlaylistButton->setObjectName(QStringLiteral("addPlaylistButton"));
    mainLayout->addWidget(m_addPlaylistButton);

    auto *buttonLayout = new QHBoxLayout();
    buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_buttonOK = new QPushButton(tr("OK"), this);
    // connectSlotsByName() pairs this name with on_buttonOK_clicked, so name and slot must change
    // together.
    m_buttonOK->setObjectName(QStringLiteral("buttonOK"));
    buttonLayout->addWidget(m_buttonOK);
    auto *buttonCancel = new QPushButton(tr("Cancel"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonLayout->addWidget(buttonCancel);
    mainLayout->addLayout(buttonLayout);
}

// The index is 0-based while names and titles use n = index + 1, so index 1 fills m_ui[1] and
// reads PLAYLIST #2. The widgets sit inside the section's frame, so hiding the frame hides the
// whole section.
void PlaylistDesigner::buildPlaylistSection(int index, QLayout *into)
{
    const int n = index + 1;
    PlaylistUi &ui = m_ui[index];

    ui.container = new QFrame(this);
    ui.container->setObjectName(numbered("playlist%1Container", n));
    ui.container->setFrameShape(QFrame::StyledPanel);
    ui.container->setFrameShadow(QFrame::Raised);

    auto *mainLayout = new QVBoxLayout(ui.container);
    mainLayout->setObjectName(numbered("playlist%1MainLayout", n));
    mainLayout->setSpacing(6);

    auto *header = new QWidget(ui.container);
    header->setObjectName(numbered("playlist%1Header", n));
    header->setMinimumHeight(32);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setObjectName(numbered("playlist%1HeaderLayout", n));
    headerLayout->setContentsMargins(4, 2, 4, 2);
    headerLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    headerLayout->addWidget(centredLabel(tr("PLAYLIST #%1").arg(n), numbered("playlist%1Title", n), header));
    headerLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Playlist 1 stays visible at all times, so its button only empties it; the other two can be
    // taken out of view.
    auto *headerButton = new QPushButton(n == 1 ? tr("Clear Playlist") : tr("Delete Playlist"), header);
    headerButton->setObjectName(n == 1 ? QStringLiteral("clearPlaylist1Button")
                                       : numbered("deletePlaylist%1Button", n));
    headerLayout->addWidget(headerButton);
    if (n == 1)
        headerLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mainLayout->addWidget(header);

    ui.listsContainer = new QWidget(ui.container);
    ui.listsContainer->setObjectName(numbered("playlist%1ListsContainer", n));
    auto *listsLayout = new QHBoxLayout(ui.listsContainer);
    listsLayout->setObjectName(numbered("playlist%1Layout", n));
    listsLayout->setSpacing(8);
    listsLayout->setContentsMargins(0, 0, 0, 0);

    auto *availableColumn = new QVBoxLayout();
    availableColumn->setObjectName(availableName("availableTracksColumn", n));
    availableColumn->addWidget(
        centredLabel(tr("AVAILABLE TRACKS"), availableName("availableTracksTitle", n), ui.listsContainer));
    ui.availableList = new QListWidget(ui.listsContainer);
    ui.availableList->setObjectName(availableName("availableTracksList", n));
    availableColumn->addWidget(ui.availableList);
    listsLayout->addLayout(availableColumn);

    auto *playlistColumn = new QVBoxLayout();
    playlistColumn->setObjectName(numbered("playlist%1Column", n));
    playlistColumn->addWidget(
        centredLabel(tr("PLAYLIST"), numbered("playlist%1TracksTitle", n), ui.listsContainer));
    ui.list = new PlaylistListWidget(ui.listsContainer);
    ui.list->setObjectName(numbered("playlist%1List", n));
    playlistColumn->addWidget(ui.list);
    listsLayout->addLayout(playlistColumn);
    mainLayout->addWidget(ui.listsContainer);

    mainLayout->addWidget(centredLabel(tr("SET TRANSITION"), numbered("crossfadeTitle%1", n), ui.container));
    ui.slider = new QSlider(Qt::Horizontal, ui.container);
    ui.slider->setObjectName(numbered("crossfadeSlider%1", n));
    ui.slider->setRange(0, MaxTransitionMs);
    ui.slider->setValue(0);
    mainLayout->addWidget(ui.slider);
    // The text has to match the slider's initial 0, because a slider that is later set to 0
    // without having moved emits no signal that would write it.
    ui.transitionLabel = centredLabel(tr("CUT"), numbered("crossfadeValueLabel%1", n), ui.container);
    mainLayout->addWidget(ui.transitionLabel);
    mainLayout->addWidget(
        centredLabel(tr("PLAYLIST DURATION"), numbered("playlistDurationTitle%1", n), ui.container));
    ui.durationLabel = centredLabel(formatDuration(0), numbered("playlistDurationValue%1", n), ui.container);
    mainLayout->addWidget(ui.durationLabel);

    into->addWidget(ui.container);
}

// Can be called again for the same list, as the constructor does for the first one: the list is
// recorded once, and Qt does not run a filter twice when it is installed twice.
void PlaylistDesigner::registerPlaylistList(PlaylistListWidget *list)
{
    if (!m_playlistLists.contains(list))
        m_playlistLists.append(list);
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->setDropIndicatorShown(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    // Drop events arrive at the viewport and not at the list widget itself, so that is the object
    // eventFilter() has to watch.
    list->viewport()->installEventFilter(this);
}

void PlaylistDesigner::loadAvailableTracks()
{
    // Everything is cleared before the board is asked for, so without a board the lists end up
    // empty instead of showing old tracks.
    m_availableTracks.clear();
    for (PlaylistUi &ui : m_ui)
        ui.availableList->clear();
    PlaylistBoard *b = board();
    if (!b)
        return;
    for (int row = 0; row < b->rows(); ++row) {
        for (int column = 0; column < b->columns(); ++column) {
            PlaylistTrack track;
            // A cell without a pad and a pad without a file are both passed over, so each
            // remembered track names something that can be played.
            if (!b->trackAt(row, column, &track) || track.path.isEmpty())
                continue;
            m_availableTracks.append({track.path, row, column});
        }
    }
    for (PlaylistUi &ui : m_ui)
        fillAvailableList(ui.availableList);
}

void PlaylistDesigner::fillAvailableList(QListWidget *list) const
{
    list->clear();
    for (const AvailableTrack &track : m_availableTracks) {
        // The text must keep the form "row;column  file", since collectPlaylists() reads the cell
        // back from it when an item has no roles. Passing the list as parent also inserts the
        // item. The file name is filled in last, so a "%1" inside it is not taken for a
        // placeholder.
        auto *item = new QListWidgetItem(QStringLiteral("%1;%2  %3")
                                             .arg(track.row)
                                             .arg(track.column)
                                             .arg(QFileInfo(track.path).fileName()),
                                         list);
        item->setData(PathRole, track.path);
        item->setData(RowRole, track.row);
        item->setData(ColumnRole, track.column);
    }
}

void PlaylistDesigner::restorePlaylists()
{
    if (!board())
        return;

    m_playlists = board()->playlists();
    // A shorter list is filled up with empty playlists and a longer one is cut to what the dialog
    // shows; on OK the further ones are read from the board again.
    m_playlists.resize(PlaylistCount);

    // The last playlist with entries decides how many are shown: if only playlist 3 has entries, i
    // = 2 gives a count of 3, and the empty playlist 2 is shown as well.
    visiblePlaylistCount = 1;
    for (int i = 0; i < m_playlists.size(); ++i) {
        if (!m_playlists.at(i).entries.isEmpty())
            visiblePlaylistCount = qMax(visiblePlaylistCount, i + 1);
    }

    for (PlaylistUi &ui : m_ui)
        ui.list->clear();
    for (int i = 0; i < PlaylistCount; ++i) {
        for (const PlaylistEntry &entry : std::as_const(m_playlists.at(i).entries)) {
            auto *item = new QListWidgetItem(m_ui[i].list);
            item->setData(PathRole, entry.path);
            item->setData(RowRole, entry.row);
            item->setData(ColumnRole, entry.column);
            item->setData(DurationRole, entry.duration);
        }
        // The slider clamps to its range, so a stored crossfade of 3000 becomes 2000, and that is
        // the value collectPlaylists() reads later.
        m_ui[i].slider->setValue(m_playlists.at(i).crossfade);
    }

    for (int i = 1; i < PlaylistCount; ++i) {
        if (visiblePlaylistCount > i) {
            m_ui[i].container->show();
            registerPlaylistList(m_ui[i].list);
        }
    }
    m_addPlaylistButton->setEnabled(visiblePlaylistCount < PlaylistCount);

    refreshPlaylistRows();
    updateAllDurations();
}

// Gives a row widget to each item that has a path but no widget yet. Rows already there are left
// alone, so this can be called after any change to the lists; restored and cloned items depend on
// it.
void PlaylistDesigner::refreshPlaylistRows()
{
    for (PlaylistUi &ui : m_ui) {
        PlaylistListWidget *list = ui.list;
        for (int r = 0; r < list->count(); ++r) {
            QListWidgetItem *item = list->item(r);
            const QString path = item->data(PathRole).toString();
            if (list->itemWidget(item) || path.isEmpty())
                continue;
            // A still picture's time belongs to the item. For other media displayTimeMs() takes
            // the pad's own duration, so an edited time would have no effect.
            const bool editable =
                isStillPictureCell(item->data(RowRole).toInt(), item->data(ColumnRole).toInt());
            auto *row = new PlaylistRowWidget(QFileInfo(path).fileName(), formatDuration(displayTimeMs(item)),
                                              editable, list);
            list->setItemWidget(item, row);
            // The list sizes an item by the item's own hint and not by the widget laid over it, so
            // the row's size has to be copied or the row could be cut off.
            item->setSizeHint(row->sizeHint());
            // The row is the context: once it is gone nothing of it can run.
            connect(row, &PlaylistRowWidget::removeRequested, row,
                    [this, list, row] { removeRow(list, row); });
            connect(row, &PlaylistRowWidget::durationChanged, row,
                    [this, list, row](const QString &text) { applyEditedDuration(list, row, text); });
        }
    }
}

// The item is found through its row widget and not through a stored index, which would go stale as
// items are moved or removed. A row that no longer belongs to an item does nothing.
void PlaylistDesigner::removeRow(PlaylistListWidget *list, PlaylistRowWidget *row)
{
    QListWidgetItem *item = itemOfRow(list, row);
    if (!item)
        return;
    // This runs inside the row's own signal: the row goes once the event that removed it has
    // finished, never before.
    row->hide();
    row->deleteLater();
    // takeItem() hands ownership to the caller, so the item has to be deleted here.
    delete list->takeItem(list->row(item));

    // Collecting comes first because it can recover a missing path from an item's text; the
    // refresh then gives that item its row.
    collectPlaylists();
    refreshPlaylistRows();
    updatePlaylistDuration(playlistIndexOf(list) + 1);
}

void PlaylistDesigner::applyEditedDuration(PlaylistListWidget *list, PlaylistRowWidget *row,
                                           const QString &text)
{
    QListWidgetItem *item = itemOfRow(list, row);
    qint64 ms = 0;
    // Text that does not parse leaves the stored time as it was. "00:07.50" stores 7500;
    // "00:00.00" stores 0, which displayTimeMs() counts as 5000.
    if (!item || !parseDuration(text, &ms))
        return;
    item->setData(DurationRole, ms);
    updatePlaylistDuration(playlistIndexOf(list) + 1);
}

QListWidgetItem *PlaylistDesigner::itemOfRow(PlaylistListWidget *list, PlaylistRowWidget *row) const
{
    for (int r = 0; r < list->count(); ++r) {
        if (list->itemWidget(list->item(r)) == row)
            return list->item(r);
    }
    return nullptr;
}

bool PlaylistDesigner::isStillPictureCell(int row, int column) const
{
    PlaylistTrack track;
    // No board or no pad at the cell counts as not a still picture. The order of the tests keeps
    // trackAt() from being called on a null board and isImage from being read when nothing was
    // found.
    return board() && board()->trackAt(row, column, &track) && track.isImage;
}

qint64 PlaylistDesigner::displayTimeMs(const QListWidgetItem *item) const
{
    PlaylistTrack track;
    if (!board() || !board()->trackAt(item->data(RowRole).toInt(), item->data(ColumnRole).toInt(), &track))
        return Playlists::DefaultItemMs;
    // A picture set to 8000 ms counts 8000 and a video of 12000 ms counts 12000 whatever its item
    // stores; either counts 5000 while its time is 0, as does an item whose cell has no pad.
    const qint64 ms = track.isImage ? item->data(DurationRole).toLongLong() : track.durationMs;
    return ms > 0 ? ms : Playlists::DefaultItemMs;
}

void PlaylistDesigner::updatePlaylistDuration(int playlistNumber)
{
    // Playlist numbers start at 1. Callers pass playlistIndexOf() + 1, so a list that is not found
    // (-1) arrives as 0 and is ignored here.
    if (playlistNumber < 1 || playlistNumber > PlaylistCount)
        return;
    PlaylistUi &ui = m_ui[playlistNumber - 1];
    QList<qint64> itemMs;
    itemMs.reserve(ui.list->count());
    for (int r = 0; r < ui.list->count(); ++r)
        itemMs.append(displayTimeMs(ui.list->item(r)));
    // Items of 6000 and 5000 ms with the slider at 500 total 10500 ms, shown as 00:10.50.
    ui.durationLabel->setText(formatDuration(Playlists::totalDurationMs(itemMs, ui.slider->value())));
}

void PlaylistDesigner::updateAllDurations()
{
    for (int n = 1; n <= PlaylistCount; ++n)
        updatePlaylistDuration(n);
}

int PlaylistDesigner::playlistIndexOf(const QListWidget *list) const
{
    for (int i = 0; i < PlaylistCount; ++i) {
        if (m_ui[i].list == list)
            return i;
    }
    return -1;
}

void PlaylistDesigner::crossfadeSliderValueChanged(int value)
{
    // One slot serves all the sliders and does not know which one moved, so it rewrites each label
    // from its own slider instead of using the value.
    Q_UNUSED(value)
    for (PlaylistUi &ui : m_ui) {
        const int ms = ui.slider->value();
        ui.transitionLabel->setText(ms == 0 ? tr("CUT") : tr("%1 ms").arg(ms));
    }
    updateAllDurations();
}

bool PlaylistDesigner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Drop) {
        for (PlaylistListWidget *list : std::as_const(m_playlistLists)) {
            if (list->viewport() != watched)
                continue;
            // The list inserts the dropped items only after this filter returns.
            QTimer::singleShot(0, this, [this] {
                // All lists are refreshed and not just the one dropped on, because a drag between
                // two playlists can change the source as well.
                refreshPlaylistRows();
                updateAllDurations();
            });
            break;
        }
    }
    // The drop is passed on, since the list itself still has to insert the items.
    return QDialog::eventFilter(watched, event);
}

void PlaylistDesigner::addPlaylist()
{
    // Shows the first hidden section and stops there. Sections in use have no gaps, because
    // deleting playlist 2 moves playlist 3 into its place; once the last one is shown, all are in
    // use and the button goes off.
    for (int i = 1; i < PlaylistCount; ++i) {
        PlaylistUi &ui = m_ui[i];
        if (!ui.container->isHidden())
            continue;
        ui.container->show();
        fillAvailableList(ui.availableList);
        registerPlaylistList(ui.list);
        updatePlaylistDuration(i + 1);
        if (i == PlaylistCount - 1)
            m_addPlaylistButton->setEnabled(false);
        return;
    }
}

bool PlaylistDesigner::confirm(const QString &title, const QString &text)
{
    // No is the default, so pressing Enter deletes nothing; leaving the box with Escape also
    // counts as No.
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void PlaylistDesigner::clearPlaylist1()
{
    // The question runs an event loop; the dialog can go away meanwhile (its pad deleted).
    QPointer<PlaylistDesigner> self(this);
    const bool yes = confirm(tr("Clear Playlist"), tr("Are you sure you want to clear this playlist?"));
    // No member may be touched before `self` is tested, because the dialog can be gone by the time
    // the question returns.
    if (!self || !yes)
        return;
    m_ui[0].list->clear();
    m_ui[0].slider->setValue(0);
    // Called directly because a slider that already stood at 0 emits nothing, and the old total
    // would stay on display.
    updatePlaylistDuration(1);
}

void PlaylistDesigner::deletePlaylist(int playlistIndex)
{
    // The parameter is the playlist's number as its title shows it, so 2 stands for m_ui[1].
    // Playlist 1 cannot be deleted, only cleared.
    if (playlistIndex != 2 && playlistIndex != 3)
        return;
    QPointer<PlaylistDesigner> self(this);
    const bool yes = confirm(tr("Delete Playlist"), tr("Are you sure you want to delete this playlist?"));
    if (!self || !yes)
        return;

    PlaylistUi &second = m_ui[1];
    PlaylistUi &third = m_ui[2];
    // With playlist 3 in use, deleting playlist 2 moves the items and crossfade of 3 into 2 and
    // hides section 3 instead, which keeps the visible sections together.
    if (playlistIndex == 2 && !third.container->isHidden()) {
        second.list->clear();
        // An item belongs to one list, so copies are added. This also leaves the third list
        // unchanged while it is walked by index; its originals go with the clear() below.
        for (int r = 0; r < third.list->count(); ++r)
            second.list->addItem(third.list->item(r)->clone());
        second.slider->setValue(third.slider->value());
        third.list->clear();
        third.slider->setValue(0);
        third.container->hide();
        // The copies carry the data roles but not the row widgets, so rows have to be built for
        // them.
        refreshPlaylistRows();
        m_addPlaylistButton->setEnabled(true);
        updatePlaylistDuration(2);
        updatePlaylistDuration(3);
    } else if (playlistIndex == 2) {
        second.list->clear();
        second.slider->setValue(0);
        second.container->hide();
        // Only playlist 1 is left, so a playlist can be added again.
        m_addPlaylistButton->setEnabled(true);
        updatePlaylistDuration(2);
    } else {
        third.list->clear();
        third.slider->setValue(0);
        third.container->hide();
        m_addPlaylistButton->setEnabled(true);
        updatePlaylistDuration(3);
    }
}

void PlaylistDesigner::collectPlaylists()
{
    m_playlists.resize(PlaylistCount);
    for (int i = 0; i < PlaylistCount; ++i) {
        // Only entries and crossfade are rebuilt. Loop and shortcut have no control in this dialog
        // and stay as read from the board. The entries are made new, so `detached` is false in
        // each of them.
        Playlist &record = m_playlists[i];
        record.entries.clear();
        PlaylistListWidget *list = m_ui[i].list;
        for (int r = 0; r < list->count(); ++r) {
            QListWidgetItem *item = list->item(r);
            PlaylistEntry entry;
            entry.path = item->data(PathRole).toString();
            entry.row = item->data(RowRole).toInt();
            entry.column = item->data(ColumnRole).toInt();
            if (entry.path.isEmpty()) {
                // An item that came without its roles: its text names the cell ("row;column  file").
                const QString text = item->text();
                // In "2;3  clip.mp4" the semicolon is at 1 and the next blank at 3, so the row is
                // 2 and mid(2, 1) gives column 3. Without a blank the length of -1 takes the rest
                // of the text.
                const int semicolon = text.indexOf(QLatin1Char(';'));
                bool rowOk = false;
                bool columnOk = false;
                int row = -1;
                int column = -1;
                if (semicolon > 0) {
                    row = text.left(semicolon).toInt(&rowOk);
                    const int blank = text.indexOf(QLatin1Char(' '), semicolon + 1);
                    column = text.mid(semicolon + 1, blank < 0 ? -1 : blank - semicolon - 1).toInt(&columnOk);
                }
                // Both numbers must parse and the cell must be among the available tracks;
                // otherwise the path stays empty and the item is left out below.
                if (rowOk && columnOk) {
                    for (const AvailableTrack &track : std::as_const(m_availableTracks)) {
                        if (track.row != row || track.column != column)
                            continue;
                        entry.path = track.path;
                        entry.row = track.row;
                        entry.column = track.column;
                        // Stored in the item too, because displayTimeMs() and
                        // refreshPlaylistRows() read only the roles and never the text.
                        item->setData(PathRole, track.path);
                        item->setData(RowRole, track.row);
                        item->setData(ColumnRole, track.column);
                        break;
                    }
                }
            }
            if (entry.path.isEmpty()) {
                // Nothing to play: an entry without a file would stall the session on air.
                qCWarning(lcPlaylistDesigner) << "PLAYLIST DESIGNER: item" << item->text() << "of playlist"
                                              << i + 1 << "names no media; it is left out";
                continue;
            }
            // The available tracks are filled without a DurationRole; a missing role reads as 0
            // and is written as 5000 ms.
            const qint64 ms = item->data(DurationRole).toLongLong();
            entry.duration = ms > 0 ? ms : Playlists::DefaultItemMs;
            // Counted from the entries kept and not from r, so an item left out makes no gap: if
            // the second of three is skipped, the third gets position 2.
            entry.position = record.entries.size() + 1;
            record.entries.append(entry);
        }
        record.crossfade = m_ui[i].slider->value();
    }
}

void PlaylistDesigner::on_buttonOK_clicked()
{
    if (m_confirming)
        return;
    // Not reset in this slot, since the dialog closes at its end; a second press meanwhile must
    // not write the playlists again.
    m_confirming = true;
    m_buttonOK->setEnabled(false);
    // The items are the current state, so m_playlists must be rebuilt from them before it is
    // copied for the board.
    collectPlaylists();
    if (PlaylistBoard *b = board()) {
        // The dialog edits three playlists. A board can hold more (a project written elsewhere):
        // those it did not show are handed back untouched instead of being dropped.
        QList<Playlist> written = m_playlists;
        // Read at this moment and not kept from the opening, so changes made meanwhile to the
        // further playlists survive. With five on the board, i runs over 3 and 4.
        const QList<Playlist> current = b->playlists();
        for (qsizetype i = PlaylistCount; i < current.size(); ++i)
            written.append(current.at(i));
        if (written.size() > PlaylistCount)
            qCDebug(lcPlaylistDesigner) << "PLAYLIST DESIGNER: keeping" << written.size() - PlaylistCount
                                        << "further playlists of the board unchanged";
        qCDebug(lcPlaylistDesigner) << "PLAYLIST DESIGNER: writing" << written.size() << "playlists to"
                                    << m_boardEvents.data();
        b->setPlaylists(written);
    } else {
        qCDebug(lcPlaylistDesigner) << "PLAYLIST DESIGNER: no board, nothing written";
    }
    accept();
}

void PlaylistDesigner::on_buttonCancel_clicked()
{
    reject();
}

// Cuts off what is below a hundredth of a second: 83456 ms gives 1 minute, 83 - 60 = 23 seconds
// and 456 / 10 = 45, so 01:23.45. Minutes do not roll over into hours: 6000000 ms reads 100:00.00.
// Times below 0 read 00:00.00.
QString PlaylistDesigner::formatDuration(qint64 ms)
{
    ms = Playlists::nonNegativeMs(ms);
    const qint64 minutes = ms / 60000;
    const qint64 seconds = ms / 1000 - minutes * 60;
    const qint64 hundredths = (ms % 1000) / 10;
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(hundredths, 2, 10, QLatin1Char('0'));
}

// Reads back what formatDuration() writes and sets *ms only on success. Colon and dot are
// interchangeable, and each field is a plain number: 1:5.5 is 60000 + 5000 + 50 = 65050 ms,
// because the last 5 means five hundredths and not half a second.
bool PlaylistDesigner::parseDuration(const QString &text, qint64 *ms)
{
    static const QRegularExpression separators(QStringLiteral("[:.]"));
    const QStringList parts = text.split(separators);
    if (parts.size() != 3)
        return false;
    bool ok[3] = {false, false, false};
    const qint64 minutes = parts.at(0).toLongLong(&ok[0]);
    const qint64 seconds = parts.at(1).toLongLong(&ok[1]);
    const qint64 hundredths = parts.at(2).toLongLong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2])
        return false;
    // Beyond this a total in ms would not fit; no show runs that long.
    constexpr qint64 maxMinutes = std::numeric_limits<qint64>::max() / 60000 - 1;
    // Seconds above 59 are refused and not carried into the minutes, so 00:75.00 does not parse.
    if (minutes < 0 || minutes > maxMinutes || seconds < 0 || seconds > 59 || hundredths < 0 ||
        hundredths > 99)
        return false;
    *ms = minutes * 60000 + seconds * 1000 + hundredths * 10;
    return true;
}

PlaylistDesigner *PlaylistDesigner::open(PlaylistBoard *board, QWidget *parent)
{
    auto *designer = new PlaylistDesigner(board, parent);
    // The dialog deletes itself when closed, so the caller must not delete it afterwards and
    // should keep the returned pointer only in a guarded form.
    designer->setAttribute(Qt::WA_DeleteOnClose);
    // The board stays usable while the dialog is open, which is why its events have to be
    // followed.
    designer->setModal(false);
    designer->show();
    designer->raise();
    designer->activateWindow();
    return designer;
}

void PlaylistDesigner::onPadLeftPlaylists(int row, int column)
{
    // The operator took the pad out of the playlists while the dialog was open; "OK" must not
    // put it back.
    for (PlaylistUi &ui : m_ui) {
        // Walked backwards because removing item r moves the later ones down by one; walking
        // forwards would skip the item after each removal.
        for (int r = ui.list->count() - 1; r >= 0; --r) {
            QListWidgetItem *item = ui.list->item(r);
            // The path test matters for cell 0;0: missing roles read as 0, so an item without
            // roles would otherwise match that cell.
            if (item->data(RowRole).toInt() == row && item->data(ColumnRole).toInt() == column &&
                !item->data(PathRole).toString().isEmpty())
                delete ui.list->takeItem(r);
        }
    }
    qCDebug(lcPlaylistDesigner) << "PLAYLIST DESIGNER: pad" << row << column << "left the playlists";
    collectPlaylists();
    updateAllDurations();
}

void PlaylistDesigner::onCellsExchanged(int rowA, int columnA, int rowB, int columnB)
{
    // Entries follow their content on the board; the dialog's items do the same, and the
    // available tracks are read again.
    for (PlaylistUi &ui : m_ui) {
        for (int r = 0; r < ui.list->count(); ++r) {
            QListWidgetItem *item = ui.list->item(r);
            if (item->data(PathRole).toString().isEmpty())
                continue;
            const int row = item->data(RowRole).toInt();
            const int column = item->data(ColumnRole).toInt();
            // Exchanging 0;1 with 2;3 moves an item at 0;1 to 2;3 and one at 2;3 to 0;1; items of
            // other cells stay as they are. Only the cell changes, as the path already belongs to
            // the content that moved.
            if (row == rowA && column == columnA) {
                item->setData(RowRole, rowB);
                item->setData(ColumnRole, columnB);
            } else if (row == rowB && column == columnB) {
                item->setData(RowRole, rowA);
                item->setData(ColumnRole, columnA);
            }
        }
    }
    // Reloaded before collecting, because collectPlaylists() looks cells up in the available
    // tracks and would otherwise find the paths from before the exchange.
    loadAvailableTracks();
    collectPlaylists();
    updateAllDurations();
}

// m_board is a plain pointer and cannot tell that the board was destroyed. The events object is
// destroyed with the board and its guarded pointer turns null, so that pointer decides whether
// m_board may still be used. Callers must check the result for null.
PlaylistBoard *PlaylistDesigner::board() const
{
    return m_boardEvents ? m_board : nullptr;
}
