// The fused passes of the biquad chain, as one template over the register width.
// Included only by the file of each instruction set (KORVABiquadChain_fma.cpp,
// KORVABiquadChain_avx512.cpp), each built with its own flags: everything here
// has internal linkage, so no copy built for one set can stand in for another's.
//
// Per lane and sample, with fma rounding once:
//   w = fma(-a1, w1, fma(-a2, w2, x))
//   common    y = fma(b0, w, fma(b1, w1, b2 * w2))
//   low-pass  y = b0 * (w + fma(2, w1, w2))
//   high-pass y = b0 * (w + fma(-2, w1, w2))
//   band-pass y = b0 * (w - w2)
//   notch     y = fma(b0, w + w2, b1 * w1)
// the same in every width, so every level with fma gives the same bits.
#pragma once

#include "Audio/KORVA/KORVABiquadChain_p.h"

#include <immintrin.h>

#include <cstdint>
#include <utility>

namespace zun
{
namespace
{

// Section k runs sample i - k D at step i, its input the previous section's output
// of D steps before: the recursions are the only chains of dependent operations
// that run from one step into the next. D registers of outputs turn round.
constexpr int kFusedDelay = 4;

template <int V, class O>
inline typename O::T fusedStep(typename O::T x, typename O::T& w1, typename O::T& w2,
                               const typename O::T* c) noexcept
{
    using T = typename O::T;
    const T w = O::fma(c[3], w1, O::fma(c[4], w2, x));
    T y;
    if constexpr (V == 0)
        y = O::fma(c[0], w, O::fma(c[1], w1, O::mul(c[2], w2)));
    else if constexpr (V == 1)
        y = O::mul(c[0], O::add(w, O::fma(O::set1(2.0), w1, w2)));
    else if constexpr (V == 2)
        y = O::mul(c[0], O::add(w, O::fma(O::set1(-2.0), w1, w2)));
    else if constexpr (V == 3)
        y = O::mul(c[0], O::sub(w, w2));
    else
        y = O::fma(c[0], O::add(w, w2), O::mul(c[1], w1));
    w2 = w1;
    w1 = w;
    return y;
}

// G sections (1 .. kChainFusedMax) in R registers of S sections each; the lanes of
// sections beyond G carry zero coefficients, output zero and reach no record.
template <int V, class O, int G>
class CFusedPass
{
    using T = typename O::T;
    static constexpr int S = O::S;
    static constexpr int R = (G + S - 1) / S;
    static constexpr int64_t kLag = int64_t(G - 1) * kFusedDelay; // of the last section

public:
    CFusedPass(const CChainFusedSections& s, double* outA, const double* inA, double* outB, const double* inB,
               uint32_t n) noexcept
        : m_outA(outA)
        , m_inA(inA)
        , m_outB(outB)
        , m_inB(inB)
        , m_n(int64_t(n))
    {
        alignas(64) double lanes[2 * S];
        const auto gather = [&](auto field)
        {
            for (int r = 0; r < R; ++r)
            {
                for (int j = 0; j < S; ++j)
                {
                    const int k = r * S + j;
                    lanes[2 * j] = k < G ? field(*s.a[k]) : 0.0;
                    lanes[2 * j + 1] = k < G ? field(*s.b[k]) : 0.0;
                }
                m_gathered[r] = O::load(lanes);
            }
        };
        for (int m = 0; m < 5; ++m)
        {
            gather([m](const CBiquadState& l) { return l.coef[m]; });
            for (int r = 0; r < R; ++r)
                m_c[r][m] = m_gathered[r];
        }
        gather([](const CBiquadState& l) { return l.w1; });
        for (int r = 0; r < R; ++r)
            m_w1[r] = m_gathered[r];
        gather([](const CBiquadState& l) { return l.w2; });
        for (int r = 0; r < R; ++r)
            m_w2[r] = m_gathered[r];
        for (int d = 0; d < kFusedDelay; ++d)
            for (int r = 0; r < R; ++r)
                m_ring[d][r] = O::zero();
    }

    void run() noexcept
    {
        // Steps where every section has a sample run unmasked; the first and last
        // (G - 1) D steps, and the rest of a last group, with masks.
        const int64_t steps = m_n + kLag;
        for (int64_t base = 0; base < steps; base += kFusedDelay)
        {
            if (base >= kLag && base + kFusedDelay <= m_n)
                group<false>(base, std::make_index_sequence<kFusedDelay>{});
            else
                group<true>(base, std::make_index_sequence<kFusedDelay>{});
        }
    }

    void store(CChainSignal* after) const noexcept
    {
        alignas(64) double w1[2 * S], w2[2 * S];
        for (int r = 0; r < R; ++r)
        {
            O::store(w1, m_w1[r]);
            O::store(w2, m_w2[r]);
            for (int j = 0; j < S && r * S + j < G; ++j)
                after[r * S + j] = CChainSignal{w1[2 * j], w2[2 * j], w1[2 * j + 1], w2[2 * j + 1]};
        }
    }

private:
    template <bool Masked, size_t... D>
    inline void group(int64_t base, std::index_sequence<D...>) noexcept
    {
        (step<Masked, int(D)>(base + int64_t(D)), ...);
    }

    // Which sections of register r have a sample at step i, one bit each: those
    // from the first not yet done to the last already started.
    unsigned active(int r, int64_t i) const noexcept
    {
        const int64_t started = i / kFusedDelay;                        // the last section started
        const int64_t done = i < m_n ? 0 : (i - m_n) / kFusedDelay + 1; // sections done
        const int64_t first = done - r * S, last = started - r * S;
        if (last < 0 || first >= S)
            return 0;
        const unsigned upTo = last >= S - 1 ? (1u << S) - 1 : (2u << last) - 1;
        return first <= 0 ? upTo : upTo & ~((1u << first) - 1);
    }

    template <bool Masked, int D>
    inline void step(int64_t i) noexcept
    {
        const bool hasInput = !Masked || i < m_n;
        const __m128d x = hasInput ? _mm_loadh_pd(_mm_load_sd(m_inA + i), m_inB + i) : _mm_setzero_pd();
        // Every input first: the outputs of D steps before, one section up.
        T in[R];
        in[0] = O::firstIn(x, m_ring[D][0]);
        for (int r = 1; r < R; ++r)
            in[r] = O::shiftIn(m_ring[D][r - 1], m_ring[D][r]);
        for (int r = 0; r < R; ++r)
        {
            if constexpr (Masked)
            {
                T w1 = m_w1[r], w2 = m_w2[r];
                m_ring[D][r] = fusedStep<V, O>(in[r], w1, w2, m_c[r]);
                const unsigned bits = active(r, i);
                m_w1[r] = O::select(bits, w1, m_w1[r]);
                m_w2[r] = O::select(bits, w2, m_w2[r]);
            }
            else
                m_ring[D][r] = fusedStep<V, O>(in[r], m_w1[r], m_w2[r], m_c[r]);
        }
        const int64_t at = i - kLag;
        if (!Masked || (at >= 0 && at < m_n))
        {
            const __m128d y = O::template pair<(G - 1) % S>(m_ring[D][R - 1]);
            _mm_store_sd(m_outA + at, y);
            _mm_storeh_pd(m_outB + at, y);
        }
    }

    double* m_outA;
    const double* m_inA;
    double* m_outB;
    const double* m_inB;
    int64_t m_n;
    T m_c[R][5];
    T m_w1[R], m_w2[R];
    T m_ring[kFusedDelay][R];
    T m_gathered[R];
};

template <int V, class O, int G>
void fusedPass(const CChainFusedSections& s, CChainSignal* after, double* outA, const double* inA,
               double* outB, const double* inB, uint32_t n) noexcept
{
    CFusedPass<V, O, G> pass(s, outA, inA, outB, inB, n);
    if (n != 0)
        pass.run();
    pass.store(after);
}

template <class O, int V, size_t... G>
constexpr void fusedRow(CChainFusedTable& t, std::index_sequence<G...>) noexcept
{
    ((t.pass[V][G] = &fusedPass<V, O, int(G) + 1>), ...);
}

// Built at compile time (the definitions are constinit): no code of this set runs
// before the dispatch has chosen it.
template <class O>
constexpr CChainFusedTable fusedTable() noexcept
{
    CChainFusedTable t{};
    const auto rows = std::make_index_sequence<kChainFusedMax>{};
    fusedRow<O, 0>(t, rows);
    fusedRow<O, 1>(t, rows);
    fusedRow<O, 2>(t, rows);
    fusedRow<O, 3>(t, rows);
    fusedRow<O, 4>(t, rows);
    return t;
}

} // namespace
} // namespace zun
