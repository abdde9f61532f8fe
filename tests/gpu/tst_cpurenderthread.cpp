// The CPU back end's render thread: tasks in call order, waits that see all of them, timed
// flushes that replace each other and can be dropped, and nothing lost at the end.

#include "CpuRenderThread.h"
#include "testenv.h"

#include <QtTest>

#include <atomic>
#include <vector>

class TestCpuRenderThread : public QObject
{
    Q_OBJECT

private slots:
    void tasksRunInOrderAndWaitSeesThem()
    {
        CpuRenderThread thread;
        std::vector<int> ran; // written by the render thread only, read after wait()
        bool onRenderThread = true;
        for (int i = 0; i < 100; ++i)
            thread.post([&ran, &onRenderThread, &thread, i] {
                ran.push_back(i);
                onRenderThread = onRenderThread && thread.isRenderThread();
            }, 1024 * 1024);
        thread.wait();
        QCOMPARE(int(ran.size()), 100);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(ran[i], i);
        QVERIFY(onRenderThread);
        QVERIFY(!thread.isRenderThread());
    }

    // A later flush of the same window takes the place of one not yet due; a dropped one never
    // runs; a wait for timed tasks runs them at once, after the queued ones.
    void timedTasksReplaceAndCancel()
    {
        CpuRenderThread thread;
        const auto later = CpuRenderThread::Clock::now() + std::chrono::hours(1);
        std::vector<QString> ran;
        int first = 0, second = 0;
        thread.postAt(&first, later, [&ran] { ran.push_back("first, replaced"); });
        thread.postAt(&first, later, [&ran] { ran.push_back("first"); });
        thread.postAt(&second, later, [&ran] { ran.push_back("second, dropped"); });
        thread.cancel(&second);
        thread.post([&ran] { ran.push_back("queued"); });
        thread.wait();
        QCOMPARE(ran, std::vector<QString>{"queued"});
        thread.wait(true);
        QCOMPARE(ran, (std::vector<QString>{"queued", "first"}));
    }

    // A task may schedule a timed one (a present its flush); the end runs both.
    void endRunsWhatIsLeft()
    {
        std::atomic<int> ran{0};
        {
            CpuRenderThread thread;
            const auto later = CpuRenderThread::Clock::now() + std::chrono::hours(1);
            thread.post([&thread, &ran, later] {
                ++ran;
                thread.postAt(&thread, later, [&ran] { ++ran; });
            });
        }
        QCOMPARE(ran.load(), 2);
    }
};

KVP_TEST_GUILESS_MAIN(TestCpuRenderThread)
#include "tst_cpurenderthread.moc"
