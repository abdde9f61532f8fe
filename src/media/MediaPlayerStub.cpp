// Placeholder so the engine's public face links while the FFmpeg engine is being written.
#include "AudioBufferOutput.h"
#include "AudioOutput.h"
#include "MediaPlayer.h"

#include <QVideoSink>

// Keeps the settings a caller gives the player and hands them back, with no media opened or
// decoded. The MediaPlayer setters write into this private record and the matching getters read
// it, while the transport calls do nothing and the state queries return fixed idle values. The
// audio output classes keep their settings in their own members and report changes by signal.
class MediaPlayerPrivate
{
public:
    QUrl source;
    // This pointer and the two below are borrowed: nothing here deletes them, so ownership stays
    // with the caller.
    QVideoSink *sink = nullptr;
    AudioOutput *audio = nullptr;
    AudioBufferOutput *tap = nullptr;
    // Same value as MediaPlayer::Once; Infinite would be stored as -1.
    int loops = 1;
};

MediaPlayer::MediaPlayer(QObject *parent) : QObject(parent), d(std::make_unique<MediaPlayerPrivate>()) {}
// Defaulted here because unique_ptr can only delete MediaPlayerPrivate where that class is
// complete, and the header merely declares it.
MediaPlayer::~MediaPlayer() = default;
// Stored before the signal, so a slot that calls source() already reads the new URL. Setting the
// same URL again emits again.
void MediaPlayer::setSource(const QUrl &source) { d->source = source; emit sourceChanged(source); }
QUrl MediaPlayer::source() const { return d->source; }
void MediaPlayer::setVideoSink(QVideoSink *sink) { d->sink = sink; }
QVideoSink *MediaPlayer::videoSink() const { return d->sink; }
void MediaPlayer::setVideoOutput(QObject *output) { d->sink = qobject_cast<QVideoSink *>(output); }
void MediaPlayer::setAudioOutput(AudioOutput *output) { d->audio = output; }
AudioOutput *MediaPlayer::audioOutput() const { return d->audio; }
void MediaPlayer::setAudioBufferOutput(AudioBufferOutput *output) { d->tap = output; }
AudioBufferOutput *MediaPlayer::audioBufferOutput() const { return d->tap; }
MediaPlayer::PlaybackState MediaPlayer::playbackState() const { return StoppedState; }
MediaPlayer::MediaStatus MediaPlayer::mediaStatus() const { return NoMedia; }
qint64 MediaPlayer::position() const { return 0; }
qint64 MediaPlayer::duration() const { return 0; }
bool MediaPlayer::hasVideo() const { return false; }
bool MediaPlayer::hasAudio() const { return false; }
QMediaMetaData MediaPlayer::metaData() const { return {}; }
MediaPlayer::Error MediaPlayer::error() const { return NoError; }
QString MediaPlayer::errorString() const { return {}; }
int MediaPlayer::loops() const { return d->loops; }
void MediaPlayer::setLoops(int loops) { d->loops = loops; }
quint64 MediaPlayer::droppedFrames() const { return 0; }
void MediaPlayer::play() {}
void MediaPlayer::pause() {}
void MediaPlayer::stop() {}
void MediaPlayer::setPosition(qint64) {}

AudioOutput::AudioOutput(QObject *parent) : QObject(parent) {}
AudioOutput::AudioOutput(const QAudioDevice &device, QObject *parent) : QObject(parent), m_device(device) {}
AudioOutput::~AudioOutput() = default;
// The signal carries no value, so the device must be stored first for listeners to read it back.
void AudioOutput::setDevice(const QAudioDevice &device) { m_device = device; emit deviceChanged(); }
// Clamped to 0..1, and the signal carries the clamped value: 1.5 is stored and reported as 1.0,
// -0.2 as 0.0.
void AudioOutput::setVolume(float volume) { m_volume = qBound(0.0f, volume, 1.0f); emit volumeChanged(m_volume); }
void AudioOutput::setMuted(bool muted) { m_muted = muted; emit mutedChanged(muted); }

AudioBufferOutput::AudioBufferOutput(QObject *parent) : QObject(parent) {}
AudioBufferOutput::AudioBufferOutput(const QAudioFormat &format, QObject *parent) : QObject(parent), m_format(format) {}
AudioBufferOutput::~AudioBufferOutput() = default;
