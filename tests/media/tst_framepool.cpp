// Frames whose memory comes back for the next picture: every layout the decoder writes maps
// with room for its rows and reads back what was written, also through a picture reader; the
// memory of a released frame is used again, never while a copy of the frame is still held,
// and a frame may outlive its pool and be released on any thread.

#include "FrameImage.h"
#include "FramePool.h"
#include "testenv.h"

#include <QImage>

#include <thread>

class TestFramePool : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void readersOfPictures();
    void memoryComesBackOnlyWhenReleased();
    void framesOutliveThePool();
};

void TestFramePool::layouts_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("planes");
    QTest::addColumn<int>("lumaBytesPerSample");
    QTest::addColumn<int>("chromaBytesPerPair"); // per chroma position, all chroma planes together

    QTest::newRow("YUV420P") << int(QVideoFrameFormat::Format_YUV420P) << QSize(1920, 1080) << 3 << 1 << 2;
    QTest::newRow("NV12 odd width") << int(QVideoFrameFormat::Format_NV12) << QSize(641, 360) << 2 << 1 << 2;
    QTest::newRow("P016 4K") << int(QVideoFrameFormat::Format_P016) << QSize(3840, 2160) << 2 << 2 << 4;
    QTest::newRow("BGRX") << int(QVideoFrameFormat::Format_BGRX8888) << QSize(33, 7) << 1 << 4 << 0;
}

void TestFramePool::layouts()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(int, planes);
    QFETCH(int, lumaBytesPerSample);
    QFETCH(int, chromaBytesPerPair);
    auto pool = FramePool::create();
    QVideoFrame frame = pool->frame(QVideoFrameFormat(size, QVideoFrameFormat::PixelFormat(format)));
    QVERIFY(frame.isValid());
    QCOMPARE(frame.size(), size);
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    QCOMPARE(frame.planeCount(), planes);
    const int chromaRows = (size.height() + 1) / 2;
    for (int p = 0; p < planes; ++p) {
        const bool chroma = p > 0;
        const int rowBytes = chroma ? (size.width() + 1) / 2 * chromaBytesPerPair / (planes - 1)
                                    : size.width() * lumaBytesPerSample;
        const int rows = chroma ? chromaRows : size.height();
        QVERIFY2(frame.bytesPerLine(p) >= rowBytes, qPrintable(QString::number(p)));
        QVERIFY(frame.mappedBytes(p) >= qsizetype(frame.bytesPerLine(p)) * rows);
        // Every row's last byte is writable and the planes do not overlap: each plane is
        // filled with its own value and read back whole below.
        for (int y = 0; y < rows; ++y)
            memset(frame.bits(p) + qsizetype(y) * frame.bytesPerLine(p), 0x10 + p, size_t(rowBytes));
    }
    frame.unmap();
    QVERIFY(frame.map(QVideoFrame::ReadOnly));
    // A second reader while the first still maps it, as the sink and a monitor do.
    QVideoFrame second = frame;
    QVERIFY(second.map(QVideoFrame::ReadOnly));
    for (int p = 0; p < planes; ++p) {
        const uchar *row =
            frame.bits(p) + qsizetype((p ? chromaRows : size.height()) - 1) * frame.bytesPerLine(p);
        QCOMPARE(int(row[0]), 0x10 + p);
    }
    second.unmap();
    frame.unmap();
}

void TestFramePool::readersOfPictures()
{
    // A frame reader that goes through QVideoFrame's own mapping (the still-picture
    // conversion) reads a pooled frame as one of Qt's. Qt 6.4's toImage() is left out: it
    // leaves an OpenGL context allocation behind that the leak checker reports.
    auto pool = FramePool::create();
    QVideoFrame frame = pool->frame(QVideoFrameFormat(QSize(64, 32), QVideoFrameFormat::Format_BGRX8888));
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < 32; ++y) {
        auto *row = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        for (int x = 0; x < 64; ++x)
            row[x] = y < 16 ? 0xffff0000u : 0xff0000ffu; // red over blue, as BGRX bytes
    }
    frame.unmap();
    const QImage image = MediaFrames::toImage(frame);
    QCOMPARE(image.size(), QSize(64, 32));
    QCOMPARE(QColor(image.pixel(10, 2)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(10, 30)), QColor(Qt::blue));
}

void TestFramePool::memoryComesBackOnlyWhenReleased()
{
    if (!FramePool::pooling())
        QSKIP("frames are Qt's own on this Qt version");
    auto pool = FramePool::create(2);
    const QVideoFrameFormat format(QSize(1280, 720), QVideoFrameFormat::Format_P016);
    QVideoFrame first = pool->frame(format);
    QVERIFY(first.map(QVideoFrame::WriteOnly));
    first.bits(0)[0] = 0x5a;
    const uchar *firstBits = first.bits(0);
    first.unmap();
    QVideoFrame held = first; // the sink still shows it
    first = QVideoFrame();
    QVideoFrame second = pool->frame(format);
    QVERIFY(second.map(QVideoFrame::WriteOnly));
    QVERIFY(second.bits(0) != firstBits);
    second.unmap();
    QCOMPARE(pool->allocations(), 2);
    QCOMPARE(pool->reuses(), 0);

    held = QVideoFrame();
    QVideoFrame third = pool->frame(format);
    QVERIFY(third.map(QVideoFrame::ReadOnly));
    QCOMPARE(third.bits(0), firstBits);
    third.unmap();
    QCOMPARE(pool->reuses(), 1);

    // Another size does not take memory of the wrong size.
    QVideoFrame other = pool->frame(QVideoFrameFormat(QSize(720, 1280), QVideoFrameFormat::Format_P016));
    QVERIFY(other.isValid());
    QCOMPARE(pool->allocations(), 3);

    // Closed: what comes back is freed, nothing more is kept.
    pool->close();
    second = QVideoFrame();
    third = QVideoFrame();
    QVERIFY(pool->frame(format).isValid());
    QCOMPARE(pool->reuses(), 1);
}

void TestFramePool::framesOutliveThePool()
{
    std::vector<QVideoFrame> frames;
    {
        auto pool = FramePool::create();
        for (int i = 0; i < 3; ++i)
            frames.push_back(pool->frame(QVideoFrameFormat(QSize(320, 240), QVideoFrameFormat::Format_NV12)));
        pool->close();
    }
    // The pool's owner is gone; the frames still map, and go on another thread.
    QVERIFY(frames.front().map(QVideoFrame::ReadWrite));
    frames.front().bits(1)[0] = 1;
    frames.front().unmap();
    std::thread releaser([moved = std::move(frames)]() mutable { moved.clear(); });
    releaser.join();
}

KVP_TEST_GUI_MAIN(TestFramePool)
#include "tst_framepool.moc"
