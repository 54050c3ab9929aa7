// Built with -mavx512f -mfma alone (see KORVABiquadChainFused_p.h): the fused
// passes with four sections in a 512-bit register, each section's two channels
// side by side, the first section lowest.
#include "Audio/KORVA/KORVABiquadChain_p.h"

#if defined(__x86_64__)
#include "Audio/KORVA/KORVABiquadChainFused_p.h"

namespace zun
{
namespace
{

struct Ops512
{
    using T = __m512d;
    static constexpr int S = 4;

    static T load(const double* p) noexcept { return _mm512_load_pd(p); }
    static void store(double* p, T v) noexcept { _mm512_store_pd(p, v); }
    static T zero() noexcept { return _mm512_setzero_pd(); }
    static T set1(double v) noexcept { return _mm512_set1_pd(v); }
    static T add(T a, T b) noexcept { return _mm512_add_pd(a, b); }
    static T sub(T a, T b) noexcept { return _mm512_sub_pd(a, b); }
    static T mul(T a, T b) noexcept { return _mm512_mul_pd(a, b); }
    static T fma(T a, T b, T c) noexcept { return _mm512_fmadd_pd(a, b, c); }
    // The sections whose bit is set from fresh, the others from old.
    static T select(unsigned bits, T fresh, T old) noexcept
    {
        static constexpr uint8_t kLanes[16] = {0x00, 0x03, 0x0c, 0x0f, 0x30, 0x33, 0x3c, 0x3f,
                                               0xc0, 0xc3, 0xcc, 0xcf, 0xf0, 0xf3, 0xfc, 0xff};
        return _mm512_mask_mov_pd(old, __mmask8(kLanes[bits & 15u]), fresh);
    }
    // [the pair x, v's first three sections]
    static T firstIn(__m128d x, T v) noexcept
    {
        return _mm512_permutex2var_pd(_mm512_castpd128_pd512(x), _mm512_set_epi64(13, 12, 11, 10, 9, 8, 1, 0),
                                      v);
    }
    // [u's last section, v's first three]
    static T shiftIn(T u, T v) noexcept
    {
        return _mm512_permutex2var_pd(u, _mm512_set_epi64(13, 12, 11, 10, 9, 8, 7, 6), v);
    }
    // (The zero-masked extract: this compiler's plain one and its cast leave an
    // undefined operand that its own warnings object to.)
    template <int J>
    static __m128d pair(T v) noexcept
    {
        return _mm_castps_pd(_mm512_maskz_extractf32x4_ps(__mmask8(15), _mm512_castpd_ps(v), J));
    }
};

} // namespace

constinit const CChainFusedTable kChainAvx512 = fusedTable<Ops512>();

} // namespace zun
#else
namespace zun
{
constinit const CChainFusedTable kChainAvx512 = {};
} // namespace zun
#endif
