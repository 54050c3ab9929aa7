// The sink of the graph: the plug-in core copies what arrives at its main port to
// the host's outputs (gathering and releasing the inputs itself) and reports the
// latency that arrives there as the plug-in's latency. Produces nothing.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <atomic>

namespace zun
{

class CModOutput : public CAudioProcessBase
{
public:
    // Audio thread: on a new input format, takes the largest latency arriving at port 0.
    void update() noexcept override;

    // The plug-in's latency in samples; any thread may read it.
    uint32_t latency() const noexcept { return m_latency.load(std::memory_order_acquire); }

    // Set and read by the plug-in core only.
    bool is64BitSamples = false;
    bool isInterleaved = false;
    uint32_t hostOutputCount = 0;

private:
    std::atomic<uint32_t> m_latency{0};
};

class CModOutputDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override { return new CModOutput; }
};

} // namespace zun
