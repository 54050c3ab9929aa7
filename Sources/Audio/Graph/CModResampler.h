// "audio:modResampler": one side of the oversampling section, a process sequence
// of 0 to 3 factor-of-two stages (a rate changer and a low-pass filter each, made
// from the shared definitions) following the oversampling choice and the host
// mode. An up-sampler (definition flag "is-upsampler") appends stages at its end,
// a down-sampler prepends them.
//
// Latency: when the filters are half-band designs ("gen-array" of half-band
// generators), their generators report no latency although they delay by
// fractions of a sample; the resampler then takes the chain's latency from the
// half-band resampler core, which sums the real delays, publishes it on its
// output, and tells the down-sampler's decimators which of them pad so the total
// lands on a whole sample. A filter definition may be a process switch choosing
// between such a filter and another (a linear-phase FIR, whose whole-sample
// delay its own latency tag states exactly): what counts is the filter the
// switch holds now, and when a switch swaps, the plan follows before the rest
// of the chain runs.
//
// Changing the number of stages while audio runs: the down-sampler fades its
// output out, both sides switch together one fade length later (counted in time
// of the base rate, so an up-sampler and a down-sampler reading the same
// parameters switch in the same sub-block), and the down-sampler fades back in.
// Audio runs once the instance has processed a host block since processing last
// started, also for a resampler that was out of the chain (bypassed at 1X) until
// the change; before that (set-up, the start's silent pass, the first block's
// settings) the stages switch at once.
#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CModProcessSeq.h"
#include "Audio/Processes/CDSPResampler.h"

namespace zun
{

class CAudioFilterHBFGen;
class CAudioParamStorage;

class CModResampler : public CModProcessSeq
{
public:
    // Resolves the five shared definitions (all four must exist whichever the
    // direction); the first failure is returned.
    [[nodiscard]] CError* init() override;
    // Audio thread. Follows the parameters (the switch waits for the fade).
    void update() noexcept override;
    // Audio thread. The next change before host audio flows again switches at once.
    void reset() noexcept override;
    // Audio thread.
    void process() noexcept override;
    void registerParams() override;

    bool isUpsampler() const noexcept { return m_isUpsampler; }
    // The stages the chain holds now, and the stages the parameters ask for.
    int stages() const noexcept { return m_entries.count() / 2; }
    int targetStages() const noexcept { return m_target; }
    // Whether the latency comes from the half-band core (see above).
    bool usesHalfBandPlan() const noexcept { return m_planned; }

private:
    void setStages(int stages);
    void replan() noexcept;
    // The current choices of the filters that are process switches, packed.
    uint32_t switchState() const noexcept;

    const CAudioParamStorage* m_choice = nullptr;
    uint32_t m_choiceMask = 0;
    const CAudioParamStorage* m_hostMode = nullptr;
    uint32_t m_hostModeMask = 0;
    bool m_isUpsampler = false;
    CAudioProcessDefBase* m_rateDef = nullptr;
    CAudioProcessDefBase* m_upSteepDef = nullptr;
    CAudioProcessDefBase* m_downSteepDef = nullptr;
    CAudioProcessDefBase* m_softDef = nullptr;
    uint32_t m_switchState = 0; // the filter switches' choices the plan was made for
    CDSPResampler m_plan;       // computes latency and paddings; never runs audio
    bool m_planned = false;
    int m_target = 0;
    bool m_running = false;
    bool m_switchScheduled = false;
    uint8_t m_switchDue = 0;
};

class CModResamplerDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override;
};

} // namespace zun
