// The delay line of the audio side: a ring of fixed-size blocks of doubles taken
// lazily from the instance's buffer pool. A change of delay crossfades from the
// old tap to the new one with a raised-cosine ramp; a change that arrives during
// a ramp waits for it to end (the last one wins). The ring grows and shrinks with
// the longest delay in use. Used by one thread at a time (the audio thread once
// processing runs); no lock.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"

#include <cstdint>

namespace zun
{

struct CAudioBufferPool;
class CDSPModDelay;

// Holds the ring: one pooled block pointer per slot, null until first touched.
class CDSPModDelayBase : public CCheckedObject
{
public:
    CDSPModDelayBase() noexcept = default;
    CDSPModDelayBase(const CDSPModDelayBase&) = delete;
    CDSPModDelayBase& operator=(const CDSPModDelayBase&) = delete;

protected:
    CArray<double*> m_ring;
};

struct CDSPModDelayTap
{
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // Asks for a new delay; while a ramp runs the request waits for its end.
    void setDelay(uint32_t delay, double value) noexcept;

    CDSPModDelay* engine = nullptr;
    uint32_t delay = 0;         // target of a running ramp
    uint32_t previousDelay = 0; // where a running ramp starts from
    uint32_t pendingDelay = kNone;
    double value = 0.5; // stored with the delay; the output tap does not use it
    double previousValue = 0.0;
    double pendingValue = -1.0;
    bool ramping = false;
    double weight = 0.5;         // 0.5 cos(k pi / N) at ramp sample k
    double previousWeight = 0.0; // the recurrence's other term
    double twoCos = 0.0;         // 2 cos(pi / N)
    uint32_t rampLeft = 0;

private:
    friend class CDSPModDelay;
    void startRamp() noexcept;
    void advanceRamp(uint32_t n) noexcept;
};

class CDSPModDelay : public CDSPModDelayBase
{
public:
    CDSPModDelay() noexcept;
    ~CDSPModDelay() override;

    // (Re)initialises the line: keeps the arguments, empties the ring, delay 0,
    // then resets. prime: the first sample processed after a reset becomes the
    // value that new blocks are filled with. minimumLength: the ring is sized as if
    // the delay were at least this long.
    void setup(CAudioBufferPool* pool, uint32_t blockSize, uint32_t rampLength, bool prime,
               uint32_t minimumLength) noexcept;

    // Audio thread. Empties the ring, rewinds it and ends a running ramp at once
    // (a waiting delay takes effect); until the next processed block, delay
    // changes apply without a ramp.
    void reset() noexcept;

    // Audio thread. Writes count input samples into the ring and writes the
    // delayed signal to output. Input and output may be the same buffer.
    void process(const double* input, double* output, int count) noexcept;

    // Resizes the ring for the delays in use; blocks beyond the new length go
    // back to the pool. Called by set-up, by delay changes and when a ramp ends.
    void updateLength() noexcept;

    // destination = a + b * gain over n samples.
    virtual void mixScaled(const double* a, const double* b, double* destination, int n,
                           double gain) noexcept;
    // destination += source over n samples.
    virtual void accumulate(const double* source, double* destination, int n) noexcept;

    CDSPModDelayTap tap;

    // \name State
    bool isFresh() const noexcept { return m_fresh; }
    bool isRamping() const noexcept { return tap.ramping; }
    uint32_t blockSize() const noexcept { return m_blockSize; }
    uint32_t rampLength() const noexcept { return m_rampLength; }
    uint32_t ringBlocks() const noexcept { return uint32_t(m_ring.count()); }
    // Blocks of the ring currently taken from the pool.
    int heldBlocks() const noexcept;
    bool isPrimed() const noexcept { return m_prime; }
    double fillValue() const noexcept { return m_fillValue; }
    CAudioBufferPool* pool() const noexcept { return m_pool; }

private:
    friend struct CDSPModDelayTap;
    using CRoutine = void (CDSPModDelay::*)(const double*, double*, int) noexcept;

    void processPlain(const double* input, double* output, int count) noexcept;
    void processCrossfade(const double* input, double* output, int count) noexcept;
    void releaseBlocks() noexcept;
    void resize(uint32_t samples) noexcept;
    double* block(uint32_t index) noexcept;
    uint32_t offsetOf(uint32_t position) const noexcept { return position % m_blockSize; }
    double* at(uint32_t position) noexcept
    {
        return block((position / m_blockSize) % m_blocks) + offsetOf(position);
    }
    void writeInput(const double* input, uint32_t n) noexcept;
    void advance(uint32_t n) noexcept;
    void selectRoutine() noexcept;

    CAudioBufferPool* m_pool = nullptr;
    uint32_t m_blockSize = 1024;
    uint32_t m_rampLength = 0;
    double m_fillValue = 0.0;
    bool m_prime = false;
    uint32_t m_minimumLength = 0;
    bool m_fresh = true;
    uint32_t m_blocks = 0;     // K
    uint32_t m_ringLength = 0; // R = K * L
    uint32_t m_writeBlock = 0;
    uint32_t m_writeOffset = 0;
    uint32_t m_writePosition = 0; // in [R, 2R): R + writeBlock * L + writeOffset
    CRoutine m_routine = &CDSPModDelay::processPlain;
};

} // namespace zun
