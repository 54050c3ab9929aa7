/*
 * Delays a stream of doubles by writing it into a ring of pooled blocks and reading it back a set
 * distance behind the writer. process settles the fill value of a fresh line, then runs the
 * routine held in m_routine: one for a steady delay, one that fades between two taps. The tap and
 * the engine drive each other, as setDelay and advanceRamp switch that routine and have the ring
 * resized. setup has to run before process, because it gives the ring its first slots.
 */
#include "Audio/Processes/CDSPModDelay.h"

#include "Audio/Runtime/CAudioBufferPool.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zun
{

namespace
{

constexpr uint32_t kMaxStep = 256;

} // namespace

// \name Tap

void CDSPModDelayTap::startRamp() noexcept
{
    // The recurrence cos((k+1)x) = 2 cos(x) cos(kx) - cos((k-1)x) needs the term before the ramp,
    // so previousWeight starts at 0.5 cos(-x). A ramp length of 0 counts as 1 to avoid dividing by
    // zero.
    const double x = std::numbers::pi / double(std::max<uint32_t>(engine->m_rampLength, 1));
    rampLeft = std::max<uint32_t>(engine->m_rampLength, 1);
    weight = 0.5;
    previousWeight = 0.5 * std::sin(std::numbers::pi / 2 - x);
    twoCos = 2.0 * std::cos(x);
}

void CDSPModDelayTap::setDelay(uint32_t d, double v) noexcept
{
    if (ramping)
    {
        // Asking for the running target again cancels a waiting delay: in a ramp to 100 with 200
        // waiting, a request for 100 leaves the line at 100. kNone and -1.0 mean nothing waits, so
        // neither works as a request here.
        pendingDelay = d == delay ? kNone : d;
        pendingValue = v == value ? -1.0 : v;
        return;
    }
    if (d == delay && v == value)
        return;
    if (engine->m_fresh)
    {
        delay = d;
        value = v;
        engine->updateLength();
        return;
    }
    previousDelay = delay;
    delay = d;
    pendingDelay = kNone;
    previousValue = value;
    value = v;
    pendingValue = -1.0;
    startRamp();
    // Has to be set before updateLength, which then sizes the ring for the longer delay: going
    // from 1000 to 10, the old tap still reads 1000 samples back.
    ramping = true;
    engine->m_routine = &CDSPModDelay::processCrossfade;
    engine->updateLength();
}

void CDSPModDelayTap::advanceRamp(uint32_t n) noexcept
{
    if (n < rampLeft)
    {
        rampLeft -= n;
        return;
    }
    if (pendingDelay == kNone && pendingValue == -1.0)
    {
        ramping = false;
        engine->m_routine = &CDSPModDelay::processPlain;
        engine->updateLength();
        return;
    }
    previousDelay = delay;
    if (pendingDelay != kNone)
    {
        delay = pendingDelay;
        pendingDelay = kNone;
    }
    previousValue = value;
    if (pendingValue != -1.0)
    {
        value = pendingValue;
        pendingValue = -1.0;
    }
    startRamp();
    engine->updateLength();
}

// \name Engine

CDSPModDelay::CDSPModDelay() noexcept
{
    tap.engine = this;
}

CDSPModDelay::~CDSPModDelay()
{
    releaseBlocks();
}

void CDSPModDelay::setup(CAudioBufferPool* pool, uint32_t blockSize, uint32_t rampLength, bool prime,
                         uint32_t minimumLength) noexcept
{
    assert(blockSize > 0);
    m_pool = pool;
    m_blockSize = blockSize;
    m_rampLength = rampLength;
    m_fillValue = 0.0;
    m_prime = prime;
    m_minimumLength = minimumLength;
    releaseBlocks();
    m_ring.clear();
    m_blocks = 0;
    m_ringLength = 0;
    tap = CDSPModDelayTap{};
    tap.engine = this;
    m_routine = &CDSPModDelay::processPlain;
    reset();
    updateLength();
}

void CDSPModDelay::releaseBlocks() noexcept
{
    for (double*& b : m_ring)
    {
        if (b)
            CAudioBufferPool::release(b);
        b = nullptr;
    }
}

int CDSPModDelay::heldBlocks() const noexcept
{
    int n = 0;
    for (const double* b : m_ring)
        n += b != nullptr;
    return n;
}

void CDSPModDelay::selectRoutine() noexcept
{
    m_routine = tap.ramping ? &CDSPModDelay::processCrossfade : &CDSPModDelay::processPlain;
}

void CDSPModDelay::reset() noexcept
{
    releaseBlocks();
    m_writeBlock = 0;
    m_writeOffset = 0;
    m_writePosition = m_ringLength;
    m_fresh = true;
    if (tap.ramping)
    {
        if (tap.pendingDelay != CDSPModDelayTap::kNone)
            tap.delay = tap.pendingDelay;
        tap.pendingDelay = CDSPModDelayTap::kNone;
        if (tap.pendingValue != -1.0)
            tap.value = tap.pendingValue;
        tap.pendingValue = -1.0;
        tap.ramping = false;
        selectRoutine();
        updateLength();
    }
}

void CDSPModDelay::updateLength() noexcept
{
    const uint32_t n = tap.ramping ? std::max(tap.delay, tap.previousDelay) : tap.delay;
    resize(n);
}

void CDSPModDelay::resize(uint32_t samples) noexcept
{
    // Rounds the delay plus 256 up to whole blocks, because a step writes up to kMaxStep samples
    // before it reads and must not overwrite what it is about to read. With blocks of 512, a delay
    // of 256 gives 1023 / 512 = 1 block and 257 gives 2.
    const uint32_t newBlocks = (std::max(samples, m_minimumLength) + m_blockSize + 255) / m_blockSize;
    if (newBlocks == m_blocks)
        return;
    // Rotate so that the write block becomes slot 0: only pointers move.
    CArray<double*> rotated;
    rotated.setCountUninitialised(int(newBlocks));
    const uint32_t kept = std::min(m_blocks, newBlocks);
    for (uint32_t i = 0; i < kept; ++i)
        rotated[int(i)] = m_ring[int((m_writeBlock + i) % m_blocks)];
    for (uint32_t i = kept; i < newBlocks; ++i)
        rotated[int(i)] = nullptr;
    for (uint32_t i = kept; i < m_blocks; ++i)
        if (double* b = m_ring[int((m_writeBlock + i) % m_blocks)])
            CAudioBufferPool::release(b);
    m_ring.setCountUninitialised(int(newBlocks));
    std::memcpy(m_ring.begin(), rotated.begin(), sizeof(double*) * newBlocks);
    m_blocks = newBlocks;
    m_ringLength = newBlocks * m_blockSize;
    m_writeBlock = 0;
    // Counting from one ring length up keeps position minus delay from wrapping below zero in
    // unsigned arithmetic; at() folds the result back into the ring.
    m_writePosition = m_ringLength + m_writeOffset;
}

double* CDSPModDelay::block(uint32_t index) noexcept
{
    double*& b = m_ring[int(index)];
    if (!b)
    {
        // Every new block starts at the fill value, also the one being written:
        // a short delay reads ahead of the writer inside it on the first lap.
        b = static_cast<double*>(CAudioBufferPool::acquire(m_pool, int32_t(m_blockSize * sizeof(double))));
        std::fill(b, b + m_blockSize, m_fillValue);
    }
    return b;
}

void CDSPModDelay::writeInput(const double* input, uint32_t n) noexcept
{
    std::memcpy(block(m_writeBlock) + m_writeOffset, input, n * sizeof(double));
}

void CDSPModDelay::advance(uint32_t n) noexcept
{
    m_writePosition += n;
    m_writeOffset += n;
    // Steps stop at block ends, so the offset meets the block size exactly. With two blocks of 512
    // the position runs from 1024 to 2047, then restarts at 1024.
    if (m_writeOffset == m_blockSize)
    {
        m_writeOffset = 0;
        if (++m_writeBlock == m_blocks)
        {
            m_writeBlock = 0;
            m_writePosition = m_ringLength;
        }
    }
}

void CDSPModDelay::process(const double* input, double* output, int count) noexcept
{
    if (m_fresh)
    {
        if (!m_prime)
            m_fresh = false;
        else if (count != 0)
        {
            // Has to be stored before the routine runs, since block() fills each block as it takes
            // it. An empty call leaves a primed line fresh.
            m_fillValue = input[0];
            m_fresh = false;
        }
    }
    (this->*m_routine)(input, output, count);
}

void CDSPModDelay::processPlain(const double* input, double* output, int count) noexcept
{
    uint32_t left = count > 0 ? uint32_t(count) : 0;
    while (left > 0)
    {
        const uint32_t readPosition = m_writePosition - tap.delay;
        // Neither the write nor the read may cross a block end. With one block of 512, a delay of
        // 1 and 600 samples from the block's start, the steps are 1, 256, 255, 1 and 87.
        const uint32_t step =
            std::min({left, m_blockSize - m_writeOffset, m_blockSize - offsetOf(readPosition), kMaxStep});
        // The input goes into the ring before the output is written, so the two
        // may share a buffer.
        writeInput(input, step);
        std::memmove(output, at(readPosition), step * sizeof(double));
        advance(step);
        input += step;
        output += step;
        left -= step;
    }
}

void CDSPModDelay::processCrossfade(const double* input, double* output, int count) noexcept
{
    uint32_t left = count > 0 ? uint32_t(count) : 0;
    while (left > 0)
    {
        const uint32_t newPosition = m_writePosition - tap.delay;
        uint32_t step =
            std::min({left, m_blockSize - m_writeOffset, m_blockSize - offsetOf(newPosition), kMaxStep});
        writeInput(input, step);
        // The ramp can end within this call. The routine switched by advanceRamp takes effect only
        // at the next process call, so the remaining samples are copied here.
        if (!tap.ramping)
        {
            std::memmove(output, at(newPosition), step * sizeof(double));
        }
        else
        {
            const uint32_t oldPosition = m_writePosition - tap.previousDelay;
            step = std::min({step, tap.rampLeft, m_blockSize - offsetOf(oldPosition)});
            const double* oldTap = at(oldPosition);
            const double* newTap = at(newPosition);
            double c = tap.weight;
            double previous = tap.previousWeight;
            for (uint32_t i = 0; i < step; ++i)
            {
                // The two gains add up to 1. For a ramp of 4 samples the old tap's gain is 1,
                // 0.854, 0.5 and 0.146, and the new tap takes the rest.
                output[i] = (c + 0.5) * oldTap[i] + (0.5 - c) * newTap[i];
                const double next = tap.twoCos * c - previous;
                previous = c;
                c = next;
            }
            // Stored before advanceRamp, which may start the next ramp and set both weights anew.
            tap.weight = c;
            tap.previousWeight = previous;
            // Input written beyond step is written again, identically, by the next step.
            tap.advanceRamp(step);
        }
        advance(step);
        input += step;
        output += step;
        left -= step;
    }
}

// Each element is read before it is written, so destination may be the same buffer as a or b.
void CDSPModDelay::mixScaled(const double* a, const double* b, double* destination, int n,
                             double gain) noexcept
{
    for (int i = 0; i < n; ++i)
        destination[i] = a[i] + b[i] * gain;
}

void CDSPModDelay::accumulate(const double* source, double* destination, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        destination[i] += source[i];
}

} // namespace zun
