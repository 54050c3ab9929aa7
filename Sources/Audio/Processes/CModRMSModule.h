// "audio:modRMS": the square root of the squared input smoothed by one or two
// one-pole stages, plus 1e-15 so that a following logarithm stays finite.
// Ids: 0 cutoff Hz (100), 1 order (0: one stage, else two).
// With the definition's "glide-length" (seconds) and "glide-cutoff" (Hz), ids 2
// to 5 are values whose change after the first block starts a follower's glide
// downstream (its factor, its direction): the detector then starts at the glide
// cutoff and comes back to its own along a raised cosine in log frequency over
// the glide, so that a level the same change moves (a program's bands) reaches
// the gain the follower's glide holds while it holds it, rather than some 5 ms
// late. Only ids 0 and 1 restart the detector; the others leave it running.
#pragma once

#include "Audio/Processes/CAudioModule.h"

namespace zun
{

class CModRMSModule : public CAudioModule
{
public:
    CModRMSModule() noexcept { canPair = true; }

    void init() override;
    void update() override;
    void reset() override;
    void process() override;
    // Two channels in one loop: the same results, the recursions overlapped.
    bool processPair(CAudioModule& other) noexcept override;
    void registerParams() override;

    // The one-pole factor whose low-pass is 3 dB down at a (rad/sample).
    static double onePoleCoef(double a) noexcept;

    // One stage's factor c, a = 1 - c and b_k = 1 - a^k.
    struct CPowers
    {
        double c = 0, a = 1, b2 = 0, b3 = 0, b4 = 0;
    };

private:
    static constexpr int kWatched = 4;

    void glide(const double* in, double* out, uint32_t n) noexcept;

    CAudioModuleParam m_params[2 + kWatched];
    double m_cutoff = 100.0;
    int32_t m_order = 0;
    bool m_set = false;  // the coefficients follow an update
    bool m_fresh = true; // no block since the detector restarted
    double m_watched[kWatched] = {};
    // The glide: its length (0: none), the coefficient it starts at, the
    // samples taken.
    double m_glideSeconds = 0.0;
    double m_glideCutoff = 0.0;
    uint32_t m_glideLength = 0;
    uint32_t m_glideAt = 0;
    double m_coef = 0;
    CPowers m_powers;
    double m_s1 = 0, m_s2 = 0;
};

} // namespace zun
