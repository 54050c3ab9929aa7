#include "Audio/Processes/CModAlphaEnvModule.h"

#include "Audio/Processes/CModRMSModule.h"
#include "Audio/Processes/EnvelopeKernels_p.h"
#include "Core/Objects/CObject.h"
#include "FFT/FFTCpu.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{
namespace
{

using CEnvelope = CModAlphaEnvModule::CEnvelope;
constexpr double kEps = 1e-15;

// Plain: both rate modes 1 (factors 0 + 1 x q) and a positive minimum rate. The
// factors could then change only a zero's sign, and max(f, minRate) drops that,
// so the stage skips them with the same bits.
template <bool Gain, bool Plain = false>
inline double stage(const CEnvelope& e, int k, double s, double x) noexcept
{
    double f, coef;
    if constexpr (Gain)
    {
        if (x <= s)
            f = Plain ? x / (s + kEps) : e.d0 + e.d1 * x / (s + kEps), coef = e.a[k];
        else
            f = Plain ? s / x : e.d2 + e.d3 * s / x, coef = e.r[k];
    }
    else
    {
        if (x >= s)
            f = Plain ? s / (x + kEps) : e.d0 + e.d1 * s / (x + kEps), coef = e.a[k];
        else
            f = Plain ? x / s : e.d2 + e.d3 * x / s, coef = e.r[k];
    }
    return s + std::max(f, e.minRate) * coef * (x - s);
}

inline double blend(const CEnvelope& e) noexcept
{
    return (e.w0 * e.s[0] + e.w1 * e.s[1] + e.w2 * e.s[2] + e.s[3]) * e.norm;
}

template <bool Relative, bool Gain>
inline double stepOne(CEnvelope& e, double x) noexcept
{
    const double before = e.g;
    if constexpr (Relative)
        x = Gain ? x / before : x / (before + kEps);
    for (int k = 0; k < 4; ++k)
        x = e.s[k] = stage<Gain>(e, k, e.s[k], x);
    const double y = blend(e);
    e.g = y;
    return Relative ? y * before : y;
}

// One channel, skewed.
template <bool Gain, bool Plain>
struct COneKernel
{
    using V = double;
    const CEnvelope& e;
    const double* input;
    double* output;
    V s[4], p, q, g;

    V in(uint32_t i) const noexcept { return input[i]; }
    void out(uint32_t i, V y) const noexcept { output[i] = y; }
    V stage(int k, V st, V x) const noexcept { return zun::stage<Gain, Plain>(e, k, st, x); }
    V first(V s0, V s1) const noexcept { return e.w0 * s0 + e.w1 * s1; }
    V second(V p, V s2) const noexcept { return p + e.w2 * s2; }
    V last(V q, V s3) const noexcept { return (q + s3) * e.norm; }
    uint32_t steady(uint32_t i, uint32_t) const noexcept { return i; }
};

template <bool Relative, bool Gain, bool Plain>
void loopOne(CEnvelope& e, const double* in, double* out, uint32_t n)
{
    if constexpr (Relative)
    {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = stepOne<Relative, Gain>(e, in[i]);
    }
    else
    {
#if defined(__SSE2__)
        if (const CModAlphaEnvModule::CLoop1 fused = kEnvOneFused[Gain][Plain];
            fused && envelopeFused.load(std::memory_order_relaxed) &&
            fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
        {
            fused(e, in, out, n);
            return;
        }
#endif
        COneKernel<Gain, Plain> k{e, in, out, {e.s[0], e.s[1], e.s[2], e.s[3]}, 0, 0, e.g};
        runSkewed(k, n);
        std::copy(k.s, k.s + 4, e.s);
        e.g = k.g;
    }
}

#if defined(__SSE2__)
// Two channels in one loop, one per lane: each lane does exactly the operations
// stepOne does for its channel, in the same order, with the branch of a stage
// turned into selects, so the bits match the lone loop. One division serves both
// channels, and no data-dependent branch is left to mispredict. Its wider
// copies in EnvelopeKernels_avx.cpp and EnvelopeKernels_fma.cpp stay apart:
// only those files are built with -mavx or -mavx2 -mfma.
inline __m128d lanes(double a, double b) noexcept
{
    return _mm_set_pd(b, a);
}

inline __m128d pick(__m128d mask, __m128d yes, __m128d no) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

template <bool Gain, bool Plain>
struct CPairKernel : CEnvPairLanes
{
    using V = __m128d;

    CPairKernel(const CEnvelope& a, const double* inA, double* outA, const CEnvelope& b, const double* inB,
                double* outB) noexcept
        : CEnvPairLanes{}
        , inA(inA)
        , inB(inB)
        , outA(outA)
        , outB(outB)
    {
        for (int k = 0; k < 4; ++k)
            s[k] = lanes(a.s[k], b.s[k]), ca[k] = lanes(a.a[k], b.a[k]), cr[k] = lanes(a.r[k], b.r[k]);
        d0 = lanes(a.d0, b.d0), d1 = lanes(a.d1, b.d1), d2 = lanes(a.d2, b.d2), d3 = lanes(a.d3, b.d3);
        minRate = lanes(a.minRate, b.minRate);
        w0 = lanes(a.w0, b.w0), w1 = lanes(a.w1, b.w1), w2 = lanes(a.w2, b.w2), norm = lanes(a.norm, b.norm);
        g = lanes(a.g, b.g);
    }
    void store(CEnvelope& a, CEnvelope& b) const noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            _mm_storel_pd(&a.s[k], s[k]);
            _mm_storeh_pd(&b.s[k], s[k]);
        }
        _mm_storel_pd(&a.g, g);
        _mm_storeh_pd(&b.g, g);
    }

    V in(uint32_t i) const noexcept { return lanes(inA[i], inB[i]); }
    void out(uint32_t i, V y) const noexcept
    {
        _mm_storel_pd(outA + i, y);
        _mm_storeh_pd(outB + i, y);
    }
    V stage(int k, V st, V x) const noexcept
    {
        const V eps = _mm_set1_pd(kEps);
        V attack, num, den;
        if constexpr (Gain)
        {
            attack = _mm_cmple_pd(x, st);
            num = pick(attack, x, st);
            den = pick(attack, _mm_add_pd(st, eps), x);
        }
        else
        {
            attack = _mm_cmpge_pd(x, st);
            num = pick(attack, st, x);
            den = pick(attack, _mm_add_pd(x, eps), st);
        }
        V f;
        if constexpr (Plain)
            f = _mm_div_pd(num, den);
        else
            f = _mm_add_pd(pick(attack, d0, d2), _mm_div_pd(_mm_mul_pd(pick(attack, d1, d3), num), den));
        // maxpd returns its second operand when one is NaN, as std::max(f, minRate) returns f.
        const V rate = _mm_mul_pd(_mm_max_pd(minRate, f), pick(attack, ca[k], cr[k]));
        return _mm_add_pd(st, _mm_mul_pd(rate, _mm_sub_pd(x, st)));
    }
    V first(V s0, V s1) const noexcept { return _mm_add_pd(_mm_mul_pd(w0, s0), _mm_mul_pd(w1, s1)); }
    V second(V p, V s2) const noexcept { return _mm_add_pd(p, _mm_mul_pd(w2, s2)); }
    V last(V q, V s3) const noexcept { return _mm_mul_pd(_mm_add_pd(q, s3), norm); }
    // The AVX build where the processor has it (as the FFT's dispatch found): its
    // blends shorten each stage's chain of dependent operations.
    uint32_t steady(uint32_t i, uint32_t n) noexcept
    {
        const CEnvPairSteady avx = kEnvPairSteadyAvx[Gain][Plain];
        if (i < n && avx && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
            return avx(*this, inA, inB, outA, outB, i, n);
        return i;
    }

    const double *inA, *inB;
    double *outA, *outB;
};
#endif

// Two channels in one loop: each computes exactly what loopOne computes for it.
template <bool Relative, bool Gain, bool Plain>
void loopOnePair(CEnvelope& a, const double* inA, double* outA, CEnvelope& b, const double* inB, double* outB,
                 uint32_t n)
{
#if defined(__SSE2__)
    if constexpr (!Relative)
    {
        if (const CModAlphaEnvModule::CLoopPair fused = kEnvPairFused[Gain][Plain];
            fused && envelopeFused.load(std::memory_order_relaxed) &&
            fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
        {
            fused(a, inA, outA, b, inB, outB, n);
            return;
        }
        CPairKernel<Gain, Plain> k(a, inA, outA, b, inB, outB);
        runSkewed(k, n);
        k.store(a, b);
        return;
    }
#endif
    CEnvelope ea = a, eb = b; // locals: the compiler need not assume the two alias
    for (uint32_t i = 0; i < n; ++i)
    {
        outA[i] = stepOne<Relative, Gain>(ea, inA[i]);
        outB[i] = stepOne<Relative, Gain>(eb, inB[i]);
    }
    a = ea;
    b = eb;
}

// Gain polarity throughout; stage 0 may rise only while the second input is at
// least its state.
template <bool Relative>
void loopTwo(CEnvelope& e, const double* in, const double* in2, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        const double before = e.g;
        double x = in[i], x2 = in2[i];
        if constexpr (Relative)
            x /= before, x2 /= before;
        if (!(x > e.s[0] && x2 < e.s[0]))
            e.s[0] = stage<true>(e, 0, e.s[0], x);
        double u = e.s[0];
        for (int k = 1; k < 4; ++k)
            u = e.s[k] = stage<true>(e, k, e.s[k], u);
        const double y = blend(e);
        e.g = y;
        out[i] = Relative ? y * before : y;
    }
}

// Rate factors (d, d') and the speed divisor of an attack or release mode.
void modeFactors(int32_t mode, double K, double& da, double& db, double& k) noexcept
{
    if (mode == 0)
        da = 1, db = 0, k = K;
    else if (mode == 1)
        da = 0, db = 1, k = K;
    else
        da = 1, db = -1, k = K / 2;
}

// One weight between two table entries: 0.5 -+ 0.5 cos t on a change, else the entry.
double weight(const double* table, int i, double t) noexcept
{
    const double from = table[i], to = table[i + 1];
    if (from == to)
        return from;
    return from < to ? 0.5 - 0.5 * std::cos(t) : 0.5 + 0.5 * std::cos(t);
}

// AVX2 with FMA, through the FFT's probe, read once at load: before anything can
// force the FFT's dispatch (which makes later queries report that build's
// features).
bool detectFused() noexcept
{
#if defined(__x86_64__)
    uint64_t features = 0;
    fftDetectCpuFeatures(&features);
    return (features & kFFTFeatureAvx2Set) != 0;
#else
    return false;
#endif
}

const bool kEnvelopeFusedAvailable = detectFused();

} // namespace

bool envelopeFusedAvailable() noexcept
{
    return kEnvelopeFusedAvailable;
}

std::atomic<bool> envelopeFused{kEnvelopeFusedAvailable};

void CModAlphaEnvModule::registerParams()
{
    for (uint32_t id = 0; id < 11; ++id)
        bindParam(id, m_params[id]);
}

void CModAlphaEnvModule::computeCoefficients()
{
    CEnvelope& e = m_env;
    const double K = e.relative ? 2.0 : 1.0;
    double Ka = K, Kr = K;
    modeFactors(e.attackMode, K, e.d0, e.d1, Ka);
    modeFactors(e.releaseMode, K, e.d2, e.d3, Kr);
    const double omega = 2 * M_PI / sampleRate;
    const double m[4] = {8, 4, 2, 1};
    for (int k = 0; k < 4; ++k)
    {
        e.a[k] = CModRMSModule::onePoleCoef(std::min(M_PI, omega * m[k] / (Ka * e.attack)));
        e.r[k] = CModRMSModule::onePoleCoef(omega * m[k] / (Kr * e.release));
    }
    const double v = 6 * e.shape - 0.5;
    const double fi = std::floor(v);
    if (fi < 0)
        e.w0 = 1, e.w1 = 0, e.w2 = 0;
    else if (fi > 4)
        e.w0 = e.w1 = e.w2 = 0;
    else
    {
        static constexpr double W0[6] = {1, 1, 1, 0, 0, 0}, W1[6] = {0, 1, 1, 1, 0, 0},
                                W2[6] = {0, 0, 1, 1, 1, 0};
        const int i = int(fi);
        const double t = (v - fi) * M_PI;
        e.w0 = weight(W0, i, t), e.w1 = weight(W1, i, t), e.w2 = weight(W2, i, t);
    }
    e.norm = 1 / (1 + e.w0 + e.w1 + e.w2);
    e.plain = !e.relative && e.d0 == 0 && e.d1 == 1 && e.d2 == 0 && e.d3 == 1 && e.minRate > 0;
    static constexpr CLoop1 kOne[2][2][2] = {{{&loopOne<false, false, false>, &loopOne<false, false, true>},
                                              {&loopOne<false, true, false>, &loopOne<false, true, true>}},
                                             {{&loopOne<true, false, false>, &loopOne<true, false, false>},
                                              {&loopOne<true, true, false>, &loopOne<true, true, false>}}};
    m_loop1 = kOne[e.relative][e.gainPolarity][e.plain];
    static constexpr CLoopPair kPair[2][2][2] = {
        {{&loopOnePair<false, false, false>, &loopOnePair<false, false, true>},
         {&loopOnePair<false, true, false>, &loopOnePair<false, true, true>}},
        {{&loopOnePair<true, false, false>, &loopOnePair<true, false, false>},
         {&loopOnePair<true, true, false>, &loopOnePair<true, true, false>}}};
    // A pair runs plain only when both channels are (each lane keeps its bits).
    m_loopPair = kPair[e.relative][e.gainPolarity][0];
    m_loopPairPlain = kPair[e.relative][e.gainPolarity][e.plain];
    m_loop2 = e.relative ? &loopTwo<true> : &loopTwo<false>;
    e.initialised = true;
}

void CModAlphaEnvModule::init()
{
    CObject* def = owner ? owner->definitionObject() : nullptr;
    m_polarityFromInverse = def && def->getAttrBool("polarity-from-inverse");
    m_glideSeconds = def ? std::max(def->getAttrDouble("glide-length"), 0.0) : 0.0;
}

void CModAlphaEnvModule::update()
{
    CEnvelope& e = m_env;
    const bool polarityBefore = e.gainPolarity;
    const double scaleBefore = m_scale;
    e.attack = paramValue(m_params[0], 0.01);
    e.release = paramValue(m_params[1], 0.25);
    e.attackMode = paramInt(m_params[2], 1);
    e.releaseMode = paramInt(m_params[3], 1);
    e.gainPolarity = paramFlag(m_params[4], false) != m_polarityFromInverse;
    e.minRate = paramValue(m_params[5], 0.2);
    e.shape = paramValue(m_params[6], 1.0);
    e.relative = paramFlag(m_params[7], false);
    m_scale = paramValue(m_params[8], 1.0);
    const double leadBefore[2] = {m_lead[0], m_lead[1]};
    m_lead[0] = paramValue(m_params[9], 1.0);
    m_lead[1] = paramValue(m_params[10], 0.0);
    const bool leadMoved = m_lead[0] != leadBefore[0] || m_lead[1] != leadBefore[1];
    if (!reinit && e.initialised)
    {
        computeCoefficients();
        // Settings made before the first block (a host's before a render) are
        // the ones the follower starts from.
        if (m_fresh)
            reset();
        // Only values that moved start a glide: an update for another group's
        // change (values read across groups) leaves the follower running.
        else if (m_glideSeconds > 0.0 && sampleRate > 0.0 &&
                 (e.gainPolarity != polarityBefore || m_scale != scaleBefore || leadMoved))
        {
            m_glideFrom = m_lastOut;
            m_glideLength = uint32_t(std::max(std::lround(m_glideSeconds * sampleRate), 1L));
            m_glideAt = 0;
        }
        return;
    }
    m_second = owner && inputCount > 0 ? owner->mapPortChannel(inputs[0], 1) : nullptr;
    computeCoefficients();
    reset();
}

// No signal yet: a level starts at 0, a gain at no change. The follower smooths
// the chain's whole gain, the curve's times the chain's own factor ("scale"): a
// falling one (a compressor's) starts at no more than 1 and a rising one (an
// inverse computer's) no less, and at the factor on the gain's side of 1, where
// the curve itself does nothing: never a boost the curve never asked for.
double CModAlphaEnvModule::startValue() const noexcept
{
    if (!m_env.gainPolarity && !m_polarityFromInverse)
        return 0.0;
    const double factor = m_scale > 0.0 && std::isfinite(m_scale) ? m_scale : 1.0;
    return m_env.gainPolarity ? std::min(1.0, factor) : std::max(1.0, factor);
}

void CModAlphaEnvModule::reset()
{
    const double start = startValue();
    for (double& s : m_env.s)
        s = start;
    m_env.g = start;
    m_fresh = true;
    m_glideAt = m_glideLength;
    m_lastOut = start;
}

void CModAlphaEnvModule::process()
{
    m_fresh = false;
    double* out = newOutput(0);
    const double* in = inputs[0]->buffer;
    // While the glide runs the follower stays at its input, the gain the new
    // values ask for of the level as it is now: what moved the values may move
    // the level too (a program's bands), and a follower left to chase that
    // along its attack would carry the old level's gain past the new one.
    uint32_t at = 0;
    if (m_glideAt < m_glideLength)
    {
        at = std::min(blockLength, m_glideLength - m_glideAt);
        for (uint32_t i = 0; i < at; ++i)
        {
            const double x = in[i];
            if (std::isfinite(x))
            {
                for (double& s : m_env.s)
                    s = x;
                m_env.g = x;
            }
            out[i] = m_env.g;
        }
        glide(out, at);
    }
    if (at < blockLength)
    {
        if (m_second && m_second->buffer)
            m_loop2(m_env, in + at, m_second->buffer + at, out + at, blockLength - at);
        else
            m_loop1(m_env, in + at, out + at, blockLength - at);
    }
    if (blockLength > 0)
        m_lastOut = out[blockLength - 1];
}

void CModAlphaEnvModule::glide(double* out, uint32_t n) noexcept
{
    // Gains of one sign glide in the log domain; anything else linearly.
    const bool logs = m_glideFrom > 0.0 && std::isfinite(m_glideFrom);
    const double from = logs ? std::log(m_glideFrom) : m_glideFrom;
    for (uint32_t i = 0; i < n && m_glideAt < m_glideLength; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(M_PI * double(++m_glideAt) / double(m_glideLength));
        const double to = out[i];
        if (logs && to > 0.0)
            out[i] = std::exp((1.0 - w) * from + w * std::log(to));
        else
            out[i] = (1.0 - w) * m_glideFrom + w * to;
    }
}

bool CModAlphaEnvModule::processPair(CAudioModule& other) noexcept
{
    // canPair is set by this class only, so other is an envelope module too.
    auto& b = static_cast<CModAlphaEnvModule&>(other);
    if (m_glideAt < m_glideLength || b.m_glideAt < b.m_glideLength || m_second || b.m_second || !m_loopPair ||
        m_loopPair != b.m_loopPair || b.blockLength != blockLength)
        return false;
    m_fresh = b.m_fresh = false;
    double* outA = newOutput(0);
    double* outB = b.newOutput(0);
    const CLoopPair loop = m_env.plain && b.m_env.plain ? m_loopPairPlain : m_loopPair;
    loop(m_env, inputs[0]->buffer, outA, b.m_env, b.inputs[0]->buffer, outB, blockLength);
    if (blockLength > 0)
    {
        m_lastOut = outA[blockLength - 1];
        b.m_lastOut = outB[blockLength - 1];
    }
    return true;
}

} // namespace zun
