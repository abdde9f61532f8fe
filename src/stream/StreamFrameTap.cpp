/*
 * Keeps a small pool of GPU copies in flight and hands the finished pictures on. While enabled,
 * takeFrame starts a copy in a free slot and starts the poll timer; collect, run by that timer and
 * by takeFrame itself, emits finished copies and frees their slots. A slot is free exactly while
 * its copy is null.
 */
#include "StreamFrameTap.h"

#include "StreamLog.h"

#include <QTimer>

#include <chrono>

namespace {
qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

StreamFrameTap::StreamFrameTap(GpuRef<GpuDevice> device, QObject *parent)
    : QObject(parent), m_device(std::move(device)), m_pollTimer(new QTimer(this))
{
    // Without a device the context stays null, and takeFrame then ignores each frame.
    if (m_device)
        m_device->getImmediateContext(&m_context);
    // A still picture produces one program frame and then none: its copy is still collected.
    m_pollTimer->setInterval(4);
    connect(m_pollTimer, &QTimer::timeout, this, &StreamFrameTap::collect);
}

StreamFrameTap::~StreamFrameTap()
{
    releaseSlots();
}

void StreamFrameTap::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        m_pollTimer->stop();
        releaseSlots();
    }
}

void StreamFrameTap::releaseSlots()
{
    for (Slot &slot : m_slots)
        slot = Slot();
}

void StreamFrameTap::takeFrame(const GpuVideoFrame &frame)
{
    if (!m_enabled || !frame.isValid() || !m_context)
        return;
    // Collecting first can free a slot for this frame.
    collect();
    Slot *free = nullptr;
    for (Slot &slot : m_slots) {
        if (!slot.copy) {
            free = &slot;
            break;
        }
    }
    if (!free) {
        ++m_skippedFrames;
        return;
    }
    if (gpuFailed(gpuBeginReadback(m_context.get(), frame.texture.get(), &free->copy)))
        return;
    free->presentedNs = steadyNowNs();
    free->sources = frame.sources;
    // Slots are reused in whatever order they fall free, so this number, not the array position,
    // tells age.
    free->order = m_nextOrder++;
    if (!m_pollTimer->isActive())
        m_pollTimer->start();
}

void StreamFrameTap::collect()
{
    for (;;) {
        // Oldest first, so pictures leave in the order the program showed them.
        Slot *oldest = nullptr;
        for (Slot &slot : m_slots) {
            if (slot.copy && (!oldest || slot.order < oldest->order))
                oldest = &slot;
        }
        if (!oldest) {
            m_pollTimer->stop();
            return;
        }
        QImage picture;
        // A pending oldest copy holds back later ones: with 4 unfinished and 5 done, neither
        // leaves yet.
        if (!oldest->copy->poll(&picture))
            return;
        // The slot is emptied before the emit, so a receiver that calls back into this object
        // finds it already free.
        const qint64 presentedNs = oldest->presentedNs;
        const GpuPictureSources sources = oldest->sources;
        *oldest = Slot();
        if (picture.isNull())
            qCWarning(lcStream) << "STREAM: program picture could not be read back from the GPU";
        else
            emit pictureReady(picture, presentedNs, sources);
    }
}
