// The mid/side coder process: codes pairs of channels of its main port into mid
// and side signals, or back, and passes every other channel on by reference.
// Its three allocations: 0 the pair number per channel code, 1 the direction
// (0 encodes), 2 bypass. Everything but construction runs on the audio thread.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Processes/CMSPairing.h"

namespace zun
{

class CModMSCoder : public CAudioProcessBase
{
public:
    CModMSCoder() noexcept { m_hasSettledRun = true; }

    void registerParams() override;
    // Audio thread.
    void update() noexcept override;
    // Audio thread.
    void process() noexcept override;
    void processSettled(uint32_t length) noexcept override;

    const CMSPairing& pairing() const noexcept { return m_pairing; }
    CMidSideRoutine routine() const noexcept { return m_routine; }

private:
    // The sub-block past the gathering: the pairs coded, the rest handed on, the release.
    void code() noexcept;

    const CAudioParamStorage* m_pairs = nullptr;
    uint32_t m_pairsMask = 0;
    const CAudioParamStorage* m_direction = nullptr;
    uint32_t m_directionMask = 0;
    const CAudioParamStorage* m_bypass = nullptr;
    uint32_t m_bypassMask = 0;
    CMidSideRoutine m_routine = encodeMidSide;
    CMSPairing m_pairing;
};

class CModMSCoderDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override { return new CModMSCoder; }
};

} // namespace zun
