#pragma once
// One opened media file: its demuxer context and what was learnt when it was opened.
// Opened on the engine's open pool; afterwards used by one decode session at a time (the
// session holds `mutex` while it demuxes). An idle player keeps only this object.

#include <QMediaMetaData>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct AVFormatContext;

struct MediaInfo
{
    int videoStream = -1;
    int audioStream = -1;
    std::int64_t startUs = 0;    // container start time; every engine time is relative to it
    std::int64_t durationUs = 0; // 0 when the container does not say
    QSize resolution;
    double frameRate = 0.0;
    int audioRate = 0;
    int audioChannels = 0;
    QString videoCodec;
    QString audioCodec;
    QMediaMetaData metaData;
};

class MediaFile
{
public:
    enum class OpenError
    {
        None,
        NotFound,
        NotAFile,
        Empty,
        Format,
        NoStreams
    };

    // Opens path and reads its stream information. Blocking; call on a worker. abort, when
    // set, cancels a slow open. On failure returns null and fills *error and *errorText.
    static std::shared_ptr<MediaFile> open(const QString &path, const std::atomic<bool> *abort,
                                           MediaInfo *info, OpenError *error, QString *errorText);
    ~MediaFile();

    MediaFile(const MediaFile &) = delete;
    MediaFile &operator=(const MediaFile &) = delete;

    QString path() const { return m_path; }
    AVFormatContext *context() const { return m_context; }

    // Whether demuxing is still at the start (nothing read since open), so the first session
    // needs no seek to play from 0.
    bool atStart = true;
    std::mutex mutex;

    // Interrupts blocking reads of this file (source change, shutdown).
    std::atomic<bool> abortRequested{false};

private:
    MediaFile() = default;
    QString m_path;
    AVFormatContext *m_context = nullptr;
    const std::atomic<bool> *m_openAbort = nullptr;
    static int interruptCallback(void *opaque);
};
