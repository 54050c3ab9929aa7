#include "Audio/Processes/CModAlphaEnvModule.h"

#include "Audio/Processes/CModRMSModule.h"

#include <algorithm>
#include <cmath>

namespace zun
{
namespace
{

using CEnvelope = CModAlphaEnvModule::CEnvelope;
constexpr double kEps = 1e-15;

template <bool Gain>
inline double stage(const CEnvelope& e, int k, double s, double x) noexcept
{
    double f, coef;
    if constexpr (Gain)
    {
        if (x <= s)
            f = e.d0 + e.d1 * x / (s + kEps), coef = e.a[k];
        else
            f = e.d2 + e.d3 * s / x, coef = e.r[k];
    }
    else
    {
        if (x >= s)
            f = e.d0 + e.d1 * s / (x + kEps), coef = e.a[k];
        else
            f = e.d2 + e.d3 * x / s, coef = e.r[k];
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

template <bool Relative, bool Gain>
void loopOne(CEnvelope& e, const double* in, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = stepOne<Relative, Gain>(e, in[i]);
}

// Two channels in one loop: each computes what loopOne computes for it, but the
// core overlaps the two chains of dependent stages and divisions.
template <bool Relative, bool Gain>
void loopOnePair(CEnvelope& a, const double* inA, double* outA, CEnvelope& b, const double* inB, double* outB,
                 uint32_t n)
{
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

} // namespace

void CModAlphaEnvModule::registerParams()
{
    for (uint32_t id = 0; id < 8; ++id)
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
    static constexpr CLoop1 kOne[2][2] = {{&loopOne<false, false>, &loopOne<false, true>},
                                          {&loopOne<true, false>, &loopOne<true, true>}};
    m_loop1 = kOne[e.relative][e.gainPolarity];
    static constexpr CLoopPair kPair[2][2] = {{&loopOnePair<false, false>, &loopOnePair<false, true>},
                                              {&loopOnePair<true, false>, &loopOnePair<true, true>}};
    m_loopPair = kPair[e.relative][e.gainPolarity];
    m_loop2 = e.relative ? &loopTwo<true> : &loopTwo<false>;
    e.initialised = true;
}

void CModAlphaEnvModule::update()
{
    CEnvelope& e = m_env;
    e.attack = paramValue(m_params[0], 0.01);
    e.release = paramValue(m_params[1], 0.25);
    e.attackMode = paramInt(m_params[2], 1);
    e.releaseMode = paramInt(m_params[3], 1);
    e.gainPolarity = paramFlag(m_params[4], false);
    e.minRate = paramValue(m_params[5], 0.2);
    e.shape = paramValue(m_params[6], 1.0);
    e.relative = paramFlag(m_params[7], false);
    if (!reinit && e.initialised)
    {
        computeCoefficients();
        return;
    }
    m_second = owner && inputCount > 0 ? owner->mapPortChannel(inputs[0], 1) : nullptr;
    computeCoefficients();
    reset();
}

void CModAlphaEnvModule::reset()
{
    const double start = m_env.gainPolarity ? 1.0 : 0.0;
    for (double& s : m_env.s)
        s = start;
    m_env.g = start;
}

void CModAlphaEnvModule::process()
{
    double* out = newOutput(0);
    if (m_second && m_second->buffer)
        m_loop2(m_env, inputs[0]->buffer, m_second->buffer, out, blockLength);
    else
        m_loop1(m_env, inputs[0]->buffer, out, blockLength);
}

bool CModAlphaEnvModule::processPair(CAudioModule& other) noexcept
{
    // canPair is set by this class only, so other is an envelope module too.
    auto& b = static_cast<CModAlphaEnvModule&>(other);
    if (m_second || b.m_second || !m_loopPair || m_loopPair != b.m_loopPair || b.blockLength != blockLength)
        return false;
    double* outA = newOutput(0);
    double* outB = b.newOutput(0);
    m_loopPair(m_env, inputs[0]->buffer, outA, b.m_env, b.inputs[0]->buffer, outB, blockLength);
    return true;
}

} // namespace zun
