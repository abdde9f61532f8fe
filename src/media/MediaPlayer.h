#pragma once
// The desk's media player: the public face of the media engine, with the member names,
// enumerators, signals and status order of QMediaPlayer for the calls the desk makes.
//
// Thread: created, used and destroyed on one thread (the GUI thread). Signals are emitted and
// frames handed to the video sink on that thread; opening, demuxing and decoding run on the
// engine's worker threads and never block the caller.

#include <QMediaMetaData>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <memory>

class QVideoSink;
class AudioOutput;
class AudioBufferOutput;
class MediaPlayerPrivate;

class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    enum PlaybackState
    {
        StoppedState,
        PlayingState,
        PausedState
    };
    Q_ENUM(PlaybackState)
    enum MediaStatus
    {
        NoMedia,
        LoadingMedia,
        LoadedMedia,
        StalledMedia,
        BufferingMedia,
        BufferedMedia,
        EndOfMedia,
        InvalidMedia
    };
    Q_ENUM(MediaStatus)
    enum Error
    {
        NoError,
        ResourceError,
        FormatError,
        NetworkError,
        AccessDeniedError
    };
    Q_ENUM(Error)
    enum Loops
    {
        Infinite = -1,
        Once = 1
    };
    Q_ENUM(Loops)

    explicit MediaPlayer(QObject *parent = nullptr);
    ~MediaPlayer() override;

    void setSource(const QUrl &source);
    QUrl source() const;

    void setVideoSink(QVideoSink *sink);
    QVideoSink *videoSink() const;
    void setVideoOutput(QObject *output); // a QVideoSink, or an object with a videoSink() property
    void setAudioOutput(AudioOutput *output);
    AudioOutput *audioOutput() const;
    void setAudioBufferOutput(AudioBufferOutput *output);
    AudioBufferOutput *audioBufferOutput() const;

    PlaybackState playbackState() const;
    MediaStatus mediaStatus() const;
    qint64 position() const; // ms
    qint64 duration() const; // ms, 0 while unknown
    bool hasVideo() const;
    bool hasAudio() const;
    QMediaMetaData metaData() const;
    Error error() const;
    QString errorString() const;
    int loops() const;
    void setLoops(int loops);

    // Videos and pictures larger than this in either direction end in InvalidMedia before
    // anything decodes them: set it to what the graphics can show (its largest texture).
    // Takes effect with the next setSource(). Default 8192 x 8192.
    void setMaximumVideoSize(const QSize &size);
    QSize maximumVideoSize() const;

    // Frames dropped because they were late, since the source was set (diagnostics, benchmarks).
    quint64 droppedFrames() const;
    // The master clock in microseconds of media time: where playback is now, between pictures
    // too (diagnostics, benchmarks, A/V measurements).
    qint64 clockUs() const;

    // Instant start. prepare() opens `source` and decodes its first picture and first sound
    // into a slot of its own, beside whatever the player holds or plays meanwhile: the sink,
    // the tap, the state and the signals stay as they are. The next setSource() of that source
    // takes the slot over (LoadedMedia at once, the first picture in hand), so play() shows it
    // with no open and no decode; playPrepared() does both. A file that changed on disk since
    // prepare() is not taken: it is opened afresh as any other source. One slot: prepare() of
    // another source replaces it, releasePrepared() frees it, and a file that does not open
    // leaves it empty without an error (the play itself reports the error).
    void prepare(const QUrl &source);
    void releasePrepared();
    QUrl preparedSource() const; // empty while nothing is held
    // The slot's first picture (or, for sound alone, the opened file) is ready.
    bool isPrepared() const;
    // setSource(source) and play().
    void playPrepared(const QUrl &source);

public slots:
    void play();
    void pause();
    void stop();
    void setPosition(qint64 positionMs);

signals:
    void sourceChanged(const QUrl &media);
    void playbackStateChanged(MediaPlayer::PlaybackState newState);
    void mediaStatusChanged(MediaPlayer::MediaStatus status);
    void durationChanged(qint64 duration);
    void positionChanged(qint64 position);
    void hasVideoChanged(bool videoAvailable);
    void hasAudioChanged(bool available);
    void metaDataChanged();
    void errorChanged();
    void errorOccurred(MediaPlayer::Error error, const QString &errorString);
    void loopsChanged();
    // The slot of prepare() is ready (isPrepared() holds).
    void prepared(const QUrl &source);

private:
    friend class MediaPlayerPrivate;
    std::unique_ptr<MediaPlayerPrivate> d;
};
