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
// of the chain runs. Paired, the filter switches of both sides leave their own
// output alone on a swap (a phase change): the down-sampler fades out when the
// first of them starts toward its swap and fades back in once all have swapped
// and what the new filters add to the latency has passed, so the chains' fresh
// histories are waited out once, not one after another.
//
// Changing the number of stages while audio runs: the down-sampler fades its
// output out, both sides switch together one fade length later (counted in time
// of the base rate, so an up-sampler and a down-sampler reading the same
// parameters switch in the same sub-block), and the down-sampler fades back in.
// Audio runs once the instance has processed a host block since processing last
// started, also for a resampler that was out of the chain (bypassed at 1X) until
// the change; before that (set-up, the start's silent pass, the first block's
// settings) the stages switch at once.
//
// With an attended CGraphPreparer in the context, the stages a live change adds
// are made on the main thread: the change posts its target, the main thread's
// pass builds the new entries as insertProcess would (same names, numbers and
// parameters), and where the switch falls the audio thread splices them in; the
// entries it takes out go back to be deleted on the main thread. The up-sampler
// and the down-sampler of one instance (siblings of one container, same group
// and element; paired when made and unpaired when unlinked, both on the thread
// that builds the graph) take each step of a change in the same sub-block:
// whichever of them looks first in a sub-block decides for both. The old stages
// play on until both sides have what they need (a main-thread piece, or an
// inline build after CGraphHandOff::kHoldSeconds of audio); only then does the
// fade begin, so a change is late rather than silent. A target that moves
// during the fade to stages not yet made fades back to the old stages and waits
// again. Offline rendering, the first build and graphs without a preparer build
// inline at the end of the fade.
#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CModProcessSeq.h"
#include "Audio/Graph/CGraphHandOff.h"
#include "Audio/Processes/CDSPResampler.h"

namespace zun
{

class CAudioFilterHBFGen;
class CAudioParamStorage;
class CModProcessSwitch;
class CResamplerPiece;
class CResamplerWatcher;

class CModResampler : public CModProcessSeq
{
public:
    CModResampler() noexcept = default;
    // Leaves its partner unpaired (a side taken out of a running graph was
    // already unpaired by unlink).
    ~CModResampler() override;

    // Resolves the five shared definitions (all four must exist whichever the
    // direction); the first failure is returned.
    [[nodiscard]] CError* init() override;
    // Audio thread. Follows the parameters (the switch waits for the fade).
    void update() noexcept override;
    // Audio thread. The next change before host audio flows again switches at once.
    void reset() noexcept override;
    // Audio thread.
    void process() noexcept override;
    void processSettled(uint32_t length) noexcept override;
    void registerParams() override;
    // Audio thread (or set-up): leaves the pairing with the graph, on the thread
    // that pairs the sides it makes, not in the destructor the main thread runs.
    void unlink() override;

    bool isUpsampler() const noexcept { return m_isUpsampler; }
    // The stages the chain holds now, and the stages the parameters ask for.
    int stages() const noexcept { return m_entries.count() / 2; }
    int targetStages() const noexcept { return m_target; }
    // Whether the latency comes from the half-band core (see above).
    bool usesHalfBandPlan() const noexcept { return m_planned; }
    // The other side of this instance's oversampling section, or null.
    const CModResampler* partner() const noexcept { return m_partner; }
    // How the stages of the live changes so far were made: swapped in from the
    // main thread, or built here.
    int handedOverCount() const noexcept { return m_handedOver; }
    int inlineBuildCount() const noexcept { return m_builtInline; }
    // Whether a change waits (the old stages playing) for a piece, or for the partner's.
    bool isHolding() const noexcept { return m_waiting; }
    // The audio time of the last live switch of the stages (negative: none yet).
    double lastSwitchTime() const noexcept { return m_lastSwitchTime; }

private:
    friend class CResamplerHandOff;
    // The sub-block past the gathering: the release, the stages, the tail.
    void runChain() noexcept;
    // The key a piece is made for: the stages it goes from and to, and the
    // number its first new entry takes.
    int64_t pieceKey() const noexcept;
    // Main thread (a detached scope), from the request's copies.
    static CResamplerPiece* buildPiece(const CString& ownerName, bool isUpsampler, bool numbering,
                                       const CAudioProcessDefBase* const defs[4],
                                       CAudioProcessContext* context, uint32_t group, uint32_t element,
                                       CAudioBufferPool* pool, int64_t key);
    bool isPartnerOf(const CModResampler& other) const noexcept;
    void pair() noexcept;
    void unpair() noexcept;
    // Audio thread: the main thread's piece for the pending change, when there is one.
    void collect() noexcept;
    // Whether the pending change can switch now without building here what
    // should come from the main thread.
    bool isReady() noexcept;
    // Whether both sides switch in this sub-block (the first to ask decides).
    bool pairSwitchesNow() noexcept;
    // A change to m_target begins: it waits for the main thread, or fades now.
    void beginChange() noexcept;
    void startFade() noexcept;
    // Switches to the target (the piece in hand, or inline) and ends the change;
    // whether the stages changed.
    bool completeSwitch() noexcept;
    void swapIn(CResamplerPiece* piece) noexcept;
    void setStages(int stages);
    void replan() noexcept;
    // Audio thread: tells the watcher the present stages and settings.
    void publishState() noexcept;
    // The current choices of the filters that are process switches, packed.
    uint32_t switchState() const noexcept;
    // The filter switch at chain position i, or null. Found again only when the
    // chain changes: a cast per child and block costs more than the switches' work.
    const CModProcessSwitch* switchAt(int i) const noexcept;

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
    static constexpr int kSwitchSlots = 16;
    mutable uint32_t m_switchesFor = ~0u; // the chain version m_switchAt was found for
    mutable const CModProcessSwitch* m_switchAt[kSwitchSlots] = {};
    CDSPResampler m_plan; // computes latency and paddings; never runs audio
    bool m_planned = false;
    int m_target = 0;
    bool m_running = false;
    bool m_switchScheduled = false;
    uint8_t m_switchDue = 0;
    uint8_t m_holdTick = 0;  // raised each sub-block while waiting, only to be called
    bool m_waiting = false;  // a change waits for its stages, before its fade
    double m_beganAt = -1.0; // the audio time the change under way began
    CGraphHandOff<CResamplerPiece> m_handOff;
    CResamplerWatcher* m_watcher = nullptr; // one reference; makes host-set changes ahead
    CResamplerPiece* m_inHand = nullptr;    // taken from the main thread, not swapped in yet
    int64_t m_postedKey = 0;
    CModResampler* m_partner = nullptr;
    int m_pairingSlot = -1; // waiting for a partner there
    // The pair's decision for one sub-block, written by whichever side asked first.
    double m_decidedAt = -1.0;
    bool m_decision = false;
    bool m_switchFade = false;     // down-sampler: its output fades for filter switches' swaps
    bool m_switchesFading = false; // a filter switch of this chain fades toward its swap
    int m_handedOver = 0;
    int m_builtInline = 0;
    double m_lastSwitchTime = -1.0;
};

class CModResamplerDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override;
};

} // namespace zun
