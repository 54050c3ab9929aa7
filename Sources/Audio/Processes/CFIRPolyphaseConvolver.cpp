#include "Audio/Processes/CFIRPolyphaseConvolver.h"
#include "Audio/Processes/PoolArrays_p.h"
#include "Audio/KORVA/ProcessorLevels.h"

#include "Audio/Processes/CModFilterFIRModule.h"
#include "Audio/Processes/FIRAccumulate_p.h"
#include "Audio/Processes/FIRFoldRun_p.h"
#include "Audio/Runtime/CAudioBufferPool.h"
#include "FFT/FFTCpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zun
{
namespace
{

uint32_t* acquireIndexes(CAudioBufferPool* pool, size_t count) noexcept
{
    return static_cast<uint32_t*>(
        CAudioBufferPool::acquire(pool, int32_t((count ? count : 1) * sizeof(uint32_t))));
}

double negligibleOf(const double* taps, uint32_t count) noexcept
{
    double largest = 0.0;
    for (uint32_t k = 0; k < count; ++k)
        largest = std::max(largest, std::fabs(taps[k]));
    return largest * CFIRHead::kNegligibleTap;
}

uint32_t keptOfPart(const double* taps, uint32_t count, uint32_t r, double negligible) noexcept
{
    uint32_t kept = 0;
    for (uint32_t k = r; k < count; k += 2)
        kept += !(std::fabs(taps[k]) <= negligible);
    return kept;
}

#if defined(__x86_64__)
// The sorting passes in 256-bit steps where the processor has AVX2 and the FFT's
// dispatch runs its AVX build: the same copies and flags, four pairs at a time.
bool readAvx2Set() noexcept
{
    uint64_t features = 0;
    fftDetectCpuFeatures(&features);
    return (features & kFFTFeatureAvx2Set) != 0;
}

const bool kProcessorHasAvx2Set = readAvx2Set();

bool useAvx2() noexcept
{
    return kProcessorHasAvx2Set && fftDispatchLevel.load(std::memory_order_relaxed) >= 4;
}

// The same in 512-bit steps where the processor has AVX-512 (with the operating
// system saving its registers, as the compiler's check reports it).
const bool kAvx512Steps = kProcessorHasAvx2Set && kProcessorHasAvx512;

// The first 16 floor(m / 16) inputs of deinterleave below; returns how many
// pairs it took. x - x is +0 for a finite x and NaN otherwise, so the or'ed
// bits of the differences stay 0 unless a NaN or an infinity came; the or'ed
// bits of each half, sign aside, stay 0 while it holds zeros only. Bits or'ed
// in vectors cost less per step than compares into masks.
__attribute__((target("avx512f"))) uint32_t deinterleaveAvx512(const double* x, uint32_t m, double* even,
                                                               double* odd, bool& bad,
                                                               bool nonzero[2]) noexcept
{
    const __m512i pickEven = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i pickOdd = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    __m512i unordered = _mm512_setzero_si512(), ne = unordered, no = unordered;
    uint32_t k = 0;
    for (; 2 * k + 16 <= m; k += 8)
    {
        const __m512d a = _mm512_loadu_pd(x + 2 * k), b = _mm512_loadu_pd(x + 2 * k + 8);
        const __m512d e = _mm512_permutex2var_pd(a, pickEven, b), o = _mm512_permutex2var_pd(a, pickOdd, b);
        _mm512_storeu_pd(even + k, e);
        _mm512_storeu_pd(odd + k, o);
        unordered = _mm512_or_si512(unordered, _mm512_castpd_si512(_mm512_sub_pd(a, a)));
        unordered = _mm512_or_si512(unordered, _mm512_castpd_si512(_mm512_sub_pd(b, b)));
        ne = _mm512_or_si512(ne, _mm512_castpd_si512(e));
        no = _mm512_or_si512(no, _mm512_castpd_si512(o));
    }
    const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffffLL);
    bad = _mm512_test_epi64_mask(unordered, unordered) != 0;
    nonzero[0] = _mm512_test_epi64_mask(ne, magnitude) != 0;
    nonzero[1] = _mm512_test_epi64_mask(no, magnitude) != 0;
    return k;
}

// The first 16 floor(m / 16) outputs of interleave below; returns how many pairs it wrote.
__attribute__((target("avx512f"))) uint32_t interleaveAvx512(const double* a, const double* b, uint32_t m,
                                                             double* y) noexcept
{
    const __m512i low = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i high = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    uint32_t k = 0;
    for (; 2 * k + 16 <= m; k += 8)
    {
        const __m512d va = _mm512_loadu_pd(a + k), vb = _mm512_loadu_pd(b + k);
        _mm512_storeu_pd(y + 2 * k, _mm512_permutex2var_pd(va, low, vb));
        _mm512_storeu_pd(y + 2 * k + 8, _mm512_permutex2var_pd(va, high, vb));
    }
    return k;
}

// One parity of an interleaved output, as interleaveSides below writes it.
struct CSide
{
    enum EKind : uint8_t
    {
        kZero,    // +0
        kAcc,     // acc[k]
        kScale,   // tap src[k] + addend (-0 leaves it as it is, +0 turns a -0 into +0)
        kAccScale // acc[k] + tap src[k]
    };
    EKind kind = kZero;
    const double* acc = nullptr;
    const double* src = nullptr;
    double tap = 0.0;
    double addend = -0.0;
};

template <int Kind>
__attribute__((target("avx512f"), always_inline)) inline __m512d sideAt(const CSide& s, __m512d t,
                                                                        __m512d addend, uint32_t k) noexcept
{
    if constexpr (Kind == CSide::kZero)
        return _mm512_setzero_pd();
    else if constexpr (Kind == CSide::kAcc)
        return _mm512_loadu_pd(s.acc + k);
    else
    {
        __m512d p = _mm512_mul_pd(t, _mm512_loadu_pd(s.src + k));
        // The product rounds on its own, as the separate pass rounded it.
        __asm__("" : "+v"(p));
        return _mm512_add_pd(Kind == CSide::kScale ? addend : _mm512_loadu_pd(s.acc + k), p);
    }
}

template <int KA, int KB>
__attribute__((target("avx512f"))) uint32_t interleaveSidesAvx512(const CSide& a, const CSide& b, uint32_t m,
                                                                  double* y) noexcept
{
    const __m512i low = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i high = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d ta = _mm512_set1_pd(a.tap), tb = _mm512_set1_pd(b.tap);
    const __m512d ea = _mm512_set1_pd(a.addend), eb = _mm512_set1_pd(b.addend);
    uint32_t k = 0;
    for (; 2 * k + 16 <= m; k += 8)
    {
        const __m512d va = sideAt<KA>(a, ta, ea, k), vb = sideAt<KB>(b, tb, eb, k);
        _mm512_storeu_pd(y + 2 * k, _mm512_permutex2var_pd(va, low, vb));
        _mm512_storeu_pd(y + 2 * k + 8, _mm512_permutex2var_pd(va, high, vb));
    }
    return k;
}

template <int KA>
uint32_t interleaveSidesAvx512(const CSide& a, const CSide& b, uint32_t m, double* y) noexcept
{
    switch (b.kind)
    {
    case CSide::kZero: return interleaveSidesAvx512<KA, CSide::kZero>(a, b, m, y);
    case CSide::kAcc: return interleaveSidesAvx512<KA, CSide::kAcc>(a, b, m, y);
    case CSide::kScale: return interleaveSidesAvx512<KA, CSide::kScale>(a, b, m, y);
    default: return interleaveSidesAvx512<KA, CSide::kAccScale>(a, b, m, y);
    }
}

template <int Kind>
__attribute__((target("avx2"), always_inline)) inline __m256d sideAt(const CSide& s, __m256d t,
                                                                     __m256d addend, uint32_t k) noexcept
{
    if constexpr (Kind == CSide::kZero)
        return _mm256_setzero_pd();
    else if constexpr (Kind == CSide::kAcc)
        return _mm256_loadu_pd(s.acc + k);
    else
    {
        __m256d p = _mm256_mul_pd(t, _mm256_loadu_pd(s.src + k));
        __asm__("" : "+x"(p));
        return _mm256_add_pd(Kind == CSide::kScale ? addend : _mm256_loadu_pd(s.acc + k), p);
    }
}

// The same in 256-bit steps: the first 8 floor(m / 8) outputs.
template <int KA, int KB>
__attribute__((target("avx2"))) uint32_t interleaveSidesAvx2(const CSide& a, const CSide& b, uint32_t m,
                                                             double* y) noexcept
{
    const __m256d ta = _mm256_set1_pd(a.tap), tb = _mm256_set1_pd(b.tap);
    const __m256d ea = _mm256_set1_pd(a.addend), eb = _mm256_set1_pd(b.addend);
    uint32_t k = 0;
    for (; 2 * k + 8 <= m; k += 4)
    {
        const __m256d va = sideAt<KA>(a, ta, ea, k), vb = sideAt<KB>(b, tb, eb, k);
        const __m256d lo = _mm256_unpacklo_pd(va, vb), hi = _mm256_unpackhi_pd(va, vb);
        _mm256_storeu_pd(y + 2 * k, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(y + 2 * k + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    _mm256_zeroupper();
    return k;
}

template <int KA>
uint32_t interleaveSidesAvx2(const CSide& a, const CSide& b, uint32_t m, double* y) noexcept
{
    switch (b.kind)
    {
    case CSide::kZero: return interleaveSidesAvx2<KA, CSide::kZero>(a, b, m, y);
    case CSide::kAcc: return interleaveSidesAvx2<KA, CSide::kAcc>(a, b, m, y);
    case CSide::kScale: return interleaveSidesAvx2<KA, CSide::kScale>(a, b, m, y);
    default: return interleaveSidesAvx2<KA, CSide::kAccScale>(a, b, m, y);
    }
}

template <int KA>
uint32_t interleaveSidesVector(const CSide& a, const CSide& b, uint32_t m, double* y) noexcept
{
    return kAvx512Steps ? interleaveSidesAvx512<KA>(a, b, m, y) : interleaveSidesAvx2<KA>(a, b, m, y);
}

// acc[k] = tap src[k], or acc[k] += tap src[k] (add), k < c: the SSE2 loop's
// multiply and add, four outputs at a time (AVX has no fused form to contract to).
__attribute__((target("avx"))) void scaleAvx(double* acc, double tap, const double* src, uint32_t c,
                                             bool add) noexcept
{
    const __m256d t = _mm256_set1_pd(tap);
    uint32_t k = 0;
    if (add)
        for (; k + 4 <= c; k += 4)
            _mm256_storeu_pd(
                acc + k, _mm256_add_pd(_mm256_loadu_pd(acc + k), _mm256_mul_pd(t, _mm256_loadu_pd(src + k))));
    else
        for (; k + 4 <= c; k += 4)
            _mm256_storeu_pd(acc + k, _mm256_mul_pd(t, _mm256_loadu_pd(src + k)));
    for (; k < c; ++k)
        acc[k] = add ? acc[k] + tap * src[k] : tap * src[k];
    _mm256_zeroupper();
}

// The first 8 floor(m / 8) inputs of deinterleave below; returns how many it took.
// The flags as in the AVX-512 build: or'ed bits, tested once at the end.
__attribute__((target("avx2"))) uint32_t deinterleaveAvx2(const double* x, uint32_t m, double* even,
                                                          double* odd, bool& bad, bool nonzero[2]) noexcept
{
    __m256i unordered = _mm256_setzero_si256(), ne = unordered, no = unordered;
    uint32_t k = 0;
    for (; 2 * k + 8 <= m; k += 4)
    {
        const __m256d a = _mm256_loadu_pd(x + 2 * k), b = _mm256_loadu_pd(x + 2 * k + 4);
        // [a0 b0 a2 b2] and [a1 b1 a3 b3], put in order.
        const __m256d e = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
        const __m256d o = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
        _mm256_storeu_pd(even + k, e);
        _mm256_storeu_pd(odd + k, o);
        unordered = _mm256_or_si256(unordered, _mm256_castpd_si256(_mm256_sub_pd(a, a)));
        unordered = _mm256_or_si256(unordered, _mm256_castpd_si256(_mm256_sub_pd(b, b)));
        ne = _mm256_or_si256(ne, _mm256_castpd_si256(e));
        no = _mm256_or_si256(no, _mm256_castpd_si256(o));
    }
    const __m256i magnitude = _mm256_set1_epi64x(0x7fffffffffffffffLL);
    bad = !_mm256_testz_si256(unordered, unordered);
    nonzero[0] = !_mm256_testz_si256(ne, magnitude);
    nonzero[1] = !_mm256_testz_si256(no, magnitude);
    _mm256_zeroupper();
    return k;
}

// The first 8 floor(m / 8) outputs of interleave below; returns how many pairs it wrote.
__attribute__((target("avx2"))) uint32_t interleaveAvx2(const double* a, const double* b, uint32_t m,
                                                        double* y) noexcept
{
    uint32_t k = 0;
    for (; 2 * k + 8 <= m; k += 4)
    {
        const __m256d va = _mm256_loadu_pd(a + k), vb = _mm256_loadu_pd(b + k);
        const __m256d lo = _mm256_unpacklo_pd(va, vb), hi = _mm256_unpackhi_pd(va, vb);
        _mm256_storeu_pd(y + 2 * k, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(y + 2 * k + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    _mm256_zeroupper();
    return k;
}
#endif

// even[k] = x[2k], odd[k] = x[2k + 1]; whether a sample is not finite, and
// whether each half has a sample other than zero.
bool deinterleave(const double* x, uint32_t m, double* even, double* odd, bool nonzero[2]) noexcept
{
    uint32_t k = 0;
    bool bad = false;
    nonzero[0] = nonzero[1] = false;
#if defined(__x86_64__)
    if (useAvx2())
        k = (kAvx512Steps ? deinterleaveAvx512 : deinterleaveAvx2)(x, m, even, odd, bad, nonzero);
#endif
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    __m128d unordered = zero, ne = zero, no = zero;
    for (; 2 * k + 4 <= m; k += 2)
    {
        const __m128d a = _mm_loadu_pd(x + 2 * k), b = _mm_loadu_pd(x + 2 * k + 2);
        const __m128d e = _mm_unpacklo_pd(a, b), o = _mm_unpackhi_pd(a, b);
        _mm_storeu_pd(even + k, e);
        _mm_storeu_pd(odd + k, o);
        const __m128d a0 = _mm_mul_pd(a, zero), b0 = _mm_mul_pd(b, zero);
        unordered = _mm_or_pd(unordered, _mm_or_pd(_mm_cmpunord_pd(a0, a0), _mm_cmpunord_pd(b0, b0)));
        ne = _mm_or_pd(ne, _mm_cmpneq_pd(e, zero));
        no = _mm_or_pd(no, _mm_cmpneq_pd(o, zero));
    }
    bad = bad || _mm_movemask_pd(unordered) != 0;
    nonzero[0] = nonzero[0] || _mm_movemask_pd(ne) != 0;
    nonzero[1] = nonzero[1] || _mm_movemask_pd(no) != 0;
#endif
    for (; 2 * k < m; ++k)
    {
        even[k] = x[2 * k];
        bad = bad || !std::isfinite(even[k]);
        nonzero[0] = nonzero[0] || even[k] != 0.0;
        if (2 * k + 1 < m)
        {
            odd[k] = x[2 * k + 1];
            bad = bad || !std::isfinite(odd[k]);
            nonzero[1] = nonzero[1] || odd[k] != 0.0;
        }
    }
    return bad;
}

// y[2k] = a[k], y[2k + 1] = b[k], for the m outputs.
void interleave(const double* a, const double* b, uint32_t m, double* y) noexcept
{
    uint32_t k = 0;
#if defined(__x86_64__)
    if (useAvx2())
        k = (kAvx512Steps ? interleaveAvx512 : interleaveAvx2)(a, b, m, y);
#endif
#if defined(__SSE2__)
    for (; 2 * k + 4 <= m; k += 2)
    {
        const __m128d va = _mm_loadu_pd(a + k), vb = _mm_loadu_pd(b + k);
        _mm_storeu_pd(y + 2 * k, _mm_unpacklo_pd(va, vb));
        _mm_storeu_pd(y + 2 * k + 2, _mm_unpackhi_pd(va, vb));
    }
#endif
    for (; 2 * k < m; ++k)
    {
        y[2 * k] = a[k];
        if (2 * k + 1 < m)
            y[2 * k + 1] = b[k];
    }
}

#if defined(__x86_64__)
double sideAt(const CSide& s, uint32_t k) noexcept
{
    switch (s.kind)
    {
    case CSide::kZero: return 0.0;
    case CSide::kAcc: return s.acc[k];
    case CSide::kScale: return s.tap * s.src[k] + s.addend;
    default: return s.acc[k] + s.tap * s.src[k];
    }
}

// interleave of the two parities' outputs without writing them out first: a
// parity that is all zeros, or that ends with a single tap's products, is formed
// as it is stored (the same operations, so the same bits).
void interleaveSides(const CSide& a, const CSide& b, uint32_t m, double* y) noexcept
{
    uint32_t k = 0;
    switch (a.kind)
    {
    case CSide::kZero: k = interleaveSidesVector<CSide::kZero>(a, b, m, y); break;
    case CSide::kAcc: k = interleaveSidesVector<CSide::kAcc>(a, b, m, y); break;
    case CSide::kScale: k = interleaveSidesVector<CSide::kScale>(a, b, m, y); break;
    default: k = interleaveSidesVector<CSide::kAccScale>(a, b, m, y); break;
    }
    for (; 2 * k < m; ++k)
    {
        y[2 * k] = sideAt(a, k);
        if (2 * k + 1 < m)
            y[2 * k + 1] = sideAt(b, k);
    }
}
#endif

// The zeros that end d[0, n).
uint32_t trailingZeros(const double* d, uint32_t n) noexcept
{
    uint32_t t = 0;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    while (t + 2 <= n && _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(d + n - t - 2), zero)) == 0)
        t += 2;
#endif
    while (t < n && d[n - 1 - t] == 0.0)
        ++t;
    return t;
}

} // namespace

CFIRPolyphaseConvolver::CFIRPolyphaseConvolver(CAudioBufferPool* pool, const double* taps, uint32_t count,
                                               uint32_t block, int kept, uint32_t longPart) noexcept
    : m_kept(kept < 0 ? -1 : kept & 1)
{
    const double negligible = negligibleOf(taps, count);
    uint32_t reach = 0; // the longest direct index
    const uint32_t partLength[2] = {(count + 1) / 2, count / 2};
    double* part = acquireDoubles(pool, partLength[0]);
    for (uint32_t r = 0; r < 2; ++r)
    {
        CPart& p = m_part[r];
        p.kept = keptOfPart(taps, count, r, negligible);
        p.convolved = p.kept >= longPart && block > 0;
        const uint32_t length = partLength[r];
        if (p.convolved)
        {
            // Negligible taps go in as zeros, as the direct sum leaves them out.
            for (uint32_t j = 0; j < length; ++j)
            {
                const double t = taps[2 * j + r];
                part[j] = std::fabs(t) <= negligible ? 0.0 : t;
            }
            for (uint32_t q = 0; q < 2; ++q)
                m_pair[q][r].conv.create(pool, block, part, length);
            m_delay = m_pair[0][r].conv.latency();
            // After this many zero inputs every pending block holds zeros: the
            // frame (two blocks), each stage's partitions and the block playing.
            uint32_t memory = 0;
            for (int s = 0; s < m_pair[0][r].conv.stageCount(); ++s)
            {
                const CFFTConvolverStage* st = m_pair[0][r].conv.stage(s);
                memory = std::max(memory, (st->partitionCount() + 3) * st->blockSize());
            }
            m_memory = std::max(m_memory, memory + m_delay + 1);
            continue;
        }
        p.taps = acquireDoubles(pool, p.kept);
        p.offsets = acquireIndexes(pool, p.kept);
        uint32_t w = 0;
        for (uint32_t j = 0; j < length; ++j)
        {
            const double t = taps[2 * j + r];
            if (!(std::fabs(t) <= negligible))
            {
                p.taps[w] = t;
                p.offsets[w++] = j;
                reach = std::max(reach, j);
            }
        }
        // A symmetric part sums mirrored inputs before multiplying: the first
        // half of the kept taps pair with the last, the middle one (odd counts)
        // stays single, after them.
        const uint32_t k = p.kept;
        bool mirrored = k >= 2;
        for (uint32_t i = 0; mirrored && i < k / 2; ++i)
            mirrored = p.taps[i] == p.taps[k - 1 - i] &&
                       p.offsets[i] + p.offsets[k - 1 - i] == p.offsets[0] + p.offsets[k - 1];
        if (mirrored)
        {
            p.pairs = k / 2;
            p.mirror = acquireIndexes(pool, p.pairs);
            for (uint32_t i = 0; i < p.pairs; ++i)
                p.mirror[i] = p.offsets[k - 1 - i];
            if (k % 2)
            {
                p.taps[p.pairs] = p.taps[k / 2];
                p.offsets[p.pairs] = p.offsets[k / 2];
            }
            p.consecutive = true;
            for (uint32_t i = 0; p.consecutive && i < p.pairs; ++i)
                p.consecutive = p.offsets[i] == p.offsets[0] + i && p.mirror[i] + i == p.mirror[0];
        }
    }
    CAudioBufferPool::release(part);
    // Direct parts read their inputs as late as the convolvers put out theirs;
    // one more for the pairs that read one input back.
    m_history = m_delay + reach + 1;
    for (uint32_t q = 0; q < 2; ++q)
        for (uint32_t r = 0; r < 2; ++r)
            m_pair[q][r].used = m_part[r].kept > 0 && (m_kept < 0 || uint32_t(m_kept) == q);
    for (double*& line : m_line)
        line = acquireDoubles(pool, m_history + kChunk / 2 + 1);
    for (double*& acc : m_acc)
        acc = acquireDoubles(pool, kChunk / 2 + 1);
    m_tmp = acquireDoubles(pool, kChunk / 2 + 1);
}

CFIRPolyphaseConvolver::~CFIRPolyphaseConvolver()
{
    for (auto& row : m_pair)
        for (CPair& pair : row)
            pair.conv.destroy();
    for (CPart& p : m_part)
    {
        if (p.taps)
            CAudioBufferPool::release(p.taps);
        if (p.offsets)
            CAudioBufferPool::release(p.offsets);
        if (p.mirror)
            CAudioBufferPool::release(p.mirror);
    }
    for (double* line : m_line)
        CAudioBufferPool::release(line);
    for (double* acc : m_acc)
        CAudioBufferPool::release(acc);
    CAudioBufferPool::release(m_tmp);
}

void CFIRPolyphaseConvolver::prime() noexcept
{
    m_prime = true;
}

void CFIRPolyphaseConvolver::direct(const CPart& part, const double* in, uint32_t c, double* acc,
                                    bool first) noexcept
{
    // Output k reads in[k - delay - index]; the first contribution writes the
    // sum, the others add to it.
    const double* base = in - m_delay;
    bool fresh = first;
    const double* lo[kMaxSources];
    const double* hi[kMaxSources];
    for (uint32_t j = 0; j < part.pairs; j += kMaxSources)
    {
        const uint32_t taps = std::min(kMaxSources, part.pairs - j);
        if (part.consecutive)
            firFoldRun(fresh ? acc : m_tmp, part.taps + j, base - part.offsets[j], base - part.mirror[j],
                       taps, c);
        else
        {
            for (uint32_t i = 0; i < taps; ++i)
            {
                lo[i] = base - part.offsets[j + i];
                hi[i] = base - part.mirror[j + i];
            }
            firFold(fresh ? acc : m_tmp, part.taps + j, lo, hi, taps, c);
        }
        if (!fresh)
            for (uint32_t k = 0; k < c; ++k)
                acc[k] += m_tmp[k];
        fresh = false;
    }
    for (uint32_t i = part.pairs; i < part.kept - part.pairs; ++i)
    {
        const double tap = part.taps[i];
        const double* src = base - part.offsets[i];
#if defined(__x86_64__)
        if (useAvx2())
        {
            scaleAvx(acc, tap, src, c, !fresh);
            fresh = false;
            continue;
        }
#endif
        if (fresh)
            for (uint32_t k = 0; k < c; ++k)
                acc[k] = tap * src[k];
        else
            for (uint32_t k = 0; k < c; ++k)
                acc[k] += tap * src[k];
        fresh = false;
    }
    if (fresh)
        std::fill(acc, acc + c, 0.0);
}

void CFIRPolyphaseConvolver::run(CPair& pair, const CPart& part, const double* in, uint32_t c,
                                 uint32_t zeroRun, double* acc, bool first) noexcept
{
    if (pair.fresh)
    {
        pair.fresh = false;
        if (part.convolved)
        {
            const double v = std::isnan(pair.start) ? in[0] : pair.start;
            pair.idle = v == 0.0;
            for (int s = 0; s < pair.conv.stageCount(); ++s)
                pair.conv.stage(s)->restart(v);
        }
    }
    if (!part.convolved)
    {
        // Every input it reads is zero: so is its output.
        if (zeroRun >= c + m_history)
        {
            if (first)
                std::fill(acc, acc + c, 0.0);
        }
        else
            direct(part, in, c, acc, first);
        return;
    }
    // The c inputs, and the one before them, are zeros.
    const bool silent = zeroRun > c;
    if (pair.idle && silent)
    {
        if (first)
            std::fill(acc, acc + c, 0.0);
        return;
    }
    if (pair.idle)
    {
        // Everything it remembers is zeros: the same as a fresh start from silence.
        for (int s = 0; s < pair.conv.stageCount(); ++s)
            pair.conv.stage(s)->restart(0.0);
        pair.idle = false;
    }
    double* out = first ? acc : m_tmp;
    for (int s = 0; s < pair.conv.stageCount(); ++s)
        pair.conv.stage(s)->process(in, out, int(c));
    if (!first)
        for (uint32_t k = 0; k < c; ++k)
            acc[k] += m_tmp[k];
    m_convolvedSamples += c;
    pair.idle = zeroRun >= m_memory;
}

void CFIRPolyphaseConvolver::process(const double* x, double* y, uint32_t n) noexcept
{
    if (n == 0)
        return;
    if (m_prime)
    {
        m_prime = false;
        // As if the input had always equalled its first sample (silence for a
        // non-finite one, as it enters).
        const double v = std::isfinite(x[0]) ? x[0] : 0.0;
        for (uint32_t s = 0; s < 2; ++s)
        {
            std::fill(m_line[s], m_line[s] + m_history, v);
            m_zeroRun[s] = v == 0.0 ? m_memory + m_history : 0;
        }
        for (auto& row : m_pair)
            for (CPair& pair : row)
            {
                pair.fresh = true;
                pair.start = v;
            }
    }
    if (m_kept >= 0 && m_phase)
    {
        // The block-relative parity no longer names one global parity: every
        // output from now on; the pairs not run so far start from their input.
        m_kept = -1;
        for (uint32_t q = 0; q < 2; ++q)
            for (uint32_t r = 0; r < 2; ++r)
            {
                CPair& pair = m_pair[q][r];
                if (!pair.used && m_part[r].kept > 0)
                {
                    pair.used = true;
                    pair.fresh = true;
                    pair.start = std::nan("");
                }
            }
    }
    for (uint32_t at = 0; at < n; at += kChunk)
    {
        const uint32_t m = std::min(kChunk, n - at);
        const double* xc = x + at;
        const int ph = m_phase ? 1 : 0;
        // Stream s holds the inputs of global parity s; its new samples start at
        // chunk position p[s] = (s + ph) & 1, stream index (ph + p[s] - s) / 2
        // counted from the chunk's start.
        int first[2];
        uint32_t count[2];
        for (uint32_t s = 0; s < 2; ++s)
        {
            const int p = int(s + uint32_t(ph)) & 1;
            count[s] = (m + 1 - uint32_t(p)) / 2;
            first[s] = (ph + p - int(s)) / 2;
        }
        double* even = m_line[ph] + m_history; // chunk positions 0, 2, ...
        double* odd = m_line[1 - ph] + m_history;
        bool nonzero[2];
        // A NaN or an infinity would wait in the convolver's blocks: it enters as silence.
        if (deinterleave(xc, m, even, odd, nonzero))
            for (uint32_t s = 0; s < 2; ++s)
                for (uint32_t k = 0; k < count[s]; ++k)
                {
                    double& v = m_line[s][m_history + k];
                    v = std::isfinite(v) ? v : 0.0;
                }
        for (uint32_t s = 0; s < 2; ++s)
        {
            // nonzero[] is by chunk position: stream s sits at position parity (s + ph) & 1.
            if (!nonzero[(s + uint32_t(ph)) & 1u])
                m_zeroRun[s] = std::min(m_zeroRun[s] + count[s], 0x7fffffffu);
            else
                m_zeroRun[s] = trailingZeros(m_line[s] + m_history, count[s]);
        }
#if defined(__x86_64__)
        const bool fused = useAvx2();
#else
        const bool fused = false;
#endif
        CSide side[2];
        for (uint32_t q = 0; q < 2; ++q)
        {
            // Chunk positions f, f + 2, ... hold the outputs of global parity q,
            // stream index u0 from the chunk's start.
            const int f = int(q + uint32_t(ph)) & 1;
            const uint32_t c = (m + 1 - uint32_t(f)) / 2;
            CSide& out = side[q];
            out.kind = CSide::kAcc;
            out.acc = m_acc[q];
            if (c == 0)
                continue;
            const int u0 = (ph + f - int(q)) / 2;
            bool firstPart = true;
            bool zeros = false; // fused: acc is all zeros, not written
            for (uint32_t r = 0; r < 2; ++r)
            {
                CPair& pair = m_pair[q][r];
                if (!pair.used)
                    continue;
                // Part r of output 2u + q reads x[2 (u - j) + q - r]: stream
                // (q - r) & 1 at index u - j, one less when r > q.
                const uint32_t s = (q + r) & 1u;
                const int offset = u0 - int(r > q) - first[s];
                const double* in = m_line[s] + m_history + offset;
                // Zeros trailing the newest stream sample this pair reads.
                const uint32_t behind = uint32_t(int(count[s]) - offset - int(c));
                const uint32_t zeroRun = m_zeroRun[s] > behind ? m_zeroRun[s] - behind : 0;
                const CPart& part = m_part[r];
                if (fused && !part.convolved)
                {
                    const bool last = r == 1 || !m_pair[q][1].used;
                    if (zeroRun >= c + m_history)
                    {
                        // Its sum is zeros: written as the interleave stores them.
                        if (firstPart)
                            zeros = true;
                        firstPart = false;
                        continue;
                    }
                    if (last && part.kept == 1 && part.pairs == 0)
                    {
                        // A lone tap (a half-band's centre) multiplies as it is stored.
                        out.src = in - m_delay - part.offsets[0];
                        out.tap = part.taps[0];
                        out.kind = firstPart || zeros ? CSide::kScale : CSide::kAccScale;
                        out.addend = zeros ? 0.0 : -0.0;
                        zeros = false;
                        firstPart = false;
                        continue;
                    }
                }
                if (zeros)
                {
                    std::fill(m_acc[q], m_acc[q] + c, 0.0);
                    zeros = false;
                }
                run(pair, part, in, c, zeroRun, m_acc[q], firstPart);
                firstPart = false;
            }
            if (fused && (firstPart || zeros))
                out.kind = CSide::kZero;
            else if (firstPart)
                std::fill(m_acc[q], m_acc[q] + c, 0.0);
        }
#if defined(__x86_64__)
        if (fused)
            interleaveSides(side[ph], side[1 - ph], m, y + at);
        else
#endif
            interleave(m_acc[ph], m_acc[1 - ph], m, y + at);
        for (uint32_t s = 0; s < 2; ++s)
            std::memmove(m_line[s], m_line[s] + count[s], m_history * sizeof(double));
        m_phase = m_phase != bool(m & 1u);
    }
}

} // namespace zun
