/*
 * Previews a local file inside the monitor, apart from the program output. A MediaPlayer delivers
 * pictures to a video sink and sound to an audio tap; the slots here turn them into a pixmap on
 * one label and into levels on the meter, while the player's signals drive the time labels, the
 * progress bar and the status word. Colour bars use the same label as the video, so whichever was
 * set last is what shows. loadPreview must come before play, and stopPreview forgets the path, so
 * a further play needs a new load.
 */
#include "PRWMonitor.h"

#include "AudioBufferOutput.h"
#include "AudioMetering.h"
#include "FrameImage.h"
#include "AudioOutput.h"
#include "MediaPlayer.h"
#include "MonitorChrome.h"
#include "MonitorLogging.h"
#include "MonitorText.h"
#include "Vumeter.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Large enough for the 160 x 90 picture on any screen scale; the colour-bar file is 4K.
constexpr QSize kColorBarsDecodeSize(640, 360);

const char kStopButtonStyle[] =
    "QPushButton { background-color: #666666; color: white; font-weight: bold; border: 1px solid #ff3333;"
    " border-radius: 4px; padding: 4px 12px; }"
    "QPushButton:hover { background-color: #d00000; }"
    "QPushButton:pressed { background-color: #800000; }";

} // namespace

PRWMonitor::PRWMonitor(QWidget *parent) : QWidget(parent)
{
    // The widgets have to exist first: the connections and the calls below use the labels, the
    // slider and the meter.
    setupUi();

    m_player = new MediaPlayer(this);
    m_audioTap = new AudioBufferOutput(this);
    m_videoSink = new QVideoSink(this);
    m_player->setAudioBufferOutput(m_audioTap);
    m_player->setVideoSink(m_videoSink);

    connect(m_stopPreviewButton, &QPushButton::clicked, this, &PRWMonitor::stopPreview);
    connect(m_audioTap, &AudioBufferOutput::audioBufferReceived, this, &PRWMonitor::onAudioBuffer);
    connect(m_videoSink, &QVideoSink::videoFrameChanged, this, &PRWMonitor::onVideoFrame);
    // Position and duration arrive as separate signals, so each handler pairs its new value with
    // the player's current value of the other.
    connect(m_player, &MediaPlayer::positionChanged, this,
            [this](qint64 position) { updateTimecodes(position, m_player->duration()); });
    connect(m_player, &MediaPlayer::durationChanged, this,
            [this](qint64 duration) { updateTimecodes(m_player->position(), duration); });
    connect(m_player, &MediaPlayer::playbackStateChanged, this, [this](MediaPlayer::PlaybackState state) {
        // Other states are ignored on purpose of the status word: leaving the playing state must
        // not overwrite "ENDED" or "STOPPED", which are set elsewhere.
        if (state == MediaPlayer::PlayingState)
            setStatus(QStringLiteral("PLAYING"));
    });
    connect(m_player, &MediaPlayer::mediaStatusChanged, this, [this](MediaPlayer::MediaStatus status) {
        if (status == MediaPlayer::EndOfMedia)
            setStatus(QStringLiteral("ENDED"));
        // A preview without pictures (a sound file) would otherwise run under the last
        // picture of the one before.
        if (status == MediaPlayer::LoadedMedia && !m_player->hasVideo())
            showColorBars();
    });
    connect(m_player, &MediaPlayer::errorOccurred, this,
            [this](MediaPlayer::Error, const QString &errorString) { onPlayerError(errorString); });

    m_progressBar->setStyleSheet(MonitorChrome::progressBarStyleSheet());
    // sliderMoved comes from the user dragging the handle, not from setValue, so the position
    // updates that move the bar do not turn into seeks.
    connect(m_progressBar, &QSlider::sliderMoved, this, &PRWMonitor::seekToSliderValue);

    m_videoPlaceholder->setScaledContents(true);
    showColorBars();
    m_progressBar->setValue(0);
    resetTimecodes();
    m_videoPlaceholder->lower();
    m_videoFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setStatus(QStringLiteral("EMPTY"));
    buildSettingsMenu();
}

PRWMonitor::~PRWMonitor()
{
    // The player goes first, so that nothing it still delivers reaches half-destroyed children.
    delete m_player;
    // loadPreview, play, stopPreview and seekToSliderValue test this pointer and do nothing once
    // it is null.
    m_player = nullptr;
}

void PRWMonitor::setupUi()
{
    const MonitorChrome::Column column = MonitorChrome::buildColumn(this, QStringLiteral("PREVIEW"));
    QVBoxLayout *mainLayout = column.layout;
    m_settingsButton = column.header.settingsButton;

    const MonitorChrome::PictureRow row = MonitorChrome::buildPictureRow(this);
    m_vumeter = row.vumeter;
    m_videoFrame = row.videoFrame;
    auto *videoLayout = new QVBoxLayout(m_videoFrame);
    videoLayout->setObjectName(QStringLiteral("videoLayout"));
    videoLayout->setSpacing(0);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    m_videoPlaceholder = new QLabel(m_videoFrame);
    m_videoPlaceholder->setObjectName(QStringLiteral("videoPlaceholder"));
    m_videoPlaceholder->setScaledContents(true);
    videoLayout->addWidget(m_videoPlaceholder);
    mainLayout->addLayout(row.layout);

    m_progressBar = MonitorChrome::buildProgressBar(this);
    mainLayout->addWidget(m_progressBar);

    const MonitorChrome::InfoFrame info = MonitorChrome::buildInfoFrame(
        this, QStringLiteral("QFrame { background-color: rgba(0, 0, 0, 115); border: none; }"));
    m_durationLabel = info.duration;
    m_statusLabel = info.status;
    m_inLabel = info.in;
    m_outLabel = info.out;
    mainLayout->addWidget(info.frame);
    mainLayout->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Fixed));

    m_stopPreviewButton = new QPushButton(QStringLiteral("STOP PREVIEW"), this);
    m_stopPreviewButton->setObjectName(QStringLiteral("stopPreviewButton"));
    m_stopPreviewButton->setMinimumHeight(32);
    m_stopPreviewButton->setMaximumHeight(40);
    m_stopPreviewButton->setStyleSheet(QLatin1String(kStopButtonStyle));
    mainLayout->addWidget(m_stopPreviewButton);

    // The menu is built later, at the end of the constructor. The lambda reads the member when the
    // button is clicked, so connecting it this early works.
    connect(m_settingsButton, &QPushButton::clicked, this,
            [this] { MonitorChrome::execMenuBelow(m_settingsMenu, m_settingsButton); });
}

void PRWMonitor::buildSettingsMenu()
{
    m_settingsMenu = new QMenu(this);
    m_progressBarAction = MonitorChrome::addProgressBarToggle(m_settingsMenu, m_progressBar);
    m_settingsMenu->addSeparator();
    // The preview's own picture only: nothing goes on air and a running preview keeps playing.
    m_colorBarsAction = m_settingsMenu->addAction(QStringLiteral("Show colorbars"));
    // A running preview replaces the bars with its next valid frame, since both are drawn on the
    // same label.
    connect(m_colorBarsAction, &QAction::triggered, this, [this] {
        showColorBars();
        m_videoPlaceholder->lower();
        setStatus(QStringLiteral("EMPTY"));
    });
}

// Only stores the path; the picture changes at the next showColorBars call, which notices that the
// path differs from that of the cached pixmap.
void PRWMonitor::setColorBarsPath(const QString &path)
{
    m_colorBarsPath = path;
}

// Sets the source without starting it. The status stays "EMPTY" until the player reports that it
// is playing.
void PRWMonitor::loadPreview(const QString &path)
{
    if (!m_player)
        return;
    m_currentPath = path;
    m_player->setSource(QUrl::fromLocalFile(path));
    setStatus(QStringLiteral("EMPTY"));
}

void PRWMonitor::play()
{
    if (m_player && !m_currentPath.isEmpty())
        m_player->play();
}

void PRWMonitor::stopPreview()
{
    if (!m_player)
        return;
    // The player is stopped before the bars are set, so a frame it delivers while stopping cannot
    // end up on top of them.
    m_player->stop();
    // With the path empty, play does nothing until loadPreview is called again.
    m_currentPath.clear();
    showColorBars();
    m_videoPlaceholder->lower();
    m_videoPlaceholder->show();
    m_progressBar->setValue(0);
    m_vumeter->reset();
    setStatus(QStringLiteral("STOPPED"));
}

void PRWMonitor::onPlayerError(const QString &errorString)
{
    qCDebug(lcMonitoring) << "PRW PREVIEW FAILED:" << errorString << "path =" << m_currentPath;
    // A player that failed after play() had already reported itself playing: the picture it left
    // is not a running preview.
    setStatus(QStringLiteral("EMPTY"));
}

// Decodes the file once per path and then uses the cached pixmap, so frequent calls, such as those
// from resizeEvent, do not read the file again. If loading fails, the label and the cache are left
// alone and the next call tries again. A file replaced under the same path is not noticed.
void PRWMonitor::showColorBars()
{
    if (m_colorBarsPath.isEmpty())
        return;
    if (m_colorBarsPixmap.isNull() || m_colorBarsPixmapPath != m_colorBarsPath) {
        QImageReader reader(m_colorBarsPath);
        const QSize size = reader.size();
        // Scaling is requested from the reader, so the full-size image need not be kept. The
        // picture is fitted into 640 x 360 with its proportions: 3840 x 2160 becomes 640 x 360,
        // and 1024 x 768 becomes 480 x 360. If the reader cannot tell the size beforehand, the
        // image is decoded at full size.
        if (size.isValid())
            reader.setScaledSize(size.scaled(kColorBarsDecodeSize, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (image.isNull()) {
            qCDebug(lcMonitoring) << "PRW COLORBARS LOAD FAILED:" << m_colorBarsPath;
            return;
        }
        m_colorBarsPixmap = QPixmap::fromImage(image);
        m_colorBarsPixmapPath = m_colorBarsPath;
    }
    m_videoPlaceholder->setPixmap(m_colorBarsPixmap);
    m_videoPlaceholder->lower();
    m_videoPlaceholder->show();
}

// Gives the label's size in device pixels: 160 x 90 at a ratio of 1.5 is 240 x 135. The lower
// limit of 1 x 1 keeps the result usable as a scaling target when the label has no size yet.
QSize PRWMonitor::pictureTargetSize() const
{
    const qreal ratio = m_videoPlaceholder->devicePixelRatioF();
    return (QSizeF(m_videoPlaceholder->size()) * ratio).toSize().expandedTo(QSize(1, 1));
}

void PRWMonitor::onVideoFrame(const QVideoFrame &frame)
{
    // An invalid frame, or one that cannot be converted, leaves the present picture on the label.
    if (!frame.isValid())
        return;
    // Qt's own conversion is the fallback when the first one gives no image.
    QImage image = MediaFrames::toImage(frame);
    if (image.isNull())
        image = frame.toImage();
    if (image.isNull())
        return;
    // Shown 160 x 90: scaled once here rather than at every paint of the label.
    const QSize target = pictureTargetSize();
    // Only pictures more than twice the target in one direction are scaled here. For a target of
    // 160 x 90, a 1920 x 1080 frame is reduced, while 320 x 180 is passed on and stretched by the
    // label. Proportions are ignored in both cases, because the label's scaled contents fill its
    // whole area too.
    if (image.width() > target.width() * 2 || image.height() > target.height() * 2)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_videoPlaceholder->setPixmap(QPixmap::fromImage(image));
    m_videoPlaceholder->raise();
    m_videoPlaceholder->show();
}

void PRWMonitor::onAudioBuffer(const QAudioBuffer &buffer)
{
    AudioLevels levels;
    // A buffer that cannot be measured leaves the meter at its last levels.
    if (!measurePreviewLevels(buffer, &levels))
        return;
    m_leftLevel = levels.leftDb;
    m_rightLevel = levels.rightDb;
    m_leftPeak = levels.leftPeakDb;
    m_rightPeak = levels.rightPeakDb;
    m_leftClip = levels.leftClip;
    m_rightClip = levels.rightClip;
    m_vumeter->setLevels(m_leftLevel, m_rightLevel);
    m_vumeter->setPeaks(m_leftPeak, m_rightPeak);
    m_vumeter->setClip(m_leftClip, m_rightClip);
}

void PRWMonitor::seekToSliderValue(int value)
{
    if (!m_player)
        return;
    const qint64 duration = m_player->duration();
    // The slider runs to 1000, so value 250 of a 120000 ms file seeks to 30000 ms. Dividing by
    // 1000.0 keeps the fraction, which integer division would cut to 0. Without a known duration
    // there is nothing to seek in.
    if (duration > 0)
        m_player->setPosition(static_cast<qint64>(value / 1000.0 * static_cast<double>(duration)));
}

void PRWMonitor::updateTimecodes(qint64 position, qint64 duration)
{
    // While the operator drags the handle it stays under the pointer.
    if (!m_progressBar->isSliderDown())
        m_progressBar->setValue(MonitorText::previewProgressValue(position, duration));
    if (!m_durationLabel || !m_inLabel || !m_outLabel)
        return;
    // Before the duration is known the labels show zeros rather than a position without a total.
    if (duration <= 0) {
        resetTimecodes();
        return;
    }
    // Both values are cut to whole seconds before subtracting, so that "IN" and "OUT" add up to
    // "DUR.": 10900 ms and 3950 ms give 10, 3 and 7. Subtracting in milliseconds first would give
    // 6950 ms, shown as 6. A position beyond the duration shows zero remaining.
    const qint64 durationS = duration / 1000;
    const qint64 positionS = position / 1000;
    m_durationLabel->setText(MonitorText::durationLabel(MonitorText::formatSeconds(durationS)));
    m_inLabel->setText(MonitorText::inLabel(MonitorText::formatSeconds(positionS)));
    m_outLabel->setText(
        MonitorText::outLabel(MonitorText::formatSeconds(std::max<qint64>(0, durationS - positionS))));
}

void PRWMonitor::resetTimecodes()
{
    if (!m_durationLabel || !m_inLabel || !m_outLabel)
        return;
    const QString zero = QStringLiteral("00:00:00");
    m_durationLabel->setText(MonitorText::durationLabel(zero));
    m_inLabel->setText(MonitorText::inLabel(zero));
    m_outLabel->setText(MonitorText::outLabel(zero));
}

void PRWMonitor::setStatus(const QString &status)
{
    m_status = status;
    m_statusLabel->setText(status);
    m_statusLabel->setStyleSheet(MonitorText::statusStyle(MonitorText::prwStatusColor(status)));
}

void PRWMonitor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_videoFrame || !m_vumeter)
        return;
    const int border = m_videoFrame->frameWidth();
    // The border is added on both sides so that the picture area itself stays 160 x 90: a border
    // of 1 makes the frame 162 x 92.
    m_videoFrame->setFixedSize(160 + 2 * border, 90 + 2 * border);
    m_vumeter->setFixedHeight(90);
    showColorBars();
}

// A null device removes the sound output, the first real device creates it, and later ones are
// switched on the existing object, so the player keeps its output. The meter is fed by the
// separate audio tap, which is not touched here.
void PRWMonitor::setAudioDevice(const QAudioDevice &device)
{
    if (device.isNull()) {
        // The player lets go of the output before it is deleted, so it is not left using a
        // destroyed object.
        m_player->setAudioOutput(nullptr);
        delete m_audioOutput;
        m_audioOutput = nullptr;
        return;
    }
    if (!m_audioOutput) {
        m_audioOutput = new AudioOutput(device, this);
        m_player->setAudioOutput(m_audioOutput);
    } else {
        m_audioOutput->setDevice(device);
    }
}
