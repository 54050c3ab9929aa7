// "audio:modAlphaEnv": a program-dependent envelope follower of four cascaded
// one-pole stages with attack and release coefficients, a blend of the stage
// outputs, an optional relative mode and an optional port-1 input that gates the
// release. Ids: 0 attack s (0.01), 1 release s (0.25), 2 attack mode (1),
// 3 release mode (1), 4 gain polarity flag, 5 minimum rate factor (0.2),
// 6 shape 0..1 (1), 7 relative flag. With the definition's "polarity-from-inverse"
// id 4 carries the feeding gain computer's inverse flag instead: gain polarity
// while it is off, level polarity (a gain that rises on attack) while it is on.
// Id 8 is the factor the smoothed gain is scaled by after the follower (1): a
// follower of a gain starts where gain and factor together make no change, as
// far as the gain's side of 1 reaches, so a chain with a makeup gain starts at
// unity rather than at its quiet-level boost. Until the first block has run,
// parameter changes move that start with them.
// With the definition's "glide-length" (seconds), a change of the factor or
// the polarity after the first block holds the follower at its input, the gain
// the new values ask for, for the glide's length, and glides the output there
// from the last gain along a raised cosine in the log domain: followers in
// series then multiply to one such glide, never beyond the old and the new
// product. The follower's times take over from the gain the glide ends at.
// Ids 9 and 10 (optional) are values of a chain before this one (its factor and
// its direction) that reach this follower's input at once: a move of either
// starts the same glide, so that the two chains' glides still multiply to one.
#pragma once

#include "Audio/Processes/CAudioModule.h"

namespace zun
{

class CModAlphaEnvModule : public CAudioModule
{
public:
    struct CEnvelope
    {
        bool initialised = false;
        double attack = 0.01, release = 0.25;
        int32_t attackMode = 1, releaseMode = 1;
        bool gainPolarity = false;
        double minRate = 0.2;
        double shape = 1.0;
        bool relative = false;
        bool plain = false; // rate modes 1, a positive minimum rate, not relative
        double s[4] = {};
        double a[4] = {}, r[4] = {};
        double w0 = 0, w1 = 0, w2 = 0, norm = 1;
        double g = 0;
        double d0 = 0, d1 = 1, d2 = 0, d3 = 1;
    };
    using CLoop1 = void (*)(CEnvelope& e, const double* in, double* out, uint32_t n);
    using CLoop2 = void (*)(CEnvelope& e, const double* in, const double* in2, double* out, uint32_t n);
    using CLoopPair = void (*)(CEnvelope& a, const double* inA, double* outA, CEnvelope& b, const double* inB,
                               double* outB, uint32_t n);

    CModAlphaEnvModule() noexcept { canPair = true; }

    void init() override;
    void update() override;
    void reset() override;
    void process() override;
    // Two channels without port-1 inputs in one loop: the same results.
    bool processPair(CAudioModule& other) noexcept override;
    void registerParams() override;

    const CEnvelope& envelope() const noexcept { return m_env; }

private:
    void computeCoefficients();
    double startValue() const noexcept;
    void glide(double* out, uint32_t n) noexcept;

    CAudioModuleParam m_params[11];
    CEnvelope m_env;
    CLoop1 m_loop1 = nullptr;
    CLoop2 m_loop2 = nullptr;
    CLoopPair m_loopPair = nullptr, m_loopPairPlain = nullptr;
    CAudioInputSlot* m_second = nullptr;
    bool m_polarityFromInverse = false;
    double m_scale = 1.0;
    double m_lead[2] = {1.0, 0.0}; // ids 9 and 10 as last read
    bool m_fresh = true;           // no block since the states started
    // The glide: its length (0: none), the gain it leaves, the samples taken.
    double m_glideSeconds = 0.0;
    uint32_t m_glideLength = 0;
    uint32_t m_glideAt = 0;
    double m_glideFrom = 1.0;
    double m_lastOut = 1.0;
};

} // namespace zun
