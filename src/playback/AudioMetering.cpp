/*
 * Turns one buffer of float samples into dB levels, peaks and clip flags by two separate scales.
 * The QAudioBuffer overloads check the format through acceptedSamples and pass on to the
 * raw-sample overloads, which run scan once and convert its peaks and sums of squares. Nothing is
 * kept between calls, so holding a peak or a clip is left to the caller.
 */
#include "AudioMetering.h"

#include <QAudioFormat>

#include <algorithm>
#include <cmath>

namespace {

// The float samples of a buffer the meters accept, or null; frames are counted from the byte
// count so that a trailing partial frame is never read.
const float *acceptedSamples(const QAudioBuffer &buffer, qsizetype *frameCount, int *channelCount)
{
    const QAudioFormat format = buffer.format();
    if (format.sampleRate() <= 0 || format.channelCount() <= 0 ||
        format.sampleFormat() != QAudioFormat::Float)
        return nullptr;
    const float *samples = buffer.constData<float>();
    if (!samples)
        return nullptr;
    // A stereo buffer of 20 bytes holds 5 floats and so counts as 2 frames.
    const qsizetype frames = (buffer.byteCount() / qsizetype(sizeof(float))) / format.channelCount();
    if (frames < 1)
        return nullptr;
    *frameCount = frames;
    *channelCount = format.channelCount();
    // The pointer leads into the buffer's own data and must not outlive it.
    return samples;
}

// Sum sets the precision of the running squares: float for the program meter, double for the
// preview.
template <typename Sum> struct ChannelScan
{
    float leftPeak = 0.0f;
    float rightPeak = 0.0f;
    Sum leftSquares = 0;
    Sum rightSquares = 0;
};

template <typename Sum> ChannelScan<Sum> scan(const float *samples, qsizetype frameCount, int channelCount)
{
    ChannelScan<Sum> result;
    const int rightChannel = channelCount > 1 ? 1 : 0;
    for (qsizetype i = 0; i < frameCount; ++i) {
        const float *frame = samples + i * channelCount;
        const float left = std::fabs(frame[0]);
        const float right = std::fabs(frame[rightChannel]);
        // A NaN sample fails the comparison inside std::max and leaves the peak as it was, but it
        // does turn the sum of squares into NaN.
        result.leftPeak = std::max(result.leftPeak, left);
        result.rightPeak = std::max(result.rightPeak, right);
        result.leftSquares += Sum(left) * Sum(left);
        result.rightSquares += Sum(right) * Sum(right);
    }
    return result;
}

float programDb(float value)
{
    // The floor keeps log10 away from zero: 0 gives -100 dB, 0.5 about -6 dB. There is no upper
    // limit, so 2.0 gives about +6 dB.
    return 20.0f * std::log10(std::max(0.00001f, value));
}

} // namespace

bool measureProgramLevels(const float *samples, qsizetype frameCount, int channelCount, AudioLevels *levels)
{
    if (!samples || frameCount < 1 || channelCount < 1 || !levels)
        return false;
    const ChannelScan<float> s = scan<float>(samples, frameCount, channelCount);
    // The RMS never exceeds the peak, so the shown value is the peak; the RMS is still taken
    // so that a buffer of non-finite samples cannot show less than its peak.
    const float n = float(frameCount);
    const float left = std::max(std::sqrt(s.leftSquares / n), s.leftPeak);
    const float right = std::max(std::sqrt(s.rightSquares / n), s.rightPeak);
    levels->leftDb = levels->leftPeakDb = programDb(left);
    levels->rightDb = levels->rightPeakDb = programDb(right);
    // Tests the raw sample peak rather than the value combined with the RMS.
    levels->leftClip = s.leftPeak >= 1.0f;
    levels->rightClip = s.rightPeak >= 1.0f;
    return true;
}

bool measureProgramLevels(const QAudioBuffer &buffer, AudioLevels *levels)
{
    qsizetype frames = 0;
    int channels = 0;
    const float *samples = acceptedSamples(buffer, &frames, &channels);
    return samples && measureProgramLevels(samples, frames, channels, levels);
}

bool measurePreviewLevels(const float *samples, qsizetype frameCount, int channelCount, AudioLevels *levels)
{
    if (!samples || frameCount < 1 || channelCount < 1 || !levels)
        return false;
    const ChannelScan<double> s = scan<double>(samples, frameCount, channelCount);
    const double n = double(frameCount);
    const auto levelDb = [](double rms) {
        // -60 stands in for silence and is not a floor: an RMS of 0.00001 still gives -100 dB. A
        // NaN RMS fails the test and also gives -60.
        return float(rms) > 0.000001f ? float(20.0 * std::log10(rms)) : -60.0f;
    };
    const auto peakDb = [](float peak) { return peak > 0.000001f ? 20.0f * std::log10(peak) : -60.0f; };
    // Level and peak differ here: samples 0.5 and 0 on one side give a peak near -6 dB and an RMS
    // of 0.354, near -9 dB.
    levels->leftDb = levelDb(std::sqrt(s.leftSquares / n));
    levels->rightDb = levelDb(std::sqrt(s.rightSquares / n));
    levels->leftPeakDb = peakDb(s.leftPeak);
    levels->rightPeakDb = peakDb(s.rightPeak);
    levels->leftClip = s.leftPeak >= 0.999f;
    levels->rightClip = s.rightPeak >= 0.999f;
    return true;
}

bool measurePreviewLevels(const QAudioBuffer &buffer, AudioLevels *levels)
{
    qsizetype frames = 0;
    int channels = 0;
    const float *samples = acceptedSamples(buffer, &frames, &channels);
    // A rejected buffer stops at the null pointer, before the zero counts are used.
    return samples && measurePreviewLevels(samples, frames, channels, levels);
}
