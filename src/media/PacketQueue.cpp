#include "PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

PacketQueue::~PacketQueue()
{
    clear();
}

void PacketQueue::push(AVPacket *packet, std::int64_t durationUs)
{
    m_items.push_back({packet, durationUs});
    m_bytes += packet->size;
    m_durationUs += durationUs;
}

AVPacket *PacketQueue::pop()
{
    if (m_items.empty())
        return nullptr;
    const Item item = m_items.front();
    m_items.pop_front();
    m_bytes -= item.packet->size;
    m_durationUs -= item.durationUs;
    return item.packet;
}

void PacketQueue::clear()
{
    for (Item &item : m_items)
        av_packet_free(&item.packet);
    m_items.clear();
    m_bytes = 0;
    m_durationUs = 0;
}
