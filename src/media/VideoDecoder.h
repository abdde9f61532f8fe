#pragma once
// Decodes one video stream into ready QVideoFrames in the layouts the desk reads, upright,
// with their media times. On the way to a seek target it leaves out the work nobody sees
// (pictures nothing refers to; for a probe also the deblocking) and hands over only the
// picture at or after the target, or the last one there is when the target lies beyond it.
//
// Thread: the session's decode thread only.

#include "FrameConverter.h"
#include "MediaFile.h"

#include <QSize>
#include <QString>
#include <QVideoFrame>

#include <cstdint>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

struct DecodedPicture
{
    QVideoFrame frame;
    std::int64_t ptsUs = 0;
    std::int64_t durationUs = 0;
};

class VideoDecoder
{
public:
    struct Config
    {
        const AVStream *stream = nullptr;
        MediaInfo info;
        QString path;
        bool light = false; // a probe: fewer threads, cheaper seeks
        QSize maxSize;
        std::int64_t frameUs = 40000;
    };
    // What a ready picture goes to.
    using Deliver = std::function<void(DecodedPicture &&)>;
    // Whether a picture of this time is already too late to be worth converting.
    using IsLate = std::function<bool(std::int64_t ptsUs)>;

    explicit VideoDecoder(Config config);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // The decoder threads a stream of pictures of this size gets.
    static int threadsFor(QSize pictureSize, bool light);

    // False (reason in *error) when the stream cannot be decoded.
    bool open(QString *error);

    // A new run after the demuxer was positioned: pictures before targetUs are decoded but
    // not delivered (INT64_MIN: deliver from the first).
    void startRun(std::int64_t targetUs);
    // Decodes a packet (the caller keeps it), or with null drains the decoder at the end.
    void decode(const AVPacket *packet, const Deliver &deliver, const IsLate &isLate);
    // Decodes until the first picture and returns it converted, ignoring any target (the
    // picture a loop restarts with). False when the packet gave none.
    bool decodeFirst(const AVPacket *packet, DecodedPicture *out);

    bool ended() const { return m_ended; }
    // Whether any picture came out of the decoder since the decoder was opened.
    bool decodedAny() const { return m_decodedAny; }
    int errors() const { return m_errors; }

private:
    AVCodecContext *openContext(int threads, QString *error);
    void decodeQuickFirst(const AVPacket *packet, const Deliver &deliver);
    void receive(const Deliver &deliver, const IsLate &isLate);
    void handle(AVFrame *frame, const Deliver &deliver, const IsLate &isLate);
    bool deliverConverted(const AVFrame *frame, std::int64_t ptsUs, const Deliver &deliver);
    std::int64_t ptsOf(const AVFrame *frame);

    Config m_config;
    AVCodecContext *m_ctx = nullptr;
    AVFrame *m_frame = nullptr;
    AVFrame *m_lastDiscarded = nullptr;
    bool m_haveDiscarded = false;
    FrameConverter m_converter;
    std::int64_t m_discardUntilUs = INT64_MIN;
    // A run from the start shows its first picture from a decoder of its own (see
    // decodeQuickFirst); the main decoder's copy of it, and anything before it, is left out.
    bool m_quickArmed = false;
    bool m_warmed = false;
    std::int64_t m_quickShownUs = INT64_MIN;
    std::int64_t m_nextUs = 0;
    bool m_draining = false;
    bool m_ended = false;
    bool m_decodedAny = false;
    int m_errors = 0;
};
