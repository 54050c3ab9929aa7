/*
 * Designs a biquad whose gain at half the sample rate equals that of an analog resonance. generate
 * reads the values and calls design, which turns octaves into band edges and hands reference,
 * centre and edge gains to one of three solvers; the result is divided by a0 before it is stored.
 * The solvers first find the analog gain at half the rate, then fit the digital section to it.
 * They take frequencies as fractions of the sample rate and gains as linear factors.
 */
#include "Audio/Filters/CAudioFilterOstrelGen.h"
#include "Core/Tools/Numbers.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <algorithm>
#include <cmath>

namespace zun
{
namespace
{

// The clamps are single-precision values.
constexpr double kClamp49 = double(0.49f);
// Lower than the centre clamp, so an edge cut off together with its centre still lies below it:
// 0.5 and 0.499 become 0.49 and 0.48.
constexpr double kClamp48 = double(0.48f);
// Powers of pi appear because half the sample rate is the angle pi.
constexpr double kPi2 = 9.869604401089358;
constexpr double kTwoPi2 = 19.739208802178716;
constexpr double kPi4 = 97.40909103400243;
constexpr double kInvTwoPi = 0.15915494309189535;

} // namespace

// The edge gain GB at fb only shapes the analog curve here. The digital section is then fitted to
// the gain at 0, at the centre, at half the rate and at that last point's mirror below the centre.
CAudioFilterOstrelGen::CCoeffs CAudioFilterOstrelGen::edgeMatched(double G0, double G, double GB, double fc,
                                                                  double fb) noexcept
{
    const double fcc = std::min(fc, kClamp49), fbc = std::min(fb, kClamp48);
    const double w0 = 2 * M_PI * fcc, wb = 2 * M_PI * fbc;
    const double w02 = sq(w0), wb2 = sq(wb);
    const double P = (sq(GB) - sq(G)) * wb2 * (kPi4 + sq(w02));
    const double Q = kTwoPi2 * (sq(G) - sq(G0)) * w02 * wb2;
    const double R = kPi2 * (sq(G0) - sq(GB)) * (sq(wb2) + sq(w02));
    // The analog prototype's squared gain at angle pi. P, Q and R come from its power response,
    // with the width eliminated by requiring gain GB at wb.
    const double G1sq = (R * sq(G) + Q * sq(GB) + P * sq(G0)) / (P + Q + R);
    const double G1 = std::sqrt(G1sq);
    const double t = std::tan(M_PI * fcc), T = sq(t);
    // The analog curve has equal gain at w and w0 * w0 / w, so the gain G1 at pi also occurs at w0
    // * w0 / pi; u is the tangent of half that angle. A centre at pi/2 puts this point at pi/4.
    const double u = std::tan(w02 * kInvTwoPi);
    const double k = 1 / (sq(u) * (sq(G) - sq(G0)));
    const double v = std::fabs(sq(u) * k) * std::sqrt((sq(G) - G1sq) * (sq(G) - sq(G0)));
    const double W = v * T;
    const double m = k * (sq(G0) - G1sq);
    const double z = -2 - m * T + 2 * v;
    const double A = std::sqrt(z) * std::fabs(t);
    const double B = std::sqrt(T * G1sq * z + (2 * (G0 - G1) * G1 - m * (sq(G) - sq(G0)) * W) * W);
    // The b values add up to 4 G0 W and the a values to 4 W, which fixes the gain at 0 to G0. With
    // alternating signs the sums are 4 G1 and 4, giving G1 at half the rate. The other two solvers
    // are built on the same principle.
    return {G0 * W + G1 + B, 2 * (G0 * W - G1), G0 * W + G1 - B, 1 + W + A, 2 * W - 2, 1 + W - A};
}

CAudioFilterOstrelGen::CCoeffs CAudioFilterOstrelGen::twoPointMatched(double G0, double G, double GB,
                                                                      double fc, double fb) noexcept
{
    // p and q are fractions of half the sample rate, hence the factor 2 and clamps twice as large
    // as in edgeMatched.
    double p = std::min(2 * fc, 0.99), q = std::min(2 * fb, 0.98);
    // The fit also uses the gain at a quarter of the sample rate, which is 0.5 here. A centre on
    // that point makes X0 equal to G squared, and k below would divide by zero. A centre of 0.5
    // moves to 0.495; the edge is scaled alike to keep the bandwidth ratio.
    if (std::fabs(p - 0.5) < 0.01)
    {
        p *= 0.99;
        q *= 0.99;
    }
    const double p2 = sq(p), q2 = sq(q), p4 = sq(p2), q4 = sq(q2);
    const double E = (sq(G) - sq(GB)) * q2;
    const double S = (sq(GB) - sq(G0)) * (q4 + p4);
    const double D = 2 * p2 * q2 * (sq(G0) - sq(G));
    // X1 and X0 are the analog squared gains at half and at a quarter of the sample rate.
    const double X1 = (sq(G0) * E * (p4 + 1) + sq(GB) * D + sq(G) * S) / (S + D + E * (p4 + 1));
    const double X0 = (sq(G0) * E * (4 * p4 + 0.25) + sq(GB) * D + sq(G) * S) / (S + D + E * (4 * p4 + 0.25));
    const double t = std::tan(M_PI * p / 2), T = sq(t);
    const double h = std::sqrt((sq(G0) - sq(G)) / (X1 - sq(G)));
    const double r = std::sqrt(X1) * h;
    const double y = (X1 - sq(G)) * T;
    const double C1 = (sq(G0) - X0) * T * y + (X1 - X0) * (sq(G0) - sq(G));
    const double C2 = -2 * (sq(G0) - sq(G)) * y;
    const double C3 = 2 * (X0 - sq(G)) * h * y;
    const double k = 1 / ((X0 - sq(G)) * (X1 - sq(G)));
    const double Bn = std::sqrt(k * (std::sqrt(X1) * G0 * C3 + sq(G) * C1 + X0 * C2));
    const double An = std::sqrt(k * (C3 + C1 + C2));
    return {G0 * T + r + Bn, 2 * (G0 * T - r), G0 * T + r - Bn, h + T + An, 2 * (T - h), h + T - An};
}

// Takes the width df between the edges instead of an edge frequency. The absolute differences let
// the same formulas serve boosts and cuts.
CAudioFilterOstrelGen::CCoeffs CAudioFilterOstrelGen::bandwidth(double G0, double G, double GB, double fc,
                                                                double df) noexcept
{
    const double w0 = 2 * M_PI * fc, dw = 2 * M_PI * df;
    const double F = std::fabs(sq(G) - sq(GB));
    const double F00 = std::fabs(sq(GB) - sq(G0));
    const double edge = sq(sq(w0) - kPi2);
    const double G1sq = (F * edge * sq(G0) + F00 * kPi2 * sq(dw) * sq(G)) / (F * edge + F00 * kPi2 * sq(dw));
    const double G1 = std::sqrt(G1sq);
    const double G00 = std::fabs(sq(G) - sq(G0));
    const double G11 = std::fabs(sq(G) - G1sq);
    const double F11 = std::fabs(sq(GB) - G1sq);
    const double F01 = std::fabs(sq(GB) - G0 * G1);
    const double G01 = std::fabs(sq(G) - G0 * G1);
    const double W = sq(std::tan(M_PI * fc)) * std::sqrt(G11 / G00);
    const double DW = (1 + std::sqrt(F00 / F11) * W) * std::tan(M_PI * df);
    const double C = F11 * sq(DW) - 2 * W * (F01 - std::sqrt(F00 * F11));
    const double D = 2 * W * (G01 - std::sqrt(G00 * G11));
    const double A = std::sqrt((C + D) / F);
    const double B = std::sqrt((sq(G) * C + sq(GB) * D) / F);
    return {G1 + G0 * W + B, -2 * (G1 - G0 * W), G1 + G0 * W - B, 1 + W + A, -2 * (1 - W), 1 + W - A};
}

CAudioFilterOstrelGen::CCoeffs CAudioFilterOstrelGen::nearUnity(const CCoeffs& c, double g) noexcept
{
    // c is the bell at kNearUnityGain: moving its numerator towards the
    // denominator by how far g is from 1 scales the bell's deviation from a
    // flat response, so the gain at the centre is g (to second order) and g = 1
    // gives b = a exactly.
    const double w = (g - 1) / (kNearUnityGain - 1);
    // g = 1.0005 gives w = -0.5: the numerator moves past the denominator by half the distance,
    // turning the solved cut into a boost.
    return {c.a0 + (c.b0 - c.a0) * w, c.a1 + (c.b1 - c.a1) * w, c.a2 + (c.b2 - c.a2) * w, c.a0, c.a1, c.a2};
}

CAudioFilterOstrelGen::CCoeffs CAudioFilterOstrelGen::design(int32_t type, double f, double g, double b,
                                                             double fs) noexcept
{
    // Ratio of the lower band edge to the centre. For b = 2 octaves it is 0.5, the upper edge lies
    // at twice the centre, and the width is 1.5 times the centre frequency.
    const double e = std::pow(2.0, -b / 2);
    const double fc = f / fs;
    // The bell solvers divide by G^2 - 1: close to 1 they solve a bell of a
    // fixed small cut and scale it down to g instead.
    const bool nearOne = std::fabs(g - 1) < 0.001;
    const double Gf = nearOne ? kNearUnityGain : g;
    const double halfPower = std::sqrt(0.5);
    CCoeffs bell{};
    switch (type)
    {
    case 0: bell = edgeMatched(1, Gf, std::sqrt(Gf), fc, e * fc); break;
    case 1: bell = twoPointMatched(1, Gf, std::sqrt(Gf), fc, e * fc); break;
    case 2: bell = bandwidth(1, Gf, std::sqrt(Gf), fc, fc * (std::pow(2.0, b / 2) - e)); break;
    case 3:
    {
        // Solved for a centre gain of 1; scaling only the numerator then sets the level without
        // changing the shape.
        CCoeffs c = edgeMatched(0, 1, halfPower, fc, e * fc);
        c.b0 *= g;
        c.b1 *= g;
        c.b2 *= g;
        return c;
    }
    case 4: return twoPointMatched(0, 1, halfPower, fc, e * fc);
    default:
    {
        // Once init has accepted the type, this is type 5. The upper edge is cut at half the rate
        // before the width is taken: fc = 0.3 and b = 2 give 0.5 - 0.15 = 0.35.
        const double fcc = std::min(fc, 0.5);
        return bandwidth(0, 1, halfPower, fcc, std::min(fcc * std::pow(2.0, b / 2), 0.5) - e * fcc);
    }
    }
    return nearOne ? nearUnity(bell, g) : bell;
}

CError* CAudioFilterOstrelGen::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_type = getAttrInt("type");
    if (m_type < 0 || m_type > 5)
        return passError(raiseError("@zunstr_CAudioFilterOstrelGen_init_InvalidType Invalid filter type '%1' "
                                    "specified.",
                                    {getAttrString("type")}),
                         getFullName());
    return nullptr;
}

void CAudioFilterOstrelGen::generate(CAudioFilterDesign& out, const CAudioFilterGenParams& params,
                                     CKORVAContextTable* context, double fs) const
{
    double f = 0, g = 0, b = 0;
    if (!params.readFreqGainBw(fs, f, g, b))
        return;
    const CCoeffs c = design(m_type, f, g, b, fs);
    static constexpr CKORVAKernelSet kSet{&g_korvaOstrelBiqI, &g_korvaOstrelBiqU, &g_korvaOstrelBiqCommon,
                                          224};
    CAudioFilterStage* stage = out.addStage();
    stage->kernelSet = kernelSetFor(context, kKORVASetBiquadCommon, kSet);
    // Dividing by a0 makes the leading denominator coefficient 1, so it is not stored.
    stage->first.add(c.b0 / c.a0);
    stage->first.add(c.b1 / c.a0);
    stage->first.add(c.b2 / c.a0);
    stage->second.add(c.a1 / c.a0);
    stage->second.add(c.a2 / c.a0);
}

} // namespace zun
