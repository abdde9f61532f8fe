/*
 * Turns a deck's calls into calls on one media player and the sound output attached to it.
 * Transport, status and preparation go to the player, while level, mute and device go to the
 * output. Signals run the other way, relayed unchanged from the player and the audio tap. Nothing
 * is cached, so each getter asks the object that holds the value.
 */
#include "DeckMediaPlayer.h"

#include "AudioBufferOutput.h"
#include "AudioOutput.h"
#include "MediaPlayer.h"

#include <QVideoSink>

DeckMediaPlayer::DeckMediaPlayer(QObject *parent)
    : DeckPlayer(parent), m_player(new MediaPlayer(this)), m_audioOutput(new AudioOutput(this)),
      m_audioBufferOutput(new AudioBufferOutput(this)), m_videoSink(new QVideoSink(this))
{
    // The player must know its outputs before a source plays, or there would be nowhere for sound,
    // tapped buffers and pictures to go.
    m_player->setAudioOutput(m_audioOutput);
    m_player->setAudioBufferOutput(m_audioBufferOutput);
    m_player->setVideoSink(m_videoSink);
    // Signal-to-signal connections within one thread run directly, so a state change emitted
    // inside stop() reaches the deck's listeners before stop() returns.
    connect(m_player, &MediaPlayer::positionChanged, this, &DeckPlayer::positionChanged);
    connect(m_player, &MediaPlayer::playbackStateChanged, this, &DeckPlayer::playbackStateChanged);
    connect(m_player, &MediaPlayer::mediaStatusChanged, this, &DeckPlayer::mediaStatusChanged);
    connect(m_player, &MediaPlayer::errorOccurred, this, &DeckPlayer::errorOccurred);
    connect(m_audioBufferOutput, &AudioBufferOutput::audioBufferReceived, this,
            &DeckPlayer::audioBufferReceived);
}

DeckMediaPlayer::~DeckMediaPlayer()
{
    // The player goes first, so it never hands a frame or buffer to outputs already gone.
    delete m_player;
    // Deleting a child also takes it off its parent's list, so the QObject destructor frees only
    // the three outputs.
    m_player = nullptr;
}

void DeckMediaPlayer::setSource(const QUrl &source)
{
    m_player->setSource(source);
}

QUrl DeckMediaPlayer::source() const
{
    return m_player->source();
}

void DeckMediaPlayer::prepare(const QUrl &source)
{
    m_player->prepare(source);
}

void DeckMediaPlayer::releasePrepared()
{
    m_player->releasePrepared();
}

bool DeckMediaPlayer::isPrepared() const
{
    return m_player->isPrepared();
}

QUrl DeckMediaPlayer::preparedSource() const
{
    return m_player->preparedSource();
}

void DeckMediaPlayer::play()
{
    m_player->play();
}

void DeckMediaPlayer::stop()
{
    m_player->stop();
}

void DeckMediaPlayer::setPosition(qint64 positionMs)
{
    m_player->setPosition(positionMs);
}

qint64 DeckMediaPlayer::position() const
{
    return m_player->position();
}

qint64 DeckMediaPlayer::duration() const
{
    return m_player->duration();
}

MediaPlayer::PlaybackState DeckMediaPlayer::playbackState() const
{
    return m_player->playbackState();
}

MediaPlayer::MediaStatus DeckMediaPlayer::mediaStatus() const
{
    return m_player->mediaStatus();
}

quint64 DeckMediaPlayer::droppedFrames() const
{
    return m_player->droppedFrames();
}

bool DeckMediaPlayer::hasVideo() const
{
    return m_player->hasVideo();
}

bool DeckMediaPlayer::hasAudio() const
{
    return m_player->hasAudio();
}

// Acts on this deck's output alone, so two decks can fade against each other.
void DeckMediaPlayer::setVolume(float volume)
{
    m_audioOutput->setVolume(volume);
}

float DeckMediaPlayer::volume() const
{
    return m_audioOutput->volume();
}

bool DeckMediaPlayer::isMuted() const
{
    return m_audioOutput->isMuted();
}

void DeckMediaPlayer::setAudioDevice(const QAudioDevice &device)
{
    m_audioOutput->setDevice(device);
}

QString DeckMediaPlayer::audioDeviceDescription() const
{
    return m_audioOutput->device().description();
}
