// Built with -mavx2 -mfma alone (see KORVABiquadChainFused_p.h): the fused passes
// with two sections in a 256-bit register, the low half one section's two
// channels, the high half the next section's.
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

} // namespace

constinit const CChainFusedTable kChainFma = fusedTable<Ops256>();

} // namespace zun
#else
namespace zun
{
constinit const CChainFusedTable kChainFma = {};
} // namespace zun
#endif
