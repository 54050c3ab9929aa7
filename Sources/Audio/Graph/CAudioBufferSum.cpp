/*
 * Folds pooled buffers together while holding back up to three inputs, so that a fourth costs one
 * loop over four sources. add collects or combines; finish or finishScaled deals with what is left
 * and empties the accumulator for another round. pending[0] is either a borrowed input or a
 * partial result, and ownsFirst records which, as only a partial result is released here.
 */
#include "Audio/Graph/CAudioBufferSum.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Runtime/CAudioBufferPool.h"

#include <algorithm>
#include <cassert>

namespace zun
{

namespace
{

} // namespace

double* CAudioBufferSum::acquire() const noexcept
{
    // A length of zero still asks for one sample, so the request is never for zero bytes.
    return static_cast<double*>(
        CAudioBufferPool::acquire(pool, int32_t(std::max<uint32_t>(length, 1) * sizeof(double))));
}

void CAudioBufferSum::dropFirst() noexcept
{
    if (ownsFirst)
        CAudioBufferPool::release(pending[0]);
    ownsFirst = false;
}

void CAudioBufferSum::add(double* b) noexcept
{
    if (pendingCount == 3)
    {
        double* r = acquire();
        const double* p0 = pending[0];
        const double* p1 = pending[1];
        const double* p2 = pending[2];
        if (maximum)
            for (uint32_t i = 0; i < length; ++i)
                r[i] = std::max(std::max(p0[i], p1[i]), std::max(p2[i], b[i]));
        else if (squareInputs) // p0 already holds squares; every later input is squared too
            for (uint32_t i = 0; i < length; ++i)
                r[i] = p0[i] + sq(p1[i]) + sq(p2[i]) + sq(b[i]);
        else
            for (uint32_t i = 0; i < length; ++i)
                r[i] = p0[i] + p1[i] + p2[i] + b[i];
        // Released after the loop, because p0 may be the old partial result. With five inputs the
        // fourth makes a partial, the fifth waits beside it, and finish adds the two.
        dropFirst();
        pending[0] = r;
        pendingCount = 1;
        ownsFirst = true;
        return;
    }
    // Squaring the first input on arrival keeps pending[0] in squares from the start, so the other
    // loops must not square it again.
    if (squareInputs && !maximum && pendingCount == 0)
    {
        double* r = acquire();
        for (uint32_t i = 0; i < length; ++i)
            r[i] = sq(b[i]);
        pending[0] = r;
        pendingCount = 1;
        ownsFirst = true;
        return;
    }
    pending[pendingCount++] = b;
}

double* CAudioBufferSum::finish() noexcept
{
    assert(pendingCount >= 1);
    if (pendingCount == 1)
    {
        double* r = pending[0];
        // A borrowed input needs a new reference for the caller; a partial result passes on the
        // one held here.
        if (!ownsFirst)
            CAudioBufferPool::retain(r);
        ownsFirst = false;
        pendingCount = 0;
        return r;
    }
    return finishScaled(1.0);
}

double* CAudioBufferSum::finishScaled(double s) noexcept
{
    assert(pendingCount >= 1);
    double* r = acquire();
    const double* p0 = pending[0];
    const double* p1 = pending[1];
    const double* p2 = pending[2];
    const bool squares = squareInputs && !maximum;
    if (pendingCount == 1)
        for (uint32_t i = 0; i < length; ++i)
            r[i] = p0[i] * s;
    else if (maximum)
        for (uint32_t i = 0; i < length; ++i)
            r[i] = (pendingCount == 2 ? std::max(p0[i], p1[i]) : std::max(std::max(p0[i], p1[i]), p2[i])) * s;
    else if (pendingCount == 2)
        for (uint32_t i = 0; i < length; ++i)
            r[i] = (p0[i] + (squares ? sq(p1[i]) : p1[i])) * s;
    else
        for (uint32_t i = 0; i < length; ++i)
            r[i] = (p0[i] + (squares ? sq(p1[i]) + sq(p2[i]) : p1[i] + p2[i])) * s;
    dropFirst();
    pendingCount = 0;
    return r;
}

} // namespace zun
