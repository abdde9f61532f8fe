/*
 * Shows the program output with its picture, vu meter, progress bar, time codes, status word and
 * settings menu. Playback signals and position calls go into m_state, whose signals then write the
 * labels and the bar. Frames take a separate way through m_presentation, which reports back when
 * one is shown. The stream, output and colour-bar entries emit requests, and setStreamState and
 * setOutputConnected bring the stream and output states back into the menu. The constructor's
 * order matters, because the state's connections, the presentation and the menu need the widgets
 * that setupUi creates.
 */
#include "PGMMonitor.h"

#include "MonitorChrome.h"
#include "MonitorLogging.h"
#include "MonitorText.h"
#include "pad.h"
#include "PGMMonitorState.h"
#include "PGMPresentation.h"
#include "SoundBoard.h"
#include "Vumeter.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>

PGMMonitor::PGMMonitor(QWidget *parent) : QWidget(parent), m_state(new PGMMonitorState(this))
{
    // Registered so that the label can also travel as a signal argument through queued
    // connections, which have to copy it by its meta type.
    qRegisterMetaType<SourceLabel>();
    setupUi();

    connect(m_state, &PGMMonitorState::statusChanged, this, &PGMMonitor::applyStatus);
    connect(m_state, &PGMMonitorState::progressChanged, m_progressBar, &QSlider::setValue);
    connect(m_state, &PGMMonitorState::timecodesChanged, this, &PGMMonitor::updateTimecodes);

    m_videoPlaceholder->hide();

    // Colour bars go on air right after start-up, once the whole desk is wired.
    QTimer::singleShot(0, this, [this] {
        fixMonitorSizes();
        emit colorBarsRequested(SourceLabel::Colorbars);
    });

    // The bar only displays the position: it lets mouse events through, takes no focus and is
    // disabled, so the operator cannot drag it.
    m_progressBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progressBar->setFocusPolicy(Qt::NoFocus);
    m_progressBar->setEnabled(false);
    m_progressBar->setStyleSheet(MonitorChrome::progressBarStyleSheet());
    m_progressBar->setValue(0);

    // Replaces the whole policy from buildPictureRow, including its horizontal stretch of 1, which
    // becomes 0.
    m_videoFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The presentation receives the video frame, so setupUi must have run by now.
    m_presentation = new PGMPresentation(m_videoFrame, this);
    connect(m_presentation, &PGMPresentation::frameShown, this, &PGMMonitor::onFrameShown);

    updateTimecodes();
    // Goes through the state like every later change of status, so the connections above have to
    // exist before it.
    setStatus(QStringLiteral("EMPTY"));
    buildSettingsMenu();
}

PGMMonitor::~PGMMonitor() = default;

void PGMMonitor::setupUi()
{
    const MonitorChrome::Column column = MonitorChrome::buildColumn(this, QStringLiteral("PGM"));
    QVBoxLayout *mainLayout = column.layout;
    m_settingsButton = column.header.settingsButton;

    const MonitorChrome::PictureRow row = MonitorChrome::buildPictureRow(this);
    m_vumeter = row.vumeter;
    m_videoFrame = row.videoFrame;
    m_videoLayout = new QStackedLayout(m_videoFrame);
    m_videoLayout->setObjectName(QStringLiteral("videoLayout"));
    // StackOne shows one page at a time, so the two placeholders never lie over each other.
    m_videoLayout->setStackingMode(QStackedLayout::StackOne);
    m_videoPlaceholder = new QVideoWidget(m_videoFrame);
    m_videoPlaceholder->setObjectName(QStringLiteral("videoPlaceholder"));
    m_videoLayout->addWidget(m_videoPlaceholder);
    m_imagePlaceholder = new QLabel(m_videoFrame);
    m_imagePlaceholder->setObjectName(QStringLiteral("imagePlaceholder"));
    m_imagePlaceholder->setScaledContents(true);
    m_videoLayout->addWidget(m_imagePlaceholder);
    mainLayout->addLayout(row.layout);

    m_progressBar = MonitorChrome::buildProgressBar(this);
    mainLayout->addWidget(m_progressBar);

    const MonitorChrome::InfoFrame info = MonitorChrome::buildInfoFrame(
        this, QStringLiteral("QFrame#infoFrame { background-color: #000000; border: none; }"));
    m_durationLabel = info.duration;
    m_statusLabel = info.status;
    m_inLabel = info.in;
    m_outLabel = info.out;
    mainLayout->addWidget(info.frame);

    // The menu does not exist yet at this point. The lambda reads m_settingsMenu when the button
    // is clicked, after buildSettingsMenu has filled it in.
    connect(m_settingsButton, &QPushButton::clicked, this,
            [this] { MonitorChrome::execMenuBelow(m_settingsMenu, m_settingsButton); });
}

void PGMMonitor::buildSettingsMenu()
{
    m_settingsMenu = new QMenu(this);
    m_progressBarAction = MonitorChrome::addProgressBarToggle(m_settingsMenu, m_progressBar);
    m_settingsMenu->addSeparator();
    m_colorBarsAction = m_settingsMenu->addAction(QStringLiteral("Show colorbars"));
    connect(m_colorBarsAction, &QAction::hovered, this, &PGMMonitor::hoverColorBarsPad);
    connect(m_colorBarsAction, &QAction::triggered, this, &PGMMonitor::askForColorBars);
    m_outputAction = m_settingsMenu->addAction(QStringLiteral("Select PGM output"));
    connect(m_outputAction, &QAction::triggered, this, &PGMMonitor::onOutputTriggered);
    m_settingsMenu->addSeparator();
    m_streamSettingsAction = m_settingsMenu->addAction(tr("Stream settings..."));
    connect(m_streamSettingsAction, &QAction::triggered, this, &PGMMonitor::streamSettingsRequested);
    m_streamAction = m_settingsMenu->addAction(tr("Start stream"));
    // One entry serves both directions. The click itself leaves m_streamActive alone; flag and
    // text change together in setStreamState, so until that is called another click repeats the
    // same request.
    connect(m_streamAction, &QAction::triggered, this, [this] {
        if (m_streamActive)
            emit streamStopRequested();
        else
            emit streamStartRequested();
    });
    // Disabled because it is a line to read, not a command.
    m_streamStateAction = m_settingsMenu->addAction(tr("Stream: stopped"));
    m_streamStateAction->setEnabled(false);
}

void PGMMonitor::setStreamState(bool active, const QString &stateText)
{
    m_streamActive = active;
    m_streamAction->setText(active ? tr("Stop stream") : tr("Start stream"));
    // The settings apply at the next start.
    m_streamSettingsAction->setEnabled(!active);
    m_streamStateAction->setText(tr("Stream: %1").arg(stateText));
}

void PGMMonitor::setUniversalComponents(UniversalComponents *universalComponents)
{
    if (!universalComponents)
        return;
    // Dropping every connection from the former object keeps its signals away from this monitor.
    // It also makes passing the same object twice harmless, as the handlers would otherwise run
    // twice per signal. A null argument has already returned and leaves the present connections in
    // place.
    if (m_universalComponents)
        disconnect(m_universalComponents, nullptr, this, nullptr);
    m_universalComponents = universalComponents;
    connect(universalComponents, &UniversalComponents::playing, this, &PGMMonitor::onPlaying);
    // Stop and end put the state into different conditions, but both silence the meter, since no
    // further buffer may come to bring it down.
    connect(universalComponents, &UniversalComponents::stopped, this, [this] {
        m_state->stop();
        silenceMeter();
    });
    connect(universalComponents, &UniversalComponents::ended, this, [this] {
        m_state->end();
        silenceMeter();
    });
}

void PGMMonitor::setSharedGpuDevice(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context)
{
    // The references are moved on, so the monitor keeps none itself.
    m_presentation->setSharedGpuDevice(std::move(device), std::move(context));
}

void PGMMonitor::presentGpuFrame(const GpuVideoFrame &frame)
{
    m_presentation->presentGpuFrame(frame);
}

void PGMMonitor::onFrameShown()
{
    // Once a frame has been shown the placeholders would only cover or displace it, so both are
    // hidden on each report.
    m_videoPlaceholder->hide();
    m_imagePlaceholder->hide();
    m_videoFrame->raise();
}

pad *PGMMonitor::colorBarsPad() const
{
    return m_colorBarsPad.data();
}

void PGMMonitor::setColorBarsPad(pad *colorBarsPad)
{
    // The former pad's watch goes first; otherwise its later destruction would report a loss
    // although another pad has taken its place. On the first call there is no connection yet and
    // this does nothing. A null pad empties the slot and leaves nothing watched.
    disconnect(m_colorBarsPadDestroyed);
    m_colorBarsPad = colorBarsPad;
    if (colorBarsPad)
        m_colorBarsPadDestroyed =
            connect(colorBarsPad, &QObject::destroyed, this, &PGMMonitor::colorBarsPadLost);
}

void PGMMonitor::setOutputConnected(bool connected)
{
    m_outputConnected = connected;
    m_outputAction->setText(connected ? QStringLiteral("Close PGM output")
                                      : QStringLiteral("Select PGM output"));
}

void PGMMonitor::onOutputTriggered()
{
    // The decision rests on the entry's text, not on m_outputConnected. The string must therefore
    // stay identical to the one in setOutputConnected, and translating only one of them would turn
    // a close request into a selection.
    if (m_outputAction->text() == QLatin1String("Close PGM output"))
        emit pgmOutputDisconnectRequested();
    else
        emit pgmOutputSelectionRequested();
}

void PGMMonitor::hoverColorBarsPad()
{
    // As though the operator hovered the pad itself, so its click passes the board's check.
    if (m_colorBarsPad && m_colorBarsPad->board())
        m_colorBarsPad->board()->hoverEnter(m_colorBarsPad);
}

void PGMMonitor::askForColorBars()
{
    // "No" is the default button, so a stray Enter does not send the bars on air.
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("Show colorbars"),
                              QStringLiteral("Do you really want to send colorbars to your screen(s)?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        emit colorBarsRequested(SourceLabel::Colorbars);
}

void PGMMonitor::onPlaying(pad *source, const QString &mediaId, UniversalSourceLabel label,
                           UniversalDeckScenario scenario, UniversalDeckRouting routing, qlonglong duration,
                           PadMediaType mediaType)
{
    Q_UNUSED(mediaId);
    // What played before is off air: its last level must not stand for the new content, which
    // may have no sound at all (a picture, the emergency content, colour bars).
    silenceMeter();
    // All three conditions must hold for the playlist's duration to be used; any other combination
    // shows the duration that came with the signal. Without a pad or its board the state keeps
    // what it had, though the meter is already silent.
    if (label == UniversalSourceLabel::Playlist && scenario == PlaylistSequence && routing == DeckAB) {
        SoundBoard *board = source ? source->board() : nullptr;
        if (!board)
            return;
        m_state->startPlaylist(board->playlistDuration(source));
        return;
    }
    // The last argument marks a still picture, recognised by the media type alone.
    m_state->startContent(duration, mediaType == Image);
}

void PGMMonitor::updatePlaybackPosition(qint64 position, qint64 duration)
{
    // Nothing is written to the widgets here; the bar and the labels follow through
    // progressChanged and timecodesChanged.
    m_state->updatePlaybackPosition(position, duration);
}

void PGMMonitor::markPlaylistEnded()
{
    m_state->markPlaylistEnded();
}

void PGMMonitor::showPlaying()
{
    setStatus(QStringLiteral("PLAYING"));
}

void PGMMonitor::showStopped()
{
    // Sets the word only and does not call m_state->stop(), unlike the handler for the stopped
    // signal.
    setStatus(QStringLiteral("STOPPED"));
    silenceMeter();
}

void PGMMonitor::silenceMeter()
{
    // The meter holds its last values until the next measured buffer, and a program without
    // sound sends none.
    m_vumeter->reset();
    m_vumeter->update();
}

void PGMMonitor::setStatus(const QString &status)
{
    // The word is stored in the state and reaches the label through statusChanged and applyStatus.
    // Calling applyStatus directly would let the label differ from what status() returns.
    m_state->setStatus(status);
}

QString PGMMonitor::status() const
{
    return m_state->status();
}

void PGMMonitor::applyStatus(const QString &status)
{
    m_statusLabel->setText(status);
    // The label holds plain text, so the colour has to come from the style sheet; "ENDED", for
    // example, gives #00bfff.
    m_statusLabel->setStyleSheet(MonitorText::statusStyle(MonitorText::pgmStatusColor(status)));
}

void PGMMonitor::setProgress(float progress)
{
    m_state->setProgress(progress);
}

void PGMMonitor::updateTimecodes()
{
    if (!m_durationLabel || !m_inLabel || !m_outLabel)
        return;
    // The three texts are written together from the state, so one timecodesChanged is enough to
    // bring them all up to date.
    m_durationLabel->setText(m_state->durationText());
    m_inLabel->setText(m_state->inText());
    m_outLabel->setText(m_state->outText());
}

void PGMMonitor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The sizes set there do not depend on this widget's own size, so repeating the call on each
    // resize settles at once and does not set off further resizes.
    fixMonitorSizes();
}

void PGMMonitor::fixMonitorSizes()
{
    if (!m_videoFrame || !m_vumeter)
        return;
    // The border is added on both sides so that the picture area itself stays 160 x 90: a frame
    // width of 2 gives 164 x 94, and a width of 0 gives exactly 160 x 90. The meter gets the same
    // 90 pixels as the picture area.
    const int border = m_videoFrame->frameWidth();
    m_videoFrame->setFixedSize(160 + 2 * border, 90 + 2 * border);
    m_vumeter->setFixedHeight(90);
}
