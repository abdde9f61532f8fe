#include "CpuRenderThread.h"

#include <pthread.h>

namespace {
// About four 1080p frames of planes, or one 4K 10-bit frame and a bit: enough for the decks and
// the presents of a frame or two to be in flight, little enough that a render thread slower
// than the program holds the GUI thread back instead of queueing seconds of pictures.
constexpr qsizetype kMaxQueuedBytes = 16 * 1024 * 1024;
} // namespace

CpuRenderThread::CpuRenderThread() : m_thread([this] { run(); }) {}

CpuRenderThread::~CpuRenderThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CpuRenderThread::post(Task task, qsizetype bytes)
{
    std::unique_lock lock(m_mutex);
    m_progress.wait(lock, [&] { return m_queuedBytes == 0 || m_queuedBytes + bytes <= kMaxQueuedBytes; });
    m_queue.push_back({std::move(task), bytes});
    m_queuedBytes += bytes;
    ++m_posted;
    lock.unlock();
    m_wake.notify_one();
}

void CpuRenderThread::postAt(const void *key, Clock::time_point when, Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_timed[key] = Timed{when, std::move(task)};
    }
    m_wake.notify_one();
}

void CpuRenderThread::cancel(const void *key)
{
    Task dropped; // destroyed outside the lock: it may hold the last reference to something
    std::lock_guard lock(m_mutex);
    auto it = m_timed.find(key);
    if (it != m_timed.end()) {
        dropped = std::move(it->second.task);
        m_timed.erase(it);
    }
}

void CpuRenderThread::wait(bool timed)
{
    if (isRenderThread())
        return; // a task waiting for itself
    std::unique_lock lock(m_mutex);
    const quint64 target = m_posted;
    if (timed) {
        ++m_timedWaiters;
        m_wake.notify_one();
    }
    m_progress.wait(lock, [&] { return m_done >= target && !m_busy && (!timed || m_timed.empty()); });
    if (timed)
        --m_timedWaiters;
}

void CpuRenderThread::run()
{
    pthread_setname_np(pthread_self(), "kvp-cpu-render");
    std::unique_lock lock(m_mutex);
    for (;;) {
        Task task;
        qsizetype bytes = 0;
        bool queued = false;
        if (!m_queue.empty()) {
            task = std::move(m_queue.front().task);
            bytes = m_queue.front().bytes;
            m_queue.pop_front();
            queued = true;
        } else {
            auto due = m_timed.end();
            for (auto it = m_timed.begin(); it != m_timed.end(); ++it) {
                if (due == m_timed.end() || it->second.when < due->second.when)
                    due = it;
            }
            if (due == m_timed.end()) {
                if (m_stopping)
                    return;
                m_wake.wait(lock);
                continue;
            }
            if (due->second.when > Clock::now() && m_timedWaiters == 0 && !m_stopping) {
                // A copy: the entry may be cancelled or replaced while the thread waits.
                const Clock::time_point when = due->second.when;
                m_wake.wait_until(lock, when);
                continue;
            }
            task = std::move(due->second.task);
            m_timed.erase(due);
        }
        m_busy = true;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        m_busy = false;
        if (queued) {
            m_queuedBytes -= bytes;
            ++m_done;
        }
        m_progress.notify_all();
    }
}
