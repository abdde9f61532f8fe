#pragma once
// One opened media file: its demuxer context and what was learnt when it was opened.
// Opened on the engine's open pool; afterwards used by one decode session at a time (the
// session holds `mutex` while it demuxes). An idle player keeps only this object.

#include <QByteArray>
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
    QSize resolution;            // as shown: rotated when the file asks for it
    int rotationDegrees = 0;     // clockwise turn the pictures need to stand upright: 0, 90, 180, 270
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
        NoStreams,
        TooLarge
    };

    struct OpenOptions
    {
        // The name as the file system has it; a name that is not valid UTF-8 does not survive
        // a trip through QString. Empty: the encoded form of the path.
        QByteArray nativePath;
        // Set by another thread to cancel a slow open.
        const std::atomic<bool> *abort = nullptr;
        // Pictures larger than this in either direction are refused before anything decodes
        // them: the desk's graphics cannot show them, and decoding them can take gigabytes.
        QSize maxVideoSize{8192, 8192};
    };

    // Opens path and reads its stream information. Blocking; call on a worker; an open that
    // takes longer than about fifteen seconds gives up. On failure returns null and fills
    // *error and *errorText.
    static std::shared_ptr<MediaFile> open(const QString &path, const OpenOptions &options, MediaInfo *info,
                                           OpenError *error, QString *errorText);

    // Whether a demuxer of this name reads one self-contained file. Playlists and formats that
    // name other files (HLS, concat, image sequences) are not followed.
    static bool isSingleFileFormat(const char *formatName);
    ~MediaFile();

    MediaFile(const MediaFile &) = delete;
    MediaFile &operator=(const MediaFile &) = delete;

    QString path() const { return m_path; }
    AVFormatContext *context() const { return m_context; }

    // Whether demuxing is still at the start (nothing read since open), so the first session
    // needs no seek to play from 0.
    bool atStart = true;
    std::mutex mutex;

    // The session that demuxes the file lends its abort flag while it holds `mutex`, so a
    // source change, stop() or the player's end interrupts a read that blocks. Null: none.
    void setReadAbort(const std::atomic<bool> *flag) { m_readAbort.store(flag); }

private:
    MediaFile() = default;
    QString m_path;
    AVFormatContext *m_context = nullptr;
    const std::atomic<bool> *m_openAbort = nullptr;
    std::int64_t m_openDeadlineUs = 0; // monotonic; 0 once open
    std::atomic<const std::atomic<bool> *> m_readAbort{nullptr};
    static int interruptCallback(void *opaque);
};
