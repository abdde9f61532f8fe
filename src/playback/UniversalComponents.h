#pragma once
// The play-state bus: the one place that says what is on air.
//
// Thread: GUI thread only. Every input is called from the GUI thread and every signal is
// delivered with direct connections, so the effects of `stopped` (the decks stop) have
// happened when `inputStop` returns. Nothing here blocks or touches widgets.

#include "PadMediaType.h"

#include <QObject>
#include <QPointer>
#include <QString>

class pad; // the cartwall's pad widget; only passed through here, never dereferenced

// Scoped: its `Playlist` would otherwise hide the playlist value type of the same name.
enum class UniversalSourceLabel : qint32
{
    SinglePad = 0,
    Playlist = 1,
    Emergency = 2,
    Colorbars = 3,
};

enum UniversalDeckScenario : qint32
{
    SingleContent = 0,
    PlaylistSequence = 1,
};

enum UniversalDeckRouting : qint32
{
    DeckA = 1,
    DeckAB = 2,
};

// The display text of a source label ("Single Pad", "Playlist", "Emergency", "Colorbars"),
// empty for any other value.
QString universalSourceLabelText(UniversalSourceLabel label);

class UniversalComponents : public QObject
{
    Q_OBJECT
public:
    explicit UniversalComponents(QObject *parent = nullptr);

    // Records the new current content and emits `playing`. Ignored for a null source or a
    // label other than SinglePad, Playlist and Emergency (the emergency content is a single
    // item on deck A, told apart so that the as-run log proves the cut). A template only so that the pad's
    // QObject can be guarded where the pad class is complete, while this library needs no widget.
    template <typename Pad = pad>
    void inputClick(Pad *source, const QString &mediaId, UniversalSourceLabel label,
                    UniversalDeckScenario scenario, UniversalDeckRouting routing, qlonglong duration,
                    PadMediaType mediaType)
    {
        click(source, static_cast<QObject *>(source), mediaId, label, scenario, routing, duration, mediaType);
    }
    // Emits `stopped` for the current content (nothing while no content was ever reported).
    void inputStop();
    // Emits `ended` once for the current content when the identity matches.
    void inputEnd(pad *source, const QString &mediaId, UniversalSourceLabel label);
    // Ends the current content if it is this pad's playlist.
    void inputPlaylistEnd(pad *source);
    // The playlist of `source` took its next item on air: the item that was up ends
    // (`itemEnded`, unless it already did) and `mediaId` becomes the current item
    // (`itemPlaying`). The playlist itself goes on; `playing` is not emitted again.
    void inputPlaylistItem(pad *source, const QString &mediaId);
    // The item of `source`'s playlist that is up reached its end (the last item before a loop
    // restart): `itemEnded` once. Ignored for anything else.
    void inputPlaylistItemEnd(pad *source);
    // Connected to the crossfader's per-deck end reports.
    void inputDeckAFinished();
    void inputDeckBFinished();

    // Current content (the last one reported as started).
    bool hasContent() const { return m_hasContent; }
    pad *currentSource() const { return m_sourceGuard ? m_source : nullptr; }
    QString currentMediaId() const { return m_mediaId; }
    UniversalSourceLabel currentLabel() const { return m_label; }
    UniversalDeckScenario currentScenario() const { return m_scenario; }
    UniversalDeckRouting currentRouting() const { return m_routing; }
    qlonglong currentDuration() const { return m_duration; }
    PadMediaType currentMediaType() const { return m_mediaType; }
    bool currentEnded() const { return m_ended; }
    // The current content was reported as playing and has neither stopped nor ended since.
    bool isOnAir() const { return m_hasContent && !m_ended && !m_stopped; }
    // A playlist's items after the first, counted from 1 (1 for anything else).
    int currentItemNumber() const { return m_itemNumber; }
    bool isPadClickActive() const { return m_padClickActive; }
    bool gpuFlow() const { return m_gpuFlow; }

signals:
    // `source` may be null in `stopped` and `ended` when the pad was deleted after its play report.
    void playing(pad *source, QString mediaId, UniversalSourceLabel label, UniversalDeckScenario scenario,
                 UniversalDeckRouting routing, qlonglong duration, PadMediaType mediaType);
    void stopped(pad *source, QString mediaId, UniversalSourceLabel label);
    void ended(pad *source, QString mediaId, UniversalSourceLabel label);
    // A playlist's items one by one: the item that went on air and the item that left it.
    void itemPlaying(pad *source, QString mediaId, UniversalSourceLabel label);
    void itemEnded(pad *source, QString mediaId, UniversalSourceLabel label);
    void playlistDurationChanged(qlonglong duration);
    void gpuFlowDetected();
    void gpuFlowCleared();

private:
    void click(pad *source, QObject *sourceObject, const QString &mediaId, UniversalSourceLabel label,
               UniversalDeckScenario scenario, UniversalDeckRouting routing, qlonglong duration,
               PadMediaType mediaType);
    void deckFinished(char deck);

    bool m_gpuFlow = false;
    bool m_padClickActive = false;
    bool m_ended = false;
    bool m_stopped = false; // `stopped` went out for the current content
    bool m_itemEnded = false; // the current playlist item already reported its end
    int m_itemNumber = 1;
    // Whether a play report ever arrived, kept apart from the pointer: a pad deleted after
    // its report leaves the pointer null but its content still stops and ends.
    bool m_hasContent = false;
    pad *m_source = nullptr;         // only handed on while m_sourceGuard is alive
    QPointer<QObject> m_sourceGuard; // guarded: a deleted pad never reaches a receiver
    QString m_mediaId;
    UniversalSourceLabel m_label = UniversalSourceLabel::SinglePad;
    UniversalDeckScenario m_scenario = SingleContent;
    UniversalDeckRouting m_routing = DeckA;
    qlonglong m_duration = 0;
    PadMediaType m_mediaType = Unknown;
};
