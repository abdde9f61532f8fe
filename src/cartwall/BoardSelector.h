#pragma once
// The cartwall's tabbed container: a leading "+" tab, then one tab per board. It owns the
// boards, relays their requests to the main window, routes the program decks' playlist
// notifications back to the board whose session the owner holds, dispatches pad keys
// application-wide to the current board, and offers each board tab its settings menu.
//
// Thread: GUI thread only. It filters the application object's events: install only one
// selector per application, and never block inside a pad's click path (it runs from that filter).

#include "BoardState.h"
#include "ContentCheck.h"
#include "PadMediaType.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMenu;
class QVBoxLayout;
class SoundBoard;
class TOVTabWidget;
class pad;

class BoardSelector : public QWidget
{
    Q_OBJECT
public:
    enum class PadSortKey
    {
        Name,
        Duration
    };
    Q_ENUM(PadSortKey)

    explicit BoardSelector(QWidget *parent = nullptr);
    ~BoardSelector() override;

    // The board of the current tab, or null while the "+" tab is current.
    SoundBoard *currentBoard() const;
    // 0-based access to the boards (board i sits in tab i + 1); null outside the list.
    SoundBoard *boardAt(int i) const;
    int boardCount() const;
    // Text and text colour of board i's tab; empty / invalid outside 0 .. boardCount() - 1.
    QString boardNameAt(int i) const;
    QColor boardColorAt(int i) const;
    void setBoardTabColor(int i, const QColor &color);

    // Every board cancels its playlist session unless `keep` owns it (null cancels all).
    void cancelPlaylistSessions(pad *keep);
    void setPadSwapLocked(bool locked);
    bool isPadSwapLocked() const { return padSwapLocked; }
    void setTabSwapLocked(bool locked);
    // What every board's playlist items pass before a run starts (boards added later too).
    void setContentCheck(ContentCheck check);

    // Reorders the contents of the board's grid pads; the pads stay where they are.
    static void sortPads(SoundBoard *board, PadSortKey key, Qt::SortOrder order);
    // Copies the board of tab `p_index` into a new board named "<name> (copy)", placed right
    // after it and made current. Returns the copy, or null for an index that names no board.
    SoundBoard *cloneBoard(int p_index);
    // Board i as a value, with its tab's text as the name and its tab's text colour as the
    // colour; a default state outside 0 .. boardCount() - 1.
    BoardState boardStateAt(int i) const;
    // Adds a board at the end set up from `state` (SoundBoard::applyState), named by its name
    // ("vide" when it has none), with the state's colour as board and tab colour; makes it
    // current and returns it.
    SoundBoard *addBoardFromState(const BoardState &state);
    // Renames the tab `p_index`; blank names are refused. Returns whether it changed.
    bool renameBoard(int p_index, const QString &name);

    TOVTabWidget *tabWidget() const { return m_tabWidget; }
    // The settings menu of tab `index` (parent the selector, deleted with it or by the caller).
    QMenu *createTabMenu(int index);

    // A window of the desk besides the one holding the selector (the output window, a monitor
    // window): while it is active, pad keys work too. Forgotten when the window goes.
    void addShortcutWindow(QWidget *window);
    // Whether a key press now may trigger a pad: a window of the desk is active and its focus
    // is not in a field that takes text. Typing in a dialog (the playlist designer, a rename
    // box) or in any other program never puts a pad on air.
    bool acceptsPadKeys() const;

    // Application-wide key dispatch to the current board's pads.
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // Adds a board at the end, makes it current and returns it.
    SoundBoard *addBoard(const QString &p_name = QStringLiteral("vide"));
    // Asks first; refused while a pad of the board is busy (checked again after the question).
    void closeBoard(int p_index);
    void removeBoardWithoutConfirmation(int p_index);
    void tabMoved(int from, int to);
    // Notifications from the program decks, each naming the pad the main window holds as the
    // owner of the program: they reach the board whose active session that pad owns.
    void playbackDeckAFinished(pad *owner);
    void playbackDeckBFinished(pad *owner);
    void playlistDeckAFinished(pad *owner);
    void playlistDeckBFinished(pad *owner);
    // The crossfade finished: the owner's board switches its deck. Routed by the owner too, so
    // that an operator browsing another board never breaks a running playlist.
    void playlistTransitionFinished(pad *owner);
    void refreshFrameStyle();
    void openTabMenu(int index, QPoint position);

signals:
    void audioLevelChanged(float leftDb, float rightDb);
    void audioPeakChanged(float leftDb, float rightDb);
    void audioClipChanged(bool leftClip, bool rightClip);
    void contentStopRequested(pad *source);
    void playlistContentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void playlistDeckAContentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void playlistDeckBContentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void playlistDeckAFinishedRequested();
    void playlistDeckBFinishedRequested();
    void playlistEnded(pad *source);
    // No item of the playlist of `source` could play: nothing started.
    void playlistRefused(pad *source, QString reason);
    void playlistItemSkipped(pad *source, QString path, QString reason);
    void playlistTransitionDurationRequested(int transitionDuration);
    void deckASingleContentRequested(pad *source, QString path);
    void previewRequested(pad *source, QString path);
    // The boards' instant-start requests (see SoundBoard).
    void padPrepareRequested(pad *source, QString path);
    void preparedMediaReleaseRequested();
    // A pad of `board` asked for the board's playlist designer; whoever owns the designer opens it.
    void playlistDesignerRequested(SoundBoard *board, pad *origin);

protected:
    void changeEvent(QEvent *event) override;

private:
    // Set up from `state` (when given) before the board is shown.
    SoundBoard *insertBoard(int listIndex, const QString &name, const BoardState *state = nullptr);
    SoundBoard *insertBoardFromState(int listIndex, const BoardState &state);
    void removeBoardAt(int p_index);
    SoundBoard *boardOwnedBy(const pad *owner) const;
    void chooseBoardColor(int p_index);
    void askRename(int p_index);
    void retranslateForm();

    bool padSwapLocked = false;
    ContentCheck m_contentCheck;
    QList<SoundBoard *> boards; // board i is the page of tab i + 1
    QList<QPointer<QWidget>> m_shortcutWindows;
    QPointer<SoundBoard> m_preparingBoard; // whose pad the media last made ready belongs to
    QVBoxLayout *m_layout = nullptr;
    TOVTabWidget *m_tabWidget = nullptr;
};
