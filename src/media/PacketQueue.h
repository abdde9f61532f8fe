#pragma once
// Demuxed packets of one stream waiting for its decoder, bounded by bytes and by duration so
// a file whose streams lie far apart (or whose packets are huge, as 4K ProRes) cannot fill the
// memory. Nothing is ever dropped to keep within the bounds: a full queue makes the demuxer
// wait. Used by one decode thread; not thread-safe.

#include <QtGlobal>

#include <cstdint>
#include <deque>

struct AVPacket;

class PacketQueue
{
public:
    struct Limits
    {
        qsizetype maxBytes = 0;
        std::int64_t maxDurationUs = 0;
    };

    explicit PacketQueue(Limits limits) : m_limits(limits) {}
    ~PacketQueue();
    PacketQueue(const PacketQueue &) = delete;
    PacketQueue &operator=(const PacketQueue &) = delete;

    // Takes the packet; durationUs is its share of the queue's duration.
    void push(AVPacket *packet, std::int64_t durationUs);
    // The oldest packet, now the caller's (free it with av_packet_free), or null.
    AVPacket *pop();
    void clear();

    bool isEmpty() const { return m_items.empty(); }
    // At or over either bound: the demuxer must not add to it.
    bool isFull() const { return m_bytes >= m_limits.maxBytes || m_durationUs >= m_limits.maxDurationUs; }
    qsizetype bytes() const { return m_bytes; }
    std::int64_t durationUs() const { return m_durationUs; }

private:
    struct Item
    {
        AVPacket *packet;
        std::int64_t durationUs;
    };
    Limits m_limits;
    std::deque<Item> m_items;
    qsizetype m_bytes = 0;
    std::int64_t m_durationUs = 0;
};
