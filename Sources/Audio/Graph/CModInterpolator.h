// The rate changers of the oversampling chains: the interpolator doubles the
// sample rate of every channel of its main port (a zero after each sample, gain
// 2), the decimator halves it (every second sample, padded by one sample when the
// arriving latency is odd). Neither filters; the filters placed beside them do.
// Latency tags stay counted in samples of the current rate. Audio thread.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Processes/CDSPDecimator.h"

namespace zun
{

class CModInterpolator : public CAudioProcessBase
{
public:
    // Audio thread.
    void update() noexcept override;
    // Audio thread.
    void process() noexcept override;
};

class CModDecimator : public CAudioProcessBase
{
public:
    // Audio thread. Back to the zero fill of the padding.
    void reset() noexcept override;
    // Audio thread.
    void update() noexcept override;
    // Audio thread.
    void process() noexcept override;

    bool isPadded() const noexcept { return m_padded; }
    // Audio thread. Whether to pad regardless of the arriving latency (a resampler
    // that knows its filters' fractional delays decides for the whole chain);
    // negative: the decimator's own rule. Takes effect with the next update.
    void forcePadding(int mode) noexcept;

private:
    CDSPDecimator m_channels[CAudioProcessPort::kMaxChannels];
    bool m_padded = false;
    int8_t m_forced = -1;
    bool m_forcedChanged = false;
};

class CModInterpolatorDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override { return new CModInterpolator; }
};

class CModDecimatorDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override { return new CModDecimator; }
};

} // namespace zun
