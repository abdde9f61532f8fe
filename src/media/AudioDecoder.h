#pragma once
// Decodes one sound stream and resamples it (libswresample) to 32-bit float interleaved at
// the stream's own rate and channel count, in chunks of at most 20 ms with their media times.
// After a seek it trims what lies before the target.
//
// Thread: the session's decode thread only.

#include "MediaFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

struct DecodedSound
{
    QByteArray samples; // float interleaved
    std::int64_t ptsUs = 0;
    std::int64_t durationUs = 0;
};

class AudioDecoder
{
public:
    struct Config
    {
        const AVStream *stream = nullptr;
        MediaInfo info;
        QString path;
    };
    // Receives the chunks one decoded frame gave, in order.
    using Deliver = std::function<void(std::vector<DecodedSound> &&)>;

    explicit AudioDecoder(Config config);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    bool open(QString *error);
    // A new run after the demuxer was positioned: sound before targetUs is left out.
    void startRun(std::int64_t targetUs);
    // Decodes a packet (the caller keeps it), or with null drains the decoder at the end.
    void decode(const AVPacket *packet, const Deliver &deliver);

    bool ended() const { return m_ended; }
    bool decodedAny() const { return m_decodedAny; }

private:
    void receive(const Deliver &deliver);
    void handle(const AVFrame *frame, const Deliver &deliver);
    bool ensureResampler(const AVFrame *frame);

    Config m_config;
    AVCodecContext *m_ctx = nullptr;
    AVFrame *m_frame = nullptr;
    SwrContext *m_swr = nullptr;
    AVChannelLayout m_outLayout{};
    AVChannelLayout m_inLayout{};
    int m_inRate = 0;
    int m_inFormat = -1;
    std::int64_t m_targetUs = INT64_MIN;
    std::int64_t m_nextUs = 0;
    bool m_draining = false;
    bool m_ended = false;
    bool m_decodedAny = false;
    int m_errors = 0;
};
