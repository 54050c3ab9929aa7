#include "Audio/Processes/CModRMSModule.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{

double CModRMSModule::onePoleCoef(double a) noexcept
{
    const double c = std::cos(a);
    return c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
}

void CModRMSModule::registerParams()
{
    bindParam(0, m_params[0]);
    bindParam(1, m_params[1]);
}

void CModRMSModule::update()
{
    m_cutoff = paramValue(m_params[0], 100.0);
    m_order = paramInt(m_params[1], 0);
    m_coef = onePoleCoef(2 * M_PI * m_cutoff / sampleRate);
    reset(); // every update restarts the detector
}

void CModRMSModule::reset()
{
    m_s1 = m_s2 = 0;
}

namespace
{

// One channel's sub-block; the pair form runs two such in one loop (their
// recursions are independent), each computing what it computes alone.
template <int Order>
inline double rmsStep(double c, double x, double& s1, double& s2) noexcept
{
    s1 += c * (x * x - s1);
    if constexpr (Order == 0)
        return std::sqrt(s1) + 1e-15;
    s2 += c * (s1 - s2);
    return std::sqrt(s2) + 1e-15;
}

template <int Order>
void rmsLoop(double c, const double* in, double* out, uint32_t n, double& s1, double& s2) noexcept
{
    double a = s1, b = s2;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = rmsStep<Order>(c, in[i], a, b);
    s1 = a;
    s2 = b;
}

template <int Order>
void rmsPairLoop(double cA, const double* inA, double* outA, double& a1, double& a2, double cB,
                 const double* inB, double* outB, double& b1, double& b2, uint32_t n) noexcept
{
#if defined(__SSE2__)
    // The two channels in the two lanes, each doing rmsStep's operations in order:
    // one square root serves both (their throughput bounds the scalar pair).
    const __m128d c = _mm_set_pd(cB, cA), floor = _mm_set1_pd(1e-15);
    __m128d s1 = _mm_set_pd(b1, a1), s2 = _mm_set_pd(b2, a2);
    for (uint32_t i = 0; i < n; ++i)
    {
        const __m128d x = _mm_set_pd(inB[i], inA[i]);
        s1 = _mm_add_pd(s1, _mm_mul_pd(c, _mm_sub_pd(_mm_mul_pd(x, x), s1)));
        __m128d level = s1;
        if constexpr (Order != 0)
            level = s2 = _mm_add_pd(s2, _mm_mul_pd(c, _mm_sub_pd(s1, s2)));
        const __m128d y = _mm_add_pd(_mm_sqrt_pd(level), floor);
        _mm_storel_pd(outA + i, y);
        _mm_storeh_pd(outB + i, y);
    }
    _mm_storel_pd(&a1, s1);
    _mm_storeh_pd(&b1, s1);
    _mm_storel_pd(&a2, s2);
    _mm_storeh_pd(&b2, s2);
#else
    double sa1 = a1, sa2 = a2, sb1 = b1, sb2 = b2;
    for (uint32_t i = 0; i < n; ++i)
    {
        outA[i] = rmsStep<Order>(cA, inA[i], sa1, sa2);
        outB[i] = rmsStep<Order>(cB, inB[i], sb1, sb2);
    }
    a1 = sa1, a2 = sa2, b1 = sb1, b2 = sb2;
#endif
}

} // namespace

void CModRMSModule::process()
{
    const double* in = inputs[0]->buffer;
    double* out = newOutput(0);
    if (m_order == 0)
        rmsLoop<0>(m_coef, in, out, blockLength, m_s1, m_s2);
    else
        rmsLoop<1>(m_coef, in, out, blockLength, m_s1, m_s2);
}

bool CModRMSModule::processPair(CAudioModule& other) noexcept
{
    // canPair is set by this class only, so other is an RMS module too.
    auto& b = static_cast<CModRMSModule&>(other);
    if (b.m_order != m_order || b.blockLength != blockLength)
        return false;
    double* outA = newOutput(0);
    double* outB = b.newOutput(0);
    if (m_order == 0)
        rmsPairLoop<0>(m_coef, inputs[0]->buffer, outA, m_s1, m_s2, b.m_coef, b.inputs[0]->buffer, outB,
                       b.m_s1, b.m_s2, blockLength);
    else
        rmsPairLoop<1>(m_coef, inputs[0]->buffer, outA, m_s1, m_s2, b.m_coef, b.inputs[0]->buffer, outB,
                       b.m_s1, b.m_s2, blockLength);
    return true;
}

} // namespace zun
