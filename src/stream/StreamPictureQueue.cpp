#include "StreamPictureQueue.h"

#include <algorithm>
#include <limits>

namespace {
// Pictures that may stay waiting after a tick without being excess: the jitter reserve.
constexpr int kReserve = 1;
} // namespace

StreamPictureQueue::StreamPictureQueue(int ticksPerSecond)
    : m_windowTicks(std::max(1, ticksPerSecond / 2)), m_fewestWaiting(std::numeric_limits<int>::max())
{
}

void StreamPictureQueue::push(AVFramePtr picture, qint64 presentedNs)
{
    if (!picture)
        return;
    m_pictures.push_back(Entry{std::move(picture), presentedNs});
    while (m_pictures.size() > size_t(kMaxPictures))
        dropLeastSeen();
}

AVFramePtr StreamPictureQueue::take()
{
    AVFramePtr next;
    if (!m_pictures.empty()) {
        next = std::move(m_pictures.front().picture);
        m_pictures.pop_front();
    }
    // The queue's low point over a window is delay that no burst needed; one picture above the
    // reserve goes per window, so a standing queue drains gently and a burst in progress keeps
    // its pictures.
    m_fewestWaiting = std::min(m_fewestWaiting, int(m_pictures.size()));
    if (++m_ticksInWindow >= m_windowTicks) {
        if (m_fewestWaiting > kReserve)
            dropLeastSeen();
        m_ticksInWindow = 0;
        m_fewestWaiting = std::numeric_limits<int>::max();
    }
    return next;
}

void StreamPictureQueue::dropLeastSeen()
{
    // The newest picture is what the program shows now and always stays.
    if (m_pictures.size() < 2)
        return;
    size_t least = 0;
    qint64 shortestNs = std::numeric_limits<qint64>::max();
    for (size_t i = 0; i + 1 < m_pictures.size(); ++i) {
        const qint64 seenNs = m_pictures[i + 1].presentedNs - m_pictures[i].presentedNs;
        if (seenNs < shortestNs) {
            shortestNs = seenNs;
            least = i;
        }
    }
    m_pictures.erase(m_pictures.begin() + std::ptrdiff_t(least));
    ++m_skipped;
}
