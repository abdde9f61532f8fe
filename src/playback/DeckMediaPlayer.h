/*
 * Declares the concrete deck that the crossfader can drive through the DeckPlayer interface. It
 * replaces the base class's optional defaults too, so preparation, stream queries and device
 * changes reach real media objects.
 */
#pragma once
// A playback deck on the media engine: MediaPlayer with its AudioOutput, AudioBufferOutput and
// QVideoSink, all owned here. Thread: GUI thread.

#include "DeckPlayer.h"

class AudioBufferOutput;
class AudioOutput;
class MediaPlayer;

class DeckMediaPlayer final : public DeckPlayer
{
    Q_OBJECT
public:
    explicit DeckMediaPlayer(QObject *parent = nullptr);
    ~DeckMediaPlayer() override;

    void setSource(const QUrl &source) override;
    QUrl source() const override;
    void play() override;
    void stop() override;
    void setPosition(qint64 positionMs) override;
    qint64 position() const override;
    qint64 duration() const override;
    MediaPlayer::PlaybackState playbackState() const override;
    MediaPlayer::MediaStatus mediaStatus() const override;
    quint64 droppedFrames() const override;
    // The base class answers true for both kinds of stream; these overrides report what the player
    // knows of its source.
    bool hasVideo() const override;
    bool hasAudio() const override;
    void setVolume(float volume) override;
    float volume() const override;
    bool isMuted() const override;
    QString audioDeviceDescription() const override;
    void setAudioDevice(const QAudioDevice &device) override;
    void prepare(const QUrl &source) override;
    void releasePrepared() override;
    QUrl preparedSource() const override;
    bool isPrepared() const override;
    // The same sink for the deck's whole life, whatever source is set, so a connection to it
    // survives source changes.
    QVideoSink *videoSink() const override { return m_videoSink; }

    // Lent, not given: the deck deletes the player itself.
    MediaPlayer *player() const { return m_player; }

private:
    MediaPlayer *m_player;
    AudioOutput *m_audioOutput;
    AudioBufferOutput *m_audioBufferOutput;
    QVideoSink *m_videoSink;
};
