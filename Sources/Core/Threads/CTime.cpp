/*
 * Fixes one monotonic reading as the zero point for elapsed time.
 */
#include "Core/Threads/CTime.h"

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

void initStartTime() noexcept
{
    // Zero means not taken yet, so a call made before this file's globals are constructed keeps
    // its earlier reading.
    if (g_startTime == 0)
        g_startTime = monotonicNanos();
}

double secondsSinceStart() noexcept
{
    return double(monotonicNanos() - g_startTime) * 1e-9;
}

uint64_t startTimeNanos() noexcept
{
    return g_startTime;
}

} // namespace zun
