#pragma once
// Reads an opened file's packets into one bounded queue per decoded stream, and positions it
// for a run from a given time. Formats without an index (MPEG-TS, for one) can land anywhere
// on a seek; the demuxer makes sure a run's video starts at a key picture at or before the
// target, by seeking further back or from the start when a seek lands late, so the decoder
// never starts on pictures whose references it has not seen.
//
// Thread: the session's decode thread only. The file's mutex is held by the session.

#include "MediaFile.h"
#include "PacketQueue.h"

#include <QString>

#include <atomic>
#include <cstdint>

struct AVFormatContext;
struct AVPacket;

class Demuxer
{
public:
    enum class Stream
    {
        Video,
        Audio
    };
    enum class Fill
    {
        Ready, // the stream has a packet
        Full,  // the other stream's queue is at its bound: decode that one, or wait
        End    // the file has no more packets for the stream
    };

    // video / audio: which streams are decoded; packets of the others are not kept. While a read
    // or seek is under way, *busySinceUs holds when it began (monotonic) and 0 otherwise: a read
    // the kernel does not return from is seen by that alone, as FFmpeg's interrupt callback only
    // runs between reads.
    Demuxer(AVFormatContext *context, const MediaInfo &info, const QString &path, bool video, bool audio,
            std::int64_t frameUs, std::atomic<std::int64_t> *busySinceUs = nullptr);
    ~Demuxer();
    Demuxer(const Demuxer &) = delete;
    Demuxer &operator=(const Demuxer &) = delete;

    // Empties the queues and positions the file for a run from targetUs (media time). A run
    // from 0 on a file nothing was read from needs no seek at all.
    void seek(std::int64_t targetUs, bool untouched);

    // Reads until the stream has a packet queued, its queue cannot take one, or the file ends.
    Fill fill(Stream stream);
    // The stream's next packet, now the caller's; null when none is queued.
    AVPacket *take(Stream stream);
    // Whether the stream's queue can take more (the preroll stops before it overfills).
    bool isFull(Stream stream) const;
    bool atEnd() const { return m_end; }
    // The system's error that ended the reading (EIO from a failing disk or share), 0 when the
    // file ended or its data did; damaged data ends a file as its end does.
    int readError() const { return m_readError; }
    // Packets the reader failed on or dropped before a key picture, for the log.
    int droppedPackets() const { return m_dropped; }

private:
    void seekTimestamp(std::int64_t targetUs);
    void seekToStart();
    bool readOne();
    void clearQueues();

    AVFormatContext *m_fmt;
    std::atomic<std::int64_t> *m_busySinceUs;
    const MediaInfo m_info;
    const QString m_path;
    const int m_videoIndex;
    const int m_audioIndex;
    const std::int64_t m_frameUs;
    PacketQueue m_video;
    PacketQueue m_audio;
    AVPacket *m_packet;
    bool m_end = false;
    int m_readError = 0;
    // After a seek that may land late: the target, and whether the first key picture is
    // still to come (video packets before it are useless to the decoder).
    std::int64_t m_targetUs = 0;
    bool m_awaitKey = false;
    int m_retries = 0;
    int m_dropped = 0;
};
