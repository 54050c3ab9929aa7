// Arrays of doubles from the audio buffer pool, for the filter modules.
#pragma once

#include "Audio/Runtime/CAudioBufferPool.h"

#include <cstddef>
#include <cstdint>

namespace zun
{

// Room for count doubles (one at least, so that an empty array is a block too).
inline double* acquireDoubles(CAudioBufferPool* pool, size_t count) noexcept
{
    return static_cast<double*>(
        CAudioBufferPool::acquire(pool, int32_t((count ? count : 1) * sizeof(double))));
}

} // namespace zun
