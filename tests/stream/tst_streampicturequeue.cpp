// The queue between the program's pictures and the stream's clock, in simulated time: what a
// jittery, a bursty and a faster program and the pictures of blends look like in the stream,
// what of the program the stream loses, and how long a picture waits.

#include "StreamPictureQueue.h"

#include "testenv.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kFps = 30;
constexpr qint64 kPeriodNs = 1000000000LL / kFps;

// One program picture: when it was presented and the decoded pictures it shows.
struct Shown
{
    qint64 presentedNs = 0;
    GpuPictureSources sources{};
};
using Program = QVector<Shown>;

} // namespace

Q_DECLARE_METATYPE(Shown)

namespace {

struct Run
{
    QVector<int> taken; // picture indexes in the order the ticks took them
    int repeats = 0;
    quint64 skipped = 0;
    quint64 redundant = 0;
    qint64 longestWaitNs = 0; // presentation to tick, once settled
    int arrived = 0;
    int longestQueue = 0;
};

// Ticks the clock for `seconds` at its own phase; the pictures arrive at their presentation
// times (ascending). Waits count from `settleSeconds` on. Then the clock ticks on until every
// picture that arrived has left, taken or skipped.
Run simulate(const Program &program, int seconds, int settleSeconds)
{
    StreamPictureQueue queue(kFps);
    Run run;
    int next = 0;
    const qint64 endNs = qint64(seconds) * 1000000000LL;
    for (qint64 tick = 1;; ++tick) {
        const qint64 nowNs = tick * kPeriodNs + kPeriodNs / 3;
        if (nowNs > endNs && queue.size() == 0)
            break;
        for (; nowNs <= endNs && next < program.size() && program.at(next).presentedNs <= nowNs; ++next) {
            AVFramePtr picture(av_frame_alloc());
            picture->pts = next;
            queue.push(std::move(picture), program.at(next).presentedNs, program.at(next).sources);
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
            run.longestWaitNs = std::max(run.longestWaitNs, nowNs - program.at(int(taken->pts)).presentedNs);
    }
    run.skipped = queue.skipped();
    run.redundant = queue.redundant();
    return run;
}

// Decoded pictures shown by some program picture up to `arrived` and by none the stream sent.
QSet<quint64> lostSources(const Program &program, const Run &run)
{
    QSet<quint64> lost;
    for (int i = 0; i < run.arrived; ++i)
        for (quint64 serial : program.at(i).sources)
            if (serial)
                lost.insert(serial);
    for (int index : run.taken)
        for (quint64 serial : program.at(index).sources)
            lost.remove(serial);
    return lost;
}

// Each picture of a single clip: its own decoded picture.
Program clip(const QVector<qint64> &times)
{
    Program program;
    for (int i = 0; i < times.size(); ++i)
        program << Shown{times.at(i), {quint64(i + 1), 0}};
    return program;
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
    QTest::addColumn<Program>("program");
    QTest::addColumn<bool>("losesNothing"); // every decoded picture shown reaches the stream
    QTest::addColumn<int>("redundantAtLeast"); // pictures left out that showed nothing new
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
            << clip(times) << true << 0 << 0 << 0 << 1 << 2 * kPeriodNs + kPeriodNs / 3;
    }
    {
        // The end of a blend draws the incoming deck's picture once more, a few milliseconds
        // after the last blended one, or a still is drawn again: a picture with nothing new.
        Program program;
        int extras = 0;
        for (int i = 0; i < count; ++i) {
            program << Shown{i * kPeriodNs, {quint64(i + 1), 0}};
            if (i % 150 == 75) {
                ++extras;
                program << Shown{i * kPeriodNs + 4000000, {quint64(i + 1), 0}};
            }
        }
        QTest::newRow("redrawn pictures: as many go, nothing lost, the delay does not grow")
            << program << true << extras << 0 << 0 << 0 << 3 * kPeriodNs;
    }
    {
        // Blends start as the desk's crossfader starts them (times as a program showed them):
        // the incoming deck's first picture at once, the outgoing deck driving until the
        // incoming deck's second picture, then the incoming deck at its own phase and with its
        // own jitter. In the second kind a picture was replaced within a millisecond.
        struct Step
        {
            double ms;
            int outgoing; // frames on from the blend's first picture
            int incoming; // -1: not in the picture yet
        };
        const QVector<Step> starts[2] = {
            {{0.0, 0, -1}, {26.5, 0, 0}, {37.9, 1, 0}, {67.0, 2, 0}, {97.7, 2, 1}, {131.0, 3, 2}},
            {{0.0, 0, -1}, {38.1, 0, 0}, {38.9, 1, 0}, {66.1, 2, 0}, {98.7, 2, 1}, {131.4, 3, 2}},
        };
        Program program;
        QRandomGenerator random(7);
        quint64 serial = 1;
        qint64 originNs = 0;
        int blends = 0;
        while (originNs < seconds * 1000000000LL) {
            // One deck alone, then one second of blend driven by the incoming deck.
            for (int i = 0; i < 140; ++i)
                program << Shown{originNs + i * kPeriodNs + qint64(random.bounded(10000000)) - 5000000, {serial++, 0}};
            originNs += 140 * kPeriodNs;
            const quint64 blendOutgoing = serial;
            const quint64 blendIncoming = serial + 1000;
            const auto &start = starts[blends++ % 2];
            for (const Step &step : start) {
                const quint64 incoming = step.incoming < 0 ? 0 : blendIncoming + quint64(step.incoming);
                program << Shown{originNs + qint64(step.ms * 1e6), {blendOutgoing + quint64(step.outgoing), incoming}};
            }
            for (int i = 1; i < 27; ++i)
                program << Shown{originNs + qint64(start.last().ms * 1e6) + i * kPeriodNs,
                                 {blendOutgoing + 3 + quint64(i), blendIncoming + 2 + quint64(i)}};
            // The end of the blend draws the incoming picture alone once more.
            program << Shown{program.last().presentedNs + 3000000, {blendIncoming + 28, 0}};
            originNs = program.last().presentedNs + kPeriodNs - 3000000;
            serial = blendIncoming + 29;
        }
        QTest::newRow("blends: their extra pictures go, nothing of either deck is lost")
            << program << true << blends << 0 << 0 << 2 << 4 * kPeriodNs;
    }
    {
        QVector<qint64> times;
        for (int i = 0; i < 2 * count; ++i)
            times << i * kPeriodNs / 2;
        QTest::newRow("program at twice the stream's rate: the queue stays short")
            << clip(times) << false << 0 << count - 10 << count + 10 << 0
            << (StreamPictureQueue::kMaxPictures + 1) * kPeriodNs / 2;
    }
    {
        // The GUI thread stalls for four periods, then hands over the held pictures at once.
        QVector<qint64> times;
        for (int i = 0; i < count; ++i)
            times << ((i >= 100 && i < 104) ? 104 * kPeriodNs + (i - 104) * 1000000 : i * kPeriodNs);
        std::sort(times.begin(), times.end());
        QTest::newRow("stall and burst: repeats, then back to a short queue")
            << clip(times) << false << 0 << 0 << 4 << 5 << 3 * kPeriodNs;
    }
}

void TestStreamPictureQueue::followsTheProgram()
{
    QFETCH(Program, program);
    QFETCH(bool, losesNothing);
    QFETCH(int, redundantAtLeast);
    QFETCH(int, skippedAtLeast);
    QFETCH(int, skippedAtMost);
    QFETCH(int, repeatsAtMost);
    QFETCH(qint64, longestWaitNs);

    const Run run = simulate(program, 30, 10);
    QVERIFY(run.longestQueue <= StreamPictureQueue::kMaxPictures);
    QVERIFY2(run.repeats <= repeatsAtMost, qPrintable(QString::number(run.repeats)));
    QVERIFY2(run.longestWaitNs <= longestWaitNs, qPrintable(QString::number(run.longestWaitNs / 1e6)));
    // Whatever is taken leaves in the program's order; what is not taken is counted.
    QVERIFY(std::is_sorted(run.taken.begin(), run.taken.end()));
    QCOMPARE(qsizetype(run.taken.size()) + qsizetype(run.skipped + run.redundant), qsizetype(run.arrived));
    QVERIFY2(run.redundant >= quint64(redundantAtLeast), qPrintable(QString::number(run.redundant)));
    QVERIFY2(run.skipped >= quint64(skippedAtLeast) && run.skipped <= quint64(skippedAtMost),
             qPrintable(QString::number(run.skipped)));
    if (losesNothing) {
        const QSet<quint64> lost = lostSources(program, run);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 decoded pictures lost").arg(lost.size())));
    }
}

void TestStreamPictureQueue::overflowDropsThePictureLeastSeen()
{
    // The clock stopped taking; picture 4 replaced picture 3 after 3 ms.
    const QVector<qint64> presentedMs{0, 33, 66, 100, 103, 133, 166};
    StreamPictureQueue queue(kFps);
    for (int i = 0; i < presentedMs.size(); ++i) {
        AVFramePtr picture(av_frame_alloc());
        picture->pts = i;
        queue.push(std::move(picture), presentedMs.at(i) * 1000000, {quint64(i + 1), 0});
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
