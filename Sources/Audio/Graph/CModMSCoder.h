// The mid/side coder process: codes pairs of channels of its main port into mid
// and side signals, or back, and passes every other channel on by reference.
// Its three allocations: 0 the pair number per channel code, 1 the direction
// (0 encodes), 2 bypass. With "hold-length" a change of the pairs or the bypass
// while audio flows waits that long (RoutingHold_p.h). Everything but
// construction and init runs on the audio thread.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/RoutingHold_p.h"
#include "Audio/Processes/CMSPairing.h"

namespace zun
{

class CModMSCoder : public CAudioProcessBase
{
public:
    CModMSCoder() noexcept { m_hasSettledRun = true; }

    [[nodiscard]] CError* init() override;
    void registerParams() override;
    // Audio thread.
    void update() noexcept override;
    // Audio thread.
    void process() noexcept override;
    void processSettled(uint32_t length) noexcept override;
    // Audio thread.
    void reset() noexcept override;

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
    CRoutingHold m_hold;
    bool m_pairsDue = false; // a held change of the pairs or the bypass
};

class CModMSCoderDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override { return new CModMSCoder; }
};

} // namespace zun
