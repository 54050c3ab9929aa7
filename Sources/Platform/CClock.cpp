/*
 * Reads the system's monotonic clock as nanoseconds and converts steps in seconds for the manual
 * clock.
 */
#include "Platform/CClock.h"

#include <cmath>
#include <time.h>

namespace zun::platform
{

uint64_t monotonicNanos() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t CSystemClock::nowNanos() const noexcept
{
    return monotonicNanos();
}

void CManualClock::advanceSeconds(double seconds) noexcept
{
    // Written as a negated test so that NaN, which fails every comparison, is rejected too.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return;
    constexpr double kMaxStep = 1e10; // keeps the conversion in range; centuries of manual time
    advanceNanos(uint64_t(std::llround(std::fmin(seconds, kMaxStep) * 1e9)));
}

} // namespace zun::platform
