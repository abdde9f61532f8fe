#pragma once
// The playlist session of one board: splits a playlist over the two program decks, asks for
// each next item on the deck that has just been freed, and recognises the natural end, when
// both decks have run out of items. It holds no widget and never looks at a pad: the board
// resolves cells and hands in the playlist value and the owner.
//
// Thread: GUI thread only. Every signal is emitted synchronously from the call that causes it
// (start, a deck notification), so a receiver's effects have happened when the call returns.
// Receivers must not destroy the session from inside a signal.

#include "PadMediaType.h"
#include "Playlist.h"

#include <QObject>
#include <QPointer>

#include <functional>

class pad;

class PlaylistSession : public QObject
{
    Q_OBJECT
public:
    explicit PlaylistSession(QObject *parent = nullptr);

    // Describes an entry's cell for the diagnostic lines (the board names the pad there).
    using CellDescriber = std::function<QString(const PlaylistEntry &entry)>;
    void setCellDescriber(CellDescriber describer) { m_describeCell = std::move(describer); }

    // Starts playlist `number` (1-based, diagnostics only) for `owner`. Nothing for a null owner,
    // a number below 1 or an empty playlist. A template only so that the owner can be guarded
    // where the pad class is complete.
    template <typename Pad = pad> void start(int number, const Playlist &playlist, Pad *owner)
    {
        begin(number, playlist, owner, static_cast<QObject *>(owner));
    }

    // Ends the session unless `keep` owns it (null keeps nothing). Returns whether it ended.
    bool cancel(const pad *keep);

    // Deck A (or B) has been faded out and is free: preload its next item or mark it empty.
    void handleDeckFinished(bool deckA);
    // The transition finished: the other deck is now on air.
    void switchDeck();
    // The media on a deck reached its end with no crossfade following.
    void checkFinalEnd(bool deckA);

    bool isActive() const { return m_active; }
    pad *owner() const { return m_ownerGuard ? m_owner : nullptr; }
    quint64 id() const { return m_id; }
    bool isCurrentDeckA() const { return m_currentDeckIsA; }
    bool isNaturalEndConfirmed() const { return m_naturalEndConfirmed; }
    int playlistNumber() const { return m_playlistNumber; }
    bool deckAFinished() const { return m_deckAFinished; }
    bool deckBFinished() const { return m_deckBFinished; }
    const QList<PlaylistEntry> &queueA() const { return m_queueA; }
    const QList<PlaylistEntry> &queueB() const { return m_queueB; }
    int indexA() const { return m_indexA; }
    int indexB() const { return m_indexB; }
    // The item on the deck on air, and the one that follows it in this run; false when none.
    bool currentEntry(PlaylistEntry *entry) const;
    bool nextEntry(PlaylistEntry *entry) const;
    // The number of items in this run.
    int runLength() const { return int(m_queueA.size() + m_queueB.size()); }
    // True while a session runs and has not reached its natural end.
    bool isRunning() const { return m_active && !m_naturalEndConfirmed; }

signals:
    void contentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void deckAContentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void deckBContentRequested(pad *source, qulonglong sessionId, QString path, qlonglong duration);
    void transitionDurationRequested(int transitionDuration);
    // Both decks ran out of items; emitted once per session, with the owner (never null).
    void naturalEndReached(pad *source);

private:
    void begin(int number, const Playlist &playlist, pad *owner, QObject *ownerObject);
    void validateEnd();
    QString describe(const PlaylistEntry &entry) const;

    bool m_active = false;
    bool m_currentDeckIsA = true;
    bool m_deckAFinished = false;
    bool m_deckBFinished = false;
    bool m_naturalEndConfirmed = false;
    int m_playlistNumber = 0;
    QList<PlaylistEntry> m_queueA;
    QList<PlaylistEntry> m_queueB;
    int m_indexA = 0;
    int m_indexB = 0;
    pad *m_owner = nullptr;         // handed on only while m_ownerGuard is alive
    QPointer<QObject> m_ownerGuard; // a deleted owner never reaches a receiver
    quint64 m_id = 0;               // incremented by every start and every cancel; never reset
    CellDescriber m_describeCell;
};
