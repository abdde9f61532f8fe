/*
 * Turns the decks' sound buffers into one stereo signal. Each push converts a buffer with the
 * deck's own resampler, applies the volume and appends to that deck's queue; pull takes the same
 * number of frames from each queue, adds them up and limits the sum. Queues and resamplers are
 * shared between the calling threads and are touched under the mutex. Both ends move whole stereo
 * pairs, which keeps left and right from changing places.
 */
#include "StreamAudioMixer.h"

#include <QAudioFormat>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {
// A deck that delivers ahead of the stream's clock (its sound device runs a little fast, or
// it delivered a burst) would make the stream's sound lag the picture without end: beyond this
// the oldest samples go, down to the lower mark.
constexpr int kMaxQueuedMs = 300;
// Lies well below the upper mark, so that one trim makes room for many buffers and does not recur
// at each push.
constexpr int kTrimmedQueuedMs = 150;
} // namespace

StreamAudioMixer::StreamAudioMixer(int sampleRate) : m_sampleRate(sampleRate) {}

StreamAudioMixer::~StreamAudioMixer()
{
    for (DeckQueue &deck : m_decks)
        swr_free(&deck.resampler);
}

// Must be called with the mutex held. A change of rate or channel count replaces the resampler,
// and the few samples the old one still held are lost; those already queued stay.
bool StreamAudioMixer::ensureResampler(DeckQueue &deck, int rate, int channels)
{
    if (deck.resampler && deck.inputRate == rate && deck.inputChannels == channels)
        return true;
    swr_free(&deck.resampler);
    AVChannelLayout in{};
    av_channel_layout_default(&in, channels);
    AVChannelLayout out{};
    av_channel_layout_default(&out, kChannels);
    const int rc = swr_alloc_set_opts2(&deck.resampler, &out, AV_SAMPLE_FMT_FLT, m_sampleRate, &in,
                                       AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc < 0 || swr_init(deck.resampler) < 0) {
        swr_free(&deck.resampler);
        return false;
    }
    deck.inputRate = rate;
    deck.inputChannels = channels;
    return true;
}

void StreamAudioMixer::push(int deck, const QAudioBuffer &buffer, float volume)
{
    if (deck < 0 || deck >= kDecks || !buffer.isValid())
        return;
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    const int rate = format.sampleRate();
    if (format.sampleFormat() != QAudioFormat::Float || channels <= 0 || rate <= 0)
        return;
    // 8192 bytes of stereo are 2048 floats, so 1024 frames.
    const int frames = int(buffer.byteCount() / int(sizeof(float)) / channels);
    if (frames <= 0)
        return;
    volume = std::clamp(volume, 0.0f, 1.0f);

    std::lock_guard<std::mutex> lock(m_mutex);
    DeckQueue &q = m_decks[deck];
    if (!ensureResampler(q, rate, channels))
        return;
    // An upper bound that counts samples still held in the resampler; the real number is what
    // swr_convert returns, which may be 0 at first.
    const int capacity = swr_get_out_samples(q.resampler, frames);
    if (capacity <= 0)
        return;
    std::vector<float> converted(size_t(capacity) * kChannels);
    const auto *input = buffer.constData<quint8>();
    auto *output = reinterpret_cast<uint8_t *>(converted.data());
    const int got = swr_convert(q.resampler, &output, capacity, &input, frames);
    if (got <= 0)
        return;
    for (int i = 0; i < got * kChannels; ++i)
        q.samples.push_back(converted[size_t(i)] * volume);
    // At 48000 Hz the limit is 28800 samples, and a trim keeps the newest 14400.
    const size_t maxSamples = size_t(m_sampleRate) * kMaxQueuedMs / 1000 * kChannels;
    if (q.samples.size() > maxSamples) {
        const size_t keep = size_t(m_sampleRate) * kTrimmedQueuedMs / 1000 * kChannels;
        q.samples.erase(q.samples.begin(), q.samples.end() - std::ptrdiff_t(keep));
    }
}

void StreamAudioMixer::pull(float *out, int frames)
{
    const size_t count = size_t(std::max(frames, 0)) * kChannels;
    std::fill(out, out + count, 0.0f);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (DeckQueue &q : m_decks) {
        // A deck that is short adds what it has, and the rest of the block stays at the zeros
        // filled in above.
        const size_t take = std::min(count, q.samples.size());
        for (size_t i = 0; i < take; ++i)
            out[i] += q.samples[i];
        q.samples.erase(q.samples.begin(), q.samples.begin() + std::ptrdiff_t(take));
    }
    // Two decks at full level can add up to 2.0, so the sum is cut to the valid range.
    for (size_t i = 0; i < count; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void StreamAudioMixer::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (DeckQueue &q : m_decks) {
        q.samples.clear();
        // Dropping the resampler too keeps the tail of the old sound out of the next push, which
        // builds a new one.
        swr_free(&q.resampler);
        q.inputRate = q.inputChannels = 0;
    }
}
