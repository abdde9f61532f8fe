// The program and preview level measurements on buffers whose levels are known in advance.

#include "AudioMetering.h"

#include "testenv.h"

#include <QAudioFormat>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// One row's outcome for both measurements. A default Expected{} means the buffer must be refused,
// and the two level sets are then not looked at, because measure() compares with its sentinel
// instead.
struct Expected
{
    bool accepted = false;
    AudioLevels program;
    AudioLevels preview;
};

// Builds the format each row's buffer is read with. The default rate suits every row but one,
// which passes 0 so that nothing except the rate can cause the refusal.
QAudioFormat format(QAudioFormat::SampleFormat sampleFormat, int channels, int rate = 48000)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sampleFormat);
    return f;
}

// Copies the samples' raw bytes, so the array stays valid after the vector is gone. The size is in
// bytes, not samples: 512 floats give 2048 bytes.
QByteArray floats(const std::vector<float> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.data()),
                      qsizetype(samples.size() * sizeof(float)));
}

// Interleaved frames where channel c holds generator(frame, c).
template <typename Generator> QByteArray frames(int frameCount, int channels, Generator generator)
{
    std::vector<float> samples;
    // The frame loop has to be the outer one: with two channels the samples then run L0 R0 L1 R1,
    // the interleaved order an audio buffer holds.
    for (int i = 0; i < frameCount; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(generator(i, c));
    return floats(samples);
}

// The order is both levels, both peaks, then both clip flags. The four floats share a type, so the
// compiler does not notice two swapped arguments.
AudioLevels levels(float leftDb, float rightDb, float leftPeakDb, float rightPeakDb, bool leftClip,
                   bool rightClip)
{
    AudioLevels l;
    l.leftDb = leftDb;
    l.rightDb = rightDb;
    l.leftPeakDb = leftPeakDb;
    l.rightPeakDb = rightPeakDb;
    l.leftClip = leftClip;
    l.rightClip = rightClip;
    return l;
}

// For signals that are alike on both sides and whose level equals their peak, such as a constant
// or a square wave.
AudioLevels same(float db, bool clip)
{
    return levels(db, db, db, db, clip, clip);
}

constexpr float kHalfDb = -6.0206f;     // 20 log10(0.5)
constexpr float kQuarterDb = -12.0412f; // 20 log10(0.25)

// Checks one measurement field by field, with `which` naming it in the message. A failed check
// returns from this function only, so a caller that goes on has to ask whether the test has
// already failed.
void compare(const AudioLevels &actual, const AudioLevels &expected, const char *which)
{
    // The tolerance of 0.001 dB covers float rounding and constants cut to four decimals. A NaN
    // level fails too, since its comparison is false.
    const auto near = [](float a, float b) { return std::fabs(a - b) < 0.001f; };
    QVERIFY2(near(actual.leftDb, expected.leftDb), qPrintable(QStringLiteral("%1 left level %2, expected %3")
                                                                  .arg(which)
                                                                  .arg(actual.leftDb)
                                                                  .arg(expected.leftDb)));
    QVERIFY2(near(actual.rightDb, expected.rightDb),
             qPrintable(QStringLiteral("%1 right level %2, expected %3")
                            .arg(which)
                            .arg(actual.rightDb)
                            .arg(expected.rightDb)));
    QVERIFY2(near(actual.leftPeakDb, expected.leftPeakDb),
             qPrintable(QStringLiteral("%1 left peak %2, expected %3")
                            .arg(which)
                            .arg(actual.leftPeakDb)
                            .arg(expected.leftPeakDb)));
    QVERIFY2(near(actual.rightPeakDb, expected.rightPeakDb),
             qPrintable(QStringLiteral("%1 right peak %2, expected %3")
                            .arg(which)
                            .arg(actual.rightPeakDb)
                            .arg(expected.rightPeakDb)));
    QCOMPARE(actual.leftClip, expected.leftClip);
    QCOMPARE(actual.rightClip, expected.rightClip);
}

} // namespace

// Lets a test data column carry Expected. The macro specialises a Qt template, so it stands at
// global scope, outside the anonymous namespace that holds the type.
Q_DECLARE_METATYPE(Expected)

class TestMetering : public QObject
{
    Q_OBJECT
private slots:
    void measure_data();
    void measure();
};

// Each row pairs a buffer with the levels worked out by hand. The program level is expected to
// equal the peak, while the preview level is the RMS: a single 1.0 among 100 frames has a mean
// square of 0.01, so an RMS of 0.1, which is -20 dB.
void TestMetering::measure_data()
{
    QTest::addColumn<QAudioBuffer>("buffer");
    QTest::addColumn<Expected>("expected");

    const auto stereo = format(QAudioFormat::Float, 2);

    // Zero has no finite decibel value, so each measurement has a floor of its own: -100 dB for
    // the program and -60 dB for the preview.
    QTest::newRow("silent") << QAudioBuffer(frames(256, 2, [](int, int) { return 0.0f; }), stereo)
                            << Expected{true, same(-100.0f, false), same(-60.0f, false)};

    // The sign flips every 8 frames but the magnitude stays at 1, so peak and RMS agree at 0 dB
    // and both measurements report clipping.
    QTest::newRow("full-scale square")
        << QAudioBuffer(frames(256, 2, [](int i, int) { return (i / 8) % 2 ? -1.0f : 1.0f; }), stereo)
        << Expected{true, same(0.0f, true), same(0.0f, true)};

    // 0.9995 reaches the preview's clip threshold but stays below full scale; 48 samples a
    // period put a sample on every crest. The preview level is the RMS of the sine.
    const float sineRmsDb = float(20.0 * std::log10(0.9995 / std::sqrt(2.0)));
    // About -0.0043 dB, against roughly -3.0146 dB for the RMS. The gap to 0 dB is wider than the
    // tolerance in compare(), so a peak rounded up to full scale would be caught.
    const float sinePeakDb = float(20.0 * std::log10(0.9995));
    QTest::newRow("sine 0.9995")
        << QAudioBuffer(
               frames(480, 2, [](int i, int) { return float(0.9995 * std::sin(2.0 * M_PI * i / 48.0)); }),
               stereo)
        << Expected{true, same(sinePeakDb, false),
                    levels(sineRmsDb, sineRmsDb, sinePeakDb, sinePeakDb, true, true)};

    // The only accepted row with one channel: its single value per frame must show up on the left
    // and on the right.
    QTest::newRow("mono feeds both sides")
        << QAudioBuffer(frames(100, 1, [](int, int) { return 0.5f; }), format(QAudioFormat::Float, 1))
        << Expected{true, same(kHalfDb, false), same(kHalfDb, false)};

    // The right side is negative, so its level must come from the magnitude: -0.25 gives about
    // -12.04 dB, as 0.25 would.
    QTest::newRow("left and right differ")
        << QAudioBuffer(frames(100, 2, [](int, int c) { return c == 0 ? 0.5f : -0.25f; }), stereo)
        << Expected{true, levels(kHalfDb, kQuarterDb, kHalfDb, kQuarterDb, false, false),
                    levels(kHalfDb, kQuarterDb, kHalfDb, kQuarterDb, false, false)};

    // Loud surround channels must not reach either side.
    QTest::newRow("six channels measure the first two")
        << QAudioBuffer(frames(100, 6, [](int, int c) { return c == 0   ? 0.5f
                                                               : c == 1 ? 0.25f
                                                                        : 1.0f; }),
                        format(QAudioFormat::Float, 6))
        << Expected{true, levels(kHalfDb, kQuarterDb, kHalfDb, kQuarterDb, false, false),
                    levels(kHalfDb, kQuarterDb, kHalfDb, kQuarterDb, false, false)};

    // One crest in a quiet buffer: the program meter shows the peak, the preview the RMS.
    QTest::newRow("single crest")
        << QAudioBuffer(frames(100, 2, [](int i, int) { return i == 50 ? 1.0f : 0.0f; }), stereo)
        << Expected{true, same(0.0f, true), levels(-20.0f, -20.0f, 0.0f, 0.0f, true, true)};

    // 400 bytes make 100 complete stereo frames of 16-bit samples, so only the sample format can
    // be the reason for refusing them.
    const QByteArray int16Data(400, '\x40');
    QTest::newRow("16-bit integers are not measured")
        << QAudioBuffer(int16Data, format(QAudioFormat::Int16, 2)) << Expected{};
    // A stereo float frame takes 8 bytes, so this buffer is one byte short of its first frame.
    QTest::newRow("7 bytes of stereo float hold no frame")
        << QAudioBuffer(QByteArray(7, '\x3f'), stereo) << Expected{};
    QTest::newRow("no sample rate") << QAudioBuffer(frames(64, 2, [](int, int) { return 0.5f; }),
                                                    format(QAudioFormat::Float, 2, 0))
                                    << Expected{};
    QTest::newRow("empty buffer") << QAudioBuffer() << Expected{};
}

// Runs both measurements on the same buffer. They share one accepted flag, so the two must refuse
// exactly the same rows.
void TestMetering::measure()
{
    QFETCH(QAudioBuffer, buffer);
    QFETCH(Expected, expected);

    // Sentinels show that a refused buffer leaves the caller's last values alone.
    const AudioLevels sentinel = levels(-33.0f, -33.0f, -33.0f, -33.0f, true, false);
    // Each measurement gets its own copy of the sentinel, whose clip flags differ from each other,
    // so writing the same flag to both sides of a refused buffer shows up.
    AudioLevels program = sentinel;
    AudioLevels preview = sentinel;
    QCOMPARE(measureProgramLevels(buffer, &program), expected.accepted);
    QCOMPARE(measurePreviewLevels(buffer, &preview), expected.accepted);
    if (!expected.accepted) {
        compare(program, sentinel, "program");
        compare(preview, sentinel, "preview");
        return;
    }
    compare(program, expected.program, "program");
    // Without this check a failure in the program levels would not stop the function, since
    // compare() returns only from itself.
    if (QTest::currentTestFailed())
        return;
    compare(preview, expected.preview, "preview");
}

KVP_TEST_GUILESS_MAIN(TestMetering)
#include "tst_metering.moc"
