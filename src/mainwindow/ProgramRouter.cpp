/*
 * Decides what goes on the program output and carries it out on the crossfader, the play-state bus
 * and the output window. A pad's request passes the double-trigger guard, then either stops the
 * program (the owner asked again) or, once its content is accepted, replaces the owner, loads deck
 * A and plays. Playlist requests follow a similar path but must also match the session of the
 * pad's board, and later items arrive deck by deck. The current owner, the pending loop restart
 * and the on-air time are shared by nearly all of this, so the order in which they are read and
 * changed matters. Calls to the bus and the boards can run foreign code, hence the guarded
 * pointers tested again after them. The output selection at the end is separate state that does
 * not touch the owner.
 */
#include "ProgramRouter.h"

#include "BoardSelector.h"
#include "Crossfader.h"
#include "OutputWindow.h"
#include "pad.h"
#include "SoundBoard.h"
#include "UniversalComponents.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

// QtDebugMsg is the lowest level let through by default, so the debug lines below appear unless a
// logging filter rule turns them off.
Q_LOGGING_CATEGORY(lcRouting, "kvp.mainwindow.routing", QtDebugMsg)

namespace {

// The timer starts on the first call and later calls measure from there, so the first result is
// about 0. That makes 0 a valid on-air time, which is why "not on air" is written as -1.
qint64 steadyClockMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

ProgramRouter::ProgramRouter(Crossfader *crossfader, UniversalComponents *bus, QObject *parent, Clock clock)
    : QObject(parent), m_crossfader(crossfader), m_universalComponents(bus), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("ProgramRouter"));
    // An empty std::function tests false, so leaving the argument out selects the steady clock. A
    // caller that passes its own clock controls the time the double-trigger guard sees.
    if (!m_clock)
        m_clock = &steadyClockMs;
    if (m_crossfader)
        connect(m_crossfader, &Crossfader::fadeOutFinished, this, &ProgramRouter::finishFadeOut);
}

ProgramRouter::~ProgramRouter() = default;

void ProgramRouter::setBoardSelector(BoardSelector *boardSelector)
{
    m_boardSelector = boardSelector;
}

void ProgramRouter::setOutputWindow(OutputWindow *outputWindow)
{
    m_outputWindow = outputWindow;
}

void ProgramRouter::setMonitorBoard(QObject *monitorBoard)
{
    m_monitorBoard = monitorBoard;
}

void ProgramRouter::connectPlaylistEnded(BoardSelector *boardSelector)
{
    connect(boardSelector, &BoardSelector::playlistEnded, this, &ProgramRouter::handlePlaylistEnded);
    connect(boardSelector, &BoardSelector::playlistRefused, this, &ProgramRouter::handlePlaylistRefused);
}

// Call this once for a selector: the connections are not unique, so a second call would run each
// handler twice for one request, and a doubled play request could start a pad and stop it again.
void ProgramRouter::connectBoardSelectorRequests(BoardSelector *boardSelector)
{
    connect(boardSelector, &BoardSelector::playlistContentRequested, this,
            &ProgramRouter::handlePlaylistContent);
    connect(boardSelector, &BoardSelector::deckASingleContentRequested, this,
            &ProgramRouter::handlePlayRequest);
    connect(boardSelector, &BoardSelector::playlistDeckAContentRequested, this,
            &ProgramRouter::handlePlaylistDeckAContent);
    connect(boardSelector, &BoardSelector::playlistDeckBContentRequested, this,
            &ProgramRouter::handlePlaylistDeckBContent);
    connect(boardSelector, &BoardSelector::playlistTransitionDurationRequested, this,
            &ProgramRouter::handleTransitionDuration);
    // The end of a blend comes from the crossfader and not from the selector, so it is connected
    // just when a crossfader exists at this moment.
    if (m_crossfader)
        connect(m_crossfader, &Crossfader::playlistTransitionFinished, this,
                &ProgramRouter::forwardPlaylistTransitionFinished);
    connect(boardSelector, &BoardSelector::previewRequested, this, &ProgramRouter::handlePreviewRequest);
    connect(boardSelector, &BoardSelector::contentStopRequested, this, &ProgramRouter::handleContentStop);
    connect(boardSelector, &BoardSelector::padPrepareRequested, this, &ProgramRouter::handlePrepareRequest);
    connect(boardSelector, &BoardSelector::preparedMediaReleaseRequested, this,
            &ProgramRouter::handlePreparedMediaRelease);
}

void ProgramRouter::releaseCurrentPGMSource()
{
    m_currentPGMSource = nullptr;
    // A restart flag left over from the old project would make the next playlist request skip the
    // guard.
    m_loopRestartPending = false;
    m_onAirSinceMs = -1;
    // The boards go with the load, and with them the pointer's pad: nothing would let go of
    // what was made ready for it.
    handlePreparedMediaRelease();
}

void ProgramRouter::setTriggerGuardMs(int ms)
{
    // Negative values become 0, which isDoubleTrigger() reads as off: -50 disables the guard just
    // as 0 does.
    m_triggerGuardMs = std::max(ms, 0);
    qCDebug(lcRouting) << ">>> DOUBLE TRIGGER GUARD:" << m_triggerGuardMs << "ms";
}

// Raises the flag for the length of the pad's request. This works because the request comes back
// into the router before requestDeckA() returns; a queued connection would arrive after the flag
// was put back and meet the guard.
void ProgramRouter::requestUnguarded(pad *p)
{
    if (!p)
        return;
    // The earlier value is restored rather than false, so a nested call does not end the exemption
    // of the outer one.
    const bool outer = m_unguardedRequest;
    m_unguardedRequest = true;
    // The request runs foreign code that may delete the router; the member is written again after
    // it just when the router still exists.
    QPointer<ProgramRouter> self(this);
    p->requestDeckA();
    if (self)
        m_unguardedRequest = outer;
}

void ProgramRouter::markOnAir()
{
    m_onAirSinceMs = m_clock();
}

// True when the owner asks again too soon. With a guard of 300 ms and a pad on air since 1000, a
// request at 1299 is 299 ms old and ignored, while one at 1300 passes. A pending loop restart is
// let through because it too is a request of the owner.
bool ProgramRouter::isDoubleTrigger(pad *source) const
{
    if (m_unguardedRequest || m_triggerGuardMs <= 0 || m_loopRestartPending || source != m_currentPGMSource ||
        m_onAirSinceMs < 0)
        return false;
    const qint64 onAirMs = m_clock() - m_onAirSinceMs;
    if (onAirMs >= m_triggerGuardMs)
        return false;
    qCInfo(lcRouting) << ">>> DOUBLE TRIGGER IGNORED:"
                      << "source =" << static_cast<const void *>(source) << source->filePath() << "on air for"
                      << onAirMs << "ms, guard =" << m_triggerGuardMs << "ms";
    return true;
}

// A request counts when the board's active session belongs to this pad and carries the same
// number, so one left over from an earlier session of the same pad is turned away. `source` must
// not be null; the handlers test it first.
bool ProgramRouter::isSessionValid(pad *source, qulonglong sessionId) const
{
    SoundBoard *board = source->board();
    return board && board->isSessionActive() && board->sessionOwner() == source &&
           board->sessionId() == sessionId;
}

bool ProgramRouter::isEmergencyPad(pad *source) const
{
    SoundBoard *board = source->board();
    return board && board->emergencyPad() == source;
}

// Decides whether a single pad may go on air, before anything there is changed. Without a content
// check every path is accepted; a failed check is shown on the pad and also goes through refuse(),
// which counts it.
bool ProgramRouter::admit(pad *source, const QString &path)
{
    if (!m_contentCheck)
        return true;
    // Made ready under the pointer: already opened and decoded, as the check would. A file
    // that went away since is not taken for it.
    if (m_crossfader && m_crossfader->isPreparedAndDecoded(path) && QFileInfo(path).isFile())
        return true;
    const ContentCheckResult result = m_contentCheck({path}).value(0);
    if (result.ok)
        return true;
    source->showPlayError(result.missing ? pad::tr("File Missing") : pad::tr("Cannot Decode File"));
    refuse(source, path, result.error);
    return false;
}

// Picks the path the emergency cut will use, and gives back a path in every case. When the check
// fails but no built-in picture is set, or `path` already is that picture, there is nothing to
// change to and `path` is returned as it came. A replacement is not counted as a refusal.
QString ProgramRouter::emergencyContent(pad *source, const QString &path)
{
    if (!m_contentCheck)
        return path;
    const ContentCheckResult result = m_contentCheck({path}).value(0);
    if (result.ok || m_emergencyPicturePath.isEmpty() || path == m_emergencyPicturePath)
        return path;
    qCWarning(lcRouting).noquote() << ">>> EMERGENCY CONTENT CANNOT PLAY:" << path << "-" << result.error
                                   << "- the built-in emergency picture goes on air";
    emit emergencyContentReplaced(
        source, path,
        tr("The emergency content \"%1\" cannot play: %2; the built-in emergency picture is on air")
            .arg(QFileInfo(path).fileName(), result.error));
    return m_emergencyPicturePath;
}

// Builds the operator's message: a path ending in clip.mov gives a text naming "clip.mov", while
// an empty path, as refused playlists pass, gives the reason alone.
void ProgramRouter::refuse(pad *source, const QString &path, const QString &reason)
{
    const QString name = QFileInfo(path).fileName();
    m_lastRefusal = name.isEmpty() ? tr("%1; the program is unchanged").arg(reason)
                                   : tr("\"%1\" cannot play: %2; the program is unchanged").arg(name, reason);
    // Count and text are both updated before the signal, so a slot that reads them sees this
    // refusal and not the one before.
    ++m_refusalCount;
    qCWarning(lcRouting).noquote() << ">>> CONTENT REFUSED:" << path << "-" << reason << "- on air stays"
                                   << (m_currentPGMSource ? m_currentPGMSource->filePath() : QString());
    emit contentRefused(source, path, m_lastRefusal);
}

// Has two outcomes. A refusal during the owner's loop restart ends the program's playlist, since
// its last round is already over; any other refusal is reported and leaves the owner in place.
void ProgramRouter::handlePlaylistRefused(pad *source, const QString &reason)
{
    if (!source)
        return;
    if (m_loopRestartPending && source == m_currentPGMSource) {
        // The loop found nothing to play again: the playlist ends as one without a loop does.
        m_loopRestartPending = false;
        refuse(source, QString(), reason);
        if (m_universalComponents) {
            m_universalComponents->inputPlaylistEnd(source);
            emit pgmPlaylistEndMarked();
        }
        // Cleared after refuse(), whose log line still names the owner's file.
        m_currentPGMSource = nullptr;
        return;
    }
    refuse(source, QString(), reason);
}

// `keep` is the pad whose own session must survive the change; callers with no such pad pass null.
void ProgramRouter::cancelPlaylistSessions(pad *keep)
{
    if (m_boardSelector)
        m_boardSelector->cancelPlaylistSessions(keep);
}

// A press of the pad on air takes it off, and a press of another pad replaces the program. The
// replacement runs in a fixed order: check the content, cancel the sessions, stop the previous
// owner, load, take ownership, report to the bus, play.
void ProgramRouter::handlePlayRequest(pad *source, const QString &path)
{
    if (!m_crossfader || !source)
        return;
    qCDebug(lcRouting) << ">>> UNIVERSAL PLAY REQUEST:"
                       << "source =" << static_cast<const void *>(source) << "path =" << path;
    // Tested before the owner comparison below, because a bounced second press would otherwise be
    // read as a stop.
    if (isDoubleTrigger(source))
        return;

    if (source == m_currentPGMSource) {
        // The fallback must never toggle to black: a second emergency click keeps it on air.
        if (isEmergencyPad(source)) {
            qCDebug(lcRouting) << ">>> EMERGENCY ALREADY ON AIR: request ignored"
                               << "source =" << static_cast<const void *>(source);
            return;
        }
        cancelPlaylistSessions(nullptr);
        source->notifyPlaybackStopped();
        m_crossfader->stop();
        if (m_universalComponents)
            m_universalComponents->inputStop();
        m_currentPGMSource = nullptr;
        return;
    }

    // Nothing on air is touched before the new content is known to play. The emergency cut is
    // never refused: fallback content that cannot play gives way to the built-in picture.
    QString onAirPath = path;
    if (isEmergencyPad(source))
        onAirPath = emergencyContent(source, path);
    else if (!admit(source, path))
        return;

    // Stopping the previous owner runs other code (the bus's listeners); the pad may not
    // outlive it, and then there is nothing left to put on air.
    QPointer<pad> guard(source);
    cancelPlaylistSessions(nullptr);
    qCDebug(lcRouting) << "[PLAY] Handler reached";
    qCDebug(lcRouting) << "[PLAY] Current source is null =" << (m_currentPGMSource ? 0 : 1);
    qCDebug(lcRouting) << "[PLAY] Current source address ="
                       << static_cast<const void *>(m_currentPGMSource.data());
    if (pad *previous = m_currentPGMSource) {
        previous->notifyPlaybackStopped();
        if (m_universalComponents)
            m_universalComponents->inputStop();
    }
    if (!guard || !m_crossfader)
        return;

    m_crossfader->clean();
    m_crossfader->loadDeckA(onAirPath, source->duration());
    // Ownership changes before the bus and the pad are told, so code that asks for the owner from
    // inside those calls already gets the new one.
    m_currentPGMSource = source;
    markOnAir();
    // A pad can go on air many times, and without the unique connection each start would add
    // another call per change. The connection stays when the pad leaves the air; the handler
    // compares the pad with the owner instead.
    connect(source, &pad::loopEnabledChanged, this, &ProgramRouter::handlePadLoopEnabledChanged,
            Qt::UniqueConnection);
    // The emergency content holds the program until other content replaces it: a fallback clip
    // loops instead of ending on a frozen picture.
    m_crossfader->setLoopEnabled(source->isLoopEnabled() || isEmergencyPad(source));
    source->setUniversalComponents(m_universalComponents);
    // A still has no end of its own, so it is reported with duration 0 and the Image type; other
    // content goes with the pad's duration.
    if (m_universalComponents) {
        const bool image = source->isImage();
        const UniversalSourceLabel label =
            isEmergencyPad(source) ? UniversalSourceLabel::Emergency : UniversalSourceLabel::SinglePad;
        m_universalComponents->inputClick(source, onAirPath, label, SingleContent, DeckA,
                                          image ? 0 : source->duration(), image ? Image : Unknown);
    }
    if (!guard || !m_crossfader)
        return;
    // Connected ahead of notifyPlaybackStarted(), so that a start signalled from inside that call
    // already reaches the monitor.
    connect(source, &pad::playbackStarted, this, &ProgramRouter::relayPlaybackStarted, Qt::UniqueConnection);
    connect(source, &pad::playbackStopped, this, &ProgramRouter::relayPlaybackStopped, Qt::UniqueConnection);
    source->notifyPlaybackStarted();
    m_crossfader->play();
}

// Handles three cases: the owner's next loop round, a second press of the owner, which stops the
// program, and a new playlist taking over.
void ProgramRouter::handlePlaylistContent(pad *source, qulonglong sessionId, const QString &path,
                                          qlonglong duration)
{
    if (!m_crossfader || !source)
        return;
    if (!isSessionValid(source, sessionId)) {
        qCDebug(lcRouting) << ">>> PGM PLAYLIST REQUEST IGNORED:"
                           << "invalid session"
                           << "source =" << static_cast<const void *>(source) << "sessionId =" << sessionId;
        return;
    }
    qCDebug(lcRouting) << ">>> PGM PLAYLIST REQUEST:"
                       << "source =" << static_cast<const void *>(source)
                       << "current =" << static_cast<const void *>(m_currentPGMSource.data())
                       << "sessionId =" << sessionId << "path =" << path;

    // Must come before the restart flag is cleared below, because the guard reads that flag to let
    // a loop round through.
    if (isDoubleTrigger(source))
        return;
    const bool isOwner = source == m_currentPGMSource;
    // The flag is good for one request. It is copied and then cleared, so a later press of the
    // same pad is read as a stop again.
    const bool restart = m_loopRestartPending && isOwner;
    m_loopRestartPending = false;

    if (isOwner && !restart) {
        cancelPlaylistSessions(nullptr);
        m_crossfader->stop();
        if (m_universalComponents)
            m_universalComponents->inputStop();
        m_currentPGMSource = nullptr;
        return;
    }

    QPointer<pad> guard(source);
    // The session just validated belongs to `source`, so it is spared while the others are
    // cancelled.
    cancelPlaylistSessions(source);
    m_crossfader->stop();
    // On a restart the owner does not leave the program, so neither the pad nor the bus gets a
    // stop.
    if (pad *previous = m_currentPGMSource; previous && !restart) {
        // A single pad that was on air stops its on-air clock too; left running it would
        // count as busy for good and its board could never be closed.
        if (previous != source && previous->isPlaying())
            previous->notifyPlaybackStopped();
        if (m_universalComponents)
            m_universalComponents->inputStop();
    }
    if (!guard || !m_crossfader)
        return;
    source->setUniversalComponents(m_universalComponents);
    if (m_universalComponents)
        m_universalComponents->inputClick(source, path, UniversalSourceLabel::Playlist, PlaylistSequence,
                                          DeckAB, 0, Unknown);
    if (!guard || !m_crossfader)
        return;
    // A looping deck would repeat the first item and the playlist would not move on. Loops of a
    // whole playlist are made in handlePlaylistEnded().
    m_crossfader->setLoopEnabled(false);
    m_crossfader->loadDeckA(path, duration);
    m_playlistDeckPath[0] = path;
    // Deck B's entry may still hold an item of an earlier run; emptied, it cannot be reported as
    // on air in this one.
    m_playlistDeckPath[1].clear();
    m_currentPGMSource = source;
    // Later rounds keep the time of the first start. For a playlist on air since 1000 that loops
    // at 61000, a press at 61100 counts as 60100 ms and stops it, even with a guard of 300 ms.
    if (!restart)
        markOnAir();
    m_crossfader->play();
}

// Loads an item for a running playlist. The pad must still own the program as well as hold the
// session, so a request that arrives after a takeover cannot overwrite a deck now used by other
// content.
void ProgramRouter::loadPlaylistDeck(bool deckA, pad *source, qulonglong sessionId, const QString &path,
                                     qlonglong duration)
{
    if (!m_crossfader || !source)
        return;
    if (source != m_currentPGMSource || !isSessionValid(source, sessionId)) {
        qCDebug(lcRouting) << (deckA ? ">>> PLAYLIST DECK A CONTENT IGNORED:"
                                     : ">>> PLAYLIST DECK B CONTENT IGNORED:")
                           << "invalid session"
                           << "source =" << static_cast<const void *>(source) << "sessionId =" << sessionId;
        return;
    }
    qCDebug(lcRouting) << (deckA ? ">>> PLAYLIST CROSSFADE DECK A CONTENT:"
                                 : ">>> PLAYLIST CROSSFADE DECK B CONTENT:")
                       << "sessionId =" << sessionId << path << "duration =" << duration;
    // Kept because loading is not yet playing: the bus hears of this item when the other deck
    // finishes.
    m_playlistDeckPath[deckA ? 0 : 1] = path;
    if (deckA)
        m_crossfader->loadDeckA(path, duration);
    else
        m_crossfader->loadDeckB(path, duration);
}

// `deckA` names the deck now on air, not the one that ended. An empty entry means nothing was
// loaded there in this run, and then nothing is reported.
void ProgramRouter::reportPlaylistItem(bool deckA)
{
    pad *owner = m_currentPGMSource;
    if (!owner || !m_universalComponents)
        return;
    const QString &path = m_playlistDeckPath[deckA ? 0 : 1];
    if (!path.isEmpty())
        m_universalComponents->inputPlaylistItem(owner, path);
}

void ProgramRouter::handlePlaylistDeckAContent(pad *source, qulonglong sessionId, const QString &path,
                                               qlonglong duration)
{
    loadPlaylistDeck(true, source, sessionId, path, duration);
}

void ProgramRouter::handlePlaylistDeckBContent(pad *source, qulonglong sessionId, const QString &path,
                                               qlonglong duration)
{
    loadPlaylistDeck(false, source, sessionId, path, duration);
}

// Either starts the next round of a looping playlist, with the owner kept, or marks the end on the
// bus and releases the owner.
void ProgramRouter::handlePlaylistEnded(pad *source)
{
    if (!source)
        return;
    if (SoundBoard *board = source->board()) {
        const int n = board->playlistOf(source);
        if (n >= 1 && board->playlistLoopOf(source)) {
            qCDebug(lcRouting) << ">>> PLAYLIST LOOP RESTART:"
                               << "source =" << static_cast<const void *>(source) << "playlist =" << n;
            // The last item of this round ended; the next round is proved item by item again.
            if (m_universalComponents)
                m_universalComponents->inputPlaylistItemEnd(source);
            // Set before startPlaylist(), since the new round comes back as a request of the pad
            // already on air. Without the flag it would be taken for a second press and stop the
            // program.
            m_loopRestartPending = true;
            board->startPlaylist(n, source, SoundBoard::PlaylistStart::FromTop);
            return;
        }
    }
    QPointer<pad> guard(source);
    if (m_universalComponents) {
        m_universalComponents->inputPlaylistEnd(source);
        emit pgmPlaylistEndMarked();
    }
    // A listener may have deleted the pad or put another on air. The first test is needed because
    // two null pointers also compare equal, and the second keeps a new owner from being released.
    if (guard && guard == m_currentPGMSource) {
        qCDebug(lcRouting) << ">>> PLAYLIST PGM OWNER RELEASED AFTER ENDED:"
                           << static_cast<const void *>(source);
        m_currentPGMSource = nullptr;
    }
}

// Finds the colour-bar pad of the current board and sends a request through it, so the bars take
// the same path as a press of a pad. A missing link on the way is logged and ends the request.
void ProgramRouter::handleColorBarsRequest()
{
    qCDebug(lcRouting) << "PGM COLORBARS REQUEST: signal received";
    qCDebug(lcRouting) << "PGM COLORBARS REQUEST:"
                       << "monitorBoard =" << static_cast<const void *>(m_monitorBoard.data())
                       << "boardSelector =" << static_cast<const void *>(m_boardSelector.data());
    if (!m_monitorBoard) {
        qCWarning(lcRouting) << "PGM COLORBARS: monitorBoard unavailable";
        return;
    }
    if (!m_boardSelector) {
        qCWarning(lcRouting) << "PGM COLORBARS: boardSelector unavailable";
        return;
    }
    SoundBoard *board = m_boardSelector->currentBoard();
    qCDebug(lcRouting) << "PGM COLORBARS REQUEST:"
                       << "current SoundBoard =" << static_cast<const void *>(board);
    if (!board) {
        qCWarning(lcRouting) << "PGM COLORBARS: no current SoundBoard";
        return;
    }
    pad *colorBars = board->colorBarsPad();
    qCDebug(lcRouting) << "PGM COLORBARS PAD:" << static_cast<const void *>(colorBars)
                       << "source =" << (colorBars ? colorBars->filePath() : QString());
    if (!colorBars) {
        qCWarning(lcRouting) << "PGM COLORBARS: virtual pad unavailable";
        return;
    }
    qCDebug(lcRouting) << ">>> MAINWINDOW: SHOW COLORBARS"
                       << "pad =" << static_cast<const void *>(colorBars)
                       << "source =" << colorBars->filePath();
    requestUnguarded(colorBars);
}

bool ProgramRouter::isFadingOut() const
{
    return m_crossfader && m_crossfader->isFadingOut();
}

// True means the request was taken, not that the program is dark yet. With 2000 ms, the first call
// starts the fade and a second one 500 ms later cuts it short; the owner keeps the program until
// finishFadeOut() runs.
bool ProgramRouter::fadeOutProgram(int durationMs)
{
    if (!m_crossfader || !m_currentPGMSource) {
        qCInfo(lcRouting) << ">>> PROGRAM FADE-OUT IGNORED: nothing on air";
        return false;
    }
    // The fallback never goes to black: only other content takes it off the air.
    if (isEmergencyPad(m_currentPGMSource)) {
        qCInfo(lcRouting) << ">>> PROGRAM FADE-OUT IGNORED: the emergency content stays on air";
        return false;
    }
    if (m_crossfader->isFadingOut()) {
        qCInfo(lcRouting) << ">>> PROGRAM FADE-OUT CUT:" << m_currentPGMSource->filePath();
        m_crossfader->cutFadeOut();
        return true;
    }
    qCInfo(lcRouting) << ">>> PROGRAM FADE-OUT:" << durationMs << "ms" << m_currentPGMSource->filePath();
    m_crossfader->fadeOut(durationMs);
    return true;
}

void ProgramRouter::finishFadeOut()
{
    pad *owner = m_currentPGMSource;
    if (!owner || !m_crossfader) {
        // The content left by itself during the fade; the decks still go quiet.
        if (m_crossfader)
            m_crossfader->stop();
        return;
    }
    qCDebug(lcRouting) << ">>> PROGRAM FADE-OUT COMPLETE: owner off air" << static_cast<const void *>(owner);
    // As a second press of the pad on air, whatever it is: the on-air clock stops, the decks
    // stop on the black picture and the bus reports the stop.
    cancelPlaylistSessions(nullptr);
    QPointer<pad> guard(owner);
    // The pad's on-air clock may not be running, and then it has no stop to report.
    if (guard && guard->isPlaying())
        guard->notifyPlaybackStopped();
    if (m_crossfader)
        m_crossfader->stop();
    if (m_universalComponents)
        m_universalComponents->inputStop();
    m_currentPGMSource = nullptr;
    m_onAirSinceMs = -1;
}

void ProgramRouter::handleTransitionDuration(int durationMs)
{
    if (!m_crossfader)
        return;
    qCDebug(lcRouting) << ">>> PLAYLIST CROSSFADE DURATION:" << durationMs << "ms";
    m_crossfader->setTransitionDuration(durationMs);
}

void ProgramRouter::handlePreviewRequest(pad *source, const QString &path)
{
    Q_UNUSED(source)
    emit previewLoadRequested(path);
}

// Gets ready what a press of this pad would need. Whichever destination is not used is released
// first, and the pad on air needs nothing, so resting on it also drops what deck A had been given.
void ProgramRouter::handlePrepareRequest(pad *source, const QString &path)
{
    if (!source || path.isEmpty())
        return;
    // One held at a time over both destinations: the pointer rests on one pad.
    if (source->isPreviewMode()) {
        if (m_crossfader)
            m_crossfader->releasePreparedMedia();
        // Remembers that the preview side holds something, so a release is signalled later just
        // when there is something to let go.
        m_previewPrepared = true;
        emit previewPrepareRequested(path);
        return;
    }
    releasePreparedPreview();
    if (!m_crossfader)
        return;
    if (source == m_currentPGMSource) {
        m_crossfader->releasePreparedMedia();
        return;
    }
    // If the pad is then pressed, admit() can accept this path without running the content check
    // again.
    m_crossfader->prepareDeckA(path);
}

void ProgramRouter::handlePreparedMediaRelease()
{
    if (m_crossfader)
        m_crossfader->releasePreparedMedia();
    releasePreparedPreview();
}

void ProgramRouter::releasePreparedPreview()
{
    if (!m_previewPrepared)
        return;
    // Cleared before the signal, so two releases in a row, or one from inside a slot, emit it
    // once.
    m_previewPrepared = false;
    emit previewPrepareReleaseRequested();
}

void ProgramRouter::handleContentStop(pad *source)
{
    Q_UNUSED(source)
    if (!m_crossfader)
        return;
    qCDebug(lcRouting) << ">>> MAINWINDOW: PGM STOP → CROSSFADER";
    m_crossfader->stop();
}

// Passes a loop change on to the deck while the pad is on air. A pad with a playlist is left out,
// because its loop setting is read when the playlist ends. Switching the loop off on the emergency
// pad has no effect on the deck: false or true still gives true.
void ProgramRouter::handlePadLoopEnabledChanged(pad *source, bool enabled)
{
    if (!source || source != m_currentPGMSource || !m_crossfader)
        return;
    SoundBoard *board = source->board();
    if (board && board->playlistOf(source) != 0)
        return;
    m_crossfader->setLoopEnabled(enabled || isEmergencyPad(source));
}

void ProgramRouter::forwardPlaybackDeckAFinished()
{
    // The board selector is told first and may change the owner or delete the pad; the owner is
    // therefore held here and compared again before it is released.
    QPointer<pad> owner(m_currentPGMSource);
    if (m_boardSelector)
        m_boardSelector->playbackDeckAFinished(owner);
    // A single pad whose media ended is off the air: its next click plays it again from the
    // start, and nothing holds the desk as if it still played. The emergency content stays
    // until other content replaces it, a still never ends, and a looping pad never gets here.
    if (!owner || owner != m_currentPGMSource || owner->isImage() || isEmergencyPad(owner) ||
        (m_crossfader && m_crossfader->isLoopEnabled()))
        return;
    // A playlist's item also ends on deck A. While the session runs, or the bus still shows the
    // pad as a playlist, the owner stays until handlePlaylistEnded() decides.
    if (SoundBoard *board = owner->board();
        board && board->isSessionActive() && board->sessionOwner() == owner)
        return;
    if (m_universalComponents && m_universalComponents->currentSource() == owner &&
        m_universalComponents->currentLabel() == UniversalSourceLabel::Playlist)
        return;
    qCDebug(lcRouting) << ">>> PGM OWNER RELEASED AFTER ENDED:" << static_cast<const void *>(owner.data())
                       << owner->filePath();
    // Just the ownership is dropped here; neither the decks nor the bus get a stop from this
    // method.
    m_currentPGMSource = nullptr;
    m_onAirSinceMs = -1;
}

// No owner is released here, since single pads are loaded on deck A and deck B serves playlists.
void ProgramRouter::forwardPlaybackDeckBFinished()
{
    if (m_boardSelector)
        m_boardSelector->playbackDeckBFinished(m_currentPGMSource);
}

void ProgramRouter::forwardPlaylistDeckAFinished()
{
    qCDebug(lcRouting) << ">>> MAINWINDOW: PLAYLIST DECK A FINISHED";
    // Deck A left the air for deck B's item, before the board loads deck A again.
    reportPlaylistItem(false);
    if (m_boardSelector)
        m_boardSelector->playlistDeckAFinished(m_currentPGMSource);
}

// Deck A's item is now on air. In a run of three, item 1 is stored for deck A and item 2 for deck
// B; when A ends, item 2 is reported and item 3 replaces item 1 in A's entry, so the end of B
// reports item 3.
void ProgramRouter::forwardPlaylistDeckBFinished()
{
    qCDebug(lcRouting) << ">>> MAINWINDOW: PLAYLIST DECK B FINISHED";
    reportPlaylistItem(true);
    if (m_boardSelector)
        m_boardSelector->playlistDeckBFinished(m_currentPGMSource);
}

void ProgramRouter::forwardPlaylistTransitionFinished()
{
    if (m_boardSelector)
        m_boardSelector->playlistTransitionFinished(m_currentPGMSource);
}

void ProgramRouter::relayPlaybackStarted()
{
    emit pgmShowPlayingRequested();
}

void ProgramRouter::relayPlaybackStopped()
{
    emit pgmShowStoppedRequested();
}

// The selection is stored and marked valid even without a window, so it is there to be read later.
// Unlike acceptOutputSelection(), this leaves the custom flag alone and does not tell the monitor.
void ProgramRouter::setLiveOutput(const OutputInfo &output)
{
    m_outputInfo = output;
    m_outputValid = true;
    if (!m_outputWindow) {
        qCDebug(lcRouting) << "LIVE OUTPUT -> NO OUTPUT WINDOW";
        return;
    }
    applyLiveOutput();
}

void ProgramRouter::setLiveOutputFormat(const QString &format)
{
    m_outputFormat = format;
    applyLiveOutput();
}

void ProgramRouter::setLiveAdaptation(const QString &adaptation)
{
    qCDebug(lcRouting) << ">>> MAINWINDOW: adaptationChanged RECEIVED:" << adaptation;
    m_outputAdaptation = adaptation;
    applyLiveOutput();
}

void ProgramRouter::applyLiveOutput()
{
    if (!m_outputWindow || !m_outputWindow->isVisible() || !m_outputWindow->screen())
        return;
    applyOutput();
}

// All the fields are stored before the signal, so a slot that reads the selection gets the new
// one. The window is then set without the visibility test of the live changes, which is how a
// hidden output comes back.
void ProgramRouter::acceptOutputSelection(const OutputInfo &output, bool custom, const QString &format,
                                          const QString &adaptation)
{
    m_outputInfo = output;
    m_customOutput = custom;
    m_outputFormat = format;
    m_outputAdaptation = adaptation;
    m_outputValid = true;
    emit pgmOutputConnectedChanged(true);
    applyOutput();
}

void ProgramRouter::forgetOutputSelection()
{
    m_outputInfo = OutputInfo();
    m_customOutput = false;
    m_outputFormat.clear();
    m_outputAdaptation.clear();
    m_outputValid = false;
    if (m_outputWindow)
        m_outputWindow->hide();
    // The PGM monitor must stop offering to close a window that is no longer shown.
    emit pgmOutputConnectedChanged(false);
}

void ProgramRouter::clearOutputSelection(const QString &format, const QString &adaptation)
{
    m_outputInfo = OutputInfo();
    m_customOutput = false;
    m_outputFormat = format;
    m_outputAdaptation = adaptation;
    m_outputValid = false;
}

// The valid flag stays set, but live changes do not bring the window back, because
// applyLiveOutput() needs it to be visible.
void ProgramRouter::disconnectOutput()
{
    qCDebug(lcRouting) << "MAINWINDOW: disconnectOutput()";
    if (m_outputWindow)
        m_outputWindow->hide();
    emit pgmOutputConnectedChanged(false);
}

// Display, format and adaptation are handed over together, so a change to one of them is applied
// with the stored values of the other two.
void ProgramRouter::applyOutput()
{
    if (m_outputWindow)
        m_outputWindow->setOutput(m_outputInfo, m_outputFormat, m_outputAdaptation);
}
