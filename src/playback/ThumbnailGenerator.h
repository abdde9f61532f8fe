#pragma once
// The media probe: examines one file at a time and reports its thumbnail, duration and video
// resolution by signals. Pictures are answered at once from the file; videos are decoded by the
// probe's own silent player, which seeks to a capture point and grabs one frame there.
//
// Thread: GUI thread only. All connections are direct; player events arrive through the event
// loop. A new generate() abandons the request before it.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

class MediaPlayer;
class QVideoSink;
class QVideoFrame;

class ThumbnailGenerator : public QObject
{
    Q_OBJECT
public:
    explicit ThumbnailGenerator(QObject *parent = nullptr);
    ~ThumbnailGenerator() override;

    // Starts examining filePath and returns at once; a picture's result is emitted before
    // this returns, a video's later. An empty path does nothing.
    void generate(const QString &filePath);

    // For tests and diagnostics.
    bool isCapturing() const { return m_capturing; }
    qint64 capturePosition() const { return m_capturePosition; }
    QSize videoSize() const { return m_videoSize; }
    MediaPlayer *player() const { return m_player; }

signals:
    void thumbnailReady(const QString &filePath, const QImage &image);
    void thumbnailDurationReady(const QString &filePath, qlonglong duration);
    void videoFormatReady(const QString &filePath, const QSize &size);
    void thumbnailError(const QString &filePath, const QString &error);

private:
    void onDurationChanged(qint64 duration);
    void onMediaStatusChanged(int status);
    void onVideoFrameChanged(const QVideoFrame &frame);
    void onLoaded();
    void onEnded();
    void fail(const QString &text);
    bool capture(const QVideoFrame &frame); // false when the frame does not map

    MediaPlayer *m_player = nullptr;
    QVideoSink *m_videoSink = nullptr;
    QString m_filePath;
    qint64 m_capturePosition = 0;
    bool m_capturing = false;
    QSize m_videoSize;
};
