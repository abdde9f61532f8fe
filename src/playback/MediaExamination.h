#pragma once
// Examining one media file for a pad, in one go and off the GUI thread: its duration, the
// resolution of a video, and one picture, decoded straight to the size it is shown at (a video
// frame at the capture point, or the still picture itself). The file is opened once for all of it.
//
// Thread: examineMedia() blocks and may run on any thread; MediaExaminer runs it on a worker
// pool and reports on the thread that owns the examiner.

#include "PadMediaType.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

struct MediaExamination
{
    QString path;
    bool ok = false;       // the file was read (for a video: a picture was decoded)
    qint64 durationMs = 0; // 0 when unknown (and for still pictures)
    QSize videoSize;       // a video's resolution, invalid when unknown
    QImage picture;        // fitted into the requested box (never enlarged); null when none
    QSize pictureSize;     // the real size of that picture
    QString error;         // why it failed, for the log
};
Q_DECLARE_METATYPE(MediaExamination)

// Where a video's picture is taken: half way into a clip shorter than 10 s, else 5 s in.
qint64 captureTimeMs(qint64 durationMs);

// Examines `path` of the given type. `box` bounds the picture (an invalid box keeps the real
// size). `cancel`, when set, ends the work early with ok false.
MediaExamination examineMedia(const QString &path, PadMediaType type, QSize box,
                              const std::atomic<bool> *cancel = nullptr);

// Runs one examination at a time for its owner (a pad) on Qt's global thread pool. Lives on the
// application's (GUI) thread, where its results are delivered. A new
// request abandons the previous one: its result is never reported. The three result signals
// are those of the media probe, so a pad listens to either in the same way.
class MediaExaminer : public QObject
{
    Q_OBJECT
public:
    explicit MediaExaminer(QObject *parent = nullptr);
    ~MediaExaminer() override;

    // Starts examining and returns at once. An empty path does nothing.
    void examine(const QString &path, PadMediaType type, QSize box);
    // Abandons the running examination, if any.
    void cancel();
    bool isBusy() const { return m_busy; }

signals:
    // In this order, each only when known: resolution, duration, picture; or the failure.
    void videoFormatReady(const QString &filePath, const QSize &size);
    void thumbnailDurationReady(const QString &filePath, qlonglong duration);
    void thumbnailReady(const QString &filePath, const QImage &image);
    void thumbnailError(const QString &filePath, const QString &error);

private:
    void deliver(quint64 generation, const MediaExamination &result);

    quint64 m_generation = 0;
    bool m_busy = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};
