// Combines several pooled buffers of one length into a new one: sum, sum of
// squares or element-wise maximum, four at a time, so n inputs take
// ceil((n - 1) / 3) new buffers instead of n - 1. The inputs are never changed;
// the accumulator releases only the partial results it made itself.
// Audio thread: buffers come from the pool's free lists; no lock.
#pragma once

#include <cstdint>

namespace zun
{

struct CAudioBufferPool;

struct CAudioBufferSum
{
    CAudioBufferPool* pool = nullptr;
    uint32_t length = 0;       // samples per buffer
    bool squareInputs = false; // sum the squares of the inputs
    bool maximum = false;      // element-wise maximum instead of the sum
    double* pending[3] = {};   // added but not yet combined; the first may be a partial result
    uint32_t pendingCount = 0;
    bool ownsFirst = false; // pending[0] is a partial result of our own

    // Audio thread. Adds one input; the caller keeps its reference.
    void add(double* buffer) noexcept;
    // Audio thread. The combination of everything added, holding one reference
    // for the caller (a single unchanged input is retained, not copied). At least
    // one buffer must have been added.
    [[nodiscard]] double* finish() noexcept;
    // Audio thread. The same, scaled, always in a new buffer.
    [[nodiscard]] double* finishScaled(double scale) noexcept;

private:
    double* acquire() const noexcept;
    void dropFirst() noexcept;
};

} // namespace zun
