/*
 * Rations and tracks the threads that media work runs on, so that shutdown can wait for them.
 * Light decoding sessions pass through a first-come, first-served queue of slots, while other
 * requests are granted at once. File work goes to a shared pool, and long-running threads are
 * detached and counted instead of joined. Two mutexes split the state, one for the slots and one
 * for the thread count, and grant callbacks run with neither held.
 */
#include "EngineCore.h"

#include "MediaLog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcMedia, "kvp.media")

namespace EngineCore {
namespace {

std::atomic<bool> g_shuttingDown{false};
std::mutex g_threadMutex;
std::condition_variable g_threadCv;
int g_liveThreads = 0;

struct SlotRequest
{
    SlotTicket ticket;
    std::function<void()> onGranted;
};

std::mutex g_slotMutex;
std::deque<SlotRequest> g_waiting;
int g_lightInUse = 0;
SlotTicket g_nextTicket = 1;

} // namespace

QThreadPool *openPool()
{
    // Never deleted, so no static destructor waits on its threads at exit; shutdown() does the
    // waiting.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return pool;
}

void lendOpenThread()
{
    QThreadPool *pool = openPool();
    pool->setMaxThreadCount(pool->maxThreadCount() + 1);
}

void returnOpenThread()
{
    QThreadPool *pool = openPool();
    pool->setMaxThreadCount(std::max(1, pool->maxThreadCount() - 1));
}

void postToGui(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_shuttingDown.load())
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void threadStarted()
{
    std::lock_guard lock(g_threadMutex);
    ++g_liveThreads;
}

void threadFinished()
{
    {
        std::lock_guard lock(g_threadMutex);
        --g_liveThreads;
    }
    g_threadCv.notify_all();
}

bool startThread(std::function<void()> fn)
{
    if (g_shuttingDown.load())
        return false;
    // Counted before the thread exists, so shutdown() cannot see zero while one is about to start.
    threadStarted();
    std::thread([fn = std::move(fn)] {
        fn();
        threadFinished();
    }).detach();
    return true;
}

bool isShuttingDown()
{
    return g_shuttingDown.load(std::memory_order_relaxed);
}

int lightSlotLimit()
{
    // Half the cores within 2 to 6: 2 cores give 2, 8 give 4, 16 give 6.
    static const int limit = std::clamp(QThread::idealThreadCount() / 2, 2, 6);
    return limit;
}

SlotTicket requestSlot(bool light, std::function<void()> onGranted)
{
    std::unique_lock lock(g_slotMutex);
    const SlotTicket ticket = g_nextTicket++;
    if (!light) {
        // Unlocked first, since the callback may call back into the slot functions and the mutex
        // is not recursive.
        lock.unlock();
        onGranted();
        return ticket;
    }
    if (g_lightInUse < lightSlotLimit() && g_waiting.empty()) {
        ++g_lightInUse;
        lock.unlock();
        onGranted();
        return ticket;
    }
    g_waiting.push_back({ticket, std::move(onGranted)});
    return ticket;
}

bool cancelSlot(SlotTicket ticket)
{
    std::lock_guard lock(g_slotMutex);
    auto it = std::find_if(g_waiting.begin(), g_waiting.end(),
                           [ticket](const SlotRequest &r) { return r.ticket == ticket; });
    // Not in the queue: typically already granted, so the slot still has to be given back with
    // releaseSlot().
    if (it == g_waiting.end())
        return false;
    g_waiting.erase(it);
    return true;
}

void releaseSlot(bool light)
{
    if (!light)
        return;
    std::unique_lock lock(g_slotMutex);
    if (g_waiting.empty()) {
        --g_lightInUse;
        return;
    }
    // The slot passes straight to the next in line.
    SlotRequest next = std::move(g_waiting.front());
    // g_lightInUse stays as it is, because one holder replaces another.
    g_waiting.pop_front();
    lock.unlock();
    next.onGranted();
}

bool shutdown(int timeoutMs)
{
    g_shuttingDown.store(true);
    // Taken before the pool wait, so both waits share one timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::lock_guard lock(g_slotMutex);
        g_waiting.clear();
    }
    openPool()->clear();
    // Clamped because a negative timeout would make waitForDone() wait without limit.
    const bool poolDone = openPool()->waitForDone(std::max(0, timeoutMs));
    std::unique_lock lock(g_threadMutex);
    const bool threadsDone = g_threadCv.wait_until(lock, deadline, [] { return g_liveThreads == 0; });
    if (!poolDone || !threadsDone)
        qCWarning(lcMedia) << "Media engine shutdown timed out with" << g_liveThreads
                           << "threads still running";
    return poolDone && threadsDone;
}

} // namespace EngineCore
