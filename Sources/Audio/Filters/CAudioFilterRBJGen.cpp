/*
 * Turns frequency, gain and bandwidth into a biquad in three steps. generate derives a common set
 * of intermediate values, a function picked from coeffTable by type forms six raw coefficients and
 * a kind, and the kind selects the kernel set. The stage gets the coefficients divided by a0. The
 * flags read in init decide how the damping is derived, so the coefficient functions needn't know
 * where it came from.
 */
#include "Audio/Filters/CAudioFilterRBJGen.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cmath>

namespace zun
{
namespace
{

using V = CAudioFilterRBJGen::CDesignValues;
using C = CAudioFilterRBJGen::CCoeffs;

constexpr double kMaxAlpha = 1e3;

// Shared by the types whose poles don't depend on the gain. For positive alpha, a2 / a0 = (1 -
// alpha) / (1 + alpha) stays between -1 and 1, as stable poles need.
void standardDenominator(const V& v, C& o) noexcept
{
    o.a0 = 1 + v.alpha;
    o.a1 = -2 * v.c;
    o.a2 = 1 - v.alpha;
}

void lowPass(const V& v, C& o) noexcept
{
    // The b values sum to 2 (1 - c), as do the a values, so the gain at 0 is 1; the double zero at
    // half the rate closes the top.
    o.b0 = (1 - v.c) / 2;
    o.b1 = 1 - v.c;
    o.b2 = (1 - v.c) / 2;
    // Flips the polarity only. The low-pass and the high-pass are the two types that look at this
    // flag.
    if (v.inverted)
        o.b0 = -o.b0, o.b1 = -o.b1, o.b2 = -o.b2;
    standardDenominator(v, o);
    o.kind = 1;
}

void highPass(const V& v, C& o) noexcept
{
    o.b0 = (1 + v.c) / 2;
    o.b1 = -(1 + v.c);
    o.b2 = (1 + v.c) / 2;
    if (v.inverted)
        o.b0 = -o.b0, o.b1 = -o.b1, o.b2 = -o.b2;
    standardDenominator(v, o);
    o.kind = 2;
}

void bandPass0dB(const V& v, C& o) noexcept
{
    o.b0 = v.alpha;
    o.b1 = 0;
    o.b2 = -v.alpha;
    standardDenominator(v, o);
    o.kind = 3;
}

void bandPassSkirt(const V& v, C& o) noexcept
{
    // Unlike the 0 dB form, the peak grows with Q: in is-q mode with b = 4, alpha is s / 8 and
    // this is 4 alpha, so the peak gain is 4.
    o.b0 = v.s / 2;
    o.b1 = 0;
    o.b2 = -v.s / 2;
    standardDenominator(v, o);
    o.kind = 3;
}

void notch(const V& v, C& o) noexcept
{
    o.b0 = 1;
    o.b1 = -2 * v.c;
    o.b2 = 1;
    standardDenominator(v, o);
    o.kind = 4;
}

void allPass(const V& v, C& o) noexcept
{
    // The denominator in reverse order, which gives gain 1 at each frequency and changes only the
    // phase.
    o.b0 = 1 - v.alpha;
    o.b1 = -2 * v.c;
    o.b2 = 1 + v.alpha;
    standardDenominator(v, o);
    o.kind = 0;
}

void peaking(const V& v, C& o) noexcept
{
    // Multiplying alpha by A above and dividing it by A below makes the centre gain A squared,
    // which is g. For g = 1 both halves are equal and the response is flat.
    o.b0 = 1 + v.alpha * v.A;
    o.b1 = -2 * v.c;
    o.b2 = 1 - v.alpha * v.A;
    o.a0 = 1 + v.alpha / v.A;
    o.a1 = -2 * v.c;
    o.a2 = 1 - v.alpha / v.A;
    o.kind = 0;
}

// The b values sum to 4 A A (1 - c) and the a values to 4 (1 - c), so the gain at 0 is A squared,
// that is g, and it is 1 at half the rate. highShelf swaps the two ends.
void lowShelf(const V& v, C& o) noexcept
{
    const double A = v.A, c = v.c, S = v.S;
    o.b0 = A * ((A + 1) - (A - 1) * c + S);
    o.b1 = 2 * A * ((A - 1) - (A + 1) * c);
    o.b2 = A * ((A + 1) - (A - 1) * c - S);
    o.a0 = (A + 1) + (A - 1) * c + S;
    o.a1 = -2 * ((A - 1) + (A + 1) * c);
    o.a2 = (A + 1) + (A - 1) * c - S;
    o.kind = 0;
}

void highShelf(const V& v, C& o) noexcept
{
    const double A = v.A, c = v.c, S = v.S;
    o.b0 = A * ((A + 1) + (A - 1) * c + S);
    o.b1 = -2 * A * ((A - 1) + (A + 1) * c);
    o.b2 = A * ((A + 1) + (A - 1) * c - S);
    o.a0 = (A + 1) - (A - 1) * c + S;
    o.a1 = 2 * ((A - 1) - (A + 1) * c);
    o.a2 = (A + 1) - (A - 1) * c - S;
    o.kind = 0;
}

void allPassRadius(const V& v, C& o) noexcept
{
    // The poles sit at radius r and angle w0, so r must stay below 1 for the filter to decay. b2
    // is sin squared plus cos squared, that is 1, the mirror of a0.
    o.b0 = v.r * v.r;
    o.b1 = -2 * v.r * v.c;
    o.b2 = v.c * v.c + v.s * v.s;
    o.a0 = 1;
    o.a1 = -2 * v.r * v.c;
    o.a2 = v.r * v.r;
    o.kind = 0;
}

void lowMinusHigh(const V& v, C& o) noexcept
{
    // The low-pass numerator minus the high-pass one: (1 - c) / 2 - (1 + c) / 2 is -c, and (1 - c)
    // + (1 + c) is 2.
    o.b0 = -v.c;
    o.b1 = 2;
    o.b2 = -v.c;
    standardDenominator(v, o);
    o.kind = 0;
}

} // namespace

// The "type" attribute is the index into this table, so reordering it changes what existing data
// means.
const CAudioFilterRBJGen::CCoeffFunction CAudioFilterRBJGen::coeffTable[kTypeCount] = {
    &lowPass, &highPass, &bandPass0dB, &bandPassSkirt, &notch,        &allPass,
    &peaking, &lowShelf, &highShelf,   &allPassRadius, &lowMinusHigh,
};

CError* CAudioFilterRBJGen::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_type = getAttrInt("type");
    if (m_type < 0 || m_type >= kTypeCount)
        return passError(raiseError("@zunstr_CAudioFilterRBJGen_init_InvalidType Invalid filter type '%1' "
                                    "specified.",
                                    {getAttrString("type")}),
                         getFullName());
    m_isQ = getAttrBool("is-q");
    m_isType2 = getAttrBool("is-type2");
    m_isInverted = getAttrBool("is-inverted");
    m_isGainQ = getAttrBool("is-gain-q");
    return nullptr;
}

void CAudioFilterRBJGen::generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                                  CKORVAContextTable* context, double fs) const
{
    double f = 0, g = 0, b = 0;
    if (!params.readFreqGainBw(fs, f, g, b))
        return;
    const double w0 = 2 * M_PI * f / fs;
    V v{};
    v.s = std::sin(w0);
    v.c = std::cos(w0);
    v.A = std::sqrt(g);
    v.inverted = m_isInverted;
    // The gain flag wins over is-q. In each branch S equals 2 alpha sqrt(A), the term the shelves
    // use.
    if (m_isGainQ)
    {
        v.alpha = v.s / (2 * g);
        v.r = g;
        v.S = std::sqrt(v.A) * v.s / g;
    }
    else if (m_isQ)
    {
        v.alpha = v.s / (2 * b);
        v.r = b;
        v.S = std::sqrt(v.A) * v.s / b;
    }
    else
    {
        // Makes sinh(x) half the difference of the edge ratios: b = 2 gives x = 0.693 and sinh(x)
        // = 0.75, which is (2 - 0.5) / 2. The w0 / s factor below widens x to offset the frequency
        // warping.
        double x = 0.34657359027997264 * b;
        if (!m_isType2)
            x = x * w0 / v.s;
        // Towards half the rate w0 / sin w0, and the damping with it, runs off to
        // infinity: past about 1e3 the poles sit within a thousandth of z = +1
        // and -1 (in double precision on them, or infinities from sinh), ringing
        // longer than any tail. The design stops at that damping, the nearest one
        // that still decays within milliseconds.
        v.alpha = std::fmin(v.s * std::sinh(x), kMaxAlpha);
        v.r = b;
        v.S = 2 * v.alpha * std::sqrt(v.A);
    }
    C o{};
    coeffTable[m_type](v, o);

    static constexpr CKORVAKernelSet kSets[4] = {
        {&g_korvaFltBiqI, &g_korvaFltBiqU, &g_korvaFltBiqCommon, 224},
        {&g_korvaFltBiqI, &g_korvaFltBiqU, &g_korvaFltBiqLP, 224},
        {&g_korvaFltBiqI, &g_korvaFltBiqU, &g_korvaFltBiqHP, 224},
        {&g_korvaFltBiqI, &g_korvaFltBiqU, &g_korvaFltBiqBP, 224},
    };
    static constexpr CKORVAKernelSet kNotchSet{&g_korvaFltBiqI, &g_korvaFltBiqU, &g_korvaFltBiqNotch, 224};
    CAudioFilterStage* stage = design.addStage();
    // Kinds 0 to 3 index kSets and are added to the base id, so both orders must agree; the notch,
    // kind 4, has its own id and set.
    if (o.kind >= 0 && o.kind <= 3)
        stage->kernelSet = kernelSetFor(context, kKORVASetBiquadCommon + uint32_t(o.kind), kSets[o.kind]);
    else
        stage->kernelSet = kernelSetFor(context, kKORVASetBiquadNotch, kNotchSet);
    stage->first.add(o.b0 / o.a0);
    stage->first.add(o.b1 / o.a0);
    stage->first.add(o.b2 / o.a0);
    stage->second.add(o.a1 / o.a0);
    stage->second.add(o.a2 / o.a0);
}

} // namespace zun
