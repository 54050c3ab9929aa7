// The block convolver of a long impulse response: the response is cut into runs
// of equal partitions of growing size (16 to 16384 samples), chosen by a cost
// search, and each run is one overlap-save stage. The stages line up so that the
// whole response comes out F samples late, F being the first block size rounded
// up to a power of two.
#pragma once

#include "Audio/KORVA/CFFTConvolverStage.h"
#include "Core/Containers/CArray.h"

#include <cstdint>

namespace zun
{

struct CAudioBufferPool;

class CFFTConvolver
{
public:
    static constexpr uint32_t kMinBlockSize = 16;
    static constexpr uint32_t kMaxBlockSize = 16384;
    static constexpr int kSizeCount = 11;

    // One run of equal partitions: size index s (block 16·2^s) and its count.
    struct CRun
    {
        int sizeIndex;
        uint32_t partitions;
    };
    // The cheapest run sequence for count taps from the first size index on, by
    // the measured per-sample cost tables; ties keep the plan found first.
    // Returns the number of runs written to plan (at most kSizeCount).
    static int plan(uint32_t count, int firstSizeIndex, CRun plan[kSizeCount]) noexcept;

    CFFTConvolver() noexcept = default;
    CFFTConvolver(const CFFTConvolver&) = delete;
    CFFTConvolver& operator=(const CFFTConvolver&) = delete;
    ~CFFTConvolver() { destroy(); }

    // Replaces the stages by new ones for count taps (none for 0). The first
    // block size is rounded up to a power of two and kept within 16 to 16384.
    // The taps are copied into the stages' spectra; the pool must outlive them.
    void create(CAudioBufferPool* pool, uint32_t firstBlockSize, const double* taps, uint32_t count) noexcept;
    // Tears the stages down, last first.
    void destroy() noexcept;

    int stageCount() const noexcept { return m_stages.count(); }
    // Every stage is called on the same input and output; the first writes the
    // output, the others add to it.
    CFFTConvolverStage* stage(int i) noexcept { return m_stages[i]; }
    // F as rounded by create; 0 without stages.
    uint32_t latency() const noexcept { return m_stages.count() ? m_stages[0]->blockSize() : 0; }

private:
    CArray<CFFTConvolverStage*> m_stages;
};

} // namespace zun
