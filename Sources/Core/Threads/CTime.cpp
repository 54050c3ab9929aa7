#include "Core/Threads/CTime.h"

#include <time.h>

namespace zun
{

namespace
{
uint64_t g_startTime = 0;

struct StartTimeAtLoad
{
    StartTimeAtLoad() { initStartTime(); }
} g_startTimeAtLoad;
} // namespace

uint64_t monotonicNanos() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void initStartTime() noexcept
{
    if (g_startTime == 0)
        g_startTime = monotonicNanos();
}

double secondsSinceStart() noexcept
{
    return double(monotonicNanos() - g_startTime) * 1e-9;
}

} // namespace zun
