/*
 * Designs a one-pole section around the feedback value k - 1, with k from smoothingFactor. The
 * type checked in init selects the kernel set, its id and the numerator; the denominator is the
 * same for the three types. A frequency that readFreq refuses adds no stage.
 */
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cmath>

namespace zun
{

double CAudioFilterLPHP1Gen::smoothingFactor(double w) noexcept
{
    const double c = std::cos(w);
    // Setting the squared gain of the one-pole low-pass to 1/2 at w gives a quadratic in the pole
    // 1 - k. Its roots multiply to 1, and this takes the one inside the unit circle. At w = pi/2,
    // c is 0 and k is sqrt(3) - 1, about 0.732.
    return c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
}

CError* CAudioFilterLPHP1Gen::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_type = getAttrInt("type");
    if (m_type < 0 || m_type > 2)
        return passError(raiseError("@zunstr_CAudioFilterLPHP1Gen_init_InvalidType Invalid filter type '%1' "
                                    "specified.",
                                    {getAttrString("type")}),
                         getFullName());
    return nullptr;
}

void CAudioFilterLPHP1Gen::generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                                    CKORVAContextTable* context, double fs) const
{
    double f = 0;
    if (!params.readFreq(fs, f))
        return;
    const double w = 2 * M_PI * f / fs;
    const double c = std::cos(w);
    const double k = smoothingFactor(w);

    static constexpr CKORVAKernelSet kSets[3] = {
        {&g_korvaFltLPHP1I, &g_korvaFltLPHP1U, &g_korvaFltLP1, 128},
        {&g_korvaFltLPHP1I, &g_korvaFltLPHP1U, &g_korvaFltHP1, 128},
        {&g_korvaFltLPHP1I, &g_korvaFltLPHP1U, &g_korvaFltHP1G, 128},
    };
    // Runs parallel to kSets: both are indexed by the type and must keep the same order.
    static constexpr uint32_t kIds[3] = {kKORVASetOnePoleLP, kKORVASetOnePoleHP, kKORVASetOnePoleHPGain};
    CAudioFilterStage* stage = design.addStage();
    stage->kernelSet = kernelSetFor(context, kIds[m_type], kSets[m_type]);
    switch (m_type)
    {
    case 0:
        stage->first.add(k);
        stage->first.add(0.0);
        break;
    case 1:
        stage->first.add(1 - k);
        stage->first.add(k - 1);
        break;
    default:
    {
        const double sw = std::sin(w) * (k - 1);
        // N / D is the squared gain of the unscaled high-pass at w, so h brings the gain there to
        // 0.7079. With w = pi/2 the unscaled gain is about 0.366 and h about 1.934.
        const double N = (1 - k + c * (k - 1)) * (1 - k + c * (k - 1)) + sw * sw;
        const double D = (1 + c * (k - 1)) * (1 + c * (k - 1)) + sw * sw;
        const double h = 0.7079457843841379 / std::sqrt(N / D);
        stage->first.add((1 - k) * h);
        stage->first.add((k - 1) * h);
        break;
    }
    }
    stage->second.add(k - 1);
}

} // namespace zun
