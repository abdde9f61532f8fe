#include "StreamPictureQueue.h"

#include <algorithm>
#include <limits>

namespace {
// Pictures that may stay waiting after a tick without being excess: the jitter reserve. Two,
// so that a picture arriving just after the tick that should have taken it (a repeat, and one
// more waiting from then on) does not cost a frame of a clip later.
constexpr int kReserve = 2;

bool hasSources(const GpuPictureSources &sources)
{
    return std::any_of(sources.begin(), sources.end(), [](quint64 serial) { return serial != 0; });
}

bool contains(const GpuPictureSources &sources, quint64 serial)
{
    return std::find(sources.begin(), sources.end(), serial) != sources.end();
}
} // namespace

StreamPictureQueue::StreamPictureQueue(int ticksPerSecond)
    : m_windowTicks(std::max(1, ticksPerSecond / 2)), m_fewestWaiting(std::numeric_limits<int>::max())
{
}

void StreamPictureQueue::push(AVFramePtr picture, qint64 presentedNs, const GpuPictureSources &sources)
{
    if (!picture)
        return;
    dropIfRedundant(sources);
    m_pictures.push_back(Entry{std::move(picture), presentedNs, sources});
    while (m_pictures.size() > size_t(kMaxPictures))
        dropLeastSeen();
}

AVFramePtr StreamPictureQueue::take()
{
    AVFramePtr next;
    if (!m_pictures.empty()) {
        next = std::move(m_pictures.front().picture);
        m_lastTakenSources = m_pictures.front().sources;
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

void StreamPictureQueue::dropIfRedundant(const GpuPictureSources &nextSources)
{
    // The newest waiting picture, between the one before it (waiting, or sent) and the one
    // arriving now.
    if (m_pictures.empty())
        return;
    const Entry &newest = m_pictures.back();
    if (!hasSources(newest.sources))
        return;
    const GpuPictureSources &before =
        m_pictures.size() >= 2 ? m_pictures[m_pictures.size() - 2].sources : m_lastTakenSources;
    for (quint64 serial : newest.sources) {
        if (serial && !contains(before, serial) && !contains(nextSources, serial))
            return;
    }
    m_pictures.pop_back();
    ++m_redundant;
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
