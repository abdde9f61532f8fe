#pragma once
// The dialog in which the operator builds the (up to three) playlists of one board: the board's
// pads that hold media are offered beside each playlist, dragged in, ordered, given display
// times (still pictures) and a transition. Nothing reaches the board before "OK", which hands
// all three playlists over in one call.
//
// Thread: GUI thread only. The dialog works on a copy; the board is read while it is open and
// written once, by "OK". It holds the board through a guarded pointer: a board that goes away
// while the dialog is open leaves a dialog with nothing to read and nothing to write.

#include "Playlist.h"
#include "PlaylistBoard.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <array>

class PlaylistListWidget;
class PlaylistRowWidget;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;

class PlaylistDesigner : public QDialog
{
    Q_OBJECT

public:
    // Data roles of the items of all six lists.
    enum ItemRole
    {
        PathRole = Qt::UserRole,
        RowRole = Qt::UserRole + 1,
        ColumnRole = Qt::UserRole + 2,
        DurationRole = Qt::UserRole + 3, // display time in ms (restored entries, edited pictures)
    };

    static constexpr int PlaylistCount = 3;

    // `board` may be null: the dialog then opens with empty lists and "OK" writes nothing.
    PlaylistDesigner(PlaylistBoard *board, QWidget *parent);

    // Opens a designer for `board` as a non-modal window with `parent` (the pad whose menu
    // asked), deleted when it closes; shown, raised and activated. This is what the owner of
    // the designer does on a board's playlistDesignerRequested.
    static PlaylistDesigner *open(PlaylistBoard *board, QWidget *parent);

    // "%1:%2.%3": minutes (not wrapped), seconds, hundredths, each at least two digits.
    static QString formatDuration(qint64 ms);
    // "m:ss.hh" (parts split at every ":" or "."): exactly three integers with minutes >= 0,
    // seconds 0..59 and hundredths 0..99. Returns false, leaving *ms alone, for anything else.
    static bool parseDuration(const QString &text, qint64 *ms);

public slots:
    // Shows every slider's transition ("CUT" or "%1 ms") and updates the durations. Each label
    // reads its own slider, so it does not matter which slider changed.
    void crossfadeSliderValueChanged(int value);
    // Collects the three playlists and hands them to the board in one call, once: a second
    // click while the first is handled does nothing. Playlists of the board beyond the third,
    // which the dialog does not show, are handed back unchanged.
    void on_buttonOK_clicked();
    // Closes the dialog; nothing reaches the board.
    void on_buttonCancel_clicked();
    void addPlaylist();
    void clearPlaylist1();
    // Only 2 and 3 can be deleted; a shown playlist 3 then moves up into 2.
    void deletePlaylist(int playlistIndex);

protected:
    // Drops on the viewport of a registered playlist list schedule a refresh of the rows and
    // durations for the next turn of the event loop; every event passes on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct AvailableTrack
    {
        QString path;
        int row = 0;
        int column = 0;
    };

    struct PlaylistUi
    {
        QFrame *container = nullptr;
        QWidget *listsContainer = nullptr;
        QListWidget *availableList = nullptr;
        PlaylistListWidget *list = nullptr;
        QSlider *slider = nullptr;
        QLabel *transitionLabel = nullptr;
        QLabel *durationLabel = nullptr;
    };

    void buildWidgets();
    void buildPlaylistSection(int index, QLayout *into);
    void registerPlaylistList(PlaylistListWidget *list);
    void loadAvailableTracks();
    void fillAvailableList(QListWidget *list) const;
    void restorePlaylists();
    void refreshPlaylistRows();
    void removeRow(PlaylistListWidget *list, PlaylistRowWidget *row);
    void applyEditedDuration(PlaylistListWidget *list, PlaylistRowWidget *row, const QString &text);
    void updatePlaylistDuration(int playlistNumber);
    void updateAllDurations();
    void collectPlaylists();
    int playlistIndexOf(const QListWidget *list) const;
    QListWidgetItem *itemOfRow(PlaylistListWidget *list, PlaylistRowWidget *row) const;
    // The length shown for an item: 5000 ms without a pad at its cell, the item's own time for
    // a still picture, the pad's media length otherwise (5000 ms when either is not positive).
    qint64 displayTimeMs(const QListWidgetItem *item) const;
    bool isStillPictureCell(int row, int column) const;
    bool confirm(const QString &title, const QString &text);

    // Membership changed on the board while the dialog is open: the working copy follows.
    void onPadLeftPlaylists(int row, int column);
    void onCellsExchanged(int rowA, int columnA, int rowB, int columnB);
    // The board while it exists, else null.
    PlaylistBoard *board() const;

    PlaylistBoard *m_board = nullptr;            // used only while m_boardEvents is alive
    QPointer<PlaylistBoardEvents> m_boardEvents; // destroyed with the board
    QList<AvailableTrack> m_availableTracks;
    QList<Playlist> m_playlists;
    QList<PlaylistListWidget *> m_playlistLists;
    int visiblePlaylistCount = 1;
    bool m_confirming = false;

    std::array<PlaylistUi, PlaylistCount> m_ui;
    QPushButton *m_addPlaylistButton = nullptr;
    QPushButton *m_buttonOK = nullptr;
};
