// Built with -mavx2 -mfma alone (see KORVABiquadChainFused_p.h): the fused passes
// with two sections in a 256-bit register, the low half one section's two
// channels, the high half the next section's; the eight-section pass with
// sections k and k + 4 in register k, the same operations per lane. The
// register operations and the eight-section pass stand again in
// KORVABiquadChain_avx512.cpp and KORVABiquadChainFused_p.h at their own widths:
// a file of one instruction set may not share them with another.
#include "Audio/KORVA/KORVABiquadChain_p.h"

#if defined(__x86_64__)
#include "Audio/KORVA/KORVABiquadChainFused_p.h"

namespace zun
{
namespace
{

struct Ops256
{
    using T = __m256d;
    static constexpr int S = 2;

    static T load(const double* p) noexcept { return _mm256_load_pd(p); }
    static void store(double* p, T v) noexcept { _mm256_store_pd(p, v); }
    static T zero() noexcept { return _mm256_setzero_pd(); }
    static T set1(double v) noexcept { return _mm256_set1_pd(v); }
    static T add(T a, T b) noexcept { return _mm256_add_pd(a, b); }
    static T sub(T a, T b) noexcept { return _mm256_sub_pd(a, b); }
    static T mul(T a, T b) noexcept { return _mm256_mul_pd(a, b); }
    static T fma(T a, T b, T c) noexcept { return _mm256_fmadd_pd(a, b, c); }
    // The sections whose bit is set from fresh, the others from old.
    static T select(unsigned bits, T fresh, T old) noexcept
    {
        const int64_t low = -int64_t(bits & 1u), high = -int64_t((bits >> 1) & 1u);
        return _mm256_blendv_pd(old, fresh, _mm256_castsi256_pd(_mm256_set_epi64x(high, high, low, low)));
    }
    // [the pair x, v's first section]
    static T firstIn(__m128d x, T v) noexcept
    {
        return _mm256_permute2f128_pd(_mm256_castpd128_pd256(x), v, 0x20);
    }
    // [u's last section, v's first]
    static T shiftIn(T u, T v) noexcept { return _mm256_permute2f128_pd(u, v, 0x21); }
    template <int J>
    static __m128d pair(T v) noexcept
    {
        if constexpr (J == 0)
            return _mm256_castpd256_pd128(v);
        else
            return _mm256_extractf128_pd(v, 1);
    }
};

// Eight sections in flight: four registers, register
// r running section r in its low half and section r + 4 in its high half. Register
// r's input is then register r - 1's output of D steps before in both halves, as
// it stands; only the first register takes the new pair and section 3's output
// into its halves, one shuffle a step where the pass of two sections a register
// takes one a register. Four recursions a step keep the multiply units busy where
// two wait on theirs; D = 2 leaves a step's work to cover the path from a section's
// input to its output, and keeps the outputs that turn round in registers.
template <int V>
class CFusedPass8
{
    using O = Ops256;
    using T = __m256d;
    static constexpr int R = 4;
    static constexpr int G = 2 * R;
    static constexpr int D = 2;
    static constexpr int64_t kLag = int64_t(G - 1) * D; // of the last section

public:
    CFusedPass8(CChainLanes* s, double* outA, const double* inA, double* outB, const double* inB,
                uint32_t n) noexcept
        : m_outA(outA)
        , m_inA(inA)
        , m_outB(outB)
        , m_inB(inB)
        , m_n(int64_t(n))
    {
        const auto gather = [&](int r, auto field)
        {
            return _mm256_setr_pd(field(s[r])[0], field(s[r])[1], field(s[r + R])[0], field(s[r + R])[1]);
        };
        for (int r = 0; r < R; ++r)
        {
            for (int m = 0; m < 5; ++m)
                m_c[r][m] = gather(r, [m](CChainLanes& l) { return l.c[m]; });
            m_w1[r] = gather(r, [](CChainLanes& l) { return l.w1; });
            m_w2[r] = gather(r, [](CChainLanes& l) { return l.w2; });
            for (int d = 0; d < D; ++d)
                m_ring[d][r] = O::zero();
        }
    }

    void run() noexcept
    {
        // Steps where every section has a sample run unmasked, in a loop of their
        // own so that the state stays in registers there; the first and last
        // (G - 1) D steps, and the rest of a last group, with masks.
        const int64_t steps = m_n + kLag;
        int64_t base = 0;
        for (; base < kLag; base += D)
            group<true>(base, std::make_index_sequence<D>{});
        base = steady(base);
        for (; base < steps; base += D)
            group<true>(base, std::make_index_sequence<D>{});
    }

    // The unmasked groups from base on; returns where they end. The state in
    // named locals for the loop: as members or arrays this compiler keeps it in
    // memory, and each group would round through it.
    int64_t steady(int64_t base) noexcept
    {
        T w1a = m_w1[0], w1b = m_w1[1], w1c = m_w1[2], w1d = m_w1[3];
        T w2a = m_w2[0], w2b = m_w2[1], w2c = m_w2[2], w2d = m_w2[3];
        T y0a = m_ring[0][0], y0b = m_ring[0][1], y0c = m_ring[0][2], y0d = m_ring[0][3];
        T y1a = m_ring[1][0], y1b = m_ring[1][1], y1c = m_ring[1][2], y1d = m_ring[1][3];
        const auto stepOf = [&](int64_t i, T& ya, T& yb, T& yc, T& yd)
        {
            const __m128d x = _mm_loadh_pd(_mm_load_sd(m_inA + i), m_inB + i);
            const T in = _mm256_permute2f128_pd(_mm256_castpd128_pd256(x), yd, 0x20);
            yd = fusedStep<V, O>(yc, w1d, w2d, m_c[3]);
            yc = fusedStep<V, O>(yb, w1c, w2c, m_c[2]);
            yb = fusedStep<V, O>(ya, w1b, w2b, m_c[1]);
            ya = fusedStep<V, O>(in, w1a, w2a, m_c[0]);
            const __m128d y = _mm256_extractf128_pd(yd, 1);
            _mm_store_sd(m_outA + i - kLag, y);
            _mm_storeh_pd(m_outB + i - kLag, y);
        };
        for (; base + D <= m_n; base += D)
        {
            stepOf(base, y0a, y0b, y0c, y0d);
            stepOf(base + 1, y1a, y1b, y1c, y1d);
        }
        m_w1[0] = w1a, m_w1[1] = w1b, m_w1[2] = w1c, m_w1[3] = w1d;
        m_w2[0] = w2a, m_w2[1] = w2b, m_w2[2] = w2c, m_w2[3] = w2d;
        m_ring[0][0] = y0a, m_ring[0][1] = y0b, m_ring[0][2] = y0c, m_ring[0][3] = y0d;
        m_ring[1][0] = y1a, m_ring[1][1] = y1b, m_ring[1][2] = y1c, m_ring[1][3] = y1d;
        return base;
    }

    void store(CChainLanes* s) const noexcept
    {
        alignas(32) double w1[4], w2[4];
        for (int r = 0; r < R; ++r)
        {
            O::store(w1, m_w1[r]);
            O::store(w2, m_w2[r]);
            s[r].w1[0] = w1[0], s[r].w1[1] = w1[1];
            s[r].w2[0] = w2[0], s[r].w2[1] = w2[1];
            s[r + R].w1[0] = w1[2], s[r + R].w1[1] = w1[3];
            s[r + R].w2[0] = w2[2], s[r + R].w2[1] = w2[3];
        }
    }

private:
    template <bool Masked, size_t... Ds>
    inline void group(int64_t base, std::index_sequence<Ds...>) noexcept
    {
        (step<Masked, int(Ds)>(base + int64_t(Ds)), ...);
    }

    // Whether section k has a sample at step i.
    bool active(int k, int64_t i) const noexcept
    {
        const int64_t at = i - int64_t(k) * D;
        return at >= 0 && at < m_n;
    }

    template <bool Masked, int Dd>
    inline void step(int64_t i) noexcept
    {
        const bool hasInput = !Masked || i < m_n;
        const __m128d x = hasInput ? _mm_loadh_pd(_mm_load_sd(m_inA + i), m_inB + i) : _mm_setzero_pd();
        // Every input first: the outputs of D steps before, one section down.
        T in[R];
        in[0] = _mm256_permute2f128_pd(_mm256_castpd128_pd256(x), m_ring[Dd][R - 1], 0x20);
        for (int r = 1; r < R; ++r)
            in[r] = m_ring[Dd][r - 1];
        for (int r = 0; r < R; ++r)
        {
            if constexpr (Masked)
            {
                T w1 = m_w1[r], w2 = m_w2[r];
                m_ring[Dd][r] = fusedStep<V, O>(in[r], w1, w2, m_c[r]);
                const unsigned bits = unsigned(active(r, i)) | unsigned(active(r + R, i)) << 1;
                m_w1[r] = O::select(bits, w1, m_w1[r]);
                m_w2[r] = O::select(bits, w2, m_w2[r]);
            }
            else
                m_ring[Dd][r] = fusedStep<V, O>(in[r], m_w1[r], m_w2[r], m_c[r]);
        }
        const int64_t at = i - kLag;
        if (!Masked || (at >= 0 && at < m_n))
        {
            const __m128d y = _mm256_extractf128_pd(m_ring[Dd][R - 1], 1);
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
    T m_ring[D][R];
};

template <int V>
void fusedPass8(CChainLanes* s, double* outA, const double* inA, double* outB, const double* inB,
                uint32_t n) noexcept
{
    if (n == 0)
        return;
    CFusedPass8<V> pass(s, outA, inA, outB, inB, n);
    pass.run();
    pass.store(s);
}

// The shared passes, but eight sections in the layout above.
constexpr CChainFusedTable fmaTable() noexcept
{
    CChainFusedTable t = fusedTable<Ops256>();
    t.pass[0][7] = &fusedPass8<0>;
    t.pass[1][7] = &fusedPass8<1>;
    t.pass[2][7] = &fusedPass8<2>;
    t.pass[3][7] = &fusedPass8<3>;
    t.pass[4][7] = &fusedPass8<4>;
    return t;
}

} // namespace

constinit const CChainFusedTable kChainFma = fmaTable();

} // namespace zun
#else
namespace zun
{
constinit const CChainFusedTable kChainFma = {};
} // namespace zun
#endif
