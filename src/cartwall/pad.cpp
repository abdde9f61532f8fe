/*
 * Holds one media file, shows it on a clickable face, and turns clicks, keys, drags and bus
 * announcements into requests and on-air state. A file enters through loadMedia() or setContent();
 * m_probe examines it, and its signals fill in picture, duration and size. A click must pass the
 * board's check before it leaves as a request signal, and the start comes back through
 * notifyPlaybackStarted() and the bus, which run clock and glow. exchangeContent() swaps m_content
 * and m_play between two pads, while m_onAirMovedTo and m_onAirOrphaned let a later stop or end
 * still reach content that moved on air. Painting and texts are left to m_painter and m_labels.
 */
#include "pad.h"

// SoundBoard.h (and with it the playlist value types) before the bus: the bus's source label
// has an enumerator named like the playlist type.
#include "SoundBoard.h"

#include "AsRunLog.h"
#include "MediaPlayer.h"
#include "MenuStyle.h"
#include "PadDrag.h"
#include "PadLabels.h"
#include "PadPainter.h"
#include "UniversalComponents.h"

#include "MediaExamination.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator64>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcPad, "kvp.cartwall.pad")

const char *const pad::PadMimeType = "application/x-ZELT-pad";
// A drop of this type takes the pad it lands on out of its playlists, and only counts when the
// drag started in this program.
const char *const pad::PlaylistRemoveMimeType = "application/x-ZELT-playlist-remove";

namespace {

// Interval of the timecode refresh. The timer it drives is also the on-air flag that isPlaying()
// reads.
constexpr int PlayTimerMs = 1000;
// Twenty steps a second; with the step of 0.02 in onGlowTick() the intensity moves by at most
// about 0.4 per second.
constexpr int GlowTimerMs = 50;

// A random intensity from 0 up to but not including 1, towards which the glow drifts next.
double freshGlowTarget()
{
    return QRandomGenerator64::global()->generateDouble();
}

const char *mediaTypeName(PadMediaType type)
{
    switch (type) {
    case PadMediaType::Video:
        return "Video";
    case PadMediaType::Audio:
        return "Audio";
    case PadMediaType::Image:
        return "Image";
    case PadMediaType::Unknown:
        break;
    }
    return "Unknown";
}

} // namespace

// Loads an icon set for this one pad; a caller that builds many pads can load one set and pass it
// to the other constructor.
pad::pad(QWidget *parent) : pad(PadIcons::load(), parent) {}

// The order matters: setupFace() needs the painter and the icons, and the connections at the end
// need the examiner, the player, the timers and the buttons to exist.
pad::pad(const PadIcons &icons, QWidget *parent)
    : QWidget(parent), m_painter(std::make_unique<PadPainter>(this)),
      m_labels(std::make_unique<PadLabels>(this)), m_icons(icons)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("pad"));
    setWindowTitle(QStringLiteral("Form"));
    resize(103, 98);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAcceptDrops(true);
    // Drags name the pad by this serial and not by its address, so a payload that outlives the pad
    // finds nothing.
    m_serial = PadDrag::registerPad(this);

    m_probe = new MediaExaminer(this);
    // Each start() begins the 250 ms anew, so a window being resized leads to one new examination
    // after it comes to rest, not one per resize event.
    m_sharperThumbnail = new QTimer(this);
    m_sharperThumbnail->setSingleShot(true);
    m_sharperThumbnail->setInterval(250);
    connect(m_sharperThumbnail, &QTimer::timeout, this, [this] {
        // Checked again on firing, because the content may have changed or gone during the wait.
        if (hasMedia() && (isVideo() || isImage()))
            m_probe->examine(m_content.filePath, m_content.media.mediaType, thumbnailBox());
    });
    m_probePlayer = new MediaPlayer(this); // no audio output: it only learns durations

    m_playTimer = new QTimer(this);
    m_playTimer->setInterval(PlayTimerMs);
    m_glowTimer = new QTimer(this);
    m_glowTimer->setInterval(GlowTimerMs);

    setupFace();

    connect(m_probe, &MediaExaminer::thumbnailReady, this, &pad::onThumbnailReady);
    connect(m_probe, &MediaExaminer::thumbnailDurationReady, this, &pad::onThumbnailDurationReady);
    connect(m_probe, &MediaExaminer::videoFormatReady, this, &pad::onVideoFormatReady);
    connect(m_probe, &MediaExaminer::thumbnailError, this, &pad::onProbeError);
    connect(m_probePlayer, &MediaPlayer::positionChanged, this, &pad::onProbePosition);
    connect(m_probePlayer, &MediaPlayer::durationChanged, this, &pad::onProbeDuration);
    connect(m_probePlayer, &MediaPlayer::mediaStatusChanged, this,
            [this](MediaPlayer::MediaStatus status) { onProbeStatus(status); });
    connect(m_playTimer, &QTimer::timeout, this, &pad::refreshTimecode);
    connect(m_glowTimer, &QTimer::timeout, this, &pad::onGlowTick);
    connect(m_button, &QPushButton::clicked, this, &pad::onClicked);
    connect(m_settingsButton, &QToolButton::clicked, this, &pad::openMenu);
    connect(m_eyeButton, &QToolButton::clicked, this, &pad::onEyeClicked);
}

pad::~pad()
{
    // Unregistered first, so that no drag payload can find the pad while it is being taken down.
    PadDrag::unregisterPad(m_serial);
    // Content that went to air from this pad and was moved on by a drag or a sort keeps
    // playing elsewhere; the routing and the bus can no longer name it once this pad is gone.
    if (pad *holder = movedOnAirHolder(); holder && holder->isPlaying())
        holder->adoptOrphanedOnAir(m_bus.data());
    // The players may report while they are torn down; nothing of theirs may reach a pad
    // that is half destroyed, nor the bus or the board.
    cancelExchangeWait();
    for (const QMetaObject::Connection &c : std::as_const(m_busConnections))
        disconnect(c);
    // The button is a child and outlives this destructor body; its late events must not enter
    // eventFilter() of a pad that is already gone.
    m_button->removeEventFilter(this);
    // Deleted here and not left to the parent-child cleanup, which runs only after the pad's own
    // members are destroyed.
    delete m_probePlayer;
    m_probePlayer = nullptr;
    delete m_probe;
    m_probe = nullptr;
}

// Only the main button sits in the layout and fills the pad. The labels and small buttons are
// siblings created after it, so they lie on top, and the painter places them.
void pad::setupFace()
{
    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_gridLayout->setSpacing(0);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);

    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("button"));
    m_button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_button->setCheckable(true);
    m_button->setFlat(false);
    m_button->setDefault(false);
    m_button->setAutoDefault(false);
    m_button->setEnabled(false);
    // Pads are played by pointer and by their keys only: a focused pad would go to air again on
    // a stray Space or Enter.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setText(tr("No Content"));
    m_button->setStyleSheet(
        QStringLiteral("QPushButton {background: transparent;border: none;color: white;}"));
    // The button covers the pad and receives the pointer events, so hovering and the start of a
    // drag have to be picked up there.
    m_button->installEventFilter(this);
    m_gridLayout->addWidget(m_button, 0, 0);

    m_infoLabel = new QLabel(this);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_infoLabel->setStyleSheet(PadPainter::infoLabelStyle(false));
    // Texts on the face are no dead zones: pointer and clicks go through to the main button.
    m_infoLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_shortcutBadge = new QLabel(this);
    m_shortcutBadge->setObjectName(QStringLiteral("shortcutBadge"));
    QFont badgeFont = m_shortcutBadge->font();
    badgeFont.setBold(true);
    m_shortcutBadge->setFont(badgeFont);
    m_shortcutBadge->setAlignment(Qt::AlignCenter);
    m_shortcutBadge->setStyleSheet(
        QStringLiteral("QLabel {color:white;background:transparent;font-size:18px;font-weight:bold;}"));
    m_shortcutBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_shortcutBadge->hide();

    m_playlistBadge = new QLabel(this);
    m_playlistBadge->setObjectName(QStringLiteral("playlistBadge"));
    m_playlistBadge->setFont(badgeFont);
    m_playlistBadge->setStyleSheet(QStringLiteral("QLabel {background: transparent;font-weight: bold;}"));
    m_playlistBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_playlistBadge->hide();

    m_settingsButton = new QToolButton(this);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setFixedSize(30, 30);
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setFocusPolicy(Qt::NoFocus);
    m_settingsButton->setIcon(m_icons.settings);
    m_settingsButton->setIconSize(QSize(24, 24));
    m_settingsButton->setStyleSheet(
        QStringLiteral("QToolButton{border:none;background:transparent;padding:0px;}"));
    m_settingsButton->setToolTip(tr("Pad settings"));
    m_settingsButton->hide();

    m_eyeButton = new QToolButton(this);
    m_eyeButton->setObjectName(QStringLiteral("eyeButton"));
    m_eyeButton->setAutoRaise(true);
    m_eyeButton->setFocusPolicy(Qt::NoFocus);
    m_eyeButton->setIcon(m_icons.eye);
    m_eyeButton->setToolTip(tr("Preview mode"));

    m_loopButton = new QToolButton(this);
    m_loopButton->setObjectName(QStringLiteral("loopButton"));
    m_loopButton->setAutoRaise(true);
    m_loopButton->setFocusPolicy(Qt::NoFocus);
    m_loopButton->setIcon(m_icons.loopWhite);
    m_loopButton->setIconSize(QSize(24, 24));
    m_loopButton->setToolTip(tr("Loop"));
    m_loopButton->hide();

    // Comes last because it positions the badges and buttons created above.
    m_painter->layoutBadges();
}

// --- media -------------------------------------------------------------------------------------

void pad::loadMedia(const QString &path)
{
    // An empty path changes nothing; clearContent() is the way to empty a pad.
    if (path.isEmpty())
        return;

    // A wait still armed for exchanged content would later position and perhaps play the player
    // for a file the pad no longer holds.
    cancelExchangeWait();
    m_content.filePath = path;
    m_playError.clear();
    m_content.media.thumbnail = QImage();
    m_content.media.thumbnailSize = QSize();
    m_content.media.undecodable = false;
    m_content.media.mediaType = classify(path);

    // A folder (dropped from a file manager, say) is no media file either.
    if (!QFileInfo(m_content.filePath).isFile()) {
        logWarning(QStringLiteral("Video file missing \"%1\"").arg(m_content.filePath));
        // The path stays in m_content although the pad counts as having no media, and sourceUrl()
        // then returns an empty address.
        m_content.media.hasMedia = false;
        m_button->setEnabled(false);
        // The previous file's player must not report into the missing one (a late duration
        // would otherwise land on this pad).
        m_probePlayer->stop();
        m_probePlayer->setSource(QUrl());
        refreshButtonText();
        refreshColors();
        refreshTimecode();
        update();
        return;
    }

    // The pad's player opens no file here: the examination learns everything off the GUI
    // thread, opening the file once, and the player is needed only for content moved on air.
    m_probePlayer->stop();
    m_probePlayer->setSource(QUrl());
    refreshColors();

    if (isImage()) {
        // The header alone gives the real size at once; the picture is decoded off the GUI thread.
        m_content.media.thumbnailSize = QImageReader(m_content.filePath).size();
        setInfoText(tr("Still Picture"));
        emitPictureLevels();
    }
    // A file of unknown type has nothing to examine, but an examination begun for the previous
    // file must still end.
    if (isVideo() || isImage() || m_content.media.mediaType == Audio)
        m_probe->examine(m_content.filePath, m_content.media.mediaType, thumbnailBox());
    else
        m_probe->cancel();

    // Any existing file counts as media, also one of unknown type; its button is enabled below.
    m_content.media.hasMedia = true;
    update();
    m_infoLabel->show();
    m_settingsButton->show();
    m_loopButton->hide();
    // A newly loaded file starts without loop, so setContent() has to apply a stored loop flag
    // after calling this method.
    m_content.loopEnabled = false;
    m_button->setEnabled(true);
    refreshButtonText();
    refreshColors();
    refreshLoopButton();
    emit mediaContentChanged();
}

PadMediaType pad::classify(const QString &path)
{
    // Content decides, not the extension: a picture named like a sound is still a picture.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    const QString mimeName = mime.name();
    const PadMediaType type = padMediaTypeOf(mime);
    qCDebug(lcPad) << "PAD MEDIA:" << path << "mime =" << mimeName << "isVideo =" << (type == Video)
                   << "isImage =" << (type == Image) << "type =" << mediaTypeName(type);
    return type;
}

// Takes one of three ways: empty content resets the pad, unresolved content goes through
// loadMedia(), and resolved content adopts the media facts it brings and is examined only if
// something is still missing.
void pad::setContent(const PadContent &content)
{
    cancelExchangeWait();
    // Read before the branches, since two of them can reset the flag; the signal at the end needs
    // the old value to tell a real change.
    const bool wasLooping = m_content.loopEnabled;
    if (content.isEmpty()) {
        m_probePlayer->stop();
        m_probePlayer->setSource(QUrl());
        m_content = PadContent();
        m_play = PlayState();
    } else if (!content.isResolved()) {
        loadMedia(content.filePath);
    } else {
        m_content.filePath = content.filePath;
        m_content.media = content.media;
        m_play = PlayState();
        m_probePlayer->stop();
        m_probePlayer->setSource(QUrl());
        if (content.needsProbe())
            m_probe->examine(m_content.filePath, m_content.media.mediaType, thumbnailBox());
        else
            m_probe->cancel();
        if (isImage())
            emitPictureLevels();
    }
    // These settings follow the branches because loadMedia() clears the loop and the empty branch
    // replaces the whole record. An invalid colour becomes the default one.
    m_content.color = content.color.isValid() ? content.color : defaultColor();
    m_content.previewMode = content.previewMode;
    m_content.loopEnabled = content.loopEnabled;
    // Whole seconds, rounded down: 3500 ms gives 3.
    m_play.durationSeconds = int(m_content.media.durationMs / 1000);
    m_play.remainingSeconds = m_play.durationSeconds;
    refreshFace();
    // Through the setter, so a playlist member hands its key to its playlist.
    setShortcut(content.shortcut);
    if (wasLooping != m_content.loopEnabled)
        emit loopEnabledChanged(this, m_content.loopEnabled);
    emit mediaContentChanged();
}

// A still picture has no sound. Both the stored levels and any connected meter are brought to -60
// dB without clipping, so they do not stay where the previous file left them.
void pad::emitPictureLevels()
{
    setLevels(-60.0f, -60.0f, false);
    emit audioLevelChanged(-60.0f, -60.0f);
    emit audioPeakChanged(-60.0f, -60.0f);
    emit audioClipChanged(false, false);
}

void pad::clearContent()
{
    cancelExchangeWait();
    // The player is null once the destructor has deleted it.
    if (m_probePlayer) {
        m_probePlayer->stop();
        m_probePlayer->setSource(QUrl());
    }
    const bool wasLooping = m_content.loopEnabled;
    // Remembered before m_play is reset, because the reset clears the flag but does not stop the
    // glow timer; setGlowActive(false) does that below.
    const bool glowing = m_play.glowActive;
    m_content = PadContent();
    m_play = PlayState();
    m_playTimer->stop();
    m_button->setChecked(false);
    if (glowing)
        setGlowActive(false);
    refreshFace();
    // Goes through the setter, so a pad that is still a playlist member would hand "no key" to its
    // playlist. deleteAfterConfirmation() takes the pad out of its playlists first for that
    // reason.
    setShortcut(Qt::Key_unknown);
    if (wasLooping)
        emit loopEnabledChanged(this, false);
    emit mediaContentChanged();
}

QUrl pad::sourceUrl() const
{
    return m_content.media.hasMedia ? QUrl::fromLocalFile(m_content.filePath) : QUrl();
}

void pad::refreshFace()
{
    m_button->setEnabled(m_content.media.hasMedia);
    m_settingsButton->setVisible(m_content.media.hasMedia);
    // The icon is set again only if it differs; equal cache keys mean the same icon.
    if (const QIcon &eye = m_icons.previewSwitch(m_content.previewMode);
        m_eyeButton->icon().cacheKey() != eye.cacheKey())
        m_eyeButton->setIcon(eye);
    if (!m_content.isEmpty())
        m_infoLabel->show();
    refreshButtonText();
    refreshColors();
    refreshLoopButton();
    refreshShortcutBadge();
    refreshPlaylistBadge();
    m_painter->applyInfoLabelColour();
    refreshTimecode();
    update();
}

// The real picture size, not that of the reduced thumbnail. Audio and unknown content give an
// invalid size.
QSize pad::contentSize() const
{
    if (m_content.isVideo())
        return m_content.media.videoSize;
    if (m_content.isImage())
        return m_content.media.thumbnailSize;
    return QSize();
}

void pad::setThumbnail(const QImage &image)
{
    // The examination reports the real size first (header, resolution); a picture handed in
    // whole gives its own.
    if (!m_content.media.thumbnailSize.isValid() || image.width() > m_content.media.thumbnailSize.width())
        m_content.media.thumbnailSize = image.size();
    const QSize box = thumbnailBox();
    // Only ever scales down: a picture that fits the box is kept as it is.
    if (image.width() > box.width() || image.height() > box.height())
        m_content.media.thumbnail = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        m_content.media.thumbnail = image;
}

QSize pad::thumbnailBox() const
{
    // The face between the two black bands, inside the 6 px margin; twice that keeps the
    // picture sharp on any screen while a board of a hundred pads stays light.
    const QSize face(std::max(32, width() - 12), std::max(18, height() - 12 - 72));
    // A pad of 103 by 98 has a face of 91 by 18 (98 - 84 is 14, raised to the minimum of 18), so
    // the box is 182 by 36 before the upper limits apply.
    return (face * 2).boundedTo(QSize(MaxThumbnailWidth, MaxThumbnailHeight));
}

// Called when the pad is resized and when a thumbnail arrives. It does nothing while an
// examination runs, since the arrival of that result brings it back here.
void pad::considerSharperThumbnail()
{
    if (!hasMedia() || !(isVideo() || isImage()) || !hasThumbnail() || m_probe->isBusy())
        return;
    const QSize real = m_content.media.thumbnailSize;
    if (!real.isValid())
        return;
    const QSize held = m_content.media.thumbnail.size();
    const QSize wanted = real.scaled(thumbnailBox(), Qt::KeepAspectRatio).boundedTo(real);
    // Only when the face now shows the picture larger than the thumbnail holds it.
    const QSize face(std::max(1, width() - 12), std::max(1, height() - 84));
    const QSize shown = real.scaled(face, Qt::KeepAspectRatio).boundedTo(real);
    // A 1920x1080 picture held at 64x36 on a pad of 332 by 264 is shown at 320 by 180, so a new
    // one is fetched if the box allows more than 64 too. The second test ends the cycle: once the
    // thumbnail is as wide as the box permits, asking again would gain nothing.
    if (shown.width() > held.width() && wanted.width() > held.width())
        m_sharperThumbnail->start();
}

void pad::onProbeError(const QString &path, const QString &error)
{
    // The report may concern a file the pad held earlier, so only the current path counts.
    if (path != m_content.filePath || !hasMedia())
        return;
    if (isImage()) {
        // A picture that does not decode still counts as media; the face stops promising one.
        qCWarning(lcPad) << "PAD: cannot decode picture" << m_content.filePath << "-" << error;
        refreshButtonText();
        return;
    }
    qCWarning(lcPad) << "PAD: cannot decode" << m_content.filePath << "-" << error;
    m_content.media.undecodable = true;
    refreshButtonText();
    update();
}

// One value serves both channels.
void pad::setLevels(float levelDb, float peakDb, bool clip)
{
    m_play.levelLeftDb = m_play.levelRightDb = levelDb;
    m_play.peakLeftDb = m_play.peakRightDb = peakDb;
    m_play.clipLeft = m_play.clipRight = clip;
}

// Also puts the clock back to the start and replaces the info text, which is why
// notifyPlaybackStopped() calls it with the unchanged duration. Negative values count as 0.
void pad::setDuration(qint64 ms)
{
    m_content.media.durationMs = std::max<qint64>(0, ms);
    // The fraction is cut off: 61999 ms becomes 61 seconds and reads "01:01".
    m_play.durationSeconds = static_cast<int>(m_content.media.durationMs / 1000);
    m_play.elapsedSeconds = 0;
    m_play.remainingSeconds = m_play.durationSeconds;
    switch (m_content.media.mediaType) {
    case Video:
        setInfoText(tr("Video - Dur.: %1").arg(formatTime(m_play.durationSeconds * qint64(1000))));
        break;
    case Audio:
        setInfoText(tr("Audio - Dur.: %1").arg(formatTime(m_play.durationSeconds * qint64(1000))));
        break;
    case Image:
        setInfoText(tr("Still Picture"));
        break;
    case Unknown:
        setInfoText(tr("Unknown Format"));
        break;
    }
    m_infoLabel->show();
}

// Cuts to whole seconds and shows hours only when there are any: 3725999 ms gives 1 h, (3725 -
// 3600) / 60 = 2 min and 3725 - 62 * 60 = 5 s, so "1:02:05". Negative input reads "00:00".
QString pad::formatTime(qint64 ms)
{
    ms = std::max<qint64>(0, ms);
    const qint64 h = ms / 3600000;
    const qint64 m = (ms / 1000 - h * 3600) / 60;
    const qint64 s = ms / 1000 - (ms / 60000) * 60;
    if (h <= 0)
        return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

void pad::onThumbnailReady(const QString &path, const QImage &image)
{
    // Examinations run off the GUI thread, so a picture may arrive after the pad was given another
    // file.
    if (path != m_content.filePath)
        return;
    setThumbnail(image);
    refreshButtonText();
    update();
    // The face may have grown while the file was examined (a board built before it is shown
    // gets its size only then): the picture was made for the face it had when asked.
    considerSharperThumbnail();
}

void pad::onThumbnailDurationReady(const QString &path, qlonglong ms)
{
    if (path != m_content.filePath)
        return;
    setDuration(ms);
    update();
}

void pad::onVideoFormatReady(const QString &path, const QSize &size)
{
    if (path != m_content.filePath)
        return;
    m_content.media.videoSize = size;
    // Fills the size only while it is unknown, so one already reported is kept.
    if (!m_content.media.thumbnailSize.isValid())
        m_content.media.thumbnailSize = size;
    emit mediaContentChanged();
}

void pad::onProbeDuration(qint64 ms)
{
    // The player reports 0 while it does not know yet (and when its source is cleared): that
    // is no duration, and a still picture has none to learn.
    if (ms <= 0 || m_content.isImage())
        return;
    setDuration(ms);
    update();
}

void pad::onProbePosition(qint64 ms)
{
    // Progress is the share of the duration, 30000 of 120000 ms being 0.25, and 0 while the
    // duration is unknown, which also avoids dividing by zero.
    m_play.position = ms;
    m_play.progress =
        m_content.media.durationMs > 0
            ? static_cast<float>(static_cast<double>(ms) / static_cast<double>(m_content.media.durationMs))
            : 0.0f;
    emit progressChanged(m_play.progress);
    update();
}

void pad::onProbeStatus(int status)
{
    // Only two states matter here: a file that cannot be played marks the pad, and the end of the
    // media is announced. The others are ignored.
    if (status == MediaPlayer::InvalidMedia) {
        // Only for the pad's own file: a source cleared or replaced since is not this file.
        if (hasMedia() && !isImage() && !sourceUrl().isEmpty() && m_probePlayer->source() == sourceUrl()) {
            m_content.media.undecodable = true;
            qCWarning(lcPad) << "PAD: cannot decode" << m_content.filePath << "-"
                             << m_probePlayer->errorString();
            refreshButtonText();
            update();
        }
        return;
    }
    if (status != MediaPlayer::EndOfMedia)
        return;
    logInfo(QStringLiteral("Finished playing \"%1\"").arg(m_content.filePath));
    emit audioPlaybackFinished();
    // A picture has no end of its own to announce, so only the audio signal above goes out for it.
    if (!m_content.isImage())
        emit playbackFinished();
}

// --- settings ----------------------------------------------------------------------------------

void pad::setColor(const QColor &color)
{
    // An invalid colour is ignored and the pad keeps the one it has.
    if (!color.isValid())
        return;
    m_content.color = color;
    refreshColors();
    update();
}

void pad::setShortcut(int key)
{
    // Stored before the board is told: assignPlaylistKey() compares the pad's key with the new
    // one. For a member, the badge is refreshed by the board's decorations, so the pad does it
    // itself only without a playlist.
    m_content.shortcut = key;
    SoundBoard *b = board();
    if (b && b->playlistOf(this) > 0)
        b->assignPlaylistKey(this, key);
    else
        refreshShortcutBadge();
}

void pad::setLoopEnabled(bool enabled)
{
    // The pad keeps its own flag even as a playlist member. The board then makes it the playlist's
    // loop, and that one decides what the members show.
    m_content.loopEnabled = enabled;
    refreshLoopButton();
    emit loopEnabledChanged(this, enabled);
    SoundBoard *b = board();
    if (b && b->playlistOf(this) > 0)
        b->assignPlaylistLoop(this, enabled);
}

void pad::setPreviewMode(bool on)
{
    m_content.previewMode = on;
    m_eyeButton->setIcon(m_icons.previewSwitch(on));
    layoutBadges();
    update();
}

void pad::togglePreviewMode()
{
    setPreviewMode(!m_content.previewMode);
}

void pad::onEyeClicked()
{
    togglePreviewMode();
}

void pad::setBoard(SoundBoard *board)
{
    m_board = board;
    m_boardGuard = board;
}

SoundBoard *pad::board() const
{
    // Null once the guard is empty, so callers test the result before each use.
    return m_boardGuard ? m_board : nullptr;
}

// --- on air ------------------------------------------------------------------------------------

bool pad::isPlaying() const
{
    // There is no separate flag: whatever starts or stops this timer puts the pad on or off air.
    return m_playTimer->isActive();
}

// The clock counts from zero at each start. Time already spent on air is in m_playClockBase, which
// callers set first.
void pad::startPlayClock()
{
    m_playClock.start();
    m_playTimer->start(PlayTimerMs);
}

void pad::showPlayError(const QString &text)
{
    m_playError = text;
    refreshButtonText();
    update();
}

void pad::notifyPlaybackStarted()
{
    // Playback has started, so a message from an earlier failed attempt no longer applies.
    if (!m_playError.isEmpty()) {
        m_playError.clear();
        refreshButtonText();
    }
    if (!m_content.media.hasMedia) {
        m_playTimer->stop();
        setInfoText(tr("No Media"));
        m_infoLabel->show();
        return;
    }
    switch (m_content.media.mediaType) {
    case Image:
        setInfoText(tr("In: 00:00"));
        break;
    case Video:
    case Audio:
        // The same width rule as every later tick, so a narrow pad is not clipped for its first second.
        setInfoText(PadLabels::onAirText(width(), m_play.durationSeconds, m_play.elapsedSeconds,
                                         m_play.remainingSeconds));
        break;
    // Unknown content returns before the clock starts, so the pad does not count as playing and no
    // start is announced.
    case Unknown:
        return;
    }
    m_infoLabel->show();
    m_onAirMovedTo = nullptr; // this pad's own content is on air now
    m_onAirOrphaned = false;
    // Carries over the seconds already elapsed, so the display continues from there and does not
    // jump back to zero.
    m_playClockBase = m_play.elapsedSeconds * qint64(1000);
    startPlayClock();
    m_painter->applyInfoLabelColour();
    emit playbackStarted();
}

// Resets clock and text, then passes the stop on to the pad that took this one's content while on
// air. The timer stops first, so a pad already handled no longer counts as playing and a circle of
// moves comes to an end.
void pad::notifyPlaybackStopped()
{
    m_playTimer->stop();
    m_playClock.invalidate();
    m_playClockBase = 0;
    m_painter->applyInfoLabelColour();
    // Sets elapsed to 0 and remaining to the full duration; the signal below reports these values.
    setDuration(m_content.media.durationMs);
    emit timecodeChanged(m_play.durationSeconds, m_play.elapsedSeconds, m_play.remainingSeconds);
    emit playbackStopped();
    if (pad *holder = movedOnAirHolder(); holder && holder->isPlaying())
        holder->notifyPlaybackStopped();
}

// Follows the trail of content that left this pad while on air. Moved from A to B and then to C, A
// points to B and B to C, so A gets C. Null means that nothing moved on.
pad *pad::movedOnAirHolder() const
{
    pad *holder = m_onAirMovedTo.data();
    // Content may have moved on again; a loop of moves ends the search.
    QList<const pad *> seen{this};
    while (holder && holder->m_onAirMovedTo && !seen.contains(holder)) {
        seen << holder;
        if (seen.contains(holder->m_onAirMovedTo.data()))
            break;
        holder = holder->m_onAirMovedTo.data();
    }
    return holder != this ? holder : nullptr;
}

// --- playlist decoration -----------------------------------------------------------------------

void pad::setPlaylistDecoration(bool active, bool loop)
{
    m_playlistLoopActive = active;
    m_playlistLoop = loop;
    refreshLoopButton();
}

void pad::setPlaylistShortcut(int key)
{
    m_playlistShortcut = key;
    refreshShortcutBadge();
}

void pad::refreshPlaylistBadge()
{
    m_labels->refreshPlaylistBadge();
}

int pad::effectiveShortcut() const
{
    // A playlist's key wins over the pad's own, so every member shows it although just one of them
    // holds it.
    return m_playlistShortcut != Qt::Key_unknown ? m_playlistShortcut : m_content.shortcut;
}

// --- face ----------------------------------------------------------------------------------------

void pad::refreshButtonText()
{
    m_labels->refreshButtonText();
}

void pad::refreshColors()
{
    m_painter->refreshColors();
    refreshShortcutBadge();
}

void pad::refreshTimecode()
{
    m_labels->refreshTimecode();
}

void pad::layoutBadges()
{
    m_painter->layoutBadges();
}

void pad::refreshLoopButton()
{
    // For a playlist member the playlist's loop alone decides: a pad whose own loop is on shows no
    // loop sign in a playlist that does not loop.
    const bool looping = m_playlistLoopActive ? m_playlistLoop : m_content.loopEnabled;
    m_loopButton->setVisible(m_content.media.hasMedia && looping);
    layoutBadges();
    update();
}

void pad::refreshShortcutBadge()
{
    m_labels->refreshShortcutBadge();
}

void pad::setInfoText(const QString &text)
{
    m_infoLabel->setText(text);
    m_painter->fitInfoLabel();
}

QString pad::titleText() const
{
    return m_painter->titleText();
}

QRect pad::titleRect() const
{
    return m_painter->titleRect();
}

void pad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_painter->paint(painter);
}

void pad::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_painter->applyGeometry();
    // The on-air text depends on the pad's width, so it is built anew for the new size.
    refreshTimecode();
    considerSharperThumbnail();
}

// --- content exchange ----------------------------------------------------------------------------

void pad::cancelExchangeWait()
{
    // Resetting the handle makes repeated calls harmless; most ways of changing content call this
    // without knowing whether a wait is armed.
    if (m_exchangeWait) {
        disconnect(m_exchangeWait);
        m_exchangeWait = QMetaObject::Connection();
    }
}

// A one-time wait: the first loaded, invalid or empty status ends it. Arm it before the source is
// set, or the loaded status could pass unseen.
void pad::armExchangeWait(qint64 positionMs, bool onAir)
{
    cancelExchangeWait();
    // The engine reports LoadingMedia first; only a loaded source can be positioned. A source
    // that fails to load ends the wait.
    m_exchangeWait =
        connect(m_probePlayer, &MediaPlayer::mediaStatusChanged, this,
                [this, positionMs, onAir](MediaPlayer::MediaStatus status) {
                    if (status == MediaPlayer::InvalidMedia || status == MediaPlayer::NoMedia) {
                        cancelExchangeWait();
                        return;
                    }
                    if (status != MediaPlayer::LoadedMedia && status != MediaPlayer::BufferedMedia)
                        return;
                    // Qt keeps a running functor alive until it returns, so the captured values
                    // remain usable after this disconnect.
                    cancelExchangeWait();
                    m_probePlayer->setPosition(positionMs);
                    // Content off air is only positioned: a paused player would hold
                    // a decoder for every pad a sort touched.
                    if (onAir)
                        m_probePlayer->play();
                });
}

// Runs after the contents were swapped, so sourceUrl() names the file that has just arrived, and
// onAir and positionMs describe that content too.
void pad::takeExchangedPlayer(bool onAir, qint64 positionMs)
{
    // Only content on air needs the player (its position runs on); content off air opens
    // no file, so a sort of a hundred pads does not open a hundred files.
    const QUrl source = onAir && !isImage() ? sourceUrl() : QUrl();
    cancelExchangeWait();
    if (!source.isEmpty()) {
        if (m_probePlayer->source() == source &&
            (m_probePlayer->mediaStatus() == MediaPlayer::LoadedMedia ||
             m_probePlayer->mediaStatus() == MediaPlayer::BufferedMedia)) {
            // Same file on both pads: nothing to load, position at once.
            m_probePlayer->setPosition(positionMs);
            if (onAir)
                m_probePlayer->play();
            else if (m_probePlayer->playbackState() == MediaPlayer::PlayingState)
                m_probePlayer->stop();
            return;
        }
        // Armed ahead of setSource() below, whose status changes it listens for.
        armExchangeWait(positionMs, onAir);
    }
    m_probePlayer->stop();
    m_probePlayer->setSource(source);
}

// The timers and the button belong to the pad and did not move with m_content and m_play, so they
// are matched to the new content here.
void pad::showExchangedState(bool onAir, qint64 onAirMs)
{
    m_button->setChecked(onAir);
    if (onAir) {
        // Set before the clock restarts at zero, so that base plus clock continues the time on
        // air.
        m_playClockBase = onAirMs;
        startPlayClock();
    } else {
        m_playTimer->stop();
        m_playClock.invalidate();
        m_playClockBase = 0;
    }
    // The glow animates exactly while it is on.
    if (m_play.glowActive && !m_glowTimer->isActive())
        m_glowTimer->start(GlowTimerMs);
    else if (!m_play.glowActive)
        m_glowTimer->stop();
}

// Swaps everything two pads hold, including being on air. On false nothing has changed: a pad is
// missing, both are the same, or one of the boards is locked against swapping.
bool pad::exchangeContent(pad *a, pad *b)
{
    if (!a || !b || a == b)
        return false;
    const SoundBoard *boardA = a->board();
    const SoundBoard *boardB = b->board();
    if ((boardA && boardA->isPadSwapLocked()) || (boardB && boardB->isPadSwapLocked()))
        return false;

    // Read before any step below, because being on air is the state of the pads' timers, which
    // showExchangedState() changes.
    const bool aOnAir = a->isPlaying();
    const bool bOnAir = b->isPlaying();
    // A player runs only content moved on air; otherwise the pad's own record is the position.
    const auto positionOf = [](const pad *p) {
        return p->m_probePlayer && !p->m_probePlayer->source().isEmpty() ? p->m_probePlayer->position()
                                                                         : p->m_play.position;
    };
    const qint64 aPosition = positionOf(a);
    const qint64 bPosition = positionOf(b);
    // The on-air clock moves with the content, to the millisecond.
    const qint64 aOnAirMs =
        aOnAir && a->m_playClock.isValid() ? a->m_playClock.elapsed() + a->m_playClockBase : 0;
    // Example: a clock at 4200 ms over a base of 10000 gives 14200. The pad receiving the content
    // restarts its clock at 0 with 14200 as base, so no time is lost.
    const qint64 bOnAirMs =
        bOnAir && b->m_playClock.isValid() ? b->m_playClock.elapsed() + b->m_playClockBase : 0;

    std::swap(a->m_content, b->m_content);
    std::swap(a->m_play, b->m_play);
    // The swapped record may hold an older position than the player reported, so the values read
    // above are written over it, crosswise.
    a->m_play.position = bPosition;
    b->m_play.position = aPosition;

    struct Move
    {
        pad *target;
        bool onAir;
        qint64 positionMs;
        qint64 onAirMs;
    };
    // Each pad is paired with the state of the other one, since that content is now its own.
    const Move moves[] = {{a, bOnAir, bPosition, bOnAirMs}, {b, aOnAir, aPosition, aOnAirMs}};

    for (const Move &m : moves)
        m.target->takeExchangedPlayer(m.onAir, m.positionMs);

    // Content on air whose origin is gone takes that state along, with the bus that will end it.
    if (a->m_onAirOrphaned != b->m_onAirOrphaned) {
        // Reached only if exactly one pad is orphaned; with both or neither, the flags already fit
        // after the swap.
        pad *from = a->m_onAirOrphaned ? a : b;
        pad *to = from == a ? b : a;
        from->m_onAirOrphaned = false;
        to->adoptOrphanedOnAir(from->m_bus.data());
    }

    // A pad that now holds the content on air is the end of that content's trail.
    if (bOnAir)
        a->m_onAirMovedTo = nullptr;
    if (aOnAir)
        b->m_onAirMovedTo = nullptr;
    // Set after both trails were cleared. If both pads were on air, each points to the other, and
    // movedOnAirHolder() detects that circle and stops at the neighbour.
    if (aOnAir)
        a->m_onAirMovedTo = b;
    if (bOnAir)
        b->m_onAirMovedTo = a;

    for (const Move &m : moves)
        m.target->showExchangedState(m.onAir, m.onAirMs);

    for (const Move &m : moves) {
        // An examination under way went with the file it was for: it starts again here.
        pad *p = m.target;
        if (p->m_content.needsProbe())
            p->m_probe->examine(p->m_content.filePath, p->m_content.media.mediaType, p->thumbnailBox());
        else
            p->m_probe->cancel();
        p->refreshFace();
    }

    qCDebug(lcPad) << "PAD EXCHANGE:" << a << a->m_content.filePath << "<->" << b << b->m_content.filePath;
    // Playlist entries name cells, so the board has to move them after the content. This comes
    // last, because its decorations write keys to pads that must already hold their new content.
    if (boardA && boardA == boardB)
        a->board()->contentMoved(a, b);
    return true;
}

// --- interaction ---------------------------------------------------------------------------------

void pad::onClicked()
{
    qCDebug(lcPad) << ">>> BUTTON CLICK:" << this << m_content.filePath;
    SoundBoard *b = board();
    // Without a board nobody can confirm the pointer, so the click has no effect.
    if (!b)
        return;
    if (m_triggeredByShortcut) {
        qCDebug(lcPad) << ">>> KEYBOARD SHORTCUT"
                       << "MANDATORY ID bypassed"
                       << "source =" << this;
    } else if (!b->validateClick(this)) {
        qCDebug(lcPad) << ">>> CLICK BLOCKED"
                       << "Mandatory ID not valid"
                       << "source =" << this;
        return;
    }
    // The reaction time of a pointer: keys, MIDI and remotes have none to report.
    if (!m_triggeredByShortcut)
        logInfo(QStringLiteral("TIME BEFORE BEING PLAYED %1 ms | Source=%2")
                    .arg(b->hoverElapsedMs())
                    .arg(m_content.filePath));
    if (!m_content.media.hasMedia)
        return;
    // Copied, because a receiver of the signal may give the pad other content or remove it.
    const QString path = m_content.filePath;
    if (m_content.previewMode) {
        qCDebug(lcPad) << ">>> PAD PREVIEW REQUESTED:" << this << path;
        emit previewRequested(this, path);
    } else {
        // The log line after this signal uses only the copied path and the plain address, as the
        // pad itself may be gone by then.
        emit deckASingleContentRequested(this, path);
        qCDebug(lcPad) << ">>> PAD PLAY MEDIA → DECK A:" << static_cast<const void *>(this) << path;
    }
}

void pad::triggerFromShortcut()
{
    if (!m_content.media.hasMedia)
        return;
    // The click may end with this pad gone (a project load replaces the boards).
    QPointer<pad> self(this);
    // Makes onClicked() skip the board's hover check and the reaction time, which a key has no
    // pointer for.
    m_triggeredByShortcut = true;
    // The click path itself, not a click on the button: the desk lock disables the buttons,
    // yet the keys must keep playing pads.
    onClicked();
    if (self)
        m_triggeredByShortcut = false;
}

// Asks for deck A directly: neither the hover check nor the preview mode applies here.
void pad::requestDeckA()
{
    if (!m_content.media.hasMedia)
        return;
    const QString path = m_content.filePath;
    emit deckASingleContentRequested(this, path);
    qCDebug(lcPad) << ">>> PAD PLAY MEDIA → DECK A:" << static_cast<const void *>(this) << path;
}

QByteArray pad::dragPayload() const
{
    return PadDrag::payloadFor(m_serial);
}

pad *pad::padFromPayload(const QByteArray &payload)
{
    return PadDrag::padFor(payload);
}

bool pad::isInternalDrag(const QDropEvent *event)
{
    // Qt gives a drag a source object only if it began in this application; for one from outside
    // it is null.
    return event && event->source() != nullptr;
}

bool pad::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_button)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::Enter:
        // Entering and leaving feed the board's pre-identification, which validateClick() consults
        // when the click comes.
        if (SoundBoard *b = board())
            b->hoverEnter(this);
        break;
    case QEvent::Leave:
        if (SoundBoard *b = board())
            b->hoverLeave(this);
        break;
    case QEvent::DragEnter: {
        auto *dragEvent = static_cast<QDragEnterEvent *>(event);
        if (dragEvent->mimeData() &&
            dragEvent->mimeData()->hasFormat(QLatin1String(PlaylistRemoveMimeType))) {
            dragEvent->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Remembers where the press began so that MouseMove can tell a drag from a click. The
        // event still goes on to the button, which needs it to report clicks.
        if (mouse->button() == Qt::LeftButton) {
            const QPoint p = mouse->position().toPoint();
            m_pressX = p.x();
            m_pressY = p.y();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            const QPoint p = mouse->position().toPoint();
            // Horizontal and vertical travel are added: 6 and 5 pixels make 11, enough for a drag
            // where the start distance is 10.
            const int distance = std::abs(p.x() - m_pressX) + std::abs(p.y() - m_pressY);
            if (distance >= QApplication::startDragDistance()) {
                startDrag();
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void pad::startDrag()
{
    auto *mime = new QMimeData();
    mime->setData(QLatin1String(PadMimeType), dragPayload());
    auto *drag = new QDrag(m_button);
    drag->setMimeData(mime);
    // The thumbnail, reduced to fit 96 by 54, travels with the pointer; without one Qt uses its
    // default picture.
    if (!m_content.media.thumbnail.isNull())
        drag->setPixmap(QPixmap::fromImage(
            m_content.media.thumbnail.scaled(96, 54, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // exec() runs an event loop until the drop, and the pad may be deleted meanwhile.
    QPointer<pad> self(this);
    drag->exec(Qt::MoveAction);
    // The drag swallowed the release: without this the button would stay pressed and the
    // next release over it would count as a click.
    if (self)
        m_button->setDown(false);
}

// Accepts any drag that carries data; what it is worth is decided in dropEvent().
void pad::dragEnterEvent(QDragEnterEvent *event)
{
    qCDebug(lcPad) << "PAD: dragEnterEvent received";
    if (!event->mimeData()) {
        event->ignore();
        return;
    }
    if (event->mimeData()->hasFormat(QLatin1String(PlaylistRemoveMimeType)))
        qCDebug(lcPad) << "PAD: PLAYLIST REMOVE dragEnter";
    event->acceptProposedAction();
}

// The program's own formats are tested before file addresses, and each of these branches returns,
// so a refused pad drop or playlist removal is never taken for a file.
void pad::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime) {
        event->ignore();
        return;
    }

    if (mime->hasFormat(QLatin1String(PadMimeType))) {
        // Only a drag that started in this program may name a pad, and the pad is looked up
        // among the live ones.
        pad *source =
            isInternalDrag(event) ? padFromPayload(mime->data(QLatin1String(PadMimeType))) : nullptr;
        // Pads trade content only within one board, and a pad dropped on itself changes nothing.
        if (source && source != this && source->board() == board())
            exchangeContent(source, this);
        else
            qCDebug(lcPad) << "PAD: pad drop ignored" << this << "internal =" << isInternalDrag(event)
                           << "source found =" << (source != nullptr);
        event->acceptProposedAction();
        return;
    }

    if (mime->hasFormat(QLatin1String(PlaylistRemoveMimeType))) {
        SoundBoard *b = board();
        if (isInternalDrag(event) && b)
            b->removePadFromPlaylists(this);
        else
            qCDebug(lcPad) << "PAD: playlist removal from outside this program ignored" << this;
        event->acceptProposedAction();
        return;
    }

    const QList<QUrl> urls = mime->urls();
    // One pad cannot hold several files, so it passes the whole list on and keeps its own content.
    if (urls.size() >= 2) {
        emit multipleFilesDropped(urls);
        event->acceptProposedAction();
        return;
    }
    if (urls.size() == 1) {
        const QString path = urls.first().toLocalFile();
        // An address that is not a local file gives an empty path, and the drop is then ignored.
        if (!path.isEmpty()) {
            loadMedia(path);
            event->acceptProposedAction();
            return;
        }
    }
    event->ignore();
}

// --- bus and glow --------------------------------------------------------------------------------

void pad::setUniversalComponents(UniversalComponents *bus)
{
    // The same bus again needs no work. The second condition covers a bus that was destroyed:
    // m_bus is then null already, yet the old connections are still listed, so passing null must
    // go on to drop them and put the glow out.
    if (bus == m_bus.data() && (bus || m_busConnections.isEmpty()))
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_busConnections))
        disconnect(c);
    m_busConnections.clear();
    m_bus = bus;
    if (!bus) {
        // With no bus left, no stop or end could reach the pad to put the glow out.
        setGlowActive(false);
        return;
    }
    m_busConnections << connect(bus, &UniversalComponents::playing, this, [this](pad *source) {
        busPlaying(source);
    }) << connect(bus, &UniversalComponents::stopped, this, [this](pad *source) {
        busStopped(source);
    }) << connect(bus, &UniversalComponents::ended, this, [this](pad *source) { busEnded(source); });
}

UniversalComponents *pad::universalComponents() const
{
    return m_bus.data();
}

// Called by a pad being destroyed, or by an exchange that moves such content on. The bus comes
// along because only its next announcement ends the state; a null bus leaves the pad with its own.
void pad::adoptOrphanedOnAir(UniversalComponents *bus)
{
    qCDebug(lcPad) << "PAD: on-air content left without its origin pad" << static_cast<const void *>(this)
                   << m_content.filePath;
    m_onAirOrphaned = true;
    if (bus && m_bus.data() != bus)
        setUniversalComponents(bus);
}

// True means the announcement has been dealt with, so busStopped() and busEnded() go no further.
// An announcement naming this pad leaves the state alone and is handled the normal way.
bool pad::endOrphanedOnAir(pad *source)
{
    // Whatever the bus announces next is about the program, which no longer names this content:
    // a stop, an end, or something else going to air.
    if (!m_onAirOrphaned || source == this)
        return false;
    // Cleared before the stop is reported, so nothing triggered by that report finds the pad still
    // orphaned.
    m_onAirOrphaned = false;
    qCDebug(lcPad) << "PAD: orphaned on-air content taken off air" << static_cast<const void *>(this);
    if (isPlaying())
        notifyPlaybackStopped();
    glowOffForStop();
    return true;
}

void pad::busPlaying(pad *source)
{
    // Comes before the source test, because another pad going to air is exactly what ends orphaned
    // content here.
    endOrphanedOnAir(source);
    qCDebug(lcPad) << "[GLOW] PLAYING received"
                   << "pad =" << static_cast<const void *>(this)
                   << "source =" << static_cast<const void *>(source) << "match =" << (source == this);
    if (source != this)
        return;
    SoundBoard *b = board();
    const int number = b ? b->playlistOf(this) : 0;
    qCDebug(lcPad) << "[GLOW] SOURCE PAD" << static_cast<const void *>(this) << m_content.filePath
                   << "board =" << static_cast<const void *>(b) << "playlist =" << number;
    // A pad outside any playlist lights alone; a member lights its whole playlist in the leader's
    // colour.
    if (number <= 0)
        setGlowActive(true);
    else
        b->setPlaylistGlow(this, true);
}

void pad::busStopped(pad *source)
{
    if (endOrphanedOnAir(source))
        return;
    if (source != this)
        return;
    glowOffForStop();
    // The bus names the pad that was started, but its content may have been moved since, so the
    // pad holding it now goes dark as well.
    if (pad *holder = movedOnAirHolder())
        holder->glowOffForStop();
}

// For a playlist member a stop darkens the whole playlist, not just this pad.
void pad::glowOffForStop()
{
    SoundBoard *b = board();
    if (b && b->playlistOf(this) > 0)
        b->setPlaylistGlow(this, false);
    else
        setGlowActive(false);
}

void pad::busEnded(pad *source)
{
    if (endOrphanedOnAir(source))
        return;
    if (source != this)
        return;
    offAirForEnd();
    if (pad *holder = movedOnAirHolder())
        holder->offAirForEnd();
}

// Puts out this pad's glow alone. When a playlist ends, SoundBoard::onNaturalEnd() darkens its
// members.
void pad::offAirForEnd()
{
    m_playTimer->stop();
    setGlowActive(false);
}

void pad::setGlowActive(bool on)
{
    qCDebug(lcPad) << "[GLOW] setGlowActive" << static_cast<const void *>(this) << m_content.filePath << on;
    m_play.glowActive = on;
    if (on) {
        // Starts at full brightness and drifts from there, so a pad going on air is noticed at
        // once.
        m_play.glowIntensity = 1.0f;
        m_glowTarget = static_cast<float>(freshGlowTarget());
        // A running timer is left alone, so lighting the pad again does not delay its next tick.
        if (!m_glowTimer->isActive())
            m_glowTimer->start(GlowTimerMs);
    } else {
        m_glowTimer->stop();
        m_play.glowIntensity = 0.0f;
        m_glowTarget = 0.0f;
    }
    qCDebug(lcPad) << "[GLOW] STATE"
                   << "active =" << m_play.glowActive << "timer =" << (m_glowTimer != nullptr)
                   << "running =" << m_glowTimer->isActive();
    update();
}

void pad::onGlowTick()
{
    // Replacing m_play, as setContent() does, can clear the flag without stopping the timer; the
    // next tick then stops it.
    if (!m_play.glowActive) {
        m_glowTimer->stop();
        return;
    }
    constexpr float Step = 0.02f;
    // From 1.0 towards 0.9 the glow takes five steps of 0.02; once closer than 0.01 it lands on
    // the target and draws a new one. The min and max below keep a step from overshooting.
    if (std::abs(m_play.glowIntensity - m_glowTarget) < 0.01f) {
        m_play.glowIntensity = m_glowTarget;
        m_glowTarget = static_cast<float>(freshGlowTarget());
    }
    if (m_glowTarget > m_play.glowIntensity)
        m_play.glowIntensity = std::min(m_play.glowIntensity + Step, m_glowTarget);
    else if (m_glowTarget < m_play.glowIntensity)
        m_play.glowIntensity = std::max(m_play.glowIntensity - Step, m_glowTarget);
    m_play.glowIntensity = std::clamp(m_play.glowIntensity, 0.0f, 1.0f);
    update();
}

void pad::setGlowColorOverride(bool on)
{
    m_glowColorOverride = on;
    update();
}

void pad::setGlowColor(const QColor &color)
{
    m_glowColor = color;
    update();
}

bool pad::isGlowTimerActive() const
{
    return m_glowTimer->isActive();
}

QColor pad::glowRingColor() const
{
    // The override colour counts only while it is switched on and valid; otherwise the ring takes
    // the pad's own colour.
    QColor c = (m_glowColorOverride && m_glowColor.isValid()) ? m_glowColor : m_content.color;
    // Very dark colours would hardly show as a ring. Lightness runs from 0 to 255, and
    // lighter(160) multiplies the brightness by 1.6, so a grey of 30 becomes 48.
    if (c.lightness() < 45)
        c = c.lighter(160);
    return c;
}

// --- menu ----------------------------------------------------------------------------------------

void pad::openMenu()
{
    // On the heap and guarded: the pad may go while the menu (or a box it opened) runs.
    QPointer<QMenu> menu = new QMenu(this);
    applyMenuStyle(menu);
    populateMenu(menu);
    menu->exec(m_settingsButton->mapToGlobal(QPoint(0, m_settingsButton->height())));
    // If the pad was deleted while the menu ran, the menu went with it as its child and the
    // pointer is null, which makes this delete a no-op. Nothing after exec() touches the pad's
    // members.
    delete menu.data();
}

void pad::populateMenu(QMenu *menu)
{
    m_labels->populateMenu(menu);
}

void pad::deleteAfterConfirmation()
{
    // A function and not a stored result, because the answer is needed twice: before the question
    // and again after it.
    const auto busy = [this] {
        if (m_probePlayer->playbackState() == MediaPlayer::PlayingState || isPlaying())
            return true;
        const SoundBoard *b = board();
        return b && b->isPadBusy(this);
    };
    const QString title = tr("Cannot delete pad");
    const QString text = tr("Pad is currently playing.\nPlease stop playback before deleting.");
    if (busy()) {
        QMessageBox::warning(this, title, text);
        return;
    }
    QPointer<pad> self(this);
    const auto answer =
        QMessageBox::question(this, tr("Delete pad"), tr("Do you really want to delete this pad?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The pad is tested first, since it may have been deleted while the question was open.
    if (!self || answer != QMessageBox::Yes)
        return;
    // A key may have put the pad on air while the question was open.
    if (busy()) {
        QMessageBox::warning(this, title, text);
        return;
    }
    qCDebug(lcPad) << "PAD: deleted content of" << static_cast<const void *>(this) << m_content.filePath;
    // Membership goes before the content: clearing the key of a pad that is still a member would
    // clear the key of the whole playlist.
    if (SoundBoard *b = board())
        b->removePadFromPlaylists(this);
    clearContent();
}
