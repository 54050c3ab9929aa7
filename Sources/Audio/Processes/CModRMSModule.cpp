#include "Audio/Processes/CModRMSModule.h"

#include "Core/Objects/CObject.h"
#include "FFT/FFTCpu.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zun
{

double CModRMSModule::onePoleCoef(double a) noexcept
{
    const double c = std::cos(a);
    return c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
}

void CModRMSModule::init()
{
    CObject* def = owner ? owner->definitionObject() : nullptr;
    m_glideSeconds = def ? std::max(def->getAttrDouble("glide-length"), 0.0) : 0.0;
    m_glideCutoff = def ? std::max(def->getAttrDouble("glide-cutoff"), 0.0) : 0.0;
}

void CModRMSModule::registerParams()
{
    for (uint32_t id = 0; id < 2 + kWatched; ++id)
        bindParam(id, m_params[id]);
}

void CModRMSModule::update()
{
    bool moved = false;
    for (int k = 0; k < kWatched; ++k)
    {
        const double v = paramValue(m_params[2 + k], 0.0);
        moved = moved || v != m_watched[k];
        m_watched[k] = v;
    }
    // Only watched values were raised: the detector runs on, its glide starts.
    if (m_set && !reinit && !m_params[0].changed && !m_params[1].changed)
    {
        if (moved && !m_fresh && m_glideSeconds > 0.0 && m_glideCutoff > m_cutoff && sampleRate > 0.0)
        {
            m_glideLength = uint32_t(std::max(std::lround(m_glideSeconds * sampleRate), 1L));
            m_glideAt = 0;
        }
        return;
    }
    m_set = true;
    m_cutoff = paramValue(m_params[0], 100.0);
    m_order = paramInt(m_params[1], 0);
    m_coef = onePoleCoef(2 * M_PI * m_cutoff / sampleRate);
    const double c = m_coef;
    m_powers.c = c;
    m_powers.a = 1 - c;
    m_powers.b2 = c * (2 - c);
    m_powers.b3 = c * (3 - c * (3 - c));
    m_powers.b4 = c * (4 - c * (6 - c * (4 - c)));
    reset(); // every update of its own values restarts the detector
}

void CModRMSModule::reset()
{
    m_s1 = m_s2 = 0;
    m_fresh = true;
    m_glideAt = m_glideLength;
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

// The levels' square roots plus the floor, in place. A square root's
// throughput per instruction is about the same at every width here, so the
// widest the processor has (as the FFT's dispatch allows) takes most of the
// cost; every width rounds correctly, so the bits are the same.
#if defined(__x86_64__)
const int kSqrtWidth = fftWideVectorLevel();

__attribute__((target("avx512f"))) uint32_t rootsAvx512(double* p, uint32_t n) noexcept
{
    const __m512d floor = _mm512_set1_pd(1e-15);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm512_storeu_pd(p + i, _mm512_add_pd(_mm512_maskz_sqrt_pd(0xFF, _mm512_loadu_pd(p + i)), floor));
    return i;
}

__attribute__((target("avx2"))) uint32_t rootsAvx(double* p, uint32_t n) noexcept
{
    const __m256d floor = _mm256_set1_pd(1e-15);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(p + i, _mm256_add_pd(_mm256_sqrt_pd(_mm256_loadu_pd(p + i)), floor));
    _mm256_zeroupper();
    return i;
}
#endif

void roots(double* p, uint32_t n) noexcept
{
    uint32_t i = 0;
#if defined(__x86_64__)
    if (kSqrtWidth > 0 && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
        i = kSqrtWidth == 2 ? rootsAvx512(p, n) : rootsAvx(p, n);
#endif
    for (; i < n; ++i)
        p[i] = std::sqrt(p[i]) + 1e-15;
}

// One stage, four samples at a time, the levels first and their roots in a
// second pass: with a = 1 - c, the inputs' parts p_k = sum a^(k-1-j) c x_j^2
// do not depend on s, so the recursion through s is s_k = s + (p_k - b_k s),
// b_k = 1 - a^k: three operations per four samples instead of three per
// sample. b_k comes from c without the cancellation of 1 - a^k, so a long
// decay keeps the accuracy of the one-step form; the rest of a block takes
// that form.
inline void stageQuad(const CModRMSModule::CPowers& w, const double* in, double* out, double& s) noexcept
{
    const double u0 = w.c * (in[0] * in[0]), u1 = w.c * (in[1] * in[1]);
    const double u2 = w.c * (in[2] * in[2]), u3 = w.c * (in[3] * in[3]);
    const double p2 = w.a * u0 + u1;
    const double p3 = w.a * p2 + u2;
    const double p4 = w.a * p3 + u3;
    out[0] = s + (u0 - w.c * s);
    out[1] = s + (p2 - w.b2 * s);
    out[2] = s + (p3 - w.b3 * s);
    s = s + (p4 - w.b4 * s);
    out[3] = s;
}

void stageLoop(const CModRMSModule::CPowers& w, const double* in, double* out, uint32_t n, double& s) noexcept
{
    double v = s;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        stageQuad(w, in + i, out + i, v);
    for (; i < n; ++i)
        out[i] = v += w.c * (in[i] * in[i] - v);
    s = v;
    roots(out, n);
}

void stagePairLoop(const CModRMSModule::CPowers& wA, const double* inA, double* outA, double& sA,
                   const CModRMSModule::CPowers& wB, const double* inB, double* outB, double& sB,
                   uint32_t n) noexcept
{
    uint32_t i = 0;
#if defined(__SSE2__)
    // The two channels in the two lanes, each doing stageQuad's operations in order.
    const __m128d a = _mm_set_pd(wB.a, wA.a), b2 = _mm_set_pd(wB.b2, wA.b2), b3 = _mm_set_pd(wB.b3, wA.b3),
                  b4 = _mm_set_pd(wB.b4, wA.b4), c = _mm_set_pd(wB.c, wA.c);
    __m128d s = _mm_set_pd(sB, sA);
    const auto part = [&](uint32_t k)
    {
        const __m128d x = _mm_set_pd(inB[k], inA[k]);
        return _mm_mul_pd(c, _mm_mul_pd(x, x));
    };
    const auto put = [&](uint32_t k, __m128d level)
    {
        _mm_storel_pd(outA + k, level);
        _mm_storeh_pd(outB + k, level);
    };
    for (; i + 4 <= n; i += 4)
    {
        const __m128d u0 = part(i), u1 = part(i + 1), u2 = part(i + 2), u3 = part(i + 3);
        const __m128d p2 = _mm_add_pd(_mm_mul_pd(a, u0), u1);
        const __m128d p3 = _mm_add_pd(_mm_mul_pd(a, p2), u2);
        const __m128d p4 = _mm_add_pd(_mm_mul_pd(a, p3), u3);
        const auto at = [&s](__m128d p, __m128d b)
        {
            return _mm_add_pd(s, _mm_sub_pd(p, _mm_mul_pd(b, s)));
        };
        put(i, at(u0, c));
        put(i + 1, at(p2, b2));
        put(i + 2, at(p3, b3));
        s = at(p4, b4);
        put(i + 3, s);
    }
    _mm_storel_pd(&sA, s);
    _mm_storeh_pd(&sB, s);
#endif
    for (; i < n; ++i)
    {
        outA[i] = sA += wA.c * (inA[i] * inA[i] - sA);
        outB[i] = sB += wB.c * (inB[i] * inB[i] - sB);
    }
    roots(outA, n);
    roots(outB, n);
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

void CModRMSModule::glide(const double* in, double* out, uint32_t n) noexcept
{
    const double from =
        std::log(onePoleCoef(2 * M_PI * std::min(m_glideCutoff, 0.45 * sampleRate) / sampleRate));
    const double to = std::log(m_coef);
    for (uint32_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(M_PI * double(++m_glideAt) / double(m_glideLength));
        const double c = std::exp((1.0 - w) * from + w * to);
        out[i] = m_order == 0 ? rmsStep<0>(c, in[i], m_s1, m_s2) : rmsStep<1>(c, in[i], m_s1, m_s2);
    }
}

void CModRMSModule::process()
{
    m_fresh = false;
    const double* in = inputs[0]->buffer;
    double* out = newOutput(0);
    uint32_t at = 0;
    if (m_glideAt < m_glideLength)
    {
        at = std::min(blockLength, m_glideLength - m_glideAt);
        glide(in, out, at);
    }
    if (m_order == 0)
        stageLoop(m_powers, in + at, out + at, blockLength - at, m_s1);
    else
        rmsLoop<1>(m_coef, in + at, out + at, blockLength - at, m_s1, m_s2);
}

bool CModRMSModule::processPair(CAudioModule& other) noexcept
{
    // canPair is set by this class only, so other is an RMS module too.
    auto& b = static_cast<CModRMSModule&>(other);
    if (b.m_order != m_order || b.blockLength != blockLength || m_glideAt < m_glideLength ||
        b.m_glideAt < b.m_glideLength)
        return false;
    m_fresh = b.m_fresh = false;
    double* outA = newOutput(0);
    double* outB = b.newOutput(0);
    if (m_order == 0)
        stagePairLoop(m_powers, inputs[0]->buffer, outA, m_s1, b.m_powers, b.inputs[0]->buffer, outB, b.m_s1,
                      blockLength);
    else
        rmsPairLoop<1>(m_coef, inputs[0]->buffer, outA, m_s1, m_s2, b.m_coef, b.inputs[0]->buffer, outB,
                       b.m_s1, b.m_s2, blockLength);
    return true;
}

} // namespace zun
