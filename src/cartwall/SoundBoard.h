#pragma once
// One board of the cartwall: a grid of pads with its row and column buttons, the two off-grid
// pads (emergency and colour bars), shortcut dispatch, distribution of dropped files, the
// aggregated audio level of its pads, the hover pre-identification and the board's playlists
// with their session engine.
//
// Thread: GUI thread only. Pads are children of the "MainBoard" widget and live exactly as long
// as their grid cell (or the board, for the two off-grid pads); every reference the board keeps
// to a pad beyond the grid (hovered pad, session owner) is guarded and clears itself.

#include "BoardState.h"
#include "ContentCheck.h"
#include "PadIcons.h"
#include "PadMediaType.h"
#include "Playlist.h"
#include "PlaylistBoard.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QGridLayout;
class QKeyEvent;
class QTimer;
class QToolButton;
class PlaylistSession;
class pad;

class SoundBoard : public QWidget, public PlaylistBoard
{
    Q_OBJECT
public:
    static constexpr int MaxGridRows = BoardState::MaxGridRows;
    static constexpr int MaxGridColumns = BoardState::MaxGridColumns;

    explicit SoundBoard(QWidget *parent = nullptr);
    ~SoundBoard() override;

    // --- grid ---------------------------------------------------------------------------
    int rows() const override;
    int columns() const override;
    // The grid pad at (row, column), null outside the grid.
    pad *padAt(int row, int column) const;
    // Every grid pad in row-major order.
    QList<pad *> gridPads() const;
    // The cell of a grid pad; false (and -1, -1) for a pad that is not in the grid.
    bool cellOf(const pad *p, int *row, int *column) const;
    pad *emergencyPad() const;
    pad *colorBarsPad() const;
    // Grows the grid to at least `rows` x `columns` (each clamped to 1 .. its maximum); never removes.
    void ensureGridSize(int rows, int columns);

    QColor boardColor() const { return m_boardColor; }
    // An invalid colour is ignored.
    void setBoardColor(const QColor &color);

    bool isPadSwapLocked() const { return m_padSwapLocked; }
    void setPadSwapLocked(bool locked) { m_padSwapLocked = locked; }

    // A pad is busy while it is on air or owns this board's running playlist session. Busy pads
    // are never deleted (row and column removal, closing the board, a pad's "Delete").
    bool isPadBusy(const pad *p) const;
    // The first busy pad of the board (grid in row-major order, then the off-grid pads), or null.
    pad *firstBusyPad() const;

    // --- keyboard and drops ------------------------------------------------------------
    // The first grid pad (row-major) whose own key is `key`, or null. Off-grid pads never match.
    pad *shortcutPad(int key) const;
    // Triggers that pad (keyboard path, no hover check); returns whether a pad was triggered.
    bool triggerShortcut(int key);
    // Whether a key press carries no modifier, as a pad key must: the keypad flag alone counts
    // as none, so keypad keys can be assigned and used. (Auto-repeats never trigger either.)
    static bool carriesNoModifier(const QKeyEvent *event);
    // Places local files on the empty pads after the last filled one, growing rows as needed.
    void distributeFiles(const QList<QUrl> &urls);

    // --- hover pre-identification --------------------------------------------------------
    // Scenario values: 0 single pad, 1 playlist member, 2 emergency pad, 3 colour-bar pad, 4 none.
    int hoverEnter(pad *p);
    void hoverLeave(pad *p);
    // Whether a mouse click on `p` may go to air (the mandatory identification check).
    bool validateClick(pad *p);
    // Milliseconds since the most recent hover start on this board; 0 when nothing was ever hovered.
    qint64 hoverElapsedMs() const;
    pad *hoveredPad() const;
    QString preIdPath() const { return m_preIdPath; }
    int preIdScenario() const { return m_preIdScenario; }
    bool isHoverActive() const { return m_hoverActive; }

    // --- playlists -----------------------------------------------------------------------
    // 1-based number of the first playlist with an entry whose valid cell holds `p`; 0 for none.
    int playlistOf(const pad *p) const;
    bool playlistLoopOf(const pad *p) const;
    int playlistKeyOf(const pad *p) const;
    // `position` of the first entry (playlists and entries in order) whose valid cell holds `p`.
    int positionOf(const pad *p) const;
    // Total running time of the pad's playlist in ms (0 for none).
    qint64 playlistDuration(const pad *p) const;

    QList<Playlist> playlists() const override { return m_playlists; }
    // Replaces the playlists; loop and key are inherited from the playlist at the same place,
    // else taken from the member pads.
    void setPlaylists(const QList<Playlist> &list) override;
    // The media of the grid pad at a cell, for the playlist designer.
    bool trackAt(int row, int column, PlaylistTrack *track) const override;
    PlaylistBoardEvents *playlistEvents() const override { return m_playlistEvents; }
    void assignPlaylistLoop(pad *p, bool loop);
    void assignPlaylistKey(pad *p, int key);
    void removePadFromPlaylists(pad *p);
    // After two grid pads of this board exchanged their contents: entries follow the content.
    void contentMoved(pad *a, pad *b);
    void applyPlaylistDecorations();
    // Whether the cell exists on this board now.
    bool isValidCell(int row, int column) const;

    // --- playlist session ------------------------------------------------------------------
    // Where a run starts: at the first item (a loop restart), or at the owner's own item (a
    // click on a later pad puts what the operator clicked on air first).
    enum class PlaylistStart
    {
        FromTop,
        FromOwner
    };
    // Items that cannot play are passed over (a warning, an as-run line); with none left the
    // playlist does not start, nothing on air changes and playlistRefused tells why.
    void startPlaylist(int n, pad *owner, PlaylistStart from = PlaylistStart::FromTop);
    // The check the items of a run pass before it starts; empty takes every item.
    void setContentCheck(ContentCheck check) { m_contentCheck = std::move(check); }
    void cancelSession(pad *keep);
    void handleDeckAFinished();
    void handleDeckBFinished();
    void switchDeck();
    void checkFinalEnd(bool deckA);
    void setPlaylistGlow(pad *p, bool on);
    bool isSessionActive() const;
    // The owner of the session; null when none or when that pad no longer exists.
    pad *sessionOwner() const;
    quint64 sessionId() const;
    // The session's state, read-only (diagnostics, monitors, tests).
    const PlaylistSession &session() const { return *m_session; }

    // --- state -----------------------------------------------------------------------------
    // The board as a value: colour, grid size, every grid pad's content by cell, the playlists
    // (loop and key included) and the two off-grid pads. The name is the board selector's.
    BoardState state() const;
    // Sets the board up from a state (meant for a new board): the grid grows to the state's size
    // (within the bounds; it never shrinks), every grid pad takes the content of its cell (none
    // named: empty), the playlists are taken as they are, loop and key included. A source that
    // does not know a playlist's loop and key (a project file) hands its playlists to
    // setPlaylists afterwards, which takes them from the member pads. Nothing goes to air.
    void applyState(const BoardState &state);
    // Makes this (new, untouched) board a copy of `other`: applyState(other.state()).
    void copyFrom(const SoundBoard &other);

signals:
    void audioLevelChanged(float leftDb, float rightDb);
    void audioPeakChanged(float leftDb, float rightDb);
    void audioClipChanged(bool leftClip, bool rightClip);
    void previewRequested(pad *source, QString path);
    void contentStopRequested(pad *source);
    // Instant start: the pointer rests on `source` (its pre-identification is ready), so its
    // media may be made ready for the click; the pointer left the pads a while ago, so what was
    // made ready may go. Only the latest request holds.
    void padPrepareRequested(pad *source, QString path);
    void preparedMediaReleaseRequested();
    void deckASingleContentRequested(pad *source, QString path);
    void playlistContentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void playlistDeckAContentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void playlistDeckBContentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void playlistTransitionDurationRequested(int transitionDuration);
    void playlistEnded(pad *source);
    // A click on a member of playlist `source` started nothing: no item of it can play.
    void playlistRefused(pad *source, QString reason);
    // The run of `source`'s playlist passes over an item that cannot play (it goes on without it).
    void playlistItemSkipped(pad *source, QString path, QString reason);
    // A pad's menu asked for the playlist designer of this board (relayed up to whoever owns
    // the designer); `origin` is the pad that asked.
    void playlistDesignerRequested(SoundBoard *board, pad *origin);
    // Declared for the board's interface; nothing emits them.
    void playlistNextContentStartRequested();
    void playlistDeckAFinished();
    void playlistDeckBFinished();

protected slots:
    void addRow();
    void addColumn();
    // Refused, with a warning box, while a pad of the last row (column) is busy.
    void removeRow();
    void removeColumn();

protected:
    void changeEvent(QEvent *event) override;
    // "MainBoard": key presses that match a pad, and file drops on the background.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct LevelPair
    {
        float left = -70.0f;
        float right = -70.0f;
    };
    struct ClipPair
    {
        bool left = false;
        bool right = false;
    };

    void setupForm();
    void retranslateForm();
    pad *createPad();
    void connectPad(pad *p);
    void forgetPad(pad *p);
    void publishAudioLevels();
    void updateButtons();
    bool refuseBusyRemoval(const QList<pad *> &doomed, const QString &title);
    void preIdReady();
    int scenarioFor(const pad *p) const;
    void clearHover();
    void onPadPlayRequest(pad *source, const QString &path);
    void onNaturalEnd(pad *owner);
    QString describeCell(const PlaylistEntry &entry) const;
    QList<pad *> memberPads(int n) const;
    pad *padAtEntry(const PlaylistEntry &entry) const;
    // The pads are about to be removed: their entries stay but name no pad any more.
    void detachEntriesOf(const QList<pad *> &doomed);
    // Windows opened from a pad (the playlist designer) outlive its removal: they move to the board.
    void rescueWindowsOf(pad *p);
    void dimPadsThatLeftTheLitPlaylist();
    // Removes grid pads that are no longer in the grid, keeping everything that pointed at them sound.
    void retirePads(const QList<pad *> &doomed);

    bool m_padSwapLocked = false;
    QList<QList<pad *>> m_grid;
    QHash<const pad *, LevelPair> m_padLevels;
    QHash<const pad *, LevelPair> m_padPeaks;
    QHash<const pad *, ClipPair> m_padClips;
    QColor m_boardColor{80, 80, 80, 255};
    PadIcons m_padIcons; // made once, shared by every pad of the board
    QGridLayout *m_padLayout = nullptr;
    pad *m_emergencyPad = nullptr;
    pad *m_colorBarsPad = nullptr;

    // Form.
    QWidget *m_mainBoard = nullptr;
    QToolButton *m_removeColumnButton = nullptr;
    QToolButton *m_addColumnButton = nullptr;
    QToolButton *m_removeRowButton = nullptr;
    QToolButton *m_addRowButton = nullptr;

    // Hover pre-identification.
    QPointer<pad> m_hoveredPad;
    QString m_preIdPath;
    int m_preIdScenario = 4;
    bool m_hoverActive = false;
    QElapsedTimer m_hoverClock;
    QTimer *m_preIdTimer = nullptr;
    QTimer *m_prepareReleaseTimer = nullptr; // from the pointer leaving a pad

    // Playlists and their session.
    QList<Playlist> m_playlists;
    PlaylistSession *m_session = nullptr;
    ContentCheck m_contentCheck;
    bool m_playlistKeyTrigger = false; // a playlist's key is being handled
    PlaylistBoardEvents *m_playlistEvents = nullptr;
    // The pads setPlaylistGlow lit, and for which playlist: a pad that leaves it goes dark.
    QList<QPointer<pad>> m_playlistLit;
    int m_litPlaylist = 0;
    bool m_writingOwnKeys = false; // the board is setting member pads' own keys itself
};
