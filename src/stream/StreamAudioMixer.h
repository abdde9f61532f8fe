#pragma once
// The program sound as the stream carries it: the two decks' audio taps, each at its fader's
// volume, resampled to one rate and stereo, summed as the crossfader mixes them. The stream's
// clock pulls exactly the samples of each of its frames; what the decks have not delivered is
// silence, so the stream's sound stays contiguous whatever the program does.
//
// Thread: push and clear on the GUI thread, pull on the stream's clock thread; one mutex.

#include <QAudioBuffer>

#include <array>
#include <deque>
#include <mutex>

struct SwrContext;

class StreamAudioMixer
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kDecks = 2;

    explicit StreamAudioMixer(int sampleRate = 48000);
    ~StreamAudioMixer();
    StreamAudioMixer(const StreamAudioMixer &) = delete;
    StreamAudioMixer &operator=(const StreamAudioMixer &) = delete;

    int sampleRate() const { return m_sampleRate; }

    // One buffer of a deck's tap (32-bit float interleaved, any rate and channel count; other
    // formats are ignored), at the deck's fader volume 0..1.
    void push(int deck, const QAudioBuffer &buffer, float volume);
    // Interleaved stereo, `frames` frames: the sum of the decks, silence where they have none.
    void pull(float *out, int frames);
    void clear();

private:
    struct DeckQueue
    {
        SwrContext *resampler = nullptr;
        int inputRate = 0;
        int inputChannels = 0;
        std::deque<float> samples; // interleaved stereo at m_sampleRate, volume applied
    };

    bool ensureResampler(DeckQueue &deck, int rate, int channels);

    const int m_sampleRate;
    std::mutex m_mutex;
    std::array<DeckQueue, kDecks> m_decks;
};
