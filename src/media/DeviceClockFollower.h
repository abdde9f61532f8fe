#pragma once
// Sound is the master while a device plays it: what is heard now is what was written last,
// less what the device still holds. Averaged over a while (device reports are coarse), the
// gap between that and the player's clock sets the clock's rate a fraction faster or slower,
// so picture follows sound over a long run without a jump. A device that is not taking
// anything (stalled, or before its first period) leaves the clock alone.
//
// Pure arithmetic on what the renderer observes; used by the renderer's thread only.

#include <QtGlobal>

#include <cstdint>
#include <optional>

class DeviceClockFollower
{
public:
    // Samples averaged before the rate is reconsidered (the renderer ticks every 5 ms).
    static constexpr int kSamples = 50;
    // The largest correction: half a percent, inaudible and invisible.
    static constexpr double kMaxRate = 0.005;

    // Forgets what was seen (a seek, a new device).
    void reset();
    // One observation: the clock's time, the media time at the end of what was written so
    // far (INT64_MIN: nothing yet), what the device holds still unplayed, and its free space
    // (which changes only when the device consumes). Returns a new rate for the clock when
    // one is due.
    std::optional<double> observe(std::int64_t clockUs, std::int64_t writtenEndUs, std::int64_t heldUs,
                                  qsizetype bytesFree);

private:
    std::int64_t m_gapSumUs = 0;
    int m_samples = 0;
    qsizetype m_lastFree = -1;
    bool m_moved = false;
};
