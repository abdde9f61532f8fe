/*
 * Keeps one SoundBoard per tab behind a leading "+" page, so board i of the list sits in tab i +
 * 1, and inserting, moving and removing must change list and tabs alike. Requests go outwards:
 * insertBoard connects a new board's signals to the selector's own, with the level signals let
 * through just for the current tab. Deck notifications come inwards with a pad as owner and are
 * matched to the board whose active session that pad owns. Key presses arrive through an
 * application event filter and go to the current board. Steps that open a modal dialog hold the
 * board in a QPointer and look its index up again afterwards, because the dialog's event loop may
 * change the list.
 */
#include "BoardSelector.h"

#include "BoardLogging.h"
#include "MenuStyle.h"
#include "pad.h"
#include "SoundBoard.h"
#include "TOVTabBar.h"
#include "TOVTabWidget.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

BoardSelector::BoardSelector(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BoardSelector"));
    resize(400, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = new TOVTabWidget(this);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    QFont font = m_tabWidget->font();
    font.setPointSize(10);
    font.setBold(true);
    m_tabWidget->setFont(font);
    m_tabWidget->setMovable(false);
    m_layout->addWidget(m_tabWidget);
    retranslateForm();

    connect(m_tabWidget, &QTabWidget::currentChanged, this, &BoardSelector::refreshFrameStyle);
    // Filtering the application object shows key presses bound for any window of the program, so
    // pads respond without having the focus. eventFilter narrows this down again through
    // acceptsPadKeys.
    qApp->installEventFilter(this);
    m_tabWidget->setTabsClosable(false);
    // This empty page takes tab 0 before any board exists, which is where the offset of one
    // between tab index and board index comes from. Adding it fires currentChanged, and
    // refreshFrameStyle returns early since no board is current.
    m_tabWidget->addTab(new QWidget(m_tabWidget), QStringLiteral("+"));
    m_tabWidget->tabBar()->setCursor(Qt::PointingHandCursor);
    connect(m_tabWidget->tovTabBar(), &TOVTabBar::addBoardRequested, this, [this] {
        addBoard(QStringLiteral("New Board"));
        m_tabWidget->setCurrentIndex(m_tabWidget->count() - 1);
    });
    connect(m_tabWidget, &TOVTabWidget::tabSettingsClicked, this, &BoardSelector::openTabMenu);
    connect(m_tabWidget, &TOVTabWidget::tabMoved, this, &BoardSelector::tabMoved);
}

BoardSelector::~BoardSelector()
{
    // qApp is null when the selector outlives the application object.
    if (qApp)
        qApp->removeEventFilter(this);
    // Boards go while the selector that relays their signals is still whole.
    const QList<SoundBoard *> all = boards;
    // Emptied before the boards are deleted, because deleting a page makes the tab widget change
    // its current tab. The refreshFrameStyle call that follows then finds no board rather than one
    // being destroyed.
    boards.clear();
    qDeleteAll(all);
}

void BoardSelector::retranslateForm()
{
    setWindowTitle(QCoreApplication::translate("BoardSelector", "Form"));
}

void BoardSelector::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QWidget::changeEvent(event);
}

SoundBoard *BoardSelector::currentBoard() const
{
    const int index = m_tabWidget->currentIndex();
    // Tab 0 is the "+" page and -1 means no tab at all; neither has a board.
    return index >= 1 ? boardAt(index - 1) : nullptr;
}

SoundBoard *BoardSelector::boardAt(int i) const
{
    return i >= 0 && i < boards.size() ? boards.at(i) : nullptr;
}

int BoardSelector::boardCount() const
{
    return int(boards.size());
}

QString BoardSelector::boardNameAt(int i) const
{
    // The tab count includes the "+" page, so with 3 boards count() is 4 and the last valid i is
    // 2.
    if (i < 0 || i > m_tabWidget->count() - 2)
        return QString();
    return m_tabWidget->tabText(i + 1);
}

QColor BoardSelector::boardColorAt(int i) const
{
    if (i < 0 || i > m_tabWidget->count() - 2)
        return QColor();
    return m_tabWidget->tabBar()->tabTextColor(i + 1);
}

void BoardSelector::setBoardTabColor(int i, const QColor &color)
{
    // An invalid colour is ignored, so the tab keeps the text colour it has.
    if (i < 0 || i > m_tabWidget->count() - 2 || !color.isValid())
        return;
    m_tabWidget->tabBar()->setTabTextColor(i + 1, color);
}

void BoardSelector::cancelPlaylistSessions(pad *keep)
{
    for (SoundBoard *board : std::as_const(boards))
        board->cancelSession(keep);
}

void BoardSelector::setPadSwapLocked(bool locked)
{
    // Remembered here as well as passed on, because insertBoard gives the stored value to boards
    // added later.
    padSwapLocked = locked;
    for (SoundBoard *board : std::as_const(boards))
        board->setPadSwapLocked(locked);
}

void BoardSelector::setTabSwapLocked(bool locked)
{
    m_tabWidget->tovTabBar()->setTabSwapLocked(locked);
}

SoundBoard *BoardSelector::addBoard(const QString &p_name)
{
    return insertBoard(int(boards.size()), p_name);
}

SoundBoard *BoardSelector::insertBoard(int listIndex, const QString &name, const BoardState *state)
{
    // Out-of-range positions are pulled to the nearest end: with 3 boards, 7 becomes 3 (append)
    // and -1 becomes 0 (directly after the "+" tab).
    listIndex = std::clamp(listIndex, 0, int(boards.size()));
    auto *board = new SoundBoard(m_tabWidget);
    // The lock and the content check go in before any state is applied, so a new board follows the
    // same settings as the existing ones from the start.
    board->setPadSwapLocked(padSwapLocked);
    board->setContentCheck(m_contentCheck);

    // Levels reach the main window's meter only from the board the operator is looking at.
    connect(board, &SoundBoard::audioLevelChanged, this, [this, board](float leftDb, float rightDb) {
        if (m_tabWidget->currentWidget() == board)
            emit audioLevelChanged(leftDb, rightDb);
    });
    connect(board, &SoundBoard::audioPeakChanged, this, [this, board](float leftDb, float rightDb) {
        if (m_tabWidget->currentWidget() == board)
            emit audioPeakChanged(leftDb, rightDb);
    });
    connect(board, &SoundBoard::audioClipChanged, this, [this, board](bool leftClip, bool rightClip) {
        if (m_tabWidget->currentWidget() == board)
            emit audioClipChanged(leftClip, rightClip);
    });
    connect(board, &SoundBoard::playlistContentRequested, this, &BoardSelector::playlistContentRequested);
    connect(board, &SoundBoard::playlistDeckAContentRequested, this,
            &BoardSelector::playlistDeckAContentRequested);
    connect(board, &SoundBoard::playlistDeckBContentRequested, this,
            &BoardSelector::playlistDeckBContentRequested);
    connect(board, &SoundBoard::deckASingleContentRequested, this,
            &BoardSelector::deckASingleContentRequested);
    connect(board, &SoundBoard::playlistEnded, this, &BoardSelector::playlistEnded);
    connect(board, &SoundBoard::playlistRefused, this, &BoardSelector::playlistRefused);
    connect(board, &SoundBoard::playlistItemSkipped, this, &BoardSelector::playlistItemSkipped);
    connect(board, &SoundBoard::playlistTransitionDurationRequested, this,
            &BoardSelector::playlistTransitionDurationRequested);
    connect(board, &SoundBoard::previewRequested, this, &BoardSelector::previewRequested);
    connect(board, &SoundBoard::padPrepareRequested, this, [this, board](pad *source, const QString &path) {
        // Noted before the signal goes out, so removeBoardAt can tell whether the board it deletes
        // is the one whose pad last asked for media to be made ready.
        m_preparingBoard = board;
        emit padPrepareRequested(source, path);
    });
    connect(board, &SoundBoard::preparedMediaReleaseRequested, this, [this, board] {
        // The mark is cleared just when it names this board; a mark set since by another board
        // stays. The release request is forwarded in both cases.
        if (m_preparingBoard == board)
            m_preparingBoard = nullptr;
        emit preparedMediaReleaseRequested();
    });
    connect(board, &SoundBoard::contentStopRequested, this, &BoardSelector::contentStopRequested);
    connect(board, &SoundBoard::playlistDesignerRequested, this, &BoardSelector::playlistDesignerRequested);
    connect(board, &SoundBoard::playlistDeckAFinished, this, &BoardSelector::playlistDeckAFinishedRequested);
    connect(board, &SoundBoard::playlistDeckBFinished, this, &BoardSelector::playlistDeckBFinishedRequested);

    // Into its tab while it holds a single pad: the tab's page is another parent, and moving a
    // widget there passes the style on to every child it has.
    boards.insert(listIndex, board);
    // The list already holds the board at this point, so when setCurrentWidget below fires
    // currentChanged, currentBoard() finds the new board under its tab index.
    const int tab = m_tabWidget->insertTab(listIndex + 1, board, name);

    // A default grey for board and tab, set before the state is applied so that a colour in the
    // state can replace it.
    const QColor color(80, 80, 80, 255);
    board->setBoardColor(color);
    m_tabWidget->tabBar()->setTabTextColor(tab, color);
    // Hidden until its tab is made current below (the "+" tab is always first, so the page is
    // never shown on insertion): a board built now lays its pads out and polishes them once
    // when it appears, not once per pad added.
    if (state)
        board->applyState(*state);

    // Makes the new tab current, which triggers refreshFrameStyle. It has to follow the colour and
    // state steps, as the frame takes its border from the board's colour at that moment.
    m_tabWidget->setCurrentWidget(board);
    m_tabWidget->setFocus(Qt::OtherFocusReason);
    return board;
}

void BoardSelector::closeBoard(int p_index)
{
    if (p_index <= 0 || p_index > boards.size())
        return;
    // The question below runs its own event loop, in which the board can be deleted by other code.
    // The QPointer then turns null and the !board test ends the call.
    QPointer<SoundBoard> board = boards.at(p_index - 1);
    const auto refuseWhileBusy = [this](SoundBoard *b) {
        if (!b->firstBusyPad())
            return false;
        QMessageBox::warning(this, tr("Cannot delete board"),
                             tr("Pad is currently playing.\nPlease stop playback before deleting."));
        return true;
    };
    if (refuseWhileBusy(board))
        return;
    const auto answer =
        QMessageBox::question(this, tr("Delete board"), tr("Do you really want to delete this board?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes || !board)
        return;
    // A pad key can put a pad of this board on air while the question is open.
    if (refuseWhileBusy(board))
        return;
    // Tabs may have been moved or removed while the question was open, so p_index could name
    // another board by now. The position is looked up from the board itself.
    const int index = int(boards.indexOf(board.data()));
    if (index >= 0)
        removeBoardAt(index + 1);
}

// Takes a tab index, like closeBoard, but runs neither the busy test nor the question: a pad that
// is playing goes together with its board.
void BoardSelector::removeBoardWithoutConfirmation(int p_index)
{
    if (p_index <= 0 || p_index > boards.size())
        return;
    removeBoardAt(p_index);
}

void BoardSelector::removeBoardAt(int p_index)
{
    SoundBoard *board = boards.at(p_index - 1);
    m_tabWidget->removeTab(p_index);
    boards.removeAt(p_index - 1);
    // Its release timer goes with it: what was made ready for its pad would be held until some
    // other pad is hovered.
    const bool heldMedia = m_preparingBoard == board;
    // removeTab takes the page out of the tab widget without deleting it, so the board is deleted
    // here. The delete also nulls m_preparingBoard if it pointed to this board, which is why
    // heldMedia is worked out beforehand.
    delete board;
    if (heldMedia) {
        m_preparingBoard = nullptr;
        emit preparedMediaReleaseRequested();
    }
}

void BoardSelector::tabMoved(int from, int to)
{
    // Moves that involve tab 0 are ignored, since the "+" page has no entry in the list. Otherwise
    // the list repeats the tab move one lower: tab 3 dragged to tab 1 becomes boards.move(2, 0).
    if (from < 1 || to < 1 || from > boards.size() || to > boards.size())
        return;
    boards.move(from - 1, to - 1);
}

// Finds the board by its session rather than by the current tab, so a playlist goes on while
// another board is on view. A null result means the callers drop the notification, as happens when
// one arrives after its session has ended.
SoundBoard *BoardSelector::boardOwnedBy(const pad *owner) const
{
    if (!owner)
        return nullptr;
    for (SoundBoard *board : boards) {
        // Both tests are needed: the owner has to match and the session has to be running.
        if (board->isSessionActive() && board->sessionOwner() == owner)
            return board;
    }
    return nullptr;
}

// The flag given to checkFinalEnd names the deck: true for deck A here, false for deck B in the
// next method. The playlistDeck slots further down take the same owner route but lead to the
// board's deck handlers instead.
void BoardSelector::playbackDeckAFinished(pad *owner)
{
    if (SoundBoard *board = boardOwnedBy(owner))
        board->checkFinalEnd(true);
}

void BoardSelector::playbackDeckBFinished(pad *owner)
{
    if (SoundBoard *board = boardOwnedBy(owner))
        board->checkFinalEnd(false);
}

void BoardSelector::playlistDeckAFinished(pad *owner)
{
    if (SoundBoard *board = boardOwnedBy(owner))
        board->handleDeckAFinished();
}

void BoardSelector::playlistDeckBFinished(pad *owner)
{
    if (SoundBoard *board = boardOwnedBy(owner))
        board->handleDeckBFinished();
}

void BoardSelector::playlistTransitionFinished(pad *owner)
{
    if (SoundBoard *board = boardOwnedBy(owner))
        board->switchDeck();
}

bool BoardSelector::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    SoundBoard *board = currentBoard();
    // Returning false lets the key travel on to its normal receiver. That covers the "+" tab, keys
    // pressed with a modifier, and moments when typing has priority.
    if (!board || !SoundBoard::carriesNoModifier(keyEvent) || !acceptsPadKeys())
        return false;
    if (keyEvent->isAutoRepeat()) {
        // Holding a pad's key must not toggle the program on and off; its repeats are swallowed
        // so they do not type into whatever has the focus either.
        if (board->shortcutPad(keyEvent->key())) {
            keyEvent->accept();
            return true;
        }
        return false;
    }
    // A key that belongs to no pad is not consumed. When a pad takes it, returning true ends its
    // delivery, so the focused widget does not react to it as well.
    if (board->triggerShortcut(keyEvent->key())) {
        keyEvent->accept();
        return true;
    }
    return false;
}

void BoardSelector::addShortcutWindow(QWidget *window)
{
    if (window && !m_shortcutWindows.contains(window))
        m_shortcutWindows.append(window);
}

namespace {
// Read-only fields do not count as typing, so pad keys keep working while one has the focus. Spin
// boxes and editable combo boxes need their own tests because their inner line edit hands the
// focus to the outer widget, which is what focusWidget() then reports.
bool takesText(const QWidget *w)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return false;
}
} // namespace

bool BoardSelector::acceptsPadKeys() const
{
    QWidget *active = QApplication::activeWindow();
    if (!active)
        return false;
    bool desk = active == window();
    // The entries are QPointers, so a window that has been destroyed reads as null and is passed
    // over. window() turns a registered child widget into its top-level window before the
    // comparison.
    for (const QPointer<QWidget> &w : m_shortcutWindows)
        desk = desk || (w && w->window() == active);
    if (!desk)
        return false;
    const QWidget *focus = QApplication::focusWidget();
    // No focus widget at all counts as free for pad keys.
    return !(focus && takesText(focus));
}

void BoardSelector::refreshFrameStyle()
{
    SoundBoard *board = currentBoard();
    // On the "+" tab the frame keeps the border of the board shown before.
    if (!board || !board->boardColor().isValid())
        return;
    // The frame's style sheet cascades to every board and pad: setting it again, even unchanged,
    // re-polishes all of them (each board switch and each board of a project load would).
    const QString style =
        QStringLiteral("QTabWidget::pane {border: 2px solid %1;}").arg(board->boardColor().name());
    // For the default colour (80, 80, 80) the sheet reads "QTabWidget::pane {border: 2px solid
    // #505050;}", since 80 is 50 in hexadecimal.
    if (m_tabWidget->styleSheet() != style)
        m_tabWidget->setStyleSheet(style);
}

// The actions capture the tab index as it is now, so the menu is meant for immediate use: after a
// tab move the same index names another board. The handlers look the board up when they run and do
// nothing if the index no longer has one.
QMenu *BoardSelector::createTabMenu(int index)
{
    auto *menu = new QMenu(this);
    applyMenuStyle(menu);

    QAction *color = menu->addAction(QIcon(QStringLiteral(":/icon/color-picker")), tr("Color"));
    connect(color, &QAction::triggered, this, [this, index] { chooseBoardColor(index); });
    QAction *clone = menu->addAction(QIcon(QStringLiteral(":/icon/duplicate")), tr("Clone"));
    connect(clone, &QAction::triggered, this, [this, index] { cloneBoard(index); });
    QAction *rename = menu->addAction(QIcon(QStringLiteral(":/icon/rename")), tr("Rename"));
    connect(rename, &QAction::triggered, this, [this, index] { askRename(index); });
    menu->addSeparator();

    QMenu *sort = menu->addMenu(tr("Sort pads"));
    sort->setEnabled(!padSwapLocked);
    sort->menuAction()->setEnabled(!padSwapLocked);
    struct SortEntry
    {
        const char *text;
        const char *icon;
        PadSortKey key;
        Qt::SortOrder order;
    };
    // QT_TR_NOOP just marks the texts for translation. The table is built once, while
    // tr(entry.text) below runs for each menu and so follows the current language.
    static const SortEntry sortEntries[] = {
        {QT_TR_NOOP("Name ↑"), ":/icon/a-z", PadSortKey::Name, Qt::AscendingOrder},
        {QT_TR_NOOP("Name ↓"), ":/icon/z-a", PadSortKey::Name, Qt::DescendingOrder},
        {QT_TR_NOOP("Duration ↑"), ":/icon/0-x", PadSortKey::Duration, Qt::AscendingOrder},
        {QT_TR_NOOP("Duration ↓"), ":/icon/x-0", PadSortKey::Duration, Qt::DescendingOrder},
    };
    for (const SortEntry &entry : sortEntries) {
        QAction *action = sort->addAction(QIcon(QString::fromLatin1(entry.icon)), tr(entry.text));
        const PadSortKey key = entry.key;
        const Qt::SortOrder order = entry.order;
        connect(action, &QAction::triggered, this, [this, index, key, order] {
            // The lock can be set while the menu is already open, when disabling the submenu comes
            // too late. sortPads tests the board's own lock once more.
            if (padSwapLocked)
                return;
            if (SoundBoard *board = boardAt(index - 1))
                sortPads(board, key, order);
        });
    }
    menu->addSeparator();
    menu->addAction(tr("Restore board layout"));
    menu->addSeparator();
    QAction *remove = menu->addAction(QIcon(QStringLiteral(":/icon/board-close")), tr("Delete"));
    connect(remove, &QAction::triggered, this, [this, index] { closeBoard(index); });
    menu->addSeparator();
    QAction *closeMenu = menu->addAction(QStringLiteral("Close menu"));
    connect(closeMenu, &QAction::triggered, menu, &QMenu::close);
    return menu;
}

// The "+" tab gets no menu, as index 0 leads to boardAt(-1), which is null. With position (500,
// 100) and a menu 180 wide, the menu opens at (320, 124).
void BoardSelector::openTabMenu(int index, QPoint position)
{
    if (!boardAt(index - 1))
        return;
    QMenu *menu = createTabMenu(index);
    // Hang below the icon with the menu's right edge at the icon's right edge.
    menu->exec(QPoint(position.x() - menu->sizeHint().width(), position.y() + 24));
    // The menu is a child of the selector, so without this delete each opening would leave another
    // menu behind until the selector goes.
    delete menu;
}

void BoardSelector::chooseBoardColor(int p_index)
{
    SoundBoard *board = boardAt(p_index - 1);
    if (!board)
        return;
    QPointer<SoundBoard> guard = board;
    const QColor chosen = QColorDialog::getColor(board->boardColor(), this, tr("Select board color"));
    // A cancelled colour dialog returns an invalid colour. The guard covers a board deleted while
    // the dialog was open.
    if (!chosen.isValid() || !guard)
        return;
    const int index = int(boards.indexOf(guard.data())) + 1;
    guard->setBoardColor(chosen);
    m_tabWidget->tabBar()->setTabTextColor(index, chosen);
    // The frame shows the current board's colour, so recolouring a board in the background leaves
    // it alone.
    if (m_tabWidget->currentIndex() == index)
        refreshFrameStyle();
}

void BoardSelector::askRename(int p_index)
{
    if (!boardAt(p_index - 1))
        return;
    QPointer<SoundBoard> guard = boardAt(p_index - 1);
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Rename board"), tr("Board name:"), QLineEdit::Normal,
                                               m_tabWidget->tabText(p_index), &ok);
    if (!ok || !guard)
        return;
    // The index is taken afresh because tabs may have moved during the dialog. Blank input is
    // turned down by renameBoard, leaving the old name.
    renameBoard(int(boards.indexOf(guard.data())) + 1, text);
}

bool BoardSelector::renameBoard(int p_index, const QString &name)
{
    const QString trimmed = name.trimmed();
    // The boardAt test also protects the "+" tab: p_index 0 maps to board -1 and is refused.
    if (!boardAt(p_index - 1) || trimmed.isEmpty())
        return false;
    m_tabWidget->setTabText(p_index, trimmed);
    return true;
}

BoardState BoardSelector::boardStateAt(int i) const
{
    const SoundBoard *board = boardAt(i);
    if (!board)
        return BoardState();
    BoardState state = board->state();
    // The tab is the source for the name, since renameBoard changes nothing but the tab text. The
    // colour from the board's own state stays when the tab has no valid text colour.
    state.name = boardNameAt(i);
    if (boardColorAt(i).isValid())
        state.color = boardColorAt(i);
    return state;
}

SoundBoard *BoardSelector::addBoardFromState(const BoardState &state)
{
    return insertBoardFromState(int(boards.size()), state);
}

SoundBoard *BoardSelector::insertBoardFromState(int listIndex, const BoardState &state)
{
    SoundBoard *board =
        insertBoard(listIndex, state.name.isEmpty() ? QStringLiteral("vide") : state.name, &state);
    // insertBoard gave the tab its default grey, so the state's colour is put on the tab
    // afterwards. The position comes from the list because insertBoard may have clamped listIndex.
    if (state.color.isValid())
        setBoardTabColor(int(boards.indexOf(board)), state.color);
    refreshFrameStyle();
    return board;
}

SoundBoard *BoardSelector::cloneBoard(int p_index)
{
    if (!boardAt(p_index - 1))
        return nullptr;
    BoardState state = boardStateAt(p_index - 1);
    state.name += QStringLiteral(" (copy)");
    // The source's tab index equals the list position right after it: the board in tab 2 is board
    // 1, so its copy becomes board 2 and lands in tab 3.
    SoundBoard *copy = insertBoardFromState(p_index, state);
    qCDebug(lcBoard).noquote() << "BOARD CLONED:" << m_tabWidget->tabText(p_index) << "->"
                               << m_tabWidget->tabText(p_index + 1);
    return copy;
}

// Sorts a list of pad pointers first, then moves contents between the fixed pads by pairwise
// exchanges until the grid matches that list.
void BoardSelector::sortPads(SoundBoard *board, PadSortKey key, Qt::SortOrder order)
{
    if (!board || board->isPadSwapLocked())
        return;
    const QList<pad *> grid = board->gridPads();
    const bool ascending = order == Qt::AscendingOrder;
    // Pads without media go last in both directions and count as equal among themselves. Equal
    // pairs give false either way round, which std::stable_sort requires of its comparison.
    const auto before = [key, ascending](const pad *a, const pad *b) {
        if (a->hasMedia() != b->hasMedia())
            return a->hasMedia();
        if (!a->hasMedia())
            return false;
        if (key == PadSortKey::Duration) {
            const qint64 da = Playlists::nonNegativeMs(a->duration());
            const qint64 db = Playlists::nonNegativeMs(b->duration());
            if (da == db)
                return false;
            return ascending ? da < db : da > db;
        }
        // Names are compared without folder and case, so "x/Jingle.wav" and "y/jingle.wav" are
        // equal and keep their grid order thanks to the stable sort.
        const int c = QString::compare(QFileInfo(a->filePath()).fileName(),
                                       QFileInfo(b->filePath()).fileName(), Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    };
    QList<pad *> sorted = grid;
    std::stable_sort(sorted.begin(), sorted.end(), before);

    // placed[k] is the pad whose starting content now sits at grid position k.
    QList<pad *> placed = grid;
    // Contents C, A, B on pads 0 to 2 need the order A, B, C. At k = 0, A is found at 1 and
    // exchanged, giving A, C, B; at k = 1, B is found at 2 and exchanged, giving A, B, C.
    // Searching from k + 1 suffices because earlier positions are settled.
    for (qsizetype k = 0; k < placed.size(); ++k) {
        if (placed.at(k) == sorted.at(k))
            continue;
        const qsizetype j = placed.indexOf(sorted.at(k), k + 1);
        if (j < 0)
            continue;
        // The sorted list names pads by their starting content, so the exchange has to go through
        // grid positions k and j. If one is refused, the exchanges already made stay and the grid
        // is left partly sorted.
        if (!pad::exchangeContent(grid.at(k), grid.at(j))) {
            qCWarning(lcBoard).noquote() << "SORT PADS: exchange refused, sorting stopped at" << k;
            return;
        }
        placed.swapItemsAt(k, j);
    }
}

void BoardSelector::setContentCheck(ContentCheck check)
{
    // Stored first and then handed out from the member, which insertBoard also reads for boards
    // created later.
    m_contentCheck = std::move(check);
    for (SoundBoard *board : std::as_const(boards))
        board->setContentCheck(m_contentCheck);
}
