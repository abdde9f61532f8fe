// The queue between the program's pictures and the stream's clock, in simulated time: what a
// jittery, a bursty and a faster program look like in the stream, and how long a picture waits.

#include "StreamPictureQueue.h"

#include "testenv.h"

#include <QRandomGenerator>
#include <QtTest>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kFps = 30;
constexpr qint64 kPeriodNs = 1000000000LL / kFps;

struct Run
{
    QVector<int> taken; // picture indexes in the order the ticks took them
    int repeats = 0;
    quint64 skipped = 0;
    qint64 longestWaitNs = 0; // presentation to tick, once settled
    int arrived = 0;
    int longestQueue = 0;
};

// Ticks the clock for `seconds` at its own phase; the pictures arrive at their presentation
// times (ascending). Waits count from `settleSeconds` on. Then the clock ticks on until every
// picture that arrived has left, taken or skipped.
Run simulate(const QVector<qint64> &presentedNs, int seconds, int settleSeconds)
{
    StreamPictureQueue queue(kFps);
    Run run;
    int next = 0;
    const qint64 endNs = qint64(seconds) * 1000000000LL;
    for (qint64 tick = 1;; ++tick) {
        const qint64 nowNs = tick * kPeriodNs + kPeriodNs / 3;
        if (nowNs > endNs && queue.size() == 0)
            break;
        for (; nowNs <= endNs && next < presentedNs.size() && presentedNs.at(next) <= nowNs; ++next) {
            AVFramePtr picture(av_frame_alloc());
            picture->pts = next;
            queue.push(std::move(picture), presentedNs.at(next));
        }
        run.arrived = next;
        run.longestQueue = std::max(run.longestQueue, queue.size());
        const AVFramePtr taken = queue.take();
        if (!taken) {
            ++run.repeats;
            continue;
        }
        run.taken << int(taken->pts);
        if (nowNs >= qint64(settleSeconds) * 1000000000LL && nowNs <= endNs)
            run.longestWaitNs = std::max(run.longestWaitNs, nowNs - presentedNs.at(int(taken->pts)));
    }
    run.skipped = queue.skipped();
    return run;
}

} // namespace

class TestStreamPictureQueue : public QObject
{
    Q_OBJECT
private slots:
    void followsTheProgram_data();
    void followsTheProgram();
    void overflowDropsThePictureLeastSeen();
};

void TestStreamPictureQueue::followsTheProgram_data()
{
    QTest::addColumn<QVector<qint64>>("presentedNs");
    QTest::addColumn<int>("skippedAtLeast");
    QTest::addColumn<int>("skippedAtMost");
    QTest::addColumn<int>("repeatsAtMost");
    QTest::addColumn<qint64>("longestWaitNs");

    constexpr int seconds = 30;
    constexpr int count = seconds * kFps;
    {
        // Up to a third of a period early or late, a picture at a time.
        QRandomGenerator random(20);
        QVector<qint64> times;
        for (int i = 0; i < count; ++i)
            times << i * kPeriodNs + qint64(random.bounded(2 * kPeriodNs / 3)) - kPeriodNs / 3;
        std::sort(times.begin(), times.end());
        QTest::newRow("jittered program: every picture, none left waiting")
            << times << 0 << 0 << 1 << 2 * kPeriodNs + kPeriodNs / 3;
    }
    {
        // Both decks of a blend delivered, or a cut brought the incoming deck's own picture:
        // one more picture a few milliseconds after its predecessor, now and then.
        QVector<qint64> times;
        int extras = 0;
        for (int i = 0; i < count; ++i) {
            times << i * kPeriodNs;
            if (i % 150 == 75) {
                ++extras;
                times << i * kPeriodNs + 4000000;
            }
        }
        QTest::newRow("extra pictures at transitions: as many go, the delay does not grow")
            << times << extras << extras << 0 << 3 * kPeriodNs;
    }
    {
        QVector<qint64> times;
        for (int i = 0; i < 2 * count; ++i)
            times << i * kPeriodNs / 2;
        QTest::newRow("program at twice the stream's rate: the queue stays short")
            << times << count - 10 << count + 10 << 0 << (StreamPictureQueue::kMaxPictures + 1) * kPeriodNs / 2;
    }
    {
        // The GUI thread stalls for four periods, then hands over the held pictures at once.
        QVector<qint64> times;
        for (int i = 0; i < count; ++i)
            times << ((i >= 100 && i < 104) ? 104 * kPeriodNs + (i - 104) * 1000000 : i * kPeriodNs);
        std::sort(times.begin(), times.end());
        QTest::newRow("stall and burst: repeats, then back to a short queue")
            << times << 0 << 4 << 5 << 2 * kPeriodNs;
    }
}

void TestStreamPictureQueue::followsTheProgram()
{
    QFETCH(QVector<qint64>, presentedNs);
    QFETCH(int, skippedAtLeast);
    QFETCH(int, skippedAtMost);
    QFETCH(int, repeatsAtMost);
    QFETCH(qint64, longestWaitNs);

    const Run run = simulate(presentedNs, 30, 10);
    QVERIFY(run.longestQueue <= StreamPictureQueue::kMaxPictures);
    QVERIFY2(run.repeats <= repeatsAtMost, qPrintable(QString::number(run.repeats)));
    QVERIFY2(run.longestWaitNs <= longestWaitNs, qPrintable(QString::number(run.longestWaitNs / 1e6)));
    // Whatever is taken leaves in the program's order; what is not taken is counted.
    QVERIFY(std::is_sorted(run.taken.begin(), run.taken.end()));
    QCOMPARE(qsizetype(run.taken.size()) + qsizetype(run.skipped), qsizetype(run.arrived));
    QVERIFY2(run.skipped >= quint64(skippedAtLeast) && run.skipped <= quint64(skippedAtMost),
             qPrintable(QString::number(run.skipped)));
}

void TestStreamPictureQueue::overflowDropsThePictureLeastSeen()
{
    // The clock stopped taking; picture 4 replaced picture 3 after 3 ms.
    const QVector<qint64> presentedMs{0, 33, 66, 100, 103, 133, 166};
    StreamPictureQueue queue(kFps);
    for (int i = 0; i < presentedMs.size(); ++i) {
        AVFramePtr picture(av_frame_alloc());
        picture->pts = i;
        queue.push(std::move(picture), presentedMs.at(i) * 1000000);
    }
    QCOMPARE(queue.size(), StreamPictureQueue::kMaxPictures);
    QCOMPARE(queue.skipped(), quint64(2));
    QVector<int> left;
    while (AVFramePtr picture = queue.take())
        left << int(picture->pts);
    // 3 went first (on screen for 3 ms), then 4 (30 ms; the others 33 and more).
    QCOMPARE(left, (QVector<int>{0, 1, 2, 5, 6}));
}

KVP_TEST_GUILESS_MAIN(TestStreamPictureQueue)
#include "tst_streampicturequeue.moc"
