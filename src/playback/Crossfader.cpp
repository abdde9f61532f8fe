#include "Crossfader.h"

#include "AudioMetering.h"
#include "CrossfadeMixer.h"
#include "DeckMediaPlayer.h"
#include "DeckPlayer.h"
#include "gpu/GpuResult.h"
#include "gpu/GpuTypes.h"
#include "MediaTransporter.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcCrossfader, "kvp.crossfader")
// A line for every frame: off unless asked for (rule "kvp.frames.*=true", see the README).
namespace {
Q_LOGGING_CATEGORY(lcCrossfaderFrames, "kvp.frames.crossfader", QtInfoMsg)
}

namespace {

constexpr int kCrossfadeStepMs = 16;
// A playlist picture without a duration of its own stays on air this long.
constexpr qint64 kDefaultPictureDurationMs = 5000;

QString deckName(Crossfader::Deck deck)
{
    return deck == Crossfader::Deck::A ? QStringLiteral("A") : QStringLiteral("B");
}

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

Crossfader::Crossfader(QObject *parent) : Crossfader({}, {}, parent) {}

Crossfader::Crossfader(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context, QObject *parent,
                       Backends backends)
    : QObject(parent), m_playerFactory(std::move(backends.createPlayer)), m_clock(std::move(backends.clock))
{
    if (!m_clock)
        m_clock = &steadyClockMs;
    m_deckA.id = Deck::A;
    m_deckB.id = Deck::B;

    m_deckA.player = makePlayer();
    qCDebug(lcCrossfader) << ">>> CURRENT AUDIO DEVICE:" << m_deckA.player->audioDeviceDescription()
                          << "volume =" << m_deckA.player->volume() << "muted =" << m_deckA.player->isMuted();
    m_deckB.player = makePlayer();
    qCDebug(lcCrossfader) << ">>> NEXT AUDIO DEVICE:" << m_deckB.player->audioDeviceDescription()
                          << "volume =" << m_deckB.player->volume() << "muted =" << m_deckB.player->isMuted();

    m_deckA.transporter = new MediaTransporter(this, device, context);
    m_d3dDevice = m_deckA.transporter->d3dDevice();
    m_d3dContext = m_deckA.transporter->d3dContext();
    qCDebug(lcCrossfader) << "CROSSFADER: shared D3D11 device ="
                          << static_cast<const void *>(m_d3dDevice.get());
    qCDebug(lcCrossfader) << "CROSSFADER: shared D3D11 context ="
                          << static_cast<const void *>(m_d3dContext.get());
    m_deckB.transporter = new MediaTransporter(this, m_d3dDevice, m_d3dContext);
    m_mixer = std::make_unique<CrossfadeMixer>(m_d3dDevice, m_d3dContext);

    for (DeckState *d : {&m_deckA, &m_deckB}) {
        const Deck id = d->id;
        d->transporter->setVideoSink(d->player->videoSink());
        connect(d->transporter, &MediaTransporter::gpuVideoFrameReady, this,
                [this, id](GpuVideoFrame frame) { onDeckFrame(id, frame); });
    }

    m_fadeMixer = std::make_unique<CrossfadeMixer>(m_d3dDevice, m_d3dContext);
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setObjectName(QStringLiteral("fadeOutTimer"));
    m_fadeTimer->setInterval(kCrossfadeStepMs);
    m_fadeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_fadeTimer, &QTimer::timeout, this, &Crossfader::fadeStep);

    m_crossfadeTimer = new QTimer(this);
    m_crossfadeTimer->setObjectName(QStringLiteral("crossfadeTimer"));
    m_crossfadeTimer->setInterval(kCrossfadeStepMs);
    m_crossfadeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_crossfadeTimer, &QTimer::timeout, this, &Crossfader::crossfadeStep);
    for (DeckState *d : {&m_deckA, &m_deckB}) {
        const Deck id = d->id;
        d->imageTimer = new QTimer(this);
        d->imageTimer->setObjectName(QStringLiteral("imageTimer") + deckName(id));
        d->imageTimer->setSingleShot(true);
        connect(d->imageTimer, &QTimer::timeout, this, [this, id] { onImageTimer(id); });
    }

    for (DeckState *d : {&m_deckA, &m_deckB}) {
        const Deck id = d->id;
        connect(d->player, &DeckPlayer::positionChanged, this,
                [this, id](qint64 position) { onPositionChanged(id, position); });
        connect(d->player, &DeckPlayer::playbackStateChanged, this, &Crossfader::onPlaybackStateChanged);
        connect(d->player, &DeckPlayer::mediaStatusChanged, this,
                [this, id](MediaPlayer::MediaStatus status) { onMediaStatusChanged(id, status); });
        connect(d->player, &DeckPlayer::errorOccurred, this,
                [this, id](MediaPlayer::Error, const QString &errorString) { onError(id, errorString); });
        // What a stopped deck's tap still had on its way is no longer heard: metered, it would
        // hold the program meter up after the program went silent.
        connect(d->player, &DeckPlayer::audioBufferReceived, this, [this, id](const QAudioBuffer &buffer) {
            if (deck(id).player->playbackState() == MediaPlayer::PlayingState)
                processAudioBuffer(buffer);
        });
    }
}

Crossfader::~Crossfader()
{
    // Players report their last state changes while they go; none may reach a half-destroyed
    // engine, so they are cut off and deleted while every member still stands.
    for (DeckState *d : {&m_deckA, &m_deckB}) {
        d->imageTimer->stop();
        disconnect(d->player, nullptr, this, nullptr);
        disconnect(d->transporter, nullptr, this, nullptr);
        delete d->player;
        d->player = nullptr;
    }
    m_crossfadeTimer->stop();
    m_fadeTimer->stop();
}

DeckPlayer *Crossfader::makePlayer()
{
    DeckPlayer *player = m_playerFactory ? m_playerFactory(this) : nullptr;
    if (!player)
        player = new DeckMediaPlayer(this);
    return player;
}

void Crossfader::setUniversalComponents(UniversalComponents *universalComponents)
{
    m_universalComponents = universalComponents;
}

bool Crossfader::isPlaylistMode() const
{
    const UniversalComponents *bus = m_universalComponents.data();
    return bus && bus->hasContent() && bus->currentLabel() == UniversalSourceLabel::Playlist &&
           bus->currentScenario() == PlaylistSequence && bus->currentRouting() == DeckAB;
}

bool Crossfader::isPictureFile(const QString &path)
{
    static const QStringList suffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("bmp"), QStringLiteral("tif"), QStringLiteral("tiff"),
                                         QStringLiteral("webp")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

bool Crossfader::hasMedia(const DeckState &d) const
{
    return d.isPicture || d.player->hasValidSource();
}

bool Crossfader::isCrossfadeRunning() const
{
    return m_crossfadeTimer->isActive();
}

bool Crossfader::deckHoldsPicture(Deck id) const
{
    return deck(id).isPicture;
}

qlonglong Crossfader::deckDuration(Deck id) const
{
    return deck(id).duration;
}

GpuVideoFrame Crossfader::deckFrame(Deck id) const
{
    return deck(id).frame;
}

DeckPlayer *Crossfader::deckPlayer(Deck id) const
{
    return deck(id).player;
}

bool Crossfader::isImageTimerActive(Deck id) const
{
    return deck(id).imageTimer->isActive();
}

int Crossfader::imageTimerDelayMs(Deck id) const
{
    return deck(id).imageTimer->interval();
}

quint64 Crossfader::droppedFrames() const
{
    return m_deckA.player->droppedFrames() + m_deckB.player->droppedFrames();
}

void Crossfader::loadDeckA(const QString &path, qlonglong duration)
{
    loadDeck(Deck::A, path, duration);
}

void Crossfader::loadDeckB(const QString &path, qlonglong duration)
{
    loadDeck(Deck::B, path, duration);
}

void Crossfader::loadDeck(Deck id, const QString &path, qlonglong duration)
{
    if (path.isEmpty())
        return;
    const QString name = deckName(id);
    if (!QFileInfo::exists(path)) {
        qCWarning(lcCrossfader).noquote()
            << QStringLiteral("PGM Deck %1 content does not exist:").arg(name) << path;
        return;
    }
    DeckState &d = deck(id);
    releaseFadeHold();
    qCDebug(lcCrossfader).noquote() << QStringLiteral(">>> LOAD DECK %1:").arg(name) << path;
    d.imageTimer->stop();
    d.mixStarted = false;
    d.isPicture = false;
    d.duration = duration;

    if (isPictureFile(path)) {
        d.player->stop();
        d.player->setSource(QUrl());
        // The converter hands the picture to onDeckFrame before it returns, so a picture on the
        // current deck is on the program output at once.
        if (d.transporter->loadImage(path)) {
            d.isPicture = true;
            qCDebug(lcCrossfader).noquote() << QStringLiteral(">>> DECK %1 IMAGE LOADED").arg(name);
        } else {
            qCWarning(lcCrossfader).noquote()
                << QStringLiteral("PGM Deck %1 image loading failed:").arg(name) << path;
        }
    } else {
        // The deck's last frame is its previous item's: taken on air by a cut, or blended in at
        // the start of a blend, it would show that item again for a frame. Until the new item
        // delivers, the program keeps what it shows.
        forgetFrame(d);
        d.player->setSource(QUrl::fromLocalFile(path));
    }

    // A picture on air on deck A learns that a next item now exists.
    if (id == Deck::B && m_imageTimingArmed && m_currentDeck == Deck::A && m_deckA.isPicture)
        scheduleImageTimer(Deck::A, false);
}

void Crossfader::play()
{
    qCDebug(lcCrossfader).noquote() << ">>> CROSSFADER PLAY"
                                    << "currentDeck =" << deckName(m_currentDeck);
    releaseFadeHold();
    const bool playlist = isPlaylistMode();
    m_imageTimingArmed = playlist;
    DeckState &current = deck(m_currentDeck);
    DeckState &next = deck(other(m_currentDeck));
    setDeckVolume(current, 1.0f);
    setDeckVolume(next, playlist ? 0.0f : 1.0f);

    if (!current.isPicture) {
        if (!current.player->hasValidSource()) {
            qCDebug(lcCrossfader).noquote()
                << QStringLiteral(">>> CROSSFADER PLAY BLOCKED: Deck %1 has no source")
                       .arg(deckName(m_currentDeck));
            return;
        }
        current.player->play();
    }
    scheduleImageTimer(m_currentDeck, false);
}

void Crossfader::prepareDeckA(const QString &path)
{
    // Pictures load at once anyway; what is not there cannot be made ready.
    if (path.isEmpty() || isPictureFile(path) || !QFileInfo::exists(path)) {
        releasePreparedMedia();
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (m_deckA.player->preparedSource() != url)
        qCDebug(lcCrossfader).noquote() << ">>> PREPARE DECK A:" << path;
    m_deckA.player->prepare(url); // the same path again: kept, unless its file changed
}

void Crossfader::releasePreparedMedia()
{
    if (m_deckA.player->preparedSource().isEmpty())
        return;
    qCDebug(lcCrossfader).noquote() << ">>> PREPARED MEDIA RELEASED:" << preparedPath();
    m_deckA.player->releasePrepared();
}

bool Crossfader::isPreparedAndDecoded(const QString &path) const
{
    return !path.isEmpty() && m_deckA.player->preparedSource() == QUrl::fromLocalFile(path) &&
           m_deckA.player->isPrepared();
}

QString Crossfader::preparedPath() const
{
    const QUrl url = m_deckA.player->preparedSource();
    return url.isEmpty() ? QString() : url.toLocalFile();
}

void Crossfader::stop()
{
    qCDebug(lcCrossfader) << ">>> CROSSFADER STOP";
    stopDecks();
}

void Crossfader::stopFromUniversalComponents()
{
    qCDebug(lcCrossfader) << ">>> CROSSFADER STOP FROM UNIVERSAL COMPONENTS";
    stopDecks();
}

void Crossfader::stopDecks()
{
    // A fade cut short by a stop (another pad taking the program) gives the level back; a
    // completed one keeps the program black until content is loaded or played again.
    if (isFadingOut())
        endFade();
    m_crossfadeTimer->stop();
    m_deckA.imageTimer->stop();
    m_deckB.imageTimer->stop();
    m_imageTimingArmed = false;
    m_crossfadeClockStartMs = -1;
    m_crossfadeProgress = 0.0f;
    m_deckA.mixStarted = m_deckB.mixStarted = false;
    m_deckA.player->stop();
    m_deckB.player->stop();
    setDeckVolume(m_deckA, 1.0f);
    setDeckVolume(m_deckB, 1.0f);
    m_currentDeck = Deck::A;
    emit audioSilenced();
}

void Crossfader::clean()
{
    qCDebug(lcCrossfader) << ">>> CROSSFADER CLEAN";
    stopDecks();
    releaseFadeHold();
    for (DeckState *d : {&m_deckA, &m_deckB}) {
        d->player->setSource(QUrl());
        d->isPicture = false;
    }

    for (DeckState *d : {&m_deckA, &m_deckB}) {
        forgetFrame(*d);
        d->transporter->clean();
    }
    qCDebug(lcCrossfader) << "CLEAN: decks unloaded";

    if (m_d3dContext) {
        GpuShaderResourceView *const none[2] = {nullptr, nullptr};
        m_d3dContext->psSetShaderResources(0, 2, none);
        m_d3dContext->omSetRenderTargets(nullptr);
    }
    m_mixer->releaseTarget();
    qCDebug(lcCrossfader) << "CLEAN: crossfader reset";
}

void Crossfader::setLoopEnabled(bool enabled)
{
    m_loopEnabled = enabled;
}

void Crossfader::setTransitionDuration(int durationMs)
{
    m_transitionDuration = std::max(durationMs, 0);
}

bool Crossfader::isPlaying() const
{
    const DeckState &current = deck(m_currentDeck);
    if (current.isPicture)
        return m_imageTimingArmed && current.imageTimer->isActive();
    return current.player->playbackState() == MediaPlayer::PlayingState;
}

void Crossfader::onDeckFrame(Deck id, const GpuVideoFrame &frame)
{
    qCDebug(lcCrossfaderFrames).noquote() << QStringLiteral("CROSSFADER GPU %1:").arg(deckName(id))
                                          << frame.size << static_cast<const void *>(frame.texture.get());
    DeckState &d = deck(id);
    const qint64 nowMs = m_clock();
    // The deck's frame rate as it delivers; a pause of more than a few frames is no interval.
    if (d.lastFrameMs >= 0 && nowMs - d.lastFrameMs > 0 && nowMs - d.lastFrameMs < 200) {
        const qint64 interval = nowMs - d.lastFrameMs;
        d.frameIntervalMs = d.frameIntervalMs > 0 ? (3 * d.frameIntervalMs + interval + 2) / 4 : interval;
    }
    d.lastFrameMs = nowMs;
    d.frame = frame;
    if (id != m_currentDeck && m_crossfadeTimer->isActive()) {
        ++m_incomingFramesSinceOutgoing;
        ++m_incomingFramesInBlend;
    }
    const bool redundant = isRedundantBlendFrame(id);
    if (id == m_currentDeck)
        m_incomingFramesSinceOutgoing = 0;
    if (redundant)
        return;
    renderMix();
}

bool Crossfader::isRedundantBlendFrame(Deck id) const
{
    // While two videos blend, both decks deliver and each delivery would cost a full mix and a
    // present: twice the source rate, which the processor-rendered graphics layer cannot keep
    // up with beside two decoders. The incoming deck's frames drive the program then; the
    // outgoing deck's latest frame is in every one of them. An outgoing frame is left out only
    // when the incoming deck delivered since the outgoing one's previous frame, so a slower or
    // stalled incoming clip never holds the outgoing clip and the fade to its own rate.
    // The incoming deck's first picture comes at once and its clock runs only from the second,
    // which can come later than the outgoing deck's next frame: an outgoing frame left out
    // before that would never be shown.
    if (id != m_currentDeck || !m_crossfadeTimer->isActive() || m_incomingFramesSinceOutgoing == 0 ||
        m_incomingFramesInBlend < 2)
        return false;
    const DeckState &incoming = deck(other(id));
    const DeckState &outgoing = deck(id);
    if (incoming.isPicture || outgoing.isPicture ||
        incoming.player->playbackState() != MediaPlayer::PlayingState)
        return false;
    // The outgoing frame is in the incoming deck's next frame only if that comes before the
    // outgoing deck's next one, which would replace it. With both decks at about the same phase
    // the order flips now and then: unless the incoming frame is due clearly first (a quarter
    // of a frame), this frame drives the program itself, or it would never be shown.
    if (incoming.frameIntervalMs > 0 && outgoing.frameIntervalMs > 0) {
        const qint64 incomingDueMs = incoming.lastFrameMs + incoming.frameIntervalMs;
        const qint64 outgoingDueMs = outgoing.lastFrameMs + outgoing.frameIntervalMs;
        if (incomingDueMs > outgoingDueMs - outgoing.frameIntervalMs / 4)
            return false;
    }
    return true;
}

void Crossfader::forgetFrame(DeckState &d)
{
    d.frame = GpuVideoFrame();
    d.lastFrameMs = -1;
    d.frameIntervalMs = 0;
}

void Crossfader::onPositionChanged(Deck id, qint64 position)
{
    const DeckState &d = deck(id);
    if (m_currentDeck != id || d.isPicture)
        return;
    const qint64 duration = d.player->duration();
    emit playbackPositionChanged(position, duration);
    if (isPlaylistMode())
        testTransition(id, position, duration);
}

void Crossfader::testTransition(Deck id, qint64 position, qint64 duration)
{
    DeckState &x = deck(id);
    const qint64 t = m_transitionDuration;
    if (x.mixStarted || t <= 0 || duration <= 0 || position < duration - t)
        return;
    DeckState &y = deck(other(id));
    if (!hasMedia(y)) {
        qCWarning(lcCrossfader).noquote()
            << QStringLiteral(">>> PLAYLIST %1 -> %2 BLOCKED: Deck %2 has no valid media")
                   .arg(deckName(id), deckName(y.id));
        return;
    }
    x.mixStarted = true;
    qCDebug(lcCrossfader).noquote()
        << QStringLiteral(">>> PLAYLIST MIX %1 -> %2:").arg(deckName(id), deckName(y.id))
        << "position =" << position << "duration =" << duration << "transition =" << t;
    if (!y.isPicture)
        y.player->play();
    restartCrossfadeClock();
    m_crossfadeTimer->start();
}

void Crossfader::restartCrossfadeClock()
{
    m_incomingFramesSinceOutgoing = 0;
    m_incomingFramesInBlend = 0;
    m_crossfadeClockStartMs = m_clock();
}

qint64 Crossfader::crossfadeElapsedMs() const
{
    if (m_crossfadeClockStartMs < 0)
        return 0;
    return std::max<qint64>(0, m_clock() - m_crossfadeClockStartMs);
}

void Crossfader::crossfadeStep()
{
    if (!isPlaylistMode()) {
        m_crossfadeTimer->stop();
        return;
    }
    // A transition set to 0 while a blend runs would leave the blend waiting forever with both
    // decks half open; it completes at once instead, as a cut would.
    float progress = 1.0f;
    if (m_transitionDuration > 0)
        progress = std::clamp(float(crossfadeElapsedMs()) / float(m_transitionDuration), 0.0f, 1.0f);

    DeckState &outgoing = deck(m_currentDeck);
    DeckState &incoming = deck(other(m_currentDeck));
    setDeckVolume(outgoing, 1.0f - progress);
    setDeckVolume(incoming, progress);
    m_crossfadeProgress = progress;
    // Pictures bring no frames of their own to drive the blend.
    if (outgoing.isPicture || incoming.isPicture)
        renderMix();
    emit crossfadeProgressChanged(progress);
    if (progress >= 1.0f)
        completeTransition();
}

void Crossfader::completeTransition()
{
    const Deck from = m_currentDeck;
    const Deck to = other(from);
    const DeckState &y = deck(to);
    m_crossfadeTimer->stop();
    qCDebug(lcCrossfader).noquote()
        << QStringLiteral(">>> PLAYLIST CROSSFADE COMPLETE: %1 -> %2").arg(deckName(from), deckName(to));
    deck(from).imageTimer->stop();
    handOver(from);
    if (m_imageTimingArmed && isPlaylistMode())
        scheduleImageTimer(m_currentDeck, true);
    // An item shorter than the blend ended before it came on air; its end was not the current
    // deck's then. Nothing would ever move the playlist on, so the end counts now.
    if (m_currentDeck == to && !y.isPicture && y.player->mediaStatus() == MediaPlayer::EndOfMedia &&
        isPlaylistMode())
        onMediaStatusChanged(to, MediaPlayer::EndOfMedia);
}

void Crossfader::cutTo(Deck from)
{
    handOver(from);
    scheduleImageTimer(m_currentDeck, false);
}

void Crossfader::handOver(Deck from)
{
    const Deck to = other(from);
    DeckState &x = deck(from);
    DeckState &y = deck(to);
    x.player->stop();
    x.player->setSource(QUrl());
    // A picture left flagged on the outgoing deck would count as the next item and the playlist
    // would go back to it.
    x.isPicture = false;
    m_currentDeck = to;
    m_crossfadeProgress = 0.0f;
    setDeckVolume(x, 0.0f);
    setDeckVolume(y, 1.0f);
    // A picture taken on air brings no frame of its own; without this the output would keep
    // showing the outgoing item.
    renderMix();
    if (y.isPicture || !y.player->hasAudio())
        emit audioSilenced();
    emitPlaylistDeckFinished(from);
    emit playlistTransitionFinished();
}

void Crossfader::scheduleImageTimer(Deck id, bool afterCrossfade)
{
    DeckState &x = deck(id);
    x.imageTimer->stop();
    if (!m_imageTimingArmed || !x.isPicture || !isPlaylistMode() || m_currentDeck != id)
        return;
    const qint64 pictureMs = x.duration > 0 ? x.duration : kDefaultPictureDurationMs;
    const bool hasNext = hasMedia(deck(other(id)));
    const qint64 t = std::max(m_transitionDuration, 0);
    qint64 delay = 0;
    if (!afterCrossfade)
        delay = hasNext && t > 0 ? pictureMs - t : pictureMs;
    else
        delay = pictureMs - t - (hasNext && t > 0 ? t : 0);
    delay = std::clamp<qint64>(delay, 0, std::numeric_limits<int>::max());
    qCDebug(lcCrossfader).noquote() << ">>> IMAGE TRANSITION TIMER:"
                                    << "deck =" << deckName(id) << "duration =" << pictureMs
                                    << "delay =" << delay << "transition =" << t
                                    << "hasNextMedia =" << hasNext << "afterCrossfade =" << afterCrossfade;
    x.imageTimer->start(int(delay));
}

void Crossfader::onImageTimer(Deck id)
{
    DeckState &x = deck(id);
    if (!m_imageTimingArmed || !isPlaylistMode() || m_currentDeck != id || m_crossfadeTimer->isActive() ||
        x.mixStarted)
        return;
    x.mixStarted = true;
    DeckState &y = deck(other(id));
    if (!hasMedia(y)) {
        qCDebug(lcCrossfader).noquote() << ">>> FINAL PLAYLIST IMAGE ENDED:"
                                        << "deck =" << deckName(id);
        x.player->stop();
        m_imageTimingArmed = false;
        m_deckA.imageTimer->stop();
        m_deckB.imageTimer->stop();
        emitDeckFinished(id);
        return;
    }
    qCDebug(lcCrossfader).noquote() << ">>> IMAGE PLAYLIST TRANSITION:"
                                    << QStringLiteral("%1 -> %2").arg(deckName(id), deckName(y.id))
                                    << "transition =" << m_transitionDuration;
    setDeckVolume(x, 1.0f);
    setDeckVolume(y, 0.0f);
    if (!y.isPicture)
        y.player->play();
    if (m_transitionDuration > 0) {
        restartCrossfadeClock();
        m_crossfadeTimer->start();
        return;
    }
    cutTo(id);
}

void Crossfader::onPlaybackStateChanged()
{
    const bool playing = m_deckA.player->playbackState() == MediaPlayer::PlayingState ||
                         m_deckB.player->playbackState() == MediaPlayer::PlayingState;
    if (playing == m_playing)
        return;
    m_playing = playing;
    if (playing)
        emit playbackStarted();
    else
        emit playbackStopped();
}

void Crossfader::onMediaStatusChanged(Deck id, MediaPlayer::MediaStatus status)
{
    const QString name = deckName(id);
    if (status == MediaPlayer::LoadedMedia || status == MediaPlayer::BufferedMedia)
        showBlackWithoutVideo(id);
    if (status != MediaPlayer::EndOfMedia) {
        qCDebug(lcCrossfader).noquote() << ">>> NEXT MEDIA STATUS:"
                                        << "deck =" << name << status;
        return;
    }
    DeckState &x = deck(id);
    const bool current = m_currentDeck == id;
    if (current)
        qCDebug(lcCrossfader).noquote() << QStringLiteral(">>> PLAYLIST DECK %1 END OF MEDIA").arg(name);
    const bool playlist = isPlaylistMode();
    if (playlist && x.isPicture) {
        qCDebug(lcCrossfader).noquote()
            << QStringLiteral(">>> IGNORE IMAGE EndOfMedia ON PLAYLIST DECK %1").arg(name)
            << "image timer owns this transition";
        return;
    }

    // The blend can only start from a position report inside the transition window; with a cut
    // playlist, an unknown duration or a window shorter than the report interval it never does.
    // The item then ends here and the next one takes over as a cut, or the program would freeze
    // on the last frame with the session never ending.
    const bool loops = id == Deck::A && m_loopEnabled;
    DeckState &y = deck(other(id));
    if (playlist && current && !x.mixStarted && !loops && hasMedia(y)) {
        qCDebug(lcCrossfader).noquote()
            << QStringLiteral(">>> PLAYLIST CUT AT END: %1 -> %2").arg(name, deckName(y.id))
            << "transition =" << m_transitionDuration;
        x.mixStarted = true;
        if (!y.isPicture)
            y.player->play();
        cutTo(id);
        return;
    }

    if (id == Deck::B) {
        qCDebug(lcCrossfader) << ">>> PGM DECK B EndOfMedia";
        emit playbackDeckBFinished();
        return;
    }
    qCDebug(lcCrossfader) << ">>> PGM EndOfMedia - loop =" << m_loopEnabled;
    if (!m_loopEnabled) {
        emit playbackDeckAFinished();
        return;
    }
    x.player->setPosition(0);
    x.player->play();
    qCDebug(lcCrossfader) << ">>> PGM LOOP restart";
}

void Crossfader::onError(Deck id, const QString &errorString)
{
    if (id == Deck::A)
        qCWarning(lcCrossfader).noquote() << "PGM playback error:" << errorString;
    else
        qCWarning(lcCrossfader).noquote() << "PGM playback error (Deck B):" << errorString;
    emit playbackError(errorString);
}

void Crossfader::emitDeckFinished(Deck id)
{
    if (id == Deck::A)
        emit playbackDeckAFinished();
    else
        emit playbackDeckBFinished();
}

void Crossfader::emitPlaylistDeckFinished(Deck id)
{
    if (id == Deck::A)
        emit playlistDeckAFinished();
    else
        emit playlistDeckBFinished();
}

void Crossfader::renderMix()
{
    if (!m_d3dDevice) {
        qCWarning(lcCrossfader) << "CROSSFADER: D3D11 device is null";
        return;
    }
    if (!m_d3dContext) {
        qCWarning(lcCrossfader) << "CROSSFADER: D3D11 context is null";
        return;
    }
    const DeckState &current = deck(m_currentDeck);
    if (!current.frame.isValid())
        return;
    // With nothing to blend the current deck's picture is the program as it is: a full-size
    // draw of it would cost a frame's time on processor-rendered graphics, at every frame and
    // in the first picture's way to the screen.
    const bool blending = m_crossfadeTimer->isActive() || m_crossfadeProgress > 0.0f;
    const GpuVideoFrame mixed = blending ? m_mixer->render(current.frame, deck(other(m_currentDeck)).frame,
                                                           std::clamp(m_crossfadeProgress, 0.0f, 1.0f))
                                         : current.frame;
    if (!mixed.isValid())
        return;
    m_programSize = mixed.size;
    if (m_fadeGain < 1.0f) {
        const GpuVideoFrame faded = applyFadeToBlack(mixed);
        if (faded.isValid()) {
            emit gpuVideoFrameReady(faded);
            return;
        }
    }
    emit gpuVideoFrameReady(mixed);
}

// ---- fade-out -------------------------------------------------------------------------------

void Crossfader::setDeckVolume(DeckState &d, float volume)
{
    d.volume = volume;
    d.player->setVolume(volume * m_fadeGain);
}

void Crossfader::applyFadeGain(float gain)
{
    m_fadeGain = std::clamp(gain, 0.0f, 1.0f);
    for (DeckState *d : {&m_deckA, &m_deckB})
        d->player->setVolume(d->volume * m_fadeGain);
}

void Crossfader::setAudioDevice(const QAudioDevice &device)
{
    qCDebug(lcCrossfader).noquote() << ">>> PROGRAM AUDIO DEVICE:"
                                    << (device.isNull() ? QStringLiteral("system default")
                                                        : device.description());
    m_deckA.player->setAudioDevice(device);
    m_deckB.player->setAudioDevice(device);
}

bool Crossfader::isFadingOut() const
{
    return m_fadeTimer->isActive();
}

void Crossfader::fadeOut(int durationMs)
{
    if (isFadingOut())
        return;
    m_fadeDurationMs = std::max(durationMs, 1);
    m_fadeStartMs = m_clock();
    qCDebug(lcCrossfader) << ">>> CROSSFADER FADE-OUT:" << m_fadeDurationMs << "ms";
    m_fadeTimer->start();
}

void Crossfader::cutFadeOut()
{
    if (!isFadingOut())
        return;
    qCDebug(lcCrossfader) << ">>> CROSSFADER FADE-OUT CUT";
    m_fadeDurationMs = 0;
    fadeStep();
}

void Crossfader::fadeStep()
{
    const qint64 elapsedMs = std::max<qint64>(0, m_clock() - m_fadeStartMs);
    const float gain = m_fadeDurationMs > 0
                           ? std::clamp(1.0f - float(elapsedMs) / float(m_fadeDurationMs), 0.0f, 1.0f)
                           : 0.0f;
    applyFadeGain(gain);
    // A picture brings no frames of its own, and neither does a video that has stopped
    // delivering (paused at its end): the fade's steps draw the program then.
    const DeckState &current = deck(m_currentDeck);
    if (m_d3dDevice &&
        (current.isPicture || current.player->playbackState() != MediaPlayer::PlayingState || gain <= 0.0f))
        renderMix();
    if (gain > 0.0f)
        return;
    m_fadeTimer->stop();
    m_fadeHeld = true;
    qCDebug(lcCrossfader) << ">>> CROSSFADER FADE-OUT COMPLETE";
    emit fadeOutFinished();
}

void Crossfader::endFade()
{
    m_fadeTimer->stop();
    m_fadeStartMs = -1;
    m_fadeHeld = false;
    if (m_fadeGain != 1.0f)
        applyFadeGain(1.0f);
}

void Crossfader::releaseFadeHold()
{
    if (m_fadeHeld)
        endFade();
}

GpuVideoFrame Crossfader::blackPicture(QSize size)
{
    if (!m_d3dDevice || !size.isValid() || size.isEmpty())
        return {};
    if (m_black.isValid() && m_black.size == size)
        return m_black;
    m_black = GpuVideoFrame();
    // Opaque black, the size of the program, so every back end blends it texel for texel.
    QByteArray pixels(qsizetype(size.width()) * size.height() * 4, '\0');
    for (qsizetype i = 3; i < pixels.size(); i += 4)
        pixels[i] = char(0xff);
    GpuTextureDesc desc;
    desc.width = size.width();
    desc.height = size.height();
    desc.format = GpuFormat::R8G8B8A8Unorm;
    desc.bindFlags = GpuBind::ShaderResource;
    GpuSubresourceData data;
    data.data = pixels.constData();
    data.rowPitch = size.width() * 4;
    GpuRef<GpuTexture2D> texture;
    const GpuResult result = m_d3dDevice->createTexture2D(desc, &data, &texture);
    if (gpuFailed(result)) {
        qCWarning(lcCrossfader).noquote()
            << "CROSSFADER: failed to create a black picture:" << gpuResultText(result);
        return {};
    }
    m_black = {texture, size};
    return m_black;
}

GpuVideoFrame Crossfader::applyFadeToBlack(const GpuVideoFrame &mixed)
{
    const GpuVideoFrame black = blackPicture(mixed.size);
    if (!black.isValid())
        return {};
    return m_fadeMixer->render(mixed, black, 1.0f - m_fadeGain);
}

void Crossfader::showBlackWithoutVideo(Deck id)
{
    DeckState &d = deck(id);
    if (d.isPicture || !d.player->hasValidSource() || d.player->hasVideo())
        return;
    const QSize size = m_programSize.isValid() ? m_programSize : QSize(1920, 1080);
    if (d.frame.isValid() && d.frame.texture == m_black.texture && d.frame.size == size)
        return;
    qCDebug(lcCrossfader).noquote() << QStringLiteral(">>> DECK %1 HAS NO PICTURE: black").arg(deckName(id));
    const GpuVideoFrame black = blackPicture(size);
    if (!black.isValid())
        return;
    d.frame = black;
    if (id == m_currentDeck)
        renderMix();
}

void Crossfader::processAudioBuffer(const QAudioBuffer &buffer)
{
    AudioLevels levels;
    if (m_fadeGain < 1.0f && buffer.format().sampleFormat() == QAudioFormat::Float &&
        buffer.format().channelCount() > 0) {
        // The tap carries the sound before the fader; the program meter shows what is heard.
        const int channels = buffer.format().channelCount();
        const qsizetype frames = buffer.frameCount();
        const float *in = buffer.constData<float>();
        m_fadeScratch.resize(frames * channels);
        for (qsizetype i = 0; i < frames * channels; ++i)
            m_fadeScratch[i] = in[i] * m_fadeGain;
        if (!measureProgramLevels(m_fadeScratch.data(), frames, channels, &levels))
            return;
    } else if (!measureProgramLevels(buffer, &levels)) {
        return;
    }
    emit audioLevelChanged(levels.leftDb, levels.rightDb);
    emit audioPeakChanged(levels.leftPeakDb, levels.rightPeakDb);
    emit audioClipChanged(levels.leftClip, levels.rightClip);
}
