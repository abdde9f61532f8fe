/*
 * Builds a board widget around a rectangular grid of pads, keeps that grid in step with its
 * layout, and relays what the pads ask for. A play request, by click or key, arrives from a pad in
 * onPadPlayRequest, which either starts the pad's playlist through the session or passes the
 * request on as single content. Level signals are stored per pad and folded into one board level.
 * Adding and removing cells must keep every row equally long, because columns() reads just the
 * first row. Removal takes pads out of the grid before deleting them. State is exchanged as a
 * BoardState value, with playlists restored after the pads' contents.
 */
#include "SoundBoard.h"

#include "BoardLogging.h"
#include "pad.h"
#include "PlaylistSession.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The parent widget owns the returned button. The object name and the icon path are read as
// Latin-1, so both must stay within that character set.
QToolButton *makeGridButton(QWidget *parent, const char *name, const char *icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(16, 16));
    return button;
}
} // namespace

// setupForm runs first because the pads need m_mainBoard as their parent and the connections below
// need the four grid buttons. The icons are loaded in the initialiser list, before the first pad
// that takes them is built.
SoundBoard::SoundBoard(QWidget *parent) : QWidget(parent), m_padIcons(PadIcons::load())
{
    setupForm();
    m_preIdTimer = new QTimer(this);
    // Single shot, so each start of the timer leads to at most one preIdReady, 250 ms after the
    // latest start.
    m_preIdTimer->setSingleShot(true);
    m_preIdTimer->setInterval(250);
    connect(m_preIdTimer, &QTimer::timeout, this, &SoundBoard::preIdReady);
    // Short enough that nothing stays held for long, long enough that the pointer crossing a
    // gap between pads does not drop what it is about to click.
    m_prepareReleaseTimer = new QTimer(this);
    m_prepareReleaseTimer->setSingleShot(true);
    m_prepareReleaseTimer->setInterval(1500);
    connect(m_prepareReleaseTimer, &QTimer::timeout, this, &SoundBoard::preparedMediaReleaseRequested);

    m_playlistEvents = new PlaylistBoardEvents(this);
    m_session = new PlaylistSession(this);
    // The session knows a playlist entry just as a cell; this callback lets it ask the board for a
    // readable description. Capturing this is sound because the session is a child of the board.
    m_session->setCellDescriber([this](const PlaylistEntry &entry) { return describeCell(entry); });
    connect(m_session, &PlaylistSession::contentRequested, this, &SoundBoard::playlistContentRequested);
    connect(m_session, &PlaylistSession::deckAContentRequested, this,
            &SoundBoard::playlistDeckAContentRequested);
    connect(m_session, &PlaylistSession::deckBContentRequested, this,
            &SoundBoard::playlistDeckBContentRequested);
    connect(m_session, &PlaylistSession::transitionDurationRequested, this,
            &SoundBoard::playlistTransitionDurationRequested);
    connect(m_session, &PlaylistSession::naturalEndReached, this, &SoundBoard::onNaturalEnd);

    m_boardColor = QColor(80, 80, 80, 255);
    m_padLayout = new QGridLayout();
    m_padLayout->setContentsMargins(0, 0, 0, 0);
    m_padLayout->setSpacing(0);
    m_padLayout->setSizeConstraint(QLayout::SetMinimumSize);

    // Both off-grid pads are children of the main board without being in m_padLayout or m_grid.
    // They are therefore deleted with the main board, yet grid searches such as cellOf and
    // shortcutPad do not find them.
    m_emergencyPad = new pad(m_padIcons, m_mainBoard);
    m_emergencyPad->setObjectName(QStringLiteral("emergencyPad"));
    m_emergencyPad->setBoard(this);
    connectPad(m_emergencyPad);
    m_colorBarsPad = new pad(m_padIcons, m_mainBoard);
    m_colorBarsPad->setObjectName(QStringLiteral("colorBarsPad"));
    m_colorBarsPad->setBoard(this);
    connectPad(m_colorBarsPad);
    // Off the grid: they are played by the routing and the emergency panel, never shown.
    m_emergencyPad->hide();
    m_colorBarsPad->hide();

    m_mainBoard->setLayout(m_padLayout);

    // The grid starts as 1 x 1 and never gets smaller, since removal refuses the last row and
    // column. addRow depends on this: with no first row, columns() would be 0 and a new row would
    // hold no pads.
    pad *first = createPad();
    m_grid.append(QList<pad *>{first});
    m_padLayout->addWidget(first, 0, 0);

    connect(m_addRowButton, &QToolButton::released, this, &SoundBoard::addRow);
    connect(m_removeRowButton, &QToolButton::released, this, &SoundBoard::removeRow);
    connect(m_addColumnButton, &QToolButton::released, this, &SoundBoard::addColumn);
    connect(m_removeColumnButton, &QToolButton::released, this, &SoundBoard::removeColumn);
    m_removeColumnButton->setEnabled(false);
    m_removeRowButton->setEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    m_mainBoard->setAcceptDrops(true);
    // The filter lets the board see key presses and drops that arrive at the main board widget;
    // keys that reach the board itself go through keyPressEvent instead.
    m_mainBoard->installEventFilter(this);
}

SoundBoard::~SoundBoard()
{
    // The pads go first, while everything they may call back into (hover state, level hashes,
    // playlists) still exists; the base class would delete them only after these members.
    m_mainBoard->removeEventFilter(this);
    // Cleared before the delete, so a lookup made while the pads are being destroyed finds no cell
    // instead of a pad that is already going away.
    m_grid.clear();
    m_emergencyPad = nullptr;
    m_colorBarsPad = nullptr;
    delete m_mainBoard;
    m_mainBoard = nullptr;
}

// Creates the fixed frame: the column buttons in a strip on top, the row buttons in a strip on the
// left, and the main board beside them. The main board gets its grid layout later, in the
// constructor.
void SoundBoard::setupForm()
{
    setObjectName(QStringLiteral("SoundBoard"));
    resize(400, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(2);
    verticalLayout->setContentsMargins(2, 2, 2, 2);

    auto *widget2 = new QWidget(this);
    widget2->setObjectName(QStringLiteral("widget_2"));
    widget2->setMaximumHeight(24);
    auto *horizontalLayout2 = new QHBoxLayout(widget2);
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
    {
        // Keeps the style's left and right margins but drops the vertical ones, so the buttons fit
        // in a strip that is at most 24 pixels high.
        const QMargins m = horizontalLayout2->contentsMargins();
        horizontalLayout2->setContentsMargins(m.left(), 0, m.right(), 0);
    }
    // The expanding spacer takes the free width and pushes the column buttons to the right edge;
    // the one in the left strip pushes the row buttons to the bottom in the same way.
    horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_removeColumnButton = makeGridButton(widget2, "RemoveColumnButton", ":/icon/remove");
    m_removeColumnButton->setMinimumWidth(20);
    horizontalLayout2->addWidget(m_removeColumnButton);
    m_addColumnButton = makeGridButton(widget2, "AddColumnButton", ":/icon/add");
    horizontalLayout2->addWidget(m_addColumnButton);
    verticalLayout->addWidget(widget2);

    auto *widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    auto *horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(2);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    auto *widget4 = new QWidget(widget);
    widget4->setObjectName(QStringLiteral("widget_4"));
    widget4->setMaximumWidth(24);
    auto *verticalLayout2 = new QVBoxLayout(widget4);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    {
        const QMargins m = verticalLayout2->contentsMargins();
        verticalLayout2->setContentsMargins(0, 9, 0, m.bottom());
    }
    verticalLayout2->addItem(new QSpacerItem(17, 199, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_removeRowButton = makeGridButton(widget4, "RemoveRawButton", ":/icon/remove");
    m_removeRowButton->setMinimumWidth(20);
    verticalLayout2->addWidget(m_removeRowButton);
    m_addRowButton = makeGridButton(widget4, "AddRowButton", ":/icon/add");
    m_addRowButton->setMinimumWidth(20);
    verticalLayout2->addWidget(m_addRowButton);
    horizontalLayout->addWidget(widget4);

    m_mainBoard = new QWidget(widget);
    m_mainBoard->setObjectName(QStringLiteral("MainBoard"));
    horizontalLayout->addWidget(m_mainBoard);
    verticalLayout->addWidget(widget);

    retranslateForm();
}

void SoundBoard::retranslateForm()
{
    setWindowTitle(QCoreApplication::translate("SoundBoard", "Form"));
    m_removeColumnButton->setText(QCoreApplication::translate("SoundBoard", "-"));
    m_addColumnButton->setText(QCoreApplication::translate("SoundBoard", "+"));
    m_removeRowButton->setText(QCoreApplication::translate("SoundBoard", "-"));
    m_addRowButton->setText(QCoreApplication::translate("SoundBoard", "+"));
}

// Qt sends LanguageChange when a translator is installed or removed, so texts set in code have to
// be written again here.
void SoundBoard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QWidget::changeEvent(event);
}

// --- grid -------------------------------------------------------------------------------------

int SoundBoard::rows() const
{
    return int(m_grid.size());
}

int SoundBoard::columns() const
{
    // The first row speaks for the whole grid, which holds as long as each change adds or removes
    // one pad in every row.
    return m_grid.isEmpty() ? 0 : int(m_grid.first().size());
}

pad *SoundBoard::padAt(int row, int column) const
{
    return isValidCell(row, column) ? m_grid.at(row).at(column) : nullptr;
}

bool SoundBoard::isValidCell(int row, int column) const
{
    // The row test must come first: m_grid.at(row) may be evaluated only for a row that exists.
    return row >= 0 && row < m_grid.size() && column >= 0 && column < m_grid.at(row).size();
}

QList<pad *> SoundBoard::gridPads() const
{
    QList<pad *> all;
    for (const QList<pad *> &row : m_grid)
        all += row;
    return all;
}

// Searches row by row for the pointer itself and does not dereference it. A null pad counts as not
// found, and either output pointer may be null when the caller does not need it.
bool SoundBoard::cellOf(const pad *p, int *row, int *column) const
{
    for (int r = 0; r < m_grid.size(); ++r) {
        const int c = int(m_grid.at(r).indexOf(p));
        if (p && c >= 0) {
            if (row)
                *row = r;
            if (column)
                *column = c;
            return true;
        }
    }
    if (row)
        *row = -1;
    if (column)
        *column = -1;
    return false;
}

pad *SoundBoard::emergencyPad() const
{
    return m_emergencyPad;
}

pad *SoundBoard::colorBarsPad() const
{
    return m_colorBarsPad;
}

// The new pad belongs to the main board at once, but the caller still has to put it in both m_grid
// and m_padLayout at the same cell.
pad *SoundBoard::createPad()
{
    auto *p = new pad(m_padIcons, m_mainBoard);
    p->setBoard(this);
    connectPad(p);
    return p;
}

// Each pad gets an entry in the three level hashes, keyed by its address. Whoever deletes a pad
// must call forgetPad first, or its last level would go on counting in the board's maximum.
void SoundBoard::connectPad(pad *p)
{
    m_padLevels.insert(p, LevelPair{});
    m_padPeaks.insert(p, LevelPair{});
    m_padClips.insert(p, ClipPair{});

    connect(p, &pad::deckASingleContentRequested, this, &SoundBoard::onPadPlayRequest);
    connect(p, &pad::audioLevelChanged, this, [this, p](float leftDb, float rightDb) {
        m_padLevels[p] = LevelPair{leftDb, rightDb};
        publishAudioLevels();
    });
    connect(p, &pad::audioPeakChanged, this, [this, p](float leftDb, float rightDb) {
        m_padPeaks[p] = LevelPair{leftDb, rightDb};
        publishAudioLevels();
    });
    connect(p, &pad::audioClipChanged, this, [this, p](bool leftClip, bool rightClip) {
        m_padClips[p] = ClipPair{leftClip, rightClip};
        publishAudioLevels();
    });
    // Back to the defaults of -70 dB and no clip; otherwise the last reading of a finished pad
    // would keep the board's meter up.
    connect(p, &pad::audioPlaybackFinished, this, [this, p] {
        m_padLevels[p] = LevelPair{};
        m_padPeaks[p] = LevelPair{};
        m_padClips[p] = ClipPair{};
        publishAudioLevels();
    });
    connect(p, &pad::previewRequested, this, &SoundBoard::previewRequested);
    connect(p, &pad::contentStopRequested, this, &SoundBoard::contentStopRequested);
    connect(p, &pad::multipleFilesDropped, this, &SoundBoard::distributeFiles);
    // The pad names just itself, so the board adds its own pointer for the receiver.
    connect(p, &pad::playlistDesignerRequested, this,
            [this](pad *origin) { emit playlistDesignerRequested(this, origin); });
}

void SoundBoard::forgetPad(pad *p)
{
    m_padLevels.remove(p);
    m_padPeaks.remove(p);
    m_padClips.remove(p);
    if (p == m_hoveredPad.data()) {
        // The pointer rests on a pad that is going away: nothing is pre-identified any more.
        clearHover();
    }
}

void SoundBoard::onPadPlayRequest(pad *source, const QString &path)
{
    const int n = playlistOf(source);
    if (n > 0) {
        qCDebug(lcBoard).noquote() << ">>> PLAYLIST PAD CLICK:" << n << "owner =" << source
                                   << "path =" << path;
        // The flag is set for the duration of triggerShortcut, so a key starts the playlist from
        // its first item while a mouse click starts it at the clicked pad.
        startPlaylist(n, source, m_playlistKeyTrigger ? PlaylistStart::FromTop : PlaylistStart::FromOwner);
        return;
    }
    emit deckASingleContentRequested(source, path);
}

// Takes the loudest pad per channel, not a sum: pads at -12/-20 and -18/-9 dB give -12/-9. Clip is
// set when any pad clips on that side. All three signals go out on each call, even when just one
// kind of value changed.
void SoundBoard::publishAudioLevels()
{
    LevelPair level;
    for (const LevelPair &l : std::as_const(m_padLevels)) {
        level.left = std::max(level.left, l.left);
        level.right = std::max(level.right, l.right);
    }
    LevelPair peak;
    for (const LevelPair &l : std::as_const(m_padPeaks)) {
        peak.left = std::max(peak.left, l.left);
        peak.right = std::max(peak.right, l.right);
    }
    ClipPair clip;
    for (const ClipPair &c : std::as_const(m_padClips)) {
        clip.left = clip.left || c.left;
        clip.right = clip.right || c.right;
    }
    emit audioLevelChanged(level.left, level.right);
    emit audioPeakChanged(peak.left, peak.right);
    emit audioClipChanged(clip.left, clip.right);
}

void SoundBoard::updateButtons()
{
    m_addRowButton->setEnabled(rows() < MaxGridRows);
    m_removeRowButton->setEnabled(rows() > 1);
    m_addColumnButton->setEnabled(columns() < MaxGridColumns);
    m_removeColumnButton->setEnabled(columns() > 1);
}

// The row index is taken before the grid grows, and the row is appended once it is complete, so
// rows() never counts a half-filled row.
void SoundBoard::addRow()
{
    if (rows() >= MaxGridRows)
        return;
    const int row = rows();
    QList<pad *> newRow;
    for (int c = 0; c < columns(); ++c) {
        pad *p = createPad();
        newRow.append(p);
        m_padLayout->addWidget(p, row, c);
    }
    m_grid.append(newRow);
    updateButtons();
}

void SoundBoard::addColumn()
{
    if (columns() >= MaxGridColumns)
        return;
    // Must be read before the loop: after the first pass the first row is already one longer, and
    // columns() would then give the next rows a layout column that is one too far right.
    const int column = columns();
    for (int r = 0; r < m_grid.size(); ++r) {
        pad *p = createPad();
        m_grid[r].append(p);
        m_padLayout->addWidget(p, r, column);
    }
    updateButtons();
}

// Returns true when the removal must not go on. The first busy pad is enough to refuse, so the
// operator sees one box however many pads are playing.
bool SoundBoard::refuseBusyRemoval(const QList<pad *> &doomed, const QString &title)
{
    for (pad *p : doomed) {
        if (isPadBusy(p)) {
            QMessageBox::warning(this, title,
                                 tr("Pad is currently playing.\nPlease stop playback before deleting."));
            return true;
        }
    }
    return false;
}

void SoundBoard::removeRow()
{
    if (rows() < 2)
        return;
    const QList<pad *> doomed = m_grid.last();
    if (refuseBusyRemoval(doomed, tr("Cannot remove row")))
        return;
    // The entries are detached while the cells still exist, then the grid shrinks, and the pads
    // are deleted last. Deleting earlier would leave dangling pointers in m_grid for the calls
    // that follow.
    detachEntriesOf(doomed);
    m_grid.removeLast();
    retirePads(doomed);
}

void SoundBoard::removeColumn()
{
    if (columns() < 2)
        return;
    QList<pad *> doomed;
    for (const QList<pad *> &row : std::as_const(m_grid))
        doomed.append(row.last());
    if (refuseBusyRemoval(doomed, tr("Cannot remove column")))
        return;
    detachEntriesOf(doomed);
    for (QList<pad *> &row : m_grid)
        row.removeLast();
    retirePads(doomed);
}

// Expects pads that are already out of m_grid, since the refresh calls at the end walk what
// remains. Levels are published again because the removed pad may have been the loudest.
void SoundBoard::retirePads(const QList<pad *> &doomed)
{
    for (pad *p : doomed) {
        // Has to happen before the delete, as Qt deletes a widget's children with it, including
        // separate windows opened from the pad.
        rescueWindowsOf(p);
        forgetPad(p);
        delete p;
    }
    updateButtons();
    publishAudioLevels();
    // A playlist key held by a removed member passes to one that remains.
    applyPlaylistDecorations();
}

void SoundBoard::rescueWindowsOf(pad *p)
{
    const QList<QWidget *> children = p->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        // Ordinary child widgets and menus stay with the pad and go down with it; other top-level
        // windows are moved to the board.
        if (!child->isWindow() || qobject_cast<QMenu *>(child))
            continue;
        // setParent hides a widget, so visibility is read beforehand and restored after. Passing
        // the window flags keeps it a separate window; without them it would become embedded in
        // the board.
        const bool visible = child->isVisible();
        child->setParent(this, child->windowFlags());
        if (visible)
            child->show();
        qCDebug(lcBoard).noquote() << "BOARD: window" << child->objectName()
                                   << "kept after its pad was removed";
    }
}

void SoundBoard::ensureGridSize(int rowCount, int columnCount)
{
    // Clamping also ensures the loops end: addColumn and addRow do nothing at the maximum, so an
    // unclamped larger request would spin forever. A request for 0 becomes 1. Columns grow first,
    // so new rows are created at full width.
    columnCount = std::clamp(columnCount, 1, int(MaxGridColumns));
    while (columns() < columnCount)
        addColumn();
    rowCount = std::clamp(rowCount, 1, int(MaxGridRows));
    while (rows() < rowCount)
        addRow();
}

void SoundBoard::setBoardColor(const QColor &color)
{
    if (!color.isValid())
        return;
    m_boardColor = color;
    // The selector limits the background to the main board, so the pads inside do not inherit it.
    // name() writes #rrggbb without alpha: the default 80, 80, 80 becomes #505050.
    const QString style = QStringLiteral("QWidget#MainBoard {background-color: %1;}").arg(color.name());
    if (m_mainBoard->styleSheet() != style) // re-styles every pad of the board
        m_mainBoard->setStyleSheet(style);
}

bool SoundBoard::isPadBusy(const pad *p) const
{
    if (!p)
        return false;
    // The owner of a running session counts as busy even while it is not playing itself, because
    // the session still refers to it.
    return p->isPlaying() || (m_session->isRunning() && m_session->owner() == p);
}

pad *SoundBoard::firstBusyPad() const
{
    for (const QList<pad *> &row : m_grid) {
        for (pad *p : row) {
            if (isPadBusy(p))
                return p;
        }
    }
    if (isPadBusy(m_emergencyPad))
        return m_emergencyPad;
    if (isPadBusy(m_colorBarsPad))
        return m_colorBarsPad;
    return nullptr;
}

// --- keyboard -----------------------------------------------------------------------------------

bool SoundBoard::carriesNoModifier(const QKeyEvent *event)
{
    // Masks out the keypad flag and requires nothing else: keypad 5 alone passes, while Ctrl with
    // keypad 5 leaves Ctrl and fails.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

pad *SoundBoard::shortcutPad(int key) const
{
    // Keys the platform cannot name arrive as Key_unknown, which is also "no key" on a pad.
    if (key == Qt::Key_unknown || key == 0)
        return nullptr;
    // When two pads share a key, the one nearer the top, then further left, wins.
    for (const QList<pad *> &row : m_grid) {
        for (pad *p : row) {
            if (p->shortcut() == key)
                return p;
        }
    }
    return nullptr;
}

bool SoundBoard::triggerShortcut(int key)
{
    pad *p = shortcutPad(key);
    if (!p)
        return false;
    // A playlist's key names the playlist, not the pad that holds it: the run starts at the top.
    QPointer<SoundBoard> self(this);
    // onPadPlayRequest reads this flag during the trigger call below. The guard is there because
    // handlers run by that call might delete the board, and writing the member afterwards would
    // then touch freed memory.
    m_playlistKeyTrigger = playlistOf(p) > 0;
    p->triggerFromShortcut();
    if (self)
        m_playlistKeyTrigger = false;
    return true;
}

// Returning true stops the event here; returning false lets the main board widget handle it as
// usual.
bool SoundBoard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_mainBoard)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (!carriesNoModifier(keyEvent) || !shortcutPad(keyEvent->key()))
            return false;
        // A repeat of a held key is still consumed but triggers nothing, so holding a key down
        // starts its pad once.
        if (!keyEvent->isAutoRepeat())
            triggerShortcut(keyEvent->key());
        keyEvent->accept();
        return true;
    }
    case QEvent::DragEnter: {
        auto *dragEvent = static_cast<QDragEnterEvent *>(event);
        if (dragEvent->mimeData() && dragEvent->mimeData()->hasUrls())
            dragEvent->acceptProposedAction();
        else
            dragEvent->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *dropEvent = static_cast<QDropEvent *>(event);
        const QMimeData *mime = dropEvent->mimeData();
        if (!mime || !mime->hasUrls()) {
            dropEvent->ignore();
            return true;
        }
        const QList<QUrl> urls = mime->urls();
        // Two or more URLs are spread over the grid; a single one is left to the widget's own
        // handling.
        if (urls.size() >= 2) {
            distributeFiles(urls);
            dropEvent->accept();
            return true;
        }
        return false;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void SoundBoard::keyPressEvent(QKeyEvent *event)
{
    if (carriesNoModifier(event) && shortcutPad(event->key())) {
        if (!event->isAutoRepeat())
            triggerShortcut(event->key());
        event->accept();
        return;
    }
    // An ignored key press travels on to the parent widget, so keys that match no pad stay
    // available to the window.
    event->ignore();
}

// --- file distribution -------------------------------------------------------------------------

void SoundBoard::distributeFiles(const QList<QUrl> &urls)
{
    // URLs that are not local files are dropped here, and if none are left the grid is not
    // touched.
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty() || columns() == 0)
        return;

    // Cells are numbered in row-major order and the highest filled number wins; -1 means an empty
    // grid, so placing starts at cell 0. With 3 columns and the last file at row 1, column 0, last
    // is 3 and the next file goes to cell 4: row 1, column 1. Gaps before that stay empty.
    int last = -1;
    for (int r = 0; r < rows(); ++r) {
        for (int c = 0; c < columns(); ++c) {
            if (!m_grid.at(r).at(c)->filePath().isEmpty())
                last = r * columns() + c;
        }
    }

    int i = last + 1;
    for (const QString &path : std::as_const(paths)) {
        const int cols = columns();
        const int row = i / cols;
        // The cell number moves on by one per file, so at most one row is missing here. At the row
        // limit wanted equals rows(), nothing is added, and the test below ends the distribution.
        if (row >= rows()) {
            const int wanted = std::min(row + 1, int(MaxGridRows));
            while (rows() < wanted)
                addRow();
        }
        if (row >= rows()) {
            qCDebug(lcBoard).noquote() << "DISTRIBUTE FILES: the grid is full,"
                                       << (paths.size() - paths.indexOf(path)) << "file(s) not placed";
            return;
        }
        pad *p = m_grid.at(row).at(i % cols);
        if (p->filePath().isEmpty())
            p->loadMedia(path);
        ++i;
    }
}

// --- state ---------------------------------------------------------------------------------------

BoardState SoundBoard::state() const
{
    BoardState state;
    state.color = m_boardColor;
    state.rows = rows();
    state.columns = columns();
    for (int r = 0; r < rows(); ++r) {
        for (int c = 0; c < columns(); ++c)
            state.pads.append(PadCell{r, c, m_grid.at(r).at(c)->content()});
    }
    state.playlists = m_playlists;
    state.emergency = m_emergencyPad->content();
    state.colorBars = m_colorBarsPad->content();
    return state;
}

void SoundBoard::applyState(const BoardState &state)
{
    // The pads' keys are set while the board has no playlist, so none of them is taken for an
    // operator's choice of a playlist key; the playlists then come back exactly as stated.
    m_playlists.clear();
    // The colour first: a new style sheet on "MainBoard" re-styles every pad already in it.
    setBoardColor(state.color);
    // The grid may stay larger than the state asks for; the loop below covers the actual grid, so
    // surplus cells are emptied and do not keep old media.
    ensureGridSize(state.rows, state.columns);
    for (int r = 0; r < rows(); ++r) {
        for (int c = 0; c < columns(); ++c) {
            const PadContent *content = state.padAt(r, c);
            m_grid.at(r).at(c)->setContent(content ? *content : PadContent());
        }
    }
    m_emergencyPad->setContent(state.emergency);
    m_colorBarsPad->setContent(state.colorBars);
    m_playlists = state.playlists;
    // Comes last because it needs both the pads' contents and the restored playlists.
    applyPlaylistDecorations();
}

// Goes through a state value, so the two boards share no pads; the other board is just read.
void SoundBoard::copyFrom(const SoundBoard &other)
{
    applyState(other.state());
}
