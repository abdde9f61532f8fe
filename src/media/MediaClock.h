#pragma once
// A player's master clock in microseconds of media time. It starts when the first picture (or,
// without video, the first sound) of a run is presented, so a start never waits for the
// sound device, and then follows monotonic time, run a fraction faster or slower (setRate) so
// it follows what a sound device actually plays. It never goes backwards. Each seek or start resets it under
// a new generation; a start asked for an older generation is ignored. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>

class MediaClock
{
public:
    static std::int64_t monotonicUs()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Stops the clock at ptsUs for a new run (generation gen); paused says whether it stays
    // frozen once started.
    void reset(std::uint64_t gen, std::int64_t ptsUs, bool paused)
    {
        std::lock_guard lock(m_mutex);
        m_gen = gen;
        m_started = false;
        m_paused = paused;
        m_basePts = ptsUs;
        m_baseMono = monotonicUs();
        m_rate = 0.0;
    }

    // Runs the clock faster (rate > 0) or slower than monotonic time by that fraction.
    void setRate(double rate)
    {
        std::lock_guard lock(m_mutex);
        const std::int64_t mono = monotonicUs();
        if (m_started && !m_paused)
            m_basePts += std::int64_t(double(mono - m_baseMono) * (1.0 + m_rate));
        m_baseMono = mono;
        m_rate = rate;
    }

    // Starts the clock at ptsUs if it has not started in this generation. True when it did.
    bool startAt(std::uint64_t gen, std::int64_t ptsUs)
    {
        std::lock_guard lock(m_mutex);
        if (gen != m_gen || m_started)
            return false;
        m_started = true;
        m_basePts = ptsUs;
        m_baseMono = monotonicUs();
        return true;
    }

    void setPaused(bool paused)
    {
        std::lock_guard lock(m_mutex);
        if (paused == m_paused)
            return;
        const std::int64_t mono = monotonicUs();
        if (paused && m_started)
            m_basePts += std::int64_t(double(mono - m_baseMono) * (1.0 + m_rate));
        m_baseMono = mono;
        m_paused = paused;
    }

    std::int64_t nowUs() const
    {
        std::lock_guard lock(m_mutex);
        if (!m_started || m_paused)
            return m_basePts;
        return m_basePts + std::int64_t(double(monotonicUs() - m_baseMono) * (1.0 + m_rate));
    }

    bool isStarted() const
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    bool isRunning() const
    {
        std::lock_guard lock(m_mutex);
        return m_started && !m_paused;
    }
    std::uint64_t generation() const
    {
        std::lock_guard lock(m_mutex);
        return m_gen;
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_gen = 0;
    bool m_started = false;
    bool m_paused = true;
    std::int64_t m_basePts = 0;
    std::int64_t m_baseMono = 0;
    double m_rate = 0.0;
};
