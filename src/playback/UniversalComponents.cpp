/*
 * Keeps the record of the current content and turns play, stop and end reports into signals. A
 * click replaces the whole record and emits `playing`; later inputs are checked against that
 * record, so a late report from a replaced source is dropped. Flags are updated before the
 * matching signal goes out, because receivers connected directly run inside the emit and may read
 * the state or call back in. The raw pad pointer is handed on only through currentSource(), which
 * gives null once the guarded object is gone.
 */
#include "UniversalComponents.h"

#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBus, "kvp.bus")

QString universalSourceLabelText(UniversalSourceLabel label)
{
    // Without a default case, compilers that check enum switches can point out a label added
    // later; a value outside the enumerators falls through to the empty string.
    switch (label) {
    case UniversalSourceLabel::SinglePad:
        return QStringLiteral("Single Pad");
    case UniversalSourceLabel::Playlist:
        return QStringLiteral("Playlist");
    case UniversalSourceLabel::Emergency:
        return QStringLiteral("Emergency");
    case UniversalSourceLabel::Colorbars:
        return QStringLiteral("Colorbars");
    }
    return QString();
}

UniversalComponents::UniversalComponents(QObject *parent) : QObject(parent)
{
    // The bus's signals carry these by name; registering them lets spies and queued
    // receivers take them even where the pad class is incomplete.
    qRegisterMetaType<pad *>("pad*");
    qRegisterMetaType<PadMediaType>("PadMediaType");
    qRegisterMetaType<UniversalSourceLabel>("UniversalSourceLabel");
    qRegisterMetaType<UniversalDeckScenario>("UniversalDeckScenario");
    qRegisterMetaType<UniversalDeckRouting>("UniversalDeckRouting");
}

void UniversalComponents::click(pad *source, QObject *sourceObject, const QString &mediaId,
                                UniversalSourceLabel label, UniversalDeckScenario scenario,
                                UniversalDeckRouting routing, qlonglong duration, PadMediaType mediaType)
{
    // The unsigned cast makes one comparison cover both ends: Colorbars (3) exceeds Emergency (2)
    // and is refused, and a negative value wraps to a huge one and is refused too.
    if (!source || static_cast<quint32>(label) > static_cast<quint32>(UniversalSourceLabel::Emergency))
        return;
    // Stays set while `playing` is delivered, so that inputEnd can recognise an end raised from
    // inside a receiver.
    m_padClickActive = true;
    m_ended = false;
    m_stopped = false;
    m_itemEnded = false;
    m_itemNumber = 1;
    m_hasContent = true;
    m_source = source;
    // m_source is never cleared when the pad is deleted; this guard goes null instead, which is
    // what currentSource() tests.
    m_sourceGuard = sourceObject;
    m_mediaId = mediaId;
    m_label = label;
    m_scenario = scenario;
    m_routing = routing;
    m_duration = duration;
    m_mediaType = mediaType;
    qCDebug(lcBus) << ">>> UNIVERSAL INPUT CLICK"
                   << "source =" << static_cast<const void *>(source) << "mediaId =" << mediaId
                   << "label =" << universalSourceLabelText(label) << "gpuFlow =" << m_gpuFlow;
    emit playing(currentSource(), m_mediaId, m_label, m_scenario, m_routing, m_duration, m_mediaType);
    m_padClickActive = false;
}

void UniversalComponents::inputStop()
{
    if (!m_hasContent)
        return;
    qCDebug(lcBus) << ">>> UNIVERSAL INPUT STOP"
                   << "padClickActive =" << m_padClickActive << "gpuFlow =" << m_gpuFlow;
    // Set before the emit, so isOnAir() is already false for receivers. The rest of the record
    // stays readable until the next click.
    m_stopped = true;
    emit stopped(currentSource(), m_mediaId, m_label);
    m_padClickActive = false;
}

void UniversalComponents::inputEnd(pad *source, const QString &mediaId, UniversalSourceLabel label)
{
    // A deleted pad makes currentSource() null, so a null argument would otherwise match it below.
    if (!source)
        return;
    const bool sourceMatches = m_hasContent && currentSource() == source;
    const bool mediaMatches = mediaId == m_mediaId;
    const bool labelMatches = label == m_label;
    if (m_ended || !sourceMatches || !mediaMatches || !labelMatches) {
        qCDebug(lcBus) << ">>> UNIVERSAL INPUT END IGNORED"
                       << "already ended =" << m_ended << "source matches =" << sourceMatches
                       << "media matches =" << mediaMatches << "label matches =" << labelMatches;
        return;
    }
    qCDebug(lcBus) << ">>> UNIVERSAL INPUT END"
                   << "source =" << static_cast<const void *>(source) << "mediaId =" << mediaId
                   << "label =" << universalSourceLabelText(label) << "padClickActive =" << m_padClickActive;
    if (m_padClickActive)
        return; // an end raised while `playing` is delivered is swallowed
    // Set first, so a receiver that reports the same end again is ignored rather than causing a
    // second `ended`.
    m_ended = true;
    emit ended(source, mediaId, label);
}

void UniversalComponents::inputPlaylistEnd(pad *source)
{
    if (source && m_hasContent && currentSource() == source && m_label == UniversalSourceLabel::Playlist) {
        // Passing the recorded media id makes the identity test succeed; the already-ended and
        // click checks of inputEnd still apply.
        inputEnd(source, m_mediaId, UniversalSourceLabel::Playlist);
        return;
    }
    qCDebug(lcBus) << ">>> UNIVERSAL PLAYLIST END IGNORED: context mismatch";
}

void UniversalComponents::inputPlaylistItem(pad *source, const QString &mediaId)
{
    if (!source || !m_hasContent || currentSource() != source || m_label != UniversalSourceLabel::Playlist ||
        m_ended) {
        qCDebug(lcBus) << ">>> UNIVERSAL PLAYLIST ITEM IGNORED: context mismatch" << mediaId;
        return;
    }
    qCDebug(lcBus) << ">>> UNIVERSAL PLAYLIST ITEM" << m_mediaId << "->" << mediaId;
    // Must come before m_mediaId is overwritten, since it reports the outgoing item. It is skipped
    // when inputPlaylistItemEnd already reported that item.
    if (!m_itemEnded)
        emit itemEnded(source, m_mediaId, m_label);
    // A receiver of the end may have started other content: that content stays current.
    if (currentSource() != source || m_label != UniversalSourceLabel::Playlist || m_ended)
        return;
    m_mediaId = mediaId;
    m_itemEnded = false;
    // A click starts at 1, so the first item change gives 2; the count keeps rising until the next
    // click.
    ++m_itemNumber;
    emit itemPlaying(source, m_mediaId, m_label);
}

void UniversalComponents::inputPlaylistItemEnd(pad *source)
{
    if (!source || !m_hasContent || currentSource() != source || m_label != UniversalSourceLabel::Playlist ||
        m_ended || m_itemEnded)
        return;
    // Keeps a following inputPlaylistItem from reporting this item's end again.
    m_itemEnded = true;
    emit itemEnded(source, m_mediaId, m_label);
}

void UniversalComponents::inputDeckAFinished()
{
    deckFinished('A');
}

void UniversalComponents::inputDeckBFinished()
{
    deckFinished('B');
}

void UniversalComponents::deckFinished(char deck)
{
    if (!m_hasContent)
        return;
    qCDebug(lcBus).noquote()
        << QStringLiteral(">>> UNIVERSAL INPUT PLAYBACK DECK %1 FINISHED").arg(QChar(deck))
        << "mediaType =" << int(m_mediaType) << "mediaId =" << m_mediaId
        << "label =" << universalSourceLabelText(m_label);
    if (m_label == UniversalSourceLabel::Playlist)
        return; // playlists end only through inputPlaylistEnd
    if (m_label != UniversalSourceLabel::Playlist && m_mediaType == Image)
        return; // a still picture never ends by itself
    // The source is null here if the pad was deleted while its content played; the end is still
    // reported.
    emit ended(currentSource(), m_mediaId, m_label);
}
