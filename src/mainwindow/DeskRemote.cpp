/*
 * Turns remote commands into calls on the desk's own objects, and describes the desk in snapshots
 * built afresh at each request. A command checks its target, acts, then publishes through
 * notifyChanged(), or leaves that to a signal connected in the constructor, as board switching and
 * preview starts do. Where the router can refuse, its refusal count is read before acting and
 * compared afterwards. The last snapshot stays in m_lastPublished, so that a timer can find
 * changes no signal announced. The playback position travels separately, through its own signal.
 */
#include "DeskRemote.h"

#include "Addon.h"
#include "BoardSelector.h"
#include "Crossfader.h"
#include "pad.h"
#include "PlaylistSession.h"
#include "ProgramRouter.h"
#include "PRWMonitor.h"
#include "RemoteKeys.h"
#include "SoundBoard.h"
#include "TOVTabBar.h"
#include "TOVTabWidget.h"
#include "UniversalComponents.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

RemoteMediaType mediaTypeOf(const pad *p)
{
    switch (p->mediaType()) {
    case PadMediaType::Video:
        return RemoteMediaType::Video;
    case PadMediaType::Audio:
        return RemoteMediaType::Audio;
    case PadMediaType::Image:
        return RemoteMediaType::Image;
    // Any other pad type, a pad without media included if it reports none of the three, is passed
    // on as Unknown rather than as an error.
    default:
        return RemoteMediaType::Unknown;
    }
}

QString padName(const pad *p)
{
    // Only the last suffix is cut off: "news.final.mp4" is shown as "news.final". A pad without
    // media has an empty name.
    return p->hasMedia() ? QFileInfo(p->filePath()).completeBaseName() : QString();
}

RemoteResult unavailable(const QString &what)
{
    return RemoteResult::error(RemoteStatus::Unavailable, what);
}

} // namespace

// Each collaborator may be null, so each group of connections is made only when its sender exists.
// Watching is switched on last, because it takes a first snapshot and that reads the members and
// the boards.
DeskRemote::DeskRemote(const Parts &parts, QObject *parent)
    : RemoteDesk(parent), m_boardSelector(parts.boardSelector), m_router(parts.router),
      m_crossfader(parts.crossfader), m_bus(parts.bus), m_emergencyPanel(parts.emergencyPanel),
      m_previewMonitor(parts.previewMonitor), m_countdownTargets(parts.countdownTargets),
      m_fadeOut(parts.fadeOut), m_loadProject(parts.loadProject), m_currentProject(parts.currentProject)
{
    if (m_bus) {
        connect(m_bus, &UniversalComponents::playing, this, &DeskRemote::notifyChanged);
        connect(m_bus, &UniversalComponents::stopped, this, [this] {
            // The position is cleared before publishing, so the snapshot taken by notifyChanged()
            // no longer carries the time of the stopped item.
            m_position = {};
            notifyChanged();
        });
        connect(m_bus, &UniversalComponents::ended, this, &DeskRemote::notifyChanged);
        // A playlist's next item is a change of what is on air as much as a new pad.
        connect(m_bus, &UniversalComponents::itemPlaying, this, &DeskRemote::notifyChanged);
    }
    if (m_crossfader) {
        connect(m_crossfader, &Crossfader::playbackPositionChanged, this,
                [this](qlonglong positionMs, qlonglong durationMs) {
                    const RemotePosition position{positionMs, durationMs};
                    // The crossfader may report the same pair again; dropping repeats keeps
                    // positionChanged() to real movement.
                    if (position == m_position)
                        return;
                    m_position = position;
                    emit positionChanged();
                });
    }
    if (m_boardSelector) {
        connect(m_boardSelector->tabWidget(), &QTabWidget::currentChanged, this, &DeskRemote::notifyChanged);
        // Every pad preview takes this road, the operator's clicks in preview mode too.
        connect(m_boardSelector, &BoardSelector::previewRequested, this, [this](pad *source) {
            m_previewPad = source;
            notifyChanged();
        });
    }
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &DeskRemote::pollForChanges);
    setWatching(true);
}

// Switches both ways of announcing a change: the poll timer and, through m_watching,
// notifyChanged(). Commands and remoteState() keep working while it is off; they just announce
// nothing.
void DeskRemote::setWatching(bool watching)
{
    m_watching = watching;
    if (!watching) {
        m_poll.stop();
        return;
    }
    // A fresh baseline comes before the timer, so that changes made while nobody was watching are
    // not announced by the first poll. A timer already running is left alone, which keeps its
    // rhythm.
    m_lastPublished = remoteState();
    if (!m_poll.isActive())
        m_poll.start();
}

// Builds the whole snapshot from the live objects: boards and pads, what is on air, preview,
// countdown, project and locks. It changes nothing, so the poll can call it freely. Without a
// board selector only the position is filled in, which also lets the rest of the method use the
// selector unchecked.
RemoteDeskState DeskRemote::remoteState() const
{
    RemoteDeskState state;
    state.position = m_position;
    if (!m_boardSelector)
        return state;
    const int count = m_boardSelector->boardCount();
    for (int i = 0; i < count; ++i) {
        const SoundBoard *board = m_boardSelector->boardAt(i);
        RemoteBoardInfo info;
        info.name = m_boardSelector->boardNameAt(i);
        info.rows = board->rows();
        info.columns = board->columns();
        for (int row = 0; row < info.rows; ++row) {
            for (int column = 0; column < info.columns; ++column) {
                const pad *p = board->padAt(row, column);
                // Cells without a pad are left out, so the place in the list says nothing about
                // the cell: row and column must be read from the entry. With only cells (0,0) and
                // (0,2) filled, the second entry is column 2.
                if (!p)
                    continue;
                RemotePadInfo padInfo;
                padInfo.row = row;
                padInfo.column = column;
                padInfo.hasMedia = p->hasMedia();
                padInfo.name = padName(p);
                padInfo.fileName = QFileInfo(p->filePath()).fileName();
                padInfo.type = mediaTypeOf(p);
                padInfo.color = p->color().name();
                const int playlist = board->playlistOf(p);
                // Playlist numbers start at 1. A member is started by its playlist's key, so that
                // key is reported in place of the pad's own shortcut.
                padInfo.key = remoteKeyText(playlist > 0 ? board->playlistKeyOf(p) : p->shortcut());
                padInfo.durationMs = p->duration();
                padInfo.playlist = playlist;
                info.pads.append(padInfo);
            }
        }
        state.boards.append(info);
    }
    state.currentBoard = boardIndexOf(m_boardSelector->currentBoard());

    // The owner is the pad the router names as the program source. Emergency and colour bars are
    // tested first, since they are special pads of a board; their row and column keep the
    // defaults, as cellOf() is asked only for the others.
    if (pad *owner = m_router ? m_router->currentPGMSource() : nullptr) {
        SoundBoard *board = owner->board();
        RemoteOnAir &onAir = state.onAir;
        onAir.name = padName(owner);
        onAir.fileName = QFileInfo(owner->filePath()).fileName();
        onAir.type = mediaTypeOf(owner);
        onAir.board = boardIndexOf(board);
        if (board && board->emergencyPad() == owner) {
            onAir.source = RemoteSource::Emergency;
        } else if (board && board->colorBarsPad() == owner) {
            onAir.source = RemoteSource::ColorBars;
        } else {
            // Being a member of a playlist is not enough: the session must be active and started
            // by this very pad, otherwise the pad counts as played on its own.
            const bool playlist = board && board->isSessionActive() && board->sessionOwner() == owner;
            onAir.source = playlist ? RemoteSource::Playlist : RemoteSource::Pad;
            if (board)
                board->cellOf(owner, &onAir.row, &onAir.column);
            if (playlist)
                describePlaylistRun(board, owner, &state);
        }
        // A playlist run has already set the duration of its current item, which the owner's own
        // length must not overwrite. A still image has no running time and reports 0.
        if (!state.playlist.active)
            onAir.durationMs = owner->isImage() ? 0 : owner->duration();
    }

    // Both conditions are needed: the remembered pad tells where the preview came from, the
    // monitor's path whether it still shows something. A preview ended at the monitor itself thus
    // disappears from the snapshot although m_previewPad is still set.
    if (m_previewPad && m_previewMonitor && !m_previewMonitor->currentPath().isEmpty()) {
        RemotePreview &preview = state.preview;
        preview.active = true;
        preview.board = boardIndexOf(m_previewPad->board());
        if (m_previewPad->board())
            m_previewPad->board()->cellOf(m_previewPad, &preview.row, &preview.column);
        preview.fileName = QFileInfo(m_previewMonitor->currentPath()).fileName();
    }

    if (m_countdownTargets) {
        const QTime now = QTime::currentTime();
        QTime next;
        // Picks the earliest target still ahead today. At 14:30:00 with targets 13:00, 15:30 and
        // 14:45, the first is past and 14:45 beats 15:30, so the remaining time is 900000 ms. A
        // target equal to the current time is no longer ahead, and with none left the countdown
        // stays at its defaults.
        for (const QTime &target : m_countdownTargets()) {
            if (target > now && (!next.isValid() || target < next))
                next = target;
        }
        if (next.isValid())
            state.countdown = {true, next.toString(QStringLiteral("HH:mm:ss")), now.msecsTo(next)};
    }

    if (m_currentProject)
        state.project = m_currentProject();
    state.locks.desk = boardsLocked();
    state.locks.padSwap = m_boardSelector->isPadSwapLocked();
    state.locks.tabSwap = m_boardSelector->tabWidget()->tovTabBar()->isTabSwapLocked();
    return state;
}

// Expects `owner` to be the pad that started the active session on `board`. The on-air fields
// filled in from the owner are overwritten with the session's current item, because the run may
// have moved on to another pad's file.
void DeskRemote::describePlaylistRun(const SoundBoard *board, const pad *owner, RemoteDeskState *state) const
{
    const int number = board->playlistOf(owner);
    RemotePlaylistRun &run = state->playlist;
    run = {};
    run.active = true;
    run.board = boardIndexOf(board);
    run.playlist = number;
    const QList<Playlist> playlists = board->playlists();
    // The 1-based number becomes a list index, playlist 1 being at(0). A number outside the list
    // gives null, and the run is then reported with 0 items.
    const Playlist *playlist =
        number >= 1 && number <= playlists.size() ? &playlists.at(number - 1) : nullptr;
    run.items = playlist ? int(playlist->entries.size()) : 0;
    const auto item = [board](const PlaylistEntry &entry) {
        RemotePlaylistItem described;
        described.position = entry.position;
        described.name = QFileInfo(entry.path).completeBaseName();
        described.fileName = QFileInfo(entry.path).fileName();
        const pad *member = board->padAt(entry.row, entry.column);
        // The pad's duration is used only while the pad still holds the entry's file; after a
        // change of media it would describe something else. Images take the entry's duration as
        // well, because in a playlist their showing time belongs to the entry.
        described.durationMs = member && member->filePath() == entry.path && !member->isImage()
                                   ? member->duration()
                                   : entry.duration;
        return described;
    };
    PlaylistEntry entry;
    // What the output shows is the session's item on air, whichever pad started the run.
    if (board->session().currentEntry(&entry)) {
        run.current = item(entry);
        RemoteOnAir &onAir = state->onAir;
        onAir.name = run.current.name;
        onAir.fileName = run.current.fileName;
        onAir.durationMs = run.current.durationMs;
        if (const pad *member = board->padAt(entry.row, entry.column);
            member && member->filePath() == entry.path)
            onAir.type = mediaTypeOf(member);
        onAir.row = entry.row;
        onAir.column = entry.column;
    }
    // Asks the session first, then handles the wrap: when the last of three items is on air and
    // the playlist loops, the first is next. Without a loop, next keeps its defaults.
    if (board->session().nextEntry(&entry))
        run.next = item(entry);
    else if (playlist && board->playlistLoopOf(owner) && !playlist->entries.isEmpty())
        run.next = item(playlist->entries.first());
}

// Null covers a missing selector, an unknown board and a cell without a pad alike, so callers
// answer all three with "no such pad".
pad *DeskRemote::gridPad(int board, int row, int column) const
{
    const SoundBoard *soundBoard = m_boardSelector ? m_boardSelector->boardAt(board) : nullptr;
    return soundBoard ? soundBoard->padAt(row, column) : nullptr;
}

// Gives the index remote clients address a board by, counted among the boards and not the tabs. -1
// stands for a null board or one the selector does not hold.
int DeskRemote::boardIndexOf(const SoundBoard *board) const
{
    if (!board || !m_boardSelector)
        return -1;
    for (int i = 0; i < m_boardSelector->boardCount(); ++i) {
        if (m_boardSelector->boardAt(i) == board)
            return i;
    }
    return -1;
}

bool DeskRemote::boardsLocked() const
{
    // The desk lock disables the whole board selector (its pads' keys still play).
    return m_boardSelector && !m_boardSelector->isEnabled();
}

RemoteResult DeskRemote::triggerPad(int board, int row, int column)
{
    pad *target = gridPad(board, row, column);
    // Both checks come before the trigger, so that a client gets a clear answer instead of a click
    // without effect.
    if (!target)
        return RemoteResult::error(RemoteStatus::NotFound, QStringLiteral("no such pad"));
    if (!target->hasMedia())
        return RemoteResult::error(RemoteStatus::Refused, QStringLiteral("the pad holds no media"));
    // The keyboard's road: the pad's own click path with the hover check bypassed, which the
    // desk lock leaves open as it does for keys.
    const quint64 refusals = m_router ? m_router->refusalCount() : 0;
    target->triggerFromShortcut();
    notifyChanged();
    return refusalSince(refusals);
}

// Works by comparing counts: 4 before the action and 5 now means it was refused, and lastRefusal()
// holds the reason. The count must therefore be read before acting, and a refusal raised after
// this call goes unseen.
RemoteResult DeskRemote::refusalSince(quint64 refusals) const
{
    if (m_router && m_router->refusalCount() != refusals)
        return RemoteResult::error(RemoteStatus::Refused, m_router->lastRefusal());
    return RemoteResult::ok();
}

// Looks at the current board only, so the same key may start another pad after a board switch. The
// key is looked up first, because triggering an unassigned one would give the client no reason.
RemoteResult DeskRemote::triggerKey(int key)
{
    SoundBoard *board = m_boardSelector ? m_boardSelector->currentBoard() : nullptr;
    if (!board)
        return RemoteResult::error(RemoteStatus::NotFound, QStringLiteral("no board is current"));
    if (!board->shortcutPad(key))
        return RemoteResult::error(
            RemoteStatus::NotFound,
            QStringLiteral("no pad of the current board has the key %1").arg(remoteKeyText(key)));
    const quint64 refusals = m_router ? m_router->refusalCount() : 0;
    board->triggerShortcut(key);
    notifyChanged();
    return refusalSince(refusals);
}

// Succeeds when the program is already empty, so a repeated stop does no harm. This matters
// because the stop works as a toggle on the pad on air: it is requested only for the pad that is
// on air now.
RemoteResult DeskRemote::stopProgram()
{
    if (!m_router)
        return unavailable(QStringLiteral("the program routing is not ready"));
    pad *owner = m_router->currentPGMSource();
    if (!owner)
        return RemoteResult::ok(); // nothing on air: nothing to stop
    // The fallback never toggles to black; only other content takes it off the air.
    if (SoundBoard *board = owner->board(); board && board->emergencyPad() == owner)
        return RemoteResult::error(
            RemoteStatus::Refused,
            QStringLiteral("the emergency content stays on air until a pad is played"));
    // As a second press of the pad on air takes it off; an explicit stop is no bounce, so the
    // double-trigger guard lets it through.
    m_router->requestUnguarded(owner);
    notifyChanged();
    return RemoteResult::ok();
}

RemoteResult DeskRemote::emergencyStop()
{
    if (!m_emergencyPanel)
        return unavailable(QStringLiteral("the emergency panel is not ready"));
    // The panel can exist before any emergency pad is set up; the trigger is held back until there
    // is one.
    if (!m_emergencyPanel->emergencyPad())
        return unavailable(QStringLiteral("no emergency content is set up (no project loaded)"));
    const quint64 refusals = m_router ? m_router->refusalCount() : 0;
    m_emergencyPanel->triggerEmergency();
    notifyChanged();
    return refusalSince(refusals);
}

RemoteResult DeskRemote::showColorBars()
{
    if (!m_router)
        return unavailable(QStringLiteral("the program routing is not ready"));
    const quint64 refusals = m_router->refusalCount();
    m_router->handleColorBarsRequest();
    notifyChanged();
    return refusalSince(refusals);
}

// The result comes from the function handed in at construction. The state is published whether or
// not the fade-out succeeded.
RemoteResult DeskRemote::fadeOut()
{
    if (!m_fadeOut)
        return unavailable(QStringLiteral("this desk has no fade-out"));
    const RemoteResult result = m_fadeOut();
    notifyChanged();
    return result;
}

RemoteResult DeskRemote::selectBoard(int board)
{
    if (!m_boardSelector || !m_boardSelector->boardAt(board))
        return RemoteResult::error(RemoteStatus::NotFound, QStringLiteral("no such board"));
    if (boardsLocked())
        return RemoteResult::error(RemoteStatus::Refused,
                                   QStringLiteral("the desk is locked: the tabs do not react"));
    // Board indexes and tab indexes differ by one: board 0 is tab 1. The change is published by
    // the currentChanged connection, so nothing is announced here, and choosing the current board
    // again stays silent.
    m_boardSelector->tabWidget()->setCurrentIndex(board + 1);
    return RemoteResult::ok();
}

// Only sends the request. The constructor's connection to the same signal remembers the pad and
// publishes the change, which is why neither is done here.
RemoteResult DeskRemote::startPreview(int board, int row, int column)
{
    pad *target = gridPad(board, row, column);
    if (!target)
        return RemoteResult::error(RemoteStatus::NotFound, QStringLiteral("no such pad"));
    if (!target->hasMedia())
        return RemoteResult::error(RemoteStatus::Refused, QStringLiteral("the pad holds no media"));
    if (!m_boardSelector)
        return unavailable(QStringLiteral("the boards are not ready"));
    // A pad in preview mode asks the same way; the routing then loads the preview monitor.
    emit m_boardSelector->previewRequested(target, target->filePath());
    return RemoteResult::ok();
}

// The monitor is stopped and the pad forgotten before publishing, so the snapshot already shows no
// preview.
RemoteResult DeskRemote::stopPreview()
{
    if (!m_previewMonitor)
        return unavailable(QStringLiteral("the preview monitor is not ready"));
    m_previewMonitor->stopPreview();
    m_previewPad = nullptr;
    notifyChanged();
    return RemoteResult::ok();
}

RemoteResult DeskRemote::loadProject(const QString &name)
{
    if (!m_loadProject)
        return unavailable(QStringLiteral("the desk has no projects"));
    // The lock freezes the toolbar's project list too.
    if (boardsLocked())
        return RemoteResult::error(RemoteStatus::Refused,
                                   QStringLiteral("the desk is locked: no project is loaded"));
    // A failed load leaves the remembered preview pad alone and publishes nothing; the loader's
    // own result goes back to the client either way.
    const RemoteResult result = m_loadProject(name);
    if (result.isOk()) {
        m_previewPad = nullptr; // it belonged to a board that is gone
        notifyChanged();
    }
    return result;
}

// Announces without comparing, for events known to change something. Storing the snapshot before
// the signal keeps the next poll from announcing the same change again.
void DeskRemote::notifyChanged()
{
    if (!m_watching)
        return;
    m_lastPublished = remoteState();
    emit stateChanged();
}

// Finds what no signal reported by comparing a new snapshot with the last one, after levelling the
// values that move by themselves.
void DeskRemote::pollForChanges()
{
    RemoteDeskState state = remoteState();
    // The position has a signal of its own, and the countdown's remaining time moves every
    // second: neither is a change worth a new snapshot.
    state.position = m_lastPublished.position;
    // With the target unchanged, a remaining time going from 900000 to 899000 ms is levelled out.
    // When the target itself changes, the new remaining time is kept and the snapshots differ.
    if (state.countdown.target == m_lastPublished.countdown.target)
        state.countdown.remainingMs = m_lastPublished.countdown.remainingMs;
    if (state == m_lastPublished)
        return;
    m_lastPublished = state;
    emit stateChanged();
}
