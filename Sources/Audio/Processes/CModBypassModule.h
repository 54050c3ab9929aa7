// "audio:modBypass": passes the main input, the alternative input of port 1, or
// near-silence, by a switch (id 0) and the group-solo flags of every group (id 1).
// With "ramp-length" (seconds) on its definition a change of what it passes is
// a raised-cosine crossfade of that length from the old source to the new one
// (near-silence faded as zeros), so switching bypass or solo does not click.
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
    };
    void updateFlags();
    Source source() const noexcept;
    // The source's samples, null for near-silence.
    const double* samples(Source s) const noexcept;

    CAudioModuleParam m_params[3];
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
};

} // namespace zun
