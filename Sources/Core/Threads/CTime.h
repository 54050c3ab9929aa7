// Process clocks: the monotonic clock in nanoseconds and the time since load.
#pragma once

#include "Platform/CClock.h"

#include <cstdint>

namespace zun
{

using platform::monotonicNanos;
// Seconds since the library was loaded (the start time taken at load).
double secondsSinceStart() noexcept;
// The monotonic clock's reading at load, in nanoseconds.
uint64_t startTimeNanos() noexcept;
// Taken once at load; exposed so that start-up can take it first of all globals.
void initStartTime() noexcept;

} // namespace zun
