#pragma once
// One playback deck's transport as the crossfader drives it: a player with its sound output
// (the deck's fader), its audio tap and its video sink. The real deck is DeckMediaPlayer on the
// media engine; tests put a scripted deck in its place to control positions and ends.
//
// Thread contract for implementations: created, used and destroyed on the GUI thread; every
// signal is emitted on that thread, never from inside a call that the crossfader is making on
// the same deck unless MediaPlayer itself would (stop() may report the state change at once).
// Implementations must not block the GUI thread.

#include "MediaPlayer.h"

#include <QAudioBuffer>
#include <QAudioDevice>
#include <QObject>
#include <QString>
#include <QUrl>

class QVideoSink;

class DeckPlayer : public QObject
{
    Q_OBJECT
public:
    explicit DeckPlayer(QObject *parent = nullptr) : QObject(parent) {}
    ~DeckPlayer() override = default;

    virtual void setSource(const QUrl &source) = 0;
    virtual QUrl source() const = 0;
    bool hasValidSource() const { return source().isValid() && !source().isEmpty(); }

    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 positionMs) = 0;

    virtual qint64 position() const = 0; // ms
    virtual qint64 duration() const = 0; // ms, 0 while unknown
    virtual MediaPlayer::PlaybackState playbackState() const = 0;
    virtual MediaPlayer::MediaStatus mediaStatus() const = 0;
    // Late frames dropped since the source was set.
    virtual quint64 droppedFrames() const = 0;
    // What the source carries, known from LoadedMedia on. Decks that cannot tell say both.
    virtual bool hasVideo() const { return true; }
    virtual bool hasAudio() const { return true; }

    // The fader: the deck's sound output volume, 0.0 to 1.0.
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
    virtual bool isMuted() const = 0;
    // The sound output's device, for the diagnostic log.
    virtual QString audioDeviceDescription() const = 0;
    // Moves the deck's sound to `device` (null: the system's default) without stopping it.
    // Decks without a sound output ignore it.
    virtual void setAudioDevice(const QAudioDevice &device) { Q_UNUSED(device) }

    // Instant start (see MediaPlayer::prepare): media made ready beside what the deck plays,
    // taken over by the next setSource() of the same source unless its file changed. Decks
    // that cannot prepare ignore it and start cold.
    virtual void prepare(const QUrl &source) { Q_UNUSED(source) }
    virtual void releasePrepared() {}
    virtual QUrl preparedSource() const { return {}; }
    // The prepared source's first picture (or, for sound alone, its opened file) is ready.
    virtual bool isPrepared() const { return false; }

    // Where the deck's decoded pictures arrive; lives as long as the deck.
    virtual QVideoSink *videoSink() const = 0;

signals:
    void positionChanged(qint64 position);
    void playbackStateChanged(MediaPlayer::PlaybackState newState);
    void mediaStatusChanged(MediaPlayer::MediaStatus status);
    void errorOccurred(MediaPlayer::Error error, const QString &errorString);
    // The audio tap: what the deck plays, as the media engine hands it out.
    void audioBufferReceived(const QAudioBuffer &buffer);
};
