/*
 * Parses two coefficient lists once in init and copies them into a single stage on each generate
 * call. The list length k does double duty: it picks the kernel records and serves as the kernel
 * set's id, so stages with equally long lists ask a context for the same set while keeping their
 * own coefficients.
 */
#include "Audio/Filters/CAudioFilterHBFGen.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

namespace zun
{

CError* CAudioFilterHBFGen::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    // parseNumberList appends, so without clearing, a second init would double the lists.
    m_a.clear();
    m_b.clear();
    // A part that is no number becomes a coefficient of 0 and still counts: "0.1,x" gives two
    // coefficients and passes the checks below if "b" also has two.
    parseNumberList(getAttrString("a"), m_a, 0.0);
    if (m_a.count() == 0)
        return passError(raiseError("@zunstr_CAudioFilterHBFGen_init_NoCoeffsA Not enough 'a' coefficients "
                                    "defined."),
                         getFullName());
    parseNumberList(getAttrString("b"), m_b, 0.0);
    if (m_b.count() == 0)
        return passError(raiseError("@zunstr_CAudioFilterHBFGen_init_NoCoeffsB Not enough 'b' coefficients "
                                    "defined."),
                         getFullName());
    if (m_a.count() != m_b.count())
        return passError(
            raiseError("@zunstr_CAudioFilterHBFGen_init_CoeffsCountError Coefficient count should "
                       "match in 'a' and 'b' coefficient lists."),
            getFullName());
    // Kernels exist for 1 to 8 sections per branch; a longer list could never run.
    if (m_a.count() > kKORVAHalfBandMaxCoeffs)
        return passError(
            raiseError("@zunstr_CAudioFilterHBFGen_init_TooManyCoeffs Too many coefficients (%1) "
                       "in 'a' and 'b' lists; at most %2 are supported.",
                       {CString(m_a.count(), 1, 10), CString(kKORVAHalfBandMaxCoeffs, 1, 10)}),
            getFullName());
    return nullptr;
}

void CAudioFilterHBFGen::generate(CAudioFilterDesign& design, const CAudioFilterGenParams&,
                                  CKORVAContextTable* context, double) const
{
    const int k = m_a.count();
    // A refused pair of lists must not reach a kernel that reads 2k coefficients.
    if (k < 1 || k > kKORVAHalfBandMaxCoeffs || m_b.count() != k)
        return;
    // The record tables start at one section, hence k - 1. The last value grows with k: 160 for
    // one section, 720 for eight.
    const CKORVAKernelSet set{&g_korvaFltHBFInit[k - 1], &g_korvaFltHBFInit[k - 1], &g_korvaFltHBF[k - 1],
                              uint32_t(80 * (k + 1))};
    CAudioFilterStage* stage = design.addStage();
    stage->kernelSet = kernelSetFor(context, uint32_t(k), set);
    for (double v : m_a)
        stage->first.add(v);
    for (double v : m_b)
        stage->second.add(v);
}

} // namespace zun
