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
    CFusedPass8(const CChainFusedSections& s, double* outA, const double* inA, double* outB,
                const double* inB, uint32_t n) noexcept
        : m_outA(outA)
        , m_inA(inA)
        , m_outB(outB)
        , m_inB(inB)
        , m_n(int64_t(n))
    {
        const auto gather = [&](int r, auto field)
        {
            return _mm256_setr_pd(field(*s.a[r]), field(*s.b[r]), field(*s.a[r + R]), field(*s.b[r + R]));
        };
        for (int r = 0; r < R; ++r)
        {
            for (int m = 0; m < 5; ++m)
                m_c[r][m] = gather(r, [m](const CBiquadState& l) { return l.coef[m]; });
            m_w1[r] = gather(r, [](const CBiquadState& l) { return l.w1; });
            m_w2[r] = gather(r, [](const CBiquadState& l) { return l.w2; });
            for (int d = 0; d < D; ++d)
                m_ring[d][r] = O::zero();
        }
    }

private:
    // A block that fills the pipeline (n >= kLag): the first and last (G - 1) D
    // steps in groups of D whose sections that run are known ahead, so that a
    // register with no such section is skipped and one with all of them runs
    // unmasked; the state in named locals throughout.
    void runFull() noexcept
    {
        struct Four
        {
            T a, b, c, d;
        };
        Four w1{m_w1[0], m_w1[1], m_w1[2], m_w1[3]}, w2{m_w2[0], m_w2[1], m_w2[2], m_w2[3]};
        Four y0{O::zero(), O::zero(), O::zero(), O::zero()}, y1 = y0;
        // How a register moves on: both its sections, only the low one's state
        // (section r), only the high one's (section r + R), or not at all.
        enum EMove : int
        {
            kNone,
            kLow,
            kHigh,
            kBoth
        };
        const auto advance = [](int how, T in, T& y, T& w1r, T& w2r, const T* c)
        {
            if (how == kBoth)
                y = fusedStep<V, O>(in, w1r, w2r, c);
            else if (how != kNone)
            {
                T n1 = w1r, n2 = w2r;
                y = fusedStep<V, O>(in, n1, n2, c);
                w1r = how == kLow ? _mm256_blend_pd(w1r, n1, 0x3) : _mm256_blend_pd(w1r, n1, 0xc);
                w2r = how == kLow ? _mm256_blend_pd(w2r, n2, 0x3) : _mm256_blend_pd(w2r, n2, 0xc);
            }
        };
        const auto edge = [&](int64_t i, Four& y, const int* how, bool filling)
        {
            const __m128d x = filling ? _mm_loadh_pd(_mm_load_sd(m_inA + i), m_inB + i) : _mm_setzero_pd();
            const T in = _mm256_permute2f128_pd(_mm256_castpd128_pd256(x), y.d, 0x20);
            advance(how[3], y.c, y.d, w1.d, w2.d, m_c[3]);
            advance(how[2], y.b, y.c, w1.c, w2.c, m_c[2]);
            advance(how[1], y.a, y.b, w1.b, w2.b, m_c[1]);
            advance(how[0], in, y.a, w1.a, w2.a, m_c[0]);
            if (!filling)
            {
                const __m128d out = _mm256_extractf128_pd(y.d, 1);
                _mm_store_sd(m_outA + i - kLag, out);
                _mm_storeh_pd(m_outB + i - kLag, out);
            }
        };
        const auto steady = [&](int64_t i, Four& y)
        {
            const __m128d x = _mm_loadh_pd(_mm_load_sd(m_inA + i), m_inB + i);
            const T in = _mm256_permute2f128_pd(_mm256_castpd128_pd256(x), y.d, 0x20);
            y.d = fusedStep<V, O>(y.c, w1.d, w2.d, m_c[3]);
            y.c = fusedStep<V, O>(y.b, w1.c, w2.c, m_c[2]);
            y.b = fusedStep<V, O>(y.a, w1.b, w2.b, m_c[1]);
            y.a = fusedStep<V, O>(in, w1.a, w2.a, m_c[0]);
            const __m128d out = _mm256_extractf128_pd(y.d, 1);
            _mm_store_sd(m_outA + i - kLag, out);
            _mm_storeh_pd(m_outB + i - kLag, out);
        };
        // Filling: at steps g D and g D + 1 sections 0 .. g run.
        for (int g = 0; g < G - 1; ++g)
        {
            int how[R];
            for (int r = 0; r < R; ++r)
                how[r] = r + R <= g ? kBoth : (r <= g ? kLow : kNone);
            edge(int64_t(g) * D, y0, how, true);
            edge(int64_t(g) * D + 1, y1, how, true);
        }
        int64_t i = kLag;
        for (; i + D <= m_n; i += D)
        {
            steady(i, y0);
            steady(i + 1, y1);
        }
        if (i < m_n)
        {
            steady(i, y0);
            std::swap(y0, y1); // step n runs on the outputs of step n - 2
        }
        // Draining: at steps n + g D and n + g D + 1 sections g + 1 .. G - 1 run.
        for (int g = 0; g < G - 1; ++g)
        {
            int how[R];
            for (int r = 0; r < R; ++r)
                how[r] = r >= g + 1 ? kBoth : (r + R >= g + 1 ? kHigh : kNone);
            edge(m_n + int64_t(g) * D, y0, how, false);
            edge(m_n + int64_t(g) * D + 1, y1, how, false);
        }
        m_w1[0] = w1.a, m_w1[1] = w1.b, m_w1[2] = w1.c, m_w1[3] = w1.d;
        m_w2[0] = w2.a, m_w2[1] = w2.b, m_w2[2] = w2.c, m_w2[3] = w2.d;
    }

public:
    void run() noexcept
    {
        if (m_n >= kLag)
        {
            runFull();
            return;
        }
        // A shorter block: every step with masks.
        for (int64_t base = 0; base < m_n + kLag; base += D)
            group<true>(base, std::make_index_sequence<D>{});
    }

    void store(CChainSignal* after) const noexcept
    {
        alignas(32) double w1[4], w2[4];
        for (int r = 0; r < R; ++r)
        {
            O::store(w1, m_w1[r]);
            O::store(w2, m_w2[r]);
            after[r] = CChainSignal{w1[0], w2[0], w1[1], w2[1]};
            after[r + R] = CChainSignal{w1[2], w2[2], w1[3], w2[3]};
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
void fusedPass8(const CChainFusedSections& s, CChainSignal* after, double* outA, const double* inA,
                double* outB, const double* inB, uint32_t n) noexcept
{
    CFusedPass8<V> pass(s, outA, inA, outB, inB, n);
    if (n != 0)
        pass.run();
    pass.store(after);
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
