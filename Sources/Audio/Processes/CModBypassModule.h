// "audio:modBypass": passes the main input, the alternative input of port 1, or
// near-silence, by a switch (id 0) and the group-solo flags of every group (id 1).
// With "ramp-length" (seconds) on its definition a change of what it passes is
// a raised-cosine crossfade of that length from the old source to the new one
// (near-silence faded as zeros), so switching bypass or solo does not click.
// Ids 3 to 7, where bound, are the routing's values: one that moves while audio
// flows fades what the main input passes to the alternative input over the
// ramp, holds it there until the first sub-block that starts a ramp's length
// after the change, and fades back from there: the routing processes, holding
// as long ("hold-length"), take the new routing in that sub-block, so that it
// comes in under the fade and never steps (RoutingHold_p.h).
//
// As a stage's fade: port 1 carries the stage's input, port 0 its output; the
// switch is the stage's own ("is-inverted": the main input passes while it is
// on), and an optional third value (id 2) must lie within "and-min" to
// "and-max" as well for the stage to be heard. The stage's bypass state holds
// it in the chain while the fade out runs.
#pragma once

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CDenormalNoise.h"

namespace zun
{

class CModBypassModule : public CAudioModule
{
public:
    void init() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;

    bool passesMain() const noexcept { return m_passMain; }
    bool isSilent() const noexcept { return m_silent; }

private:
    enum class Source : uint8_t
    {
        kMain,
        kAlternative,
        kSilence,
        kDry, // the alternative input's channel of this code, whatever its group
    };
    void updateFlags();
    Source source() const noexcept;
    // The source's samples, null for near-silence.
    const double* samples(Source s) const noexcept;

    static constexpr int kRoutingValues = 5;
    static constexpr int kRoutingChannels = 16;

    // Whether a routing value differs from what was last seen; notes it.
    bool routingMoved() noexcept;
    // The alternative input's channel with this channel's code in any group (a
    // routing may put the channel in a group the host's input does not carry).
    CAudioInputSlot* dryOfCode() const noexcept;

    CAudioModuleParam m_params[3 + kRoutingValues];
    // The routing values last seen, rounded as the routing reads them: group 0,
    // one per channel (small integers: channel and group numbers).
    int16_t m_routing[kRoutingValues][kRoutingChannels] = {};
    int8_t m_routingCount[kRoutingValues] = {};
    bool m_inverted = false;
    double m_andMin = 0.0;
    double m_andMax = 0.0;
    bool m_passMain = true;
    bool m_silent = false;
    CDenormalNoise m_noise;
    CAudioInputSlot* m_alternative = nullptr;
    // The crossfade: its length in seconds (0: none) and samples, the source it
    // leaves and the one it reaches, and the steps taken; it runs while
    // m_fadeAt < m_fadeLength.
    double m_fadeSeconds = 0.0;
    uint32_t m_fadeLength = 0;
    uint32_t m_fadeAt = 0;
    Source m_from = Source::kMain;
    Source m_to = Source::kMain;
    // Nothing heard yet since init or reset: a change has nothing to fade from.
    bool m_heard = false;
    // A routing change: the main input's place goes to the alternative input
    // until m_routingAt reaches the ramp's length (samples since the change).
    bool m_routingHeld = false;
    CAudioInputSlot* m_dry = nullptr;
    uint32_t m_routingAt = 0;
    uint32_t m_routingLength = 0;
};

} // namespace zun
