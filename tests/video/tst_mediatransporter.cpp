// Frame conversion: colours against the BT.709 formula, orientation, plane checks, texture reuse.

#include "backendfixture.h"
#include "gpu/GpuReadback.h"
#include "gputesthelpers.h"
#include "MediaTransporter.h"
#include "testenv.h"

#include <cmath>
#include <functional>
#include <QTemporaryDir>
#include <QtTest>
#include <QVideoSink>

namespace {
using Fill = std::function<int(int plane, int x, int y)>;

// A frame allocated by Qt, each plane sample given by fill (samples are 8-bit, or 16-bit for P016).
QVideoFrame makeFrame(QVideoFrameFormat::PixelFormat format, QSize size, const Fill &fill)
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // Chroma width rounds up, so an odd picture keeps its last column: 1919 gives 960.
    const int w = size.width(), h = size.height(), cw = (w + 1) / 2;
    for (int p = 0; p < frame.planeCount(); ++p) {
        uchar *bits = frame.bits(p);
        // Rows may be padded, so addresses and row counts come from the stride, not the width. A
        // height of 1081 asks for 541 chroma rows; if the mapped plane holds 540, then 540 are
        // written and nothing lands past its end.
        const int bpl = frame.bytesPerLine(p);
        // Every row the plane holds (Qt gives odd heights h / 2 or (h + 1) / 2 chroma rows).
        const int rows = p == 0 ? h : int(qMin<qsizetype>((h + 1) / 2, frame.mappedBytes(p) / bpl));
        for (int y = 0; y < rows; ++y) {
            uchar *row = bits + qsizetype(y) * bpl;
            switch (format) {
            case QVideoFrameFormat::Format_YUV420P:
                for (int x = 0; x < (p == 0 ? w : cw); ++x)
                    row[x] = uchar(fill(p, x, y));
                break;
            case QVideoFrameFormat::Format_NV12:
                if (p == 0)
                    for (int x = 0; x < w; ++x)
                        row[x] = uchar(fill(0, x, y));
                else
                    for (int x = 0; x < cw; ++x) {
                        // Fill numbers the components 0, 1, 2 for Y, U, V in each format, although
                        // here U and V share one plane as alternating bytes.
                        row[2 * x] = uchar(fill(1, x, y));
                        row[2 * x + 1] = uchar(fill(2, x, y));
                    }
                break;
            case QVideoFrameFormat::Format_P016: {
                // The 8-bit value goes in the high byte and 0x5A in the low one: 235 becomes
                // 0xEB5A. That adds about a third of an 8-bit step, small enough for the 8-bit
                // formula to hold, while reading the two bytes in the wrong order would give a
                // quite different level.
                auto *samples = reinterpret_cast<quint16 *>(row);
                if (p == 0)
                    for (int x = 0; x < w; ++x)
                        samples[x] = quint16(fill(0, x, y) << 8 | 0x5A);
                else
                    for (int x = 0; x < cw; ++x) {
                        samples[2 * x] = quint16(fill(1, x, y) << 8 | 0x5A);
                        samples[2 * x + 1] = quint16(fill(2, x, y) << 8 | 0x5A);
                    }
                break;
            }
            default:
                // Other formats get zeroed planes and fill is never called;
                // unsupportedFormatReported relies on this for its P010 frame.
                memset(row, 0, bpl);
            }
        }
    }
    // A frame mapped for writing can't be mapped again, so this has to end before the converter
    // reads the frame.
    frame.unmap();
    return frame;
}

// The formula of the conversion, on 8-bit samples, to 8-bit channels.
QColor bt709(int y, int u, int v)
{
    // A chroma of 128 is not quite zero here, as 128 / 255 - 0.5 is about 0.002. So 126, 128, 128
    // gives 129, 128, 129 rather than an even grey, and tests should take their expected colours
    // from this function.
    const double Y = 1.1643 * (y / 255.0 - 0.0625), U = u / 255.0 - 0.5, V = v / 255.0 - 0.5;
    // Clamping comes before scaling because limited-range input overshoots: luma 235 gives
    // slightly more than 1.0, and strong chroma can push a channel below 0.
    auto channel = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    return QColor(channel(Y + 1.7926 * V), channel(Y - 0.2132 * U - 0.5329 * V), channel(Y + 2.1124 * U));
}

// Hand-made planes over a buffer of its own.
struct Planes
{
    // The data pointers in here lead into storage, so a Planes object must live until the
    // conversion is done. Returning it by value keeps them valid, since QByteArray hands on its
    // heap buffer instead of copying the bytes.
    VideoFramePlanes planes;
    QByteArray storage[3];
};

// The buffers are sized by bytesPerLine and rows alone and never checked against size, which lets
// a test describe planes too small for their picture. For 64 x 32, a chroma plane of 32 bytes by
// 15 rows reports 480 bytes where 512 are needed. Both lists need at least count entries.
Planes makePlanes(QVideoFrameFormat::PixelFormat format, QSize size, int count, QList<int> bytesPerLine,
                  QList<int> rows)
{
    Planes result;
    result.planes.format = format;
    result.planes.size = size;
    result.planes.planeCount = count;
    for (int i = 0; i < count; ++i) {
        // A stride of zero or less leaves the plane without a buffer, its fields as
        // VideoFramePlanes starts out.
        if (bytesPerLine[i] <= 0)
            continue;
        result.storage[i] = QByteArray(qsizetype(bytesPerLine[i]) * rows[i], char(0x80));
        result.planes.data[i] = reinterpret_cast<const uchar *>(result.storage[i].constData());
        result.planes.bytesPerLine[i] = bytesPerLine[i];
        result.planes.mappedBytes[i] = result.storage[i].size();
    }
    return result;
}
} // namespace

Q_DECLARE_METATYPE(QVideoFrameFormat::PixelFormat)

class TestMediaTransporter : public QObject
{
    Q_OBJECT
public:
    explicit TestMediaTransporter(GpuBackendChoice backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void colourMatchesFormula_data();
    void colourMatchesFormula();
    void conversionIsUpright_data();
    void conversionIsUpright();
    void packedFramesWrittenStraight_data();
    void packedFramesWrittenStraight();
    void planeChecks_data();
    void planeChecks();
    void oddSizedFramesShow_data();
    void oddSizedFramesShow();
    void unsupportedFormatReported();
    void textureRecreatedOnSizeChangeAndAfterClean();
    void greyscalePictureUploadedAsRgba();
    void badPicturesRefused();
    void sinkSwitching();
    void secondConverterSharesDevice();

private:
    QImage convert(const QVideoFrame &frame);
    QImage readback(const GpuVideoFrame &frame);

    const GpuBackendChoice m_backend;
    MediaTransporter *m_transporter = nullptr;
    QVideoSink *m_sink = nullptr;
    // Refers to the converter's own texture, not to a copy of the pixels. The next frame of the
    // same size is drawn into that same texture, so read it back before sending another.
    GpuVideoFrame m_last;
    // Runs on through all cases and is never reset; a test notes the value first and compares the
    // difference.
    int m_frames = 0;
};

void TestMediaTransporter::initTestCase()
{
    // Some cases tell by its per-frame lines which path a frame took.
    QLoggingCategory::setFilterRules(QStringLiteral("kvp.frames.*=true"));
    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;
    GPU_TEST_CREATE_DEVICE(m_backend, &device, &context);
    // One converter serves nearly all cases, so its textures and planes outlast each of them.
    // Cases that depend on these being created anew call clean() first. As a child of the test
    // object it is deleted with it.
    m_transporter = new MediaTransporter(this, device, context);
    QVERIFY(m_transporter->d3dDevice());
    QVERIFY(m_transporter->hasPipeline());
    m_sink = new QVideoSink(this);
    m_transporter->setVideoSink(m_sink);
    // Sender and receiver live in one thread, so this runs directly during the emission, and
    // m_last and m_frames are up to date as soon as the call that caused the frame returns.
    connect(m_transporter, &MediaTransporter::gpuVideoFrameReady, this, [this](GpuVideoFrame frame) {
        m_last = frame;
        ++m_frames;
    });
}

// Gives a null image both for a frame without a texture and for a failed copy from the GPU.
QImage TestMediaTransporter::readback(const GpuVideoFrame &frame)
{
    QImage image;
    if (!frame.texture ||
        gpuFailed(gpuReadback(m_transporter->d3dContext().get(), frame.texture.get(), &image)))
        return {};
    return image;
}

QImage TestMediaTransporter::convert(const QVideoFrame &frame)
{
    const int before = m_frames;
    m_sink->setVideoFrame(frame);
    // If the frame was dropped, m_last still holds an earlier one, and reading it back would let a
    // test pass on an old picture. A frame delivered twice is refused as well.
    if (m_frames != before + 1)
        return {};
    return readback(m_last);
}

void TestMediaTransporter::colourMatchesFormula_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    // Eight triples in three formats make 24 rows. The first three keep chroma neutral and vary
    // luma; the last leaves the colour range, where the formula gives red about -0.97 and clamps
    // it, for an expected 0, 22, 251.
    const QList<std::array<int, 3>> triples = {{16, 128, 128},  {235, 128, 128}, {126, 128, 128},
                                               {81, 90, 240},   {145, 54, 34},   {41, 240, 110},
                                               {200, 100, 150}, {0, 255, 0}};
    const QList<QPair<const char *, QVideoFrameFormat::PixelFormat>> formats = {
        {"YUV420P", QVideoFrameFormat::Format_YUV420P},
        {"NV12", QVideoFrameFormat::Format_NV12},
        {"P016", QVideoFrameFormat::Format_P016}};
    for (const auto &[name, format] : formats)
        for (const auto &t : triples)
            QTest::addRow("%s %d,%d,%d", name, t[0], t[1], t[2]) << format << t[0] << t[1] << t[2];
}

void TestMediaTransporter::colourMatchesFormula()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    const int samples[3] = {y, u, v};
    // The frame is one flat colour, so position does not matter to the expected value, and the
    // corners checked below show faults at the edges of the planes.
    const QImage image =
        convert(makeFrame(format, QSize(32, 16), [&](int p, int, int) { return samples[p]; }));
    QVERIFY(!image.isNull());
    const QColor expected = bt709(y, u, v);
    for (const QPoint at : {QPoint(0, 0), QPoint(16, 8), QPoint(31, 15)}) {
        const QColor got = image.pixelColor(at);
        QVERIFY2(GpuTest::near(got, expected, GpuTest::conversionTolerance(m_backend)),
                 qPrintable(QStringLiteral("at %1,%2 got %3 expected %4")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(got.name(), expected.name())));
        // The tolerance above is for colour; alpha has to be exactly opaque.
        QCOMPARE(got.alpha(), 255);
    }
}

void TestMediaTransporter::conversionIsUpright_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::newRow("YUV420P") << QVideoFrameFormat::Format_YUV420P;
    QTest::newRow("NV12") << QVideoFrameFormat::Format_NV12;
    QTest::newRow("P016") << QVideoFrameFormat::Format_P016;
}

void TestMediaTransporter::conversionIsUpright()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    // Luma differs per quadrant; the top half of the picture is red in its chroma.
    const QSize size(64, 32);
    // Indexed as top left, top right, bottom left, bottom right: x = 40, y = 20 gives 2 + 1 = 3,
    // so luma 100. Four different values make a mirrored or flipped picture show.
    const int luma[4] = {235, 180, 16, 100};
    auto fill = [&](int p, int x, int y) {
        if (p == 0)
            return luma[(y >= 16 ? 2 : 0) + (x >= 32 ? 1 : 0)];
        // Chroma has half the rows, so its rows 0 to 7 cover picture rows 0 to 15, the same top
        // half as in luma. A flip of the chroma planes alone would move the red to the bottom
        // quadrants.
        if (p == 2)
            return y < 8 ? 200 : 128;
        return 128;
    };
    const QImage image = convert(makeFrame(format, size, fill));
    QVERIFY(!image.isNull());
    const QList<QColor> got = GpuTest::quadrantColours(image);
    const QColor expected[4] = {bt709(235, 128, 200), bt709(180, 128, 200), bt709(16, 128, 128),
                                bt709(100, 128, 128)};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(GpuTest::near(got[i], expected[i], GpuTest::conversionTolerance(m_backend)),
                 qPrintable(QStringLiteral("quadrant %1: %2 instead of %3")
                                .arg(i)
                                .arg(got[i].name(), expected[i].name())));
}

void TestMediaTransporter::packedFramesWrittenStraight_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::newRow("BGRX") << QVideoFrameFormat::Format_BGRX8888;
    QTest::newRow("RGBX") << QVideoFrameFormat::Format_RGBX8888;
}

void TestMediaTransporter::packedFramesWrittenStraight()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    const QImage picture = GpuTest::quadrantImage(QSize(40, 20));
    QVideoFrame frame(QVideoFrameFormat(picture.size(), format));
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    // The format names give the byte order in memory: blue is byte 0 for BGRX, red for RGBX.
    const bool bgr = format == QVideoFrameFormat::Format_BGRX8888;
    for (int y = 0; y < picture.height(); ++y) {
        uchar *row = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            row[4 * x + 0] = uchar(bgr ? c.blue() : c.red());
            row[4 * x + 1] = uchar(c.green());
            row[4 * x + 2] = uchar(bgr ? c.red() : c.blue());
            row[4 * x + 3] = 0; // X: whatever the decoder left there
        }
    }
    frame.unmap();
    GpuTest::LogCapture log;
    const QImage image = convert(frame);
    // Compared without tolerance, because packed pixels are copied and pass through no colour
    // formula.
    QCOMPARE(image, picture);
    // The picture alone can't tell how the frame got there; this line shows that it took the
    // direct upload.
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: BGRX/RGBX frame uploaded to GPU")), 1);
}

void TestMediaTransporter::planeChecks_data()
{
    using F = QVideoFrameFormat;
    QTest::addColumn<F::PixelFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("planeCount");
    QTest::addColumn<QList<int>>("bytesPerLine");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<bool>("converted");

    // Half of 1919 x 1081, rounded up, is 960 x 541, and the log line expected here proves that
    // the chroma planes get that size.
    QTest::newRow("odd YUV420P: chroma 960 x 541")
        << F::Format_YUV420P << QSize(1919, 1081) << 3 << QList<int>{1920, 960, 960}
        << QList<int>{1081, 541, 541}
        << "MEDIATRANSPORTER: YUV GPU planes created QSize(1919, 1081) QSize(960, 541)" << true;
    // One chroma row fewer than 541 is accepted at an odd height. The next two rows mark the
    // limit: 539 is refused, and so is 15 of 16 at an even height.
    QTest::newRow("odd YUV420P laid out as Qt does: 540 chroma rows")
        << F::Format_YUV420P << QSize(1919, 1081) << 3 << QList<int>{1920, 961, 961}
        << QList<int>{1081, 540, 540} << "MEDIATRANSPORTER: YUV420P planes uploaded to GPU" << true;
    QTest::newRow("odd YUV420P two chroma rows short")
        << F::Format_YUV420P << QSize(1919, 1081) << 3 << QList<int>{1920, 961, 961}
        << QList<int>{1081, 539, 539} << "MEDIATRANSPORTER: plane 1 too short" << false;
    QTest::newRow("even YUV420P one chroma row short")
        << F::Format_YUV420P << QSize(64, 32) << 3 << QList<int>{64, 32, 32} << QList<int>{32, 15, 16}
        << "MEDIATRANSPORTER: plane 1 too short" << false;
    // The rows are all there, but 60 bytes can't hold 64 luma samples.
    QTest::newRow("YUV420P luma pitch below width")
        << F::Format_YUV420P << QSize(64, 32) << 3 << QList<int>{60, 32, 32} << QList<int>{32, 16, 16}
        << "MEDIATRANSPORTER: plane 0 too short" << false;
    // With a plane count of 1, makePlanes never reaches the zero entries, which just fill up the
    // lists.
    QTest::newRow("NV12 without chroma plane")
        << F::Format_NV12 << QSize(64, 32) << 1 << QList<int>{64, 0, 0} << QList<int>{32, 0, 0}
        << "MEDIATRANSPORTER: NV12 plane data unavailable" << false;
    QTest::newRow("NV12 chroma short")
        << F::Format_NV12 << QSize(64, 32) << 2 << QList<int>{64, 64, 0} << QList<int>{32, 15, 0}
        << "MEDIATRANSPORTER: plane 1 too short" << false;
    // Samples take two bytes, so 64 of them need a stride of 128, and 127 is the closest miss.
    QTest::newRow("P016 Y stride below twice the width")
        << F::Format_P016 << QSize(64, 32) << 2 << QList<int>{127, 128, 0} << QList<int>{32, 16, 0}
        << "MEDIATRANSPORTER: P016 plane data/stride invalid" << false;
    // The chroma is 32 pairs wide at four bytes a pair, so it needs 128 bytes a row.
    QTest::newRow("P016 UV stride below four times the chroma width")
        << F::Format_P016 << QSize(64, 32) << 2 << QList<int>{128, 120, 0} << QList<int>{32, 16, 0}
        << "MEDIATRANSPORTER: P016 plane data/stride invalid" << false;
    // Both strides are right here, so the check that refuses the frame is the one on plane size:
    // 31 rows of 32.
    QTest::newRow("P016 Y plane short")
        << F::Format_P016 << QSize(64, 32) << 2 << QList<int>{128, 128, 0} << QList<int>{31, 16, 0}
        << "MEDIATRANSPORTER: plane 0 too short" << false;
    // The stride of 256 fits 64 pixels of four bytes; 20 rows of the 32 are there.
    QTest::newRow("BGRX short") << F::Format_BGRX8888 << QSize(64, 32) << 1 << QList<int>{256, 0, 0}
                                << QList<int>{20, 0, 0}
                                << "MEDIATRANSPORTER: BGRX/RGBX image conversion failed" << false;
}

void TestMediaTransporter::planeChecks()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(QSize, size);
    QFETCH(int, planeCount);
    QFETCH(QList<int>, bytesPerLine);
    QFETCH(QList<int>, rows);
    QFETCH(QString, expectedLog);
    QFETCH(bool, converted);

    // Drops what earlier rows left, since a converter that still had planes of the right size
    // would not log their creation, which the first row expects. It comes before the log capture
    // so that its own lines are not recorded.
    m_transporter->clean();
    const Planes planes = makePlanes(format, size, planeCount, bytesPerLine, rows);
    GpuTest::LogCapture log;
    const int before = m_frames;
    // Calls the converter directly instead of going through the sink, because these layouts can't
    // be had from frames that Qt allocates. A converted frame still arrives through the signal and
    // is counted.
    QCOMPARE(m_transporter->convertPlanes(planes.planes), converted);
    QCOMPARE(m_frames, before + (converted ? 1 : 0));
    QVERIFY2(log.count(expectedLog) == 1, qPrintable(log.lines(QtWarningMsg).join('\n')));
    // A refusal has to leave a warning, not just return false; a success has to report the
    // picture's own size, odd values included.
    if (converted)
        QCOMPARE(m_last.size, size);
    else
        QVERIFY(!log.lines(QtWarningMsg).isEmpty());
}

void TestMediaTransporter::oddSizedFramesShow_data()
{
    conversionIsUpright_data();
}

void TestMediaTransporter::oddSizedFramesShow()
{
    // Qt's own frames of an odd height carry height / 2 chroma rows; the last picture row still
    // gets its colour.
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    const QSize size(1919, 1081);
    // Chroma row 270 belongs to picture row 540, so V turns from neutral to red about halfway
    // down.
    auto fill = [](int p, int, int y) { return p == 0 ? 126 : p == 2 ? (y < 270 ? 128 : 200) : 128; };
    const QImage image = convert(makeFrame(format, size, fill));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QVERIFY(
        GpuTest::near(image.pixelColor(5, 5), bt709(126, 128, 128), GpuTest::conversionTolerance(m_backend)));
    // Picture row 1080 belongs to chroma row 540, which a plane of 540 rows, 0 to 539, doesn't
    // have. The converter must fill it from the red rows above: the expected colour is 255, 89,
    // 129, and a row left empty would be far off.
    QVERIFY(GpuTest::near(image.pixelColor(1918, 1080), bt709(126, 128, 200),
                          GpuTest::conversionTolerance(m_backend)));
}

void TestMediaTransporter::unsupportedFormatReported()
{
    GpuTest::LogCapture log;
    const int before = m_frames;
    // The frame is allocated and mapped like the others, so its format is the one thing to refuse.
    m_sink->setVideoFrame(
        makeFrame(QVideoFrameFormat::Format_P010, QSize(64, 32), [](int, int, int) { return 0; }));
    QCOMPARE(m_frames, before);
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: uploadPlanes unsupported format = Format_P010")), 1);
    // An invalid frame is not even counted.
    const quint64 counted = MediaTransporter::frameCounter();
    m_sink->setVideoFrame(QVideoFrame());
    QCOMPARE(MediaTransporter::frameCounter(), counted);
}

void TestMediaTransporter::textureRecreatedOnSizeChangeAndAfterClean()
{
    // Without this, a texture left by an earlier case could already fit the first frame and the
    // creation counts below would come out too low.
    m_transporter->clean();
    GpuTest::LogCapture log;
    auto grey = [](int p, int, int) { return p == 0 ? 126 : 128; };
    const quint64 counted = MediaTransporter::frameCounter();
    m_sink->setVideoFrame(makeFrame(QVideoFrameFormat::Format_YUV420P, QSize(1920, 1080), grey));
    // Kept for its address alone and never dereferenced, since the size change below may free the
    // texture.
    GpuTexture2D *first = m_last.texture.get();
    m_sink->setVideoFrame(makeFrame(QVideoFrameFormat::Format_YUV420P, QSize(1920, 1080), grey));
    QCOMPARE(m_last.texture.get(), first); // reused while the size stays
    m_sink->setVideoFrame(makeFrame(QVideoFrameFormat::Format_YUV420P, QSize(1280, 720), grey));
    QCOMPARE(m_last.size, QSize(1280, 720));
    // Three frames in two sizes make two creations. The count also backs up the address check
    // above, as a new texture could happen to land at the old address.
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: GPU texture created")), 2);
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: YUV GPU planes created")), 2);
    // The counter is static and shared by all converters in the process, so just its increase
    // means anything here.
    QCOMPARE(MediaTransporter::frameCounter(), counted + 3);
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: FRAME # %1").arg(counted + 3)), 1);

    m_transporter->clean();
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER CLEAN: GPU content released")), 1);
    // Same size as the last frame before clean(), so the third creation can only come from the
    // release.
    m_sink->setVideoFrame(makeFrame(QVideoFrameFormat::Format_YUV420P, QSize(1280, 720), grey));
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: GPU texture created")), 3);
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: YUV GPU planes created")), 3);
    // A texture created again could still be blank; reading it back shows that conversion works
    // after clean().
    QVERIFY(GpuTest::near(readback(m_last).pixelColor(5, 5), bt709(126, 128, 128),
                          GpuTest::conversionTolerance(m_backend)));
}

void TestMediaTransporter::greyscalePictureUploadedAsRgba()
{
    QTemporaryDir dir;
    // One byte a pixel, so the loop writes samples straight into the scan lines. The brightest, 49
    // * 5 = 245, still fits a byte.
    QImage grey(QSize(50, 30), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar(x * 5);
    // The other rows are identical, so without this mark an upside-down upload would go unnoticed.
    // The point (1, 0), with value 5, shows that the mark stays one pixel wide.
    grey.scanLine(0)[0] = 255; // a mark at the top-left corner
    const QString path = dir.filePath(QStringLiteral("grey.png"));
    QVERIFY(grey.save(path));
    // A loaded picture is delivered through the same signal as video frames, which is why m_last
    // holds it afterwards.
    QVERIFY(m_transporter->loadImage(path));
    QCOMPARE(m_last.size, grey.size());
    const QImage image = readback(m_last);
    QCOMPARE(image.size(), grey.size());
    for (const QPoint at : {QPoint(0, 0), QPoint(1, 0), QPoint(20, 10), QPoint(49, 29)}) {
        const QColor c = image.pixelColor(at);
        // PNG is lossless and no colour formula applies, so each channel must equal the grey value
        // exactly.
        const int expected = grey.constScanLine(at.y())[at.x()];
        QCOMPARE(c.red(), expected);
        QCOMPARE(c.green(), expected);
        QCOMPARE(c.blue(), expected);
        QCOMPARE(c.alpha(), 255);
    }
}

void TestMediaTransporter::badPicturesRefused()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The signature is that of a real PNG but no valid chunk follows, so the file is recognised
    // and then fails in decoding, unlike the missing file below.
    file.write("\x89PNG\r\n\x1a\n truncated");
    // Flushes the buffered bytes; before this the file on disk might still be empty.
    file.close();
    GpuTest::LogCapture log;
    const int before = m_frames;
    QVERIFY(!m_transporter->loadImage(broken));
    QVERIFY(!m_transporter->loadImage(dir.filePath(QStringLiteral("missing.jpg"))));
    QCOMPARE(m_frames, before);
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: cannot load image:")), 2);
}

void TestMediaTransporter::sinkSwitching()
{
    // A converter of its own, so that switching sinks here leaves m_transporter connected to
    // m_sink for the other cases. It borrows the device and context.
    MediaTransporter transporter(nullptr, m_transporter->d3dDevice(), m_transporter->d3dContext());
    int frames = 0;
    connect(&transporter, &MediaTransporter::gpuVideoFrameReady, this, [&frames] { ++frames; });
    // Declared after the converter and so destroyed before it: the converter outlives the sink it
    // is still set to.
    QVideoSink first, second;
    GpuTest::LogCapture log;
    transporter.setVideoSink(&first);
    transporter.setVideoSink(&first); // the same again: no second connection
    QCOMPARE(log.count(QStringLiteral("MEDIATRANSPORTER: connected")), 1);
    auto grey = [](int p, int, int) { return p == 0 ? 126 : 128; };
    first.setVideoFrame(makeFrame(QVideoFrameFormat::Format_YUV420P, QSize(16, 16), grey));
    QCOMPARE(frames, 1);
    transporter.setVideoSink(&second);
    // The old sink has to be let go on a switch; if it were still connected, this frame would
    // raise the count to 2.
    first.setVideoFrame(makeFrame(QVideoFrameFormat::Format_YUV420P, QSize(16, 16), grey));
    QCOMPARE(frames, 1);
    second.setVideoFrame(makeFrame(QVideoFrameFormat::Format_YUV420P, QSize(16, 16), grey));
    QCOMPARE(frames, 2);
}

void TestMediaTransporter::secondConverterSharesDevice()
{
    // Not given a device, a second converter still ends on the one device of the process.
    MediaTransporter second;
    // initTestCase has already checked that the shared converter's device is not null, so equal
    // addresses mean one real device and not two missing ones.
    QCOMPARE(second.d3dDevice().get(), m_transporter->d3dDevice().get());
    QCOMPARE(second.d3dContext().get(), m_transporter->d3dContext().get());
}

KVP_TEST_MAIN_ON_EACH_BACKEND(TestMediaTransporter, QGuiApplication)
#include "tst_mediatransporter.moc"
