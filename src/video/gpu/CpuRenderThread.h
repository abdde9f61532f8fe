#pragma once
// The CPU back end's render thread: what the immediate context is asked to do (uploads, clears,
// draws, presents) runs here in the order it was asked, so that the GUI thread only records the
// work, as a GPU driver's submission does, and the next decoded frame never waits for the last
// one's pixels. Presents become flushes at a time of their own (paced at the display's refresh
// rate); a later flush of the same window replaces one not yet due.
//
// Thread: every member but the tasks' bodies is called on the thread that owns the context (the
// GUI thread). Tasks run on the render thread, one at a time; what they capture must stay alive
// until they have run (counted references, or objects whose destructors wait()).

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class CpuRenderThread
{
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    CpuRenderThread();
    // Runs what is queued (timed tasks at once), then ends the thread.
    ~CpuRenderThread();
    CpuRenderThread(const CpuRenderThread &) = delete;
    CpuRenderThread &operator=(const CpuRenderThread &) = delete;

    // Queues a task. `bytes` is what it carries (an upload's pixels): while more than a few
    // frames' worth waits, the caller is held back, as a GPU driver holds back a program that
    // runs frames ahead of the GPU.
    void post(Task task, qsizetype bytes = 0);
    // Runs `task` at `when`, after everything queued by then; it replaces a timed task of the
    // same key that has not started.
    void postAt(const void *key, Clock::time_point when, Task task);
    // Drops the timed task of `key`, if it has not started.
    void cancel(const void *key);
    // Returns once every task queued so far has run (and, with timed, every timed one: they are
    // run at once, not at their time). Tests, readback and size changes only.
    void wait(bool timed = false);

    bool isRenderThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();

    struct Queued
    {
        Task task;
        qsizetype bytes = 0;
    };
    struct Timed
    {
        Clock::time_point when;
        Task task;
    };

    std::mutex m_mutex;
    std::condition_variable m_wake;     // the render thread: work arrived or a time came
    std::condition_variable m_progress; // callers: room in the queue, or a wait reached
    std::deque<Queued> m_queue;
    std::map<const void *, Timed> m_timed;
    qsizetype m_queuedBytes = 0;
    quint64 m_posted = 0;      // tasks queued so far
    quint64 m_done = 0;        // of those, run
    bool m_busy = false;       // a task runs now
    int m_timedWaiters = 0;    // callers of wait(true): timed tasks are due at once
    bool m_stopping = false;
    std::thread m_thread;
};
