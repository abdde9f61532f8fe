/*
 * Averages the gap between heard sound and the player's clock over kSamples observations and turns
 * it into a rate correction, or none if the device's free space never changed.
 */
#include "DeviceClockFollower.h"

#include <algorithm>
#include <cstdlib>

void DeviceClockFollower::reset()
{
    m_gapSumUs = 0;
    m_samples = 0;
    m_lastFree = -1;
    m_moved = false;
}

std::optional<double> DeviceClockFollower::observe(std::int64_t clockUs, std::int64_t writtenEndUs,
                                                   std::int64_t heldUs, qsizetype bytesFree)
{
    m_moved = m_moved || (m_lastFree >= 0 && bytesFree != m_lastFree);
    m_lastFree = bytesFree;
    if (writtenEndUs == INT64_MIN)
        return std::nullopt;
    // Written to 1,000,000 with 40,000 held against a clock at 950,000 adds 10,000; that average
    // gives 10,000 / 2e6 = 0.005, exactly kMaxRate.
    m_gapSumUs += (writtenEndUs - heldUs) - clockUs;
    if (++m_samples < kSamples)
        return std::nullopt;
    const std::int64_t gapUs = m_gapSumUs / m_samples;
    m_gapSumUs = 0;
    m_samples = 0;
    const bool moved = m_moved;
    m_moved = false;
    if (!moved)
        return std::nullopt;
    // Close the gap over about two seconds, never faster than the largest correction.
    return std::llabs(gapUs) < 5000 ? 0.0 : std::clamp(double(gapUs) / 2e6, -kMaxRate, kMaxRate);
}
