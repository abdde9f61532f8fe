#pragma once
// Plays a session's sound on an engine thread of its own, so a busy GUI thread cannot starve
// it. It writes to a SoundSink (created, used and destroyed on that thread): a device a little
// ahead of the clock, which then follows what the device plays (DeviceClockFollower); or,
// without a device, one that does not open or one that goes away, the silent sink while the
// clock paces the sound alone. Either way the audio tap receives every chunk when it is
// heard, with its media start time.
//
// Thread: start() and stop() from the GUI thread; the callbacks run on the renderer's thread
// and must only post onwards.

#include <QAudioBuffer>
#include <QAudioDevice>
#include <QAudioFormat>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class DecodeSession;
class MediaClock;
class SoundSink;

class AudioRenderer
{
public:
    struct Config
    {
        std::shared_ptr<DecodeSession> session;
        std::shared_ptr<MediaClock> clock;
        bool useDevice = false;
        QAudioDevice device; // null: the system's default output
        std::shared_ptr<std::atomic<float>> gain;
        bool hasVideo = false;                         // else the sound starts the clock
        std::function<void(const QAudioBuffer &)> tap; // may be empty
        std::function<void(std::uint64_t gen)> drained;
        // Makes the sink on the renderer's thread; empty: SoundSink::create (tests put a
        // scripted device here).
        std::function<std::unique_ptr<SoundSink>(bool useDevice, const QAudioDevice &, const QAudioFormat &)>
            makeSink;
    };

    // Starts the renderer's thread. The object lives until both stop() was called and the
    // thread has finished; the thread ends once its last sink has lived out its close grace
    // (SoundSink::closeGraceUs), which stop() does not wait for.
    static std::shared_ptr<AudioRenderer> start(Config config);
    void stop();
    void setPaused(bool paused) { m_paused.store(paused); }
    // Moves the sound to another device (or to the silent clock) without a gap in the tap.
    void setOutput(bool useDevice, const QAudioDevice &device);
    // True once the device was opened (false while silent).
    bool usesDevice() const { return m_deviceOpen.load(); }

private:
    // The renderer thread's state, alive for one run().
    class Loop;

    explicit AudioRenderer(Config config);
    void run();

    Config m_config;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_deviceOpen{false};
    std::atomic<bool> m_outputChanged{false};
    std::mutex m_outputMutex; // guards m_config.useDevice and m_config.device
};
