/*
 * Designs an FIR response from the bound parameters and runs it on each channel. update() rebuilds
 * everything: generators fill a design, its taps are copied to m_response, and each channel gets a
 * direct head, a block convolver, both, a polyphase filter or a polyphase convolver. process()
 * takes whichever path a channel holds and passes the input on where there is none. m_response,
 * m_headCount and m_firstBlock outlive the design because reset() builds the convolvers from them
 * again. Buffers come from the audio pool and go back to it, while the filter objects are owned
 * through the channel list.
 */
#include "Audio/Processes/CModFilterFIRModule.h"
#include "Audio/Processes/PoolArrays_p.h"

#include "Audio/Processes/CDSPDecimator.h"
#include "Audio/Processes/CFIRPolyphaseConvolver.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioWrapperMailbox.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/KORVA/CFFTConvolver.h"
#include "Audio/Processes/FIRAccumulate_p.h"
#include "Audio/Processes/FIRFoldRun_p.h"
#include "Audio/Processes/FilterModuleSetup_p.h"
#include "Audio/Processes/FiniteScan_p.h"
#include "Core/Objects/CObject.h"
#include "FFT/FFTCpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{
namespace
{

// The position of a name here is also its index in m_arrayPositions; the first array sets the
// element size that the other two have to match.
const char* const kArrayNames[3] = {"points", "points2", "points3"};

// The four names refused here are kept out of the value slots that init() binds, so that
// generators are handed design values and not the module's own controls.
bool isFirDesignParameter(const CString& name)
{
    return !(name == "count" || name == "index" || name == "latency" || name == "fixsr");
}

// A copy of x with its non-finite samples as silence, or null when every sample is
// finite (the common case, which keeps the caller's buffer and its results).
double* finiteCopy(CAudioBufferPool* pool, const double* x, uint32_t n) noexcept
{
    if (samplesAllFinite(x, n))
        return nullptr;
    // The caller owns the copy and has to release it to the pool once the block is done.
    double* copy = acquireDoubles(pool, n);
    for (uint32_t k = 0; k < n; ++k)
        copy[k] = std::isfinite(x[k]) ? x[k] : 0.0;
    return copy;
}

// Rounded half away from zero, within [lo, hi]; NaN gives fallback.
int32_t roundedWithin(double v, int32_t lo, int32_t hi, int32_t fallback) noexcept
{
    // NaN has to be caught first, since clamping leaves it NaN. Infinities need no such test: the
    // clamp brings them to lo or hi before the rounding.
    if (std::isnan(v))
        return fallback;
    return CAudioModule::roundHalfAway(std::clamp(v, double(lo), double(hi)));
}

// acc[i] += t[j] src_j[i] for the kept taps j in order, i in [0, n): tap by tap
// over the whole chunk, so the adds of one output never wait for each other's
// neighbours, while each output still sums its products in tap order. The
// four-wide loop of FIRAccumulate_avx.cpp repeats this one: only that file is
// built with -mavx.
#if defined(__SSE2__)
void accumulate(double* acc, const double* t, const double* const* src, uint32_t taps, uint32_t n) noexcept
{
    // The AVX build needs both its function pointer and a dispatch level of at least 4; otherwise
    // the two-wide loop below does the work.
    if (kFIRAccumulateAvx && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
    {
        kFIRAccumulateAvx(acc, t, src, taps, n);
        return;
    }
    // Four taps share one load and one store of each output pair. The products are still added one
    // after another in tap order, which keeps the rounding the same as in the tap by tap loop.
    uint32_t j = 0;
    for (; j + 4 <= taps; j += 4)
    {
        const __m128d t0 = _mm_set1_pd(t[j]), t1 = _mm_set1_pd(t[j + 1]), t2 = _mm_set1_pd(t[j + 2]),
                      t3 = _mm_set1_pd(t[j + 3]);
        const double *s0 = src[j], *s1 = src[j + 1], *s2 = src[j + 2], *s3 = src[j + 3];
        uint32_t i = 0;
        for (; i + 2 <= n; i += 2)
        {
            __m128d a = _mm_loadu_pd(acc + i);
            a = _mm_add_pd(a, _mm_mul_pd(t0, _mm_loadu_pd(s0 + i)));
            a = _mm_add_pd(a, _mm_mul_pd(t1, _mm_loadu_pd(s1 + i)));
            a = _mm_add_pd(a, _mm_mul_pd(t2, _mm_loadu_pd(s2 + i)));
            a = _mm_add_pd(a, _mm_mul_pd(t3, _mm_loadu_pd(s3 + i)));
            _mm_storeu_pd(acc + i, a);
        }
        // An odd n leaves one output over; the brackets add its products in the same order as the
        // vector code.
        for (; i < n; ++i)
            acc[i] = (((acc[i] + t[j] * s0[i]) + t[j + 1] * s1[i]) + t[j + 2] * s2[i]) + t[j + 3] * s3[i];
    }
    for (; j < taps; ++j)
        for (uint32_t i = 0; i < n; ++i)
            acc[i] += t[j] * src[j][i];
}
#else
void accumulate(double* acc, const double* t, const double* const* src, uint32_t taps, uint32_t n) noexcept
{
    for (uint32_t j = 0; j < taps; ++j)
        for (uint32_t i = 0; i < n; ++i)
            acc[i] += t[j] * src[j][i];
}
#endif

} // namespace

namespace
{

const bool kProcessorHasFma = fftHasFma();

// The consecutive fold's build: 0 none, 1 AVX2 with FMA, 2 AVX-512 (with the
// operating system saving its registers, as the compiler's check reports it).
const int kFoldRunBuild = fftWideVectorLevel();

} // namespace

// Writes y[i] as the sum over j of t[j] * (lo[i - j] + hi[i + j]): each further pair reads one
// sample earlier on the low side and one later on the high side. Two base pointers are therefore
// enough, where firFold() needs a list for each side.
void firFoldRun(double* y, const double* t, const double* lo, const double* hi, uint32_t pairs,
                uint32_t n) noexcept
{
    if (kFoldRunBuild > 0 && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
    {
        // Where the AVX-512 build has no function, the FMA one is tried; if that is null as well,
        // the passes below take over.
        const CFIRFoldRun run = kFoldRunBuild == 2 && kFIRFoldRunAvx512 ? kFIRFoldRunAvx512 : kFIRFoldRunFma;
        if (run)
        {
            run(y, t, lo, hi, pairs, n);
            return;
        }
    }
    // The pointer-list fold (its AVX build where the dispatch runs it), in passes
    // of as many pairs as it takes on the stack.
    constexpr uint32_t kPass = 64;
    const double* l[kPass];
    const double* h[kPass];
    double part[kPass];
    // The second condition lets one pass run even without pairs, so that firFold() still gets to
    // write y. With 150 pairs the passes take 64, 64 and 22.
    for (uint32_t p0 = 0; p0 < pairs || p0 == 0; p0 += kPass)
    {
        const uint32_t c = std::min(kPass, pairs - p0);
        for (uint32_t j = 0; j < c; ++j)
        {
            l[j] = lo - (p0 + j);
            h[j] = hi + (p0 + j);
        }
        if (p0 == 0)
        {
            firFold(y, t, l, h, c, n);
            continue;
        }
        // Later passes add theirs in slices of the output.
        for (uint32_t i = 0; i < n; i += kPass)
        {
            // firFold() overwrites its output, so later passes go through part and are added from
            // there. It holds 64 values, hence the slices.
            const uint32_t m = std::min(kPass, n - i);
            const double* li[kPass];
            const double* hi2[kPass];
            for (uint32_t j = 0; j < c; ++j)
            {
                li[j] = l[j] + i;
                hi2[j] = h[j] + i;
            }
            firFold(part, t + p0, li, hi2, c, m);
            for (uint32_t k = 0; k < m; ++k)
                y[i + k] += part[k];
        }
    }
}

// Adds the two inputs that share a tap before multiplying, so a pair of equal taps costs one
// product. y is overwritten, not added to, and callers that sum several batches need a buffer in
// between.
void firFold(double* y, const double* t, const double* const* lo, const double* const* hi, uint32_t pairs,
             uint32_t n) noexcept
{
    if (kFIRFoldAvx && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
    {
        (kProcessorHasFma && kFIRFoldFma ? kFIRFoldFma : kFIRFoldAvx)(y, t, lo, hi, pairs, n);
        return;
    }
    std::fill(y, y + n, 0.0);
    for (uint32_t p = 0; p < pairs; ++p)
    {
        const double tp = t[p];
        const double *l = lo[p], *h = hi[p];
        for (uint32_t i = 0; i < n; ++i)
            y[i] += tp * (l[i] + h[i]);
    }
}

// One channel's filter: the direct head and the convolver, each optional.
struct CModFilterFIRModule::CChannel : CZunMemAllocator
{
    // These three objects are owned by the channel but deleted in destroyFilters(); the struct has
    // no destructor that would do it, so a channel must be emptied there before it is deleted.
    CFIRHead* head = nullptr;
    CFIRPolyphase* polyphase = nullptr;
    CFIRPolyphaseConvolver* convolved = nullptr;
    CFFTConvolver convolver;
    uint32_t convolverTaps = 0; // 0: no convolver
};

// ---------------------------------------------------------------------------

CFIRHead::CFIRHead(CAudioBufferPool* pool, const double* taps, uint32_t count) noexcept
    : m_taps(acquireDoubles(pool, count))
    , m_offsets(static_cast<uint32_t*>(CAudioBufferPool::acquire(pool, int32_t((count ? count : 1) * 4))))
    , m_count(count)
    , m_line(acquireDoubles(pool, size_t(count) + kChunk))
    , m_acc(acquireDoubles(pool, kChunk))
{
    // What counts as negligible is measured against the largest tap, so scaling the whole response
    // does not change which taps are kept.
    double largest = 0.0;
    for (uint32_t k = 0; k < count; ++k)
        largest = std::max(largest, std::fabs(taps[k]));
    const double negligible = largest * kNegligibleTap;
    for (uint32_t k = 0; k < count; ++k)
    {
        // Written as a negated comparison so that a NaN tap is kept and not silently dropped. In a
        // response of zeros the limit is 0 and no tap is kept. m_offsets records the delay of each
        // kept tap, since its place in the packed list no longer tells it.
        if (!(std::fabs(taps[k]) <= negligible))
        {
            m_taps[m_kept] = taps[k];
            m_offsets[m_kept++] = k;
        }
    }
}

CFIRHead::~CFIRHead()
{
    CAudioBufferPool::release(m_taps);
    CAudioBufferPool::release(m_offsets);
    CAudioBufferPool::release(m_line);
    CAudioBufferPool::release(m_acc);
}

// With add set the result is summed into y, as needed behind the convolver; without it y is
// overwritten. An empty filter or block leaves y untouched.
void CFIRHead::process(const double* x, double* y, uint32_t n, bool add) noexcept
{
    const uint32_t h = m_count;
    if (h == 0 || n == 0)
        return;
    // m_line: the h - 1 inputs before the chunk, then the chunk.
    const uint32_t past = h - 1;
    if (m_prime)
    {
        // The history is filled with the first input sample, as if the signal had stood at that
        // level before, so a constant input does not ramp up after a reset.
        std::fill(m_line, m_line + past, x[0]);
        m_prime = 0;
    }
    const double* sources[kMaxSources];
    for (uint32_t at = 0; at < n; at += kChunk)
    {
        const uint32_t m = std::min(kChunk, n - at);
        std::memcpy(m_line + past, x + at, m * sizeof(double));
        std::fill(m_acc, m_acc + m, 0.0);
        for (uint32_t j0 = 0; j0 < m_kept; j0 += kMaxSources)
        {
            const uint32_t taps = std::min(kMaxSources, m_kept - j0);
            // Each source pointer is set back by its tap's delay, so index i reads input i minus
            // that delay. With 4 taps past is 3, and the tap with delay 3 starts at the very
            // beginning of m_line.
            for (uint32_t j = 0; j < taps; ++j)
                sources[j] = m_line + past - m_offsets[j0 + j];
            accumulate(m_acc, m_taps + j0, sources, taps, m);
        }
        double* out = y + at;
        if (add)
            for (uint32_t i = 0; i < m; ++i)
                out[i] += m_acc[i];
        else
            std::memcpy(out, m_acc, m * sizeof(double));
        // Keeps the newest h - 1 inputs as history for the next chunk. The regions overlap when
        // the history is longer than the chunk, which is why this is a memmove.
        std::memmove(m_line, m_line + m, past * sizeof(double));
    }
}

// Splits the response into its even taps (part 0) and odd taps (part 1), so that process() can
// work on every second sample and leave out outputs nobody keeps. Each part is packed like the
// head's taps, then checked for symmetry so that mirrored taps can share a product.
CFIRPolyphase::CFIRPolyphase(CAudioBufferPool* pool, const double* taps, uint32_t count) noexcept
    : m_count(count)
    , m_line(acquireDoubles(pool, size_t(count) + kChunk))
    , m_acc(acquireDoubles(pool, kChunk / 2 + 1))
    , m_scratch(acquireDoubles(pool, kChunk / 2 + 1))
{
    double largest = 0.0;
    for (uint32_t k = 0; k < count; ++k)
        largest = std::max(largest, std::fabs(taps[k]));
    // One limit taken over the whole response serves both parts, so a part made up of small taps
    // is not judged against itself.
    const double negligible = largest * CFIRHead::kNegligibleTap;
    for (int r = 0; r < 2; ++r)
    {
        // Five taps give part 0 three of them (0, 2, 4) and part 1 two (1, 3).
        const uint32_t part = (count + 1 - uint32_t(r)) / 2;
        m_taps[r] = acquireDoubles(pool, part);
        m_offsets[r] =
            static_cast<uint32_t*>(CAudioBufferPool::acquire(pool, int32_t((part ? part : 1) * 4)));
        m_split[r] = acquireDoubles(pool, (size_t(count) + kChunk) / 2 + 1);
        for (uint32_t j = 0; j < part; ++j)
        {
            const double t = taps[2 * j + uint32_t(r)];
            if (!(std::fabs(t) <= negligible))
            {
                m_taps[r][m_kept[r]] = t;
                m_offsets[r][m_kept[r]++] = j;
            }
        }
        // A symmetric part (a linear-phase design's) sums mirrored inputs before
        // multiplying: the first half of the kept taps pair with the last, the
        // middle one (odd counts) stays single, at the end of the list.
        const uint32_t k = m_kept[r];
        // The values must match exactly and the delays of each pair must add up to the same sum.
        // Kept delays 0, 1, 3, 4 qualify with 0 + 4 = 1 + 3, even though 2 was dropped.
        bool mirrored = k >= 2;
        for (uint32_t i = 0; mirrored && i < k / 2; ++i)
            mirrored = m_taps[r][i] == m_taps[r][k - 1 - i] &&
                       m_offsets[r][i] + m_offsets[r][k - 1 - i] == m_offsets[r][0] + m_offsets[r][k - 1];
        if (mirrored)
        {
            m_pairs[r] = k / 2;
            m_mirror[r] = static_cast<uint32_t*>(CAudioBufferPool::acquire(pool, int32_t(m_pairs[r] * 4)));
            for (uint32_t i = 0; i < m_pairs[r]; ++i)
                m_mirror[r][i] = m_offsets[r][k - 1 - i];
            if (k % 2)
            {
                m_taps[r][m_pairs[r]] = m_taps[r][k / 2];
                m_offsets[r][m_pairs[r]] = m_offsets[r][k / 2];
            }
            // Consecutive means the low delays rise by one from pair to pair while the mirrored
            // ones fall by one, as firFoldRun() requires. Delays 0, 1 against 4, 3 pass; a gap
            // among the low ones leads to the pointer lists instead.
            m_consecutive[r] = true;
            for (uint32_t i = 0; m_consecutive[r] && i < m_pairs[r]; ++i)
                m_consecutive[r] =
                    m_offsets[r][i] == m_offsets[r][0] + i && m_mirror[r][i] + i == m_mirror[r][0];
        }
    }
}

CFIRPolyphase::~CFIRPolyphase()
{
    for (int r = 0; r < 2; ++r)
    {
        CAudioBufferPool::release(m_taps[r]);
        CAudioBufferPool::release(m_offsets[r]);
        CAudioBufferPool::release(m_split[r]);
        if (m_mirror[r])
            CAudioBufferPool::release(m_mirror[r]);
    }
    CAudioBufferPool::release(m_line);
    CAudioBufferPool::release(m_acc);
    CAudioBufferPool::release(m_scratch);
}

// Overwrites all n samples of y. A kept of 0 or 1 computes only the even or odd outputs and writes
// zeros to the others; a negative one computes both. Without taps the output is silence.
void CFIRPolyphase::process(const double* x, double* y, uint32_t n, int kept) noexcept
{
    const uint32_t l = m_count;
    if (n == 0)
        return;
    if (l == 0)
    {
        std::fill(y, y + n, 0.0);
        return;
    }
    // m_line[past + i] is the chunk's input i; output i sums taps[k] m_line[past + i - k].
    const uint32_t past = l - 1;
    if (m_prime)
    {
        std::fill(m_line, m_line + past, x[0]);
        m_prime = 0;
        // The history was just rewritten, so the sorted halves no longer match it and must be
        // built again from the whole line.
        m_splitKept = false;
    }
    const double* sources[kMaxSources];
    for (uint32_t at = 0; at < n; at += kChunk)
    {
        const uint32_t m = std::min(kChunk, n - at);
        std::memcpy(m_line + past, x + at, m * sizeof(double));
        // The line's even and odd positions, and whether either is all zeros.
        const uint32_t total = past + m;
        // After an even chunk the splits' history is theirs shifted by half the
        // chunk, and only the new inputs are sorted; otherwise all of the line.
        bool zero[2] = {true, true};
        for (uint32_t s = 0; s < 2; ++s)
        {
            double* d = m_split[s];
            const uint32_t length = (total - s + 1) / 2;
            uint32_t from = s; // the first line position sorted now
            if (m_splitKept)
            {
                // Counts the history positions of this parity. With past 5, split 0 holds three of
                // them (0, 2, 4) and sorting goes on at 6, while split 1 holds two (1, 3) and goes
                // on at 5.
                const uint32_t history = (past - s + 1) / 2;
                std::memmove(d, d + m_splitShift, history * sizeof(double));
                from = s + 2 * history;
            }
            else
            {
                m_zeroRun[s] = 0;
            }
            const uint32_t first = (from - s) / 2;
            uint32_t w = first;
            for (uint32_t i = from; i < total; i += 2, ++w)
                d[w] = m_line[i];
            // Trailing zeros: a signal stops the scan at once, silence costs a pass.
            uint32_t t = 0;
            while (t < w - first && d[w - 1 - t] == 0.0)
                ++t;
            // When all new samples are zero the earlier run goes on, otherwise counting starts
            // over from the end. Once the run covers the whole split, the parts reading it can be
            // skipped, as they would add nothing.
            const uint32_t run = t == w - first ? m_zeroRun[s] + t : t;
            m_zeroRun[s] = std::min(run, length);
            zero[s] = run >= length;
        }
        // An odd chunk moves every remaining input to the other parity, so the next chunk cannot
        // reuse the splits.
        m_splitKept = m % 2 == 0;
        m_splitShift = m / 2;
        // Output i = 2u + q of the chunk; tap k = 2j + r reads line position
        // past + q - r + 2 (u - j): split s = that position's parity.
        for (uint32_t q = 0; q < 2; ++q)
        {
            const uint32_t outputs = (m + 1 - q) / 2;
            if (outputs == 0)
                continue;
            double* out = y + at + q;
            if (kept >= 0 && uint32_t(kept) != q)
            {
                for (uint32_t u = 0; u < outputs; ++u)
                    out[2 * u] = 0.0;
                continue;
            }
            bool filled = false;
            for (uint32_t r = 0; r < 2; ++r)
            {
                // Leaving here also keeps base from wrapping below zero: with a single tap past is
                // 0, and q 0 with r 1 would give -1, but part 1 has no taps then.
                if (m_kept[r] == 0)
                    continue;
                const uint32_t base = past + q - r;
                const uint32_t s = base & 1u;
                if (zero[s])
                    continue;
                // d points at the input that output 0 takes for j = 0; u counts up from it and a
                // tap's delay counts down. With past 4, q 0 and r 1 the base is 3, which is entry
                // 1 of the odd split.
                const double* d = m_split[s] + (base >> 1);
                // The mirrored pairs first (written, or summed into what is there).
                const uint32_t pairs = m_pairs[r];
                for (uint32_t j0 = 0; j0 < pairs; j0 += kMaxSources)
                {
                    const uint32_t taps = std::min(kMaxSources, pairs - j0);
                    // The folds overwrite their target, so just the first batch may write to m_acc
                    // directly; later ones go to m_scratch and are added.
                    double* sums = filled ? m_scratch : m_acc;
                    if (m_consecutive[r])
                        firFoldRun(sums, m_taps[r] + j0, d - m_offsets[r][j0], d - m_mirror[r][j0], taps,
                                   outputs);
                    else
                    {
                        const double* high[kMaxSources];
                        for (uint32_t j = 0; j < taps; ++j)
                        {
                            sources[j] = d - m_offsets[r][j0 + j];
                            high[j] = d - m_mirror[r][j0 + j];
                        }
                        firFold(sums, m_taps[r] + j0, sources, high, taps, outputs);
                    }
                    if (filled)
                        for (uint32_t u = 0; u < outputs; ++u)
                            m_acc[u] += m_scratch[u];
                    filled = true;
                }
                // Either the middle tap of a symmetric part with an odd count, or every kept tap
                // of a part without symmetry.
                const uint32_t singles = m_kept[r] - 2 * pairs;
                // accumulate() adds to what is there, so m_acc has to be cleared if no fold has
                // written it yet.
                if (singles && !filled)
                {
                    std::fill(m_acc, m_acc + outputs, 0.0);
                    filled = true;
                }
                for (uint32_t j0 = 0; j0 < singles; j0 += kMaxSources)
                {
                    const uint32_t taps = std::min(kMaxSources, singles - j0);
                    for (uint32_t j = 0; j < taps; ++j)
                        sources[j] = d - m_offsets[r][pairs + j0 + j];
                    accumulate(m_acc, m_taps[r] + pairs + j0, sources, taps, outputs);
                }
                // Counts kept taps times outputs, with a folded pair counted as two; parts skipped
                // for silence are not counted.
                m_products += uint64_t(m_kept[r]) * outputs;
            }
            if (!filled)
                std::fill(m_acc, m_acc + outputs, 0.0);
            for (uint32_t u = 0; u < outputs; ++u)
                out[2 * u] = m_acc[u];
        }
        std::memmove(m_line, m_line + m, past * sizeof(double));
    }
}

// ---------------------------------------------------------------------------

CModFilterFIRModule::~CModFilterFIRModule()
{
    // Must come before the channels are deleted, as it frees the filters they point to.
    destroyFilters();
    for (CChannel* c : m_channels)
        delete c;
    if (m_response)
        CAudioBufferPool::release(m_response);
    if (m_joined)
        CAudioBufferPool::release(m_joined);
}

void CModFilterFIRModule::registerParams()
{
    bindParam(0, m_count);
    bindParam(1, m_index);
    bindParam(2, m_latency);
    bindParam(3, m_fixedRate);
}

void CModFilterFIRModule::logContext(const char* message) const
{
    // Rebuilds run on the audio thread, where the line waits in the instance's
    // mailbox: the log locks and writes a file.
    CAudioWrapperMailbox::log(context, message, owner ? owner->processName() : g_emptyString);
}

void CModFilterFIRModule::init()
{
    // The names and value slots are laid out once; a repeated init() keeps the positions already
    // handed out.
    if (!m_firstInit)
        return;
    m_firstInit = false;
    CObject* def = owner ? owner->definitionObject() : nullptr;
    m_zeroLatency = def && def->getAttrBool("is-zero-latency");
    m_polyphase = def && def->getAttrBool("is-polyphase");
    // def can be used without a test here, because m_polyphase is only true when it exists.
    m_decimating = m_polyphase && def->getAttrBool("is-decimating");
    const int32_t longPart = def ? def->getAttrInt("long-part-taps") : 0;
    m_longPart = longPart > 0 ? uint32_t(longPart) : CFIRPolyphaseConvolver::kLongPart;
    m_array = findGenArray(*this);
    const int designParams =
        bindDesignParams(*this, isFirDesignParameter, m_valueSlots, m_names, m_valuesChanged);
    for (int j = 0; j < 3; ++j)
        if (const auto* position = m_names.find(CString(kArrayNames[j])))
            m_arrayPositions[j] = position->value;
    m_extraCount = 0;
    if (m_arrayPositions[0] < 0)
        return;
    // These values are not bound but computed in gatherArrayData(), so they get positions after
    // the design parameters. With five of those and two arrays, the size and the two counts take
    // 5, 6 and 7. A name that is already bound keeps its position.
    const char* const extras[4] = {"element-size", "element-count", "element-count2", "element-count3"};
    for (int j = 0; j < 4; ++j)
    {
        if ((j == 2 && m_arrayPositions[1] < 0) || (j == 3 && m_arrayPositions[2] < 0))
            continue;
        const CString name(extras[j]);
        if (const auto* existing = m_names.find(name))
        {
            m_extraPositions[j] = existing->value;
            continue;
        }
        m_names[name] = designParams + m_extraCount;
        m_extraPositions[j] = designParams + m_extraCount;
        ++m_extraCount;
    }
}

// Like the other accessors below, answers 0 or null for a channel past the end or one without that
// filter. The index is not checked for being negative.
uint32_t CModFilterFIRModule::headTaps(int c) const noexcept
{
    return c < m_channels.count() && m_channels[c]->head ? m_channels[c]->head->tapCount() : 0;
}

const CFIRPolyphase* CModFilterFIRModule::polyphase(int c) const noexcept
{
    return c < m_channels.count() ? m_channels[c]->polyphase : nullptr;
}

const CFIRPolyphaseConvolver* CModFilterFIRModule::polyphaseConvolver(int c) const noexcept
{
    return c < m_channels.count() ? m_channels[c]->convolved : nullptr;
}

uint32_t CModFilterFIRModule::convolverTaps(int c) const noexcept
{
    return c < m_channels.count() && m_channels[c]->convolverTaps ? m_channels[c]->convolverTaps : 0;
}

uint32_t CModFilterFIRModule::convolverLatency(int c) const noexcept
{
    return c < m_channels.count() && m_channels[c]->convolverTaps ? m_channels[c]->convolver.latency() : 0;
}

double CModFilterFIRModule::slotValue(const CAudioModuleParam& p, uint32_t element,
                                      double fallback) const noexcept
{
    if (!p.storage)
        return fallback;
    return p.storage->getValue(int(groupIndex), int(element), 0, fallback);
}

void CModFilterFIRModule::update()
{
    if (reinit)
    {
        const int count = int(std::min<uint32_t>(inputCount, uint32_t(kMaxOutputs)));
        // Filters go first: surplus channels are deleted next, and the ones that stay must not
        // carry old filters into the new layout.
        destroyFilters();
        for (int c = count; c < m_channels.count(); ++c)
            delete m_channels[c];
        const int old = m_channels.count();
        // Entries added here hold no valid pointer until the loop below has filled them.
        m_channels.setCountUninitialised(count);
        for (int c = old; c < count; ++c)
            m_channels[c] = new CChannel;
        outputCount = count;
    }
    const uint32_t before = outputs[0].latency;
    rebuildFilters();
    // A changed delay is reported only outside a reinit. Channel 0 stands for the others in this
    // comparison.
    if (!reinit && outputs[0].latency != before && owner)
        owner->outputLayoutChanged();
}

void CModFilterFIRModule::destroyFilters() noexcept
{
    for (CChannel* c : m_channels)
    {
        delete c->head;
        c->head = nullptr;
        delete c->polyphase;
        c->polyphase = nullptr;
        delete c->convolved;
        c->convolved = nullptr;
        c->convolver.destroy();
        c->convolverTaps = 0;
    }
}

// Returns the points of the first array straight from its storage, or, with further arrays, all of
// them joined in m_joined. It also writes the element size and counts into m_values, which must
// have its size and be cleared before the call.
const double* CModFilterFIRModule::gatherArrayData() noexcept
{
    const double* data = nullptr;
    size_t total = 0;
    int32_t size = 0;
    for (int j = 0; j < 3; ++j)
    {
        const int32_t position = m_arrayPositions[j];
        if (position < 0)
            continue;
        const CAudioParamStorage* st = m_valueSlots[position].storage;
        int n = 0, s = 0;
        const double* values = nullptr;
        if (st && st->isFormatted())
        {
            const int r = st->format().singleGroup ? 0 : int(groupIndex);
            n = std::max(st->elementCount(r), 0);
            s = st->valuesPerElement();
            values = st->groupValues(r);
        }
        if (j == 0)
        {
            size = s;
            m_values[m_extraPositions[0]] = double(s);
            m_values[m_extraPositions[1]] = double(n);
            data = n ? values : nullptr;
        }
        else
        {
            // The arrays share one element size; a different one joins by the first.
            const size_t add = size_t(n) * size_t(size);
            // Lengths here are in values, not elements: three points of size 2 followed by two
            // more give have 6 and add 4.
            const size_t have = total * size_t(size);
            if (!m_joined || size_t(CAudioBufferPool::capacity(m_joined)) < (have + add) * sizeof(double))
            {
                // The old contents are copied before m_joined is released, because data may point
                // into that very buffer.
                double* grown = acquireDoubles(pool, std::max<size_t>(have + add, 8));
                if (data && have)
                    std::memcpy(grown, data, have * sizeof(double));
                if (m_joined)
                    CAudioBufferPool::release(m_joined);
                m_joined = grown;
            }
            else if (data != m_joined && data && have)
            {
                std::memcpy(m_joined, data, have * sizeof(double));
            }
            // An array whose element size differs still takes up its place, filled with zeros, so
            // that the counts given to the generators agree with the length of the data.
            if (values && add && s == size)
                std::memcpy(m_joined + have, values, add * sizeof(double));
            else if (add)
                std::fill(m_joined + have, m_joined + have + add, 0.0);
            data = m_joined;
            m_values[m_extraPositions[j + 1]] = double(n);
        }
        total += size_t(n);
    }
    return data;
}

void CModFilterFIRModule::rebuildFilters()
{
    const int channels = m_channels.count();
    // Everything is put into the pass-through state first, so each early return below leaves
    // process() handing the input on and the latency equal to that of the input.
    destroyFilters();
    for (int c = 0; c < channels; ++c)
        outputs[c].latency = inputLatency;
    m_responseLength = 0;
    m_headCount = 0;
    m_firstBlock = 0;
    m_keptParity = -1;
    if (!m_array)
        return;
    // No design is made until every value slot is bound and formatted.
    for (const CAudioModuleParam& slot : m_valueSlots)
        if (!slot.storage || !slot.storage->isFormatted())
            return;
    m_values.setCountUninitialised(m_valueSlots.count() + m_extraCount);
    for (int k = 0; k < m_values.count(); ++k)
        m_values[k] = 0.0;
    // Gathered once ahead of the loop: the per-element pass below refills just the bound slots, so
    // the computed size and counts at the end stay in place.
    const double* arrayData = m_arrayPositions[0] >= 0 ? gatherArrayData() : nullptr;

    CAudioFilterDesign design;
    // Unbound, the count is 1. A value of 0 or less runs no generator, and large ones stop at
    // 4096.
    const int32_t count = roundedWithin(slotValue(m_count, elementIndex, 1.0), 0, 4096, 1);
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t element = elementIndex + uint32_t(i);
        const int32_t index =
            roundedWithin(slotValue(m_index, element, 0.0), INT32_MIN / 2, INT32_MAX / 2, 0);
        const CAudioFilterGen* gen = m_array->getGen(index);
        if (!gen)
            continue;
        for (int k = 0; k < m_valueSlots.count(); ++k)
            m_values[k] = slotValue(m_valueSlots[k], element, 0.0);
        // An element with this flag is designed as if the rate were 44100, whatever rate the
        // module runs at.
        const bool fixed = m_fixedRate.storage && m_fixedRate.storage->isFormatted() &&
                           slotValue(m_fixedRate, element, 0.0) >= 0.5;
        const CAudioFilterValues values{uint32_t(m_values.count()), m_values.data()};
        const CAudioFilterGenParams params{&m_names, &values, const_cast<double*>(arrayData)};
        gen->generate(design, params, context, fixed ? 44100.0 : sampleRate);
    }

    const CAudioFilterStage* fir = nullptr;
    int firStages = 0;
    for (const CAudioFilterStage* stage : design.stages)
    {
        // A stage is taken as plain FIR taps only when it has no kernel set and its second
        // coefficient list is empty.
        if (stage->kernelSet || stage->second.count() != 0)
            continue;
        ++firStages;
        fir = stage;
    }
    if (firStages == 0)
        return;
    uint32_t n = 0;
    if (firStages == 1)
    {
        n = uint32_t(fir->first.count());
        // The buffer is kept between rebuilds and replaced only when it is too small. The taps are
        // copied because the design ends with this method, while reset() still needs them.
        if (n && (!m_response || size_t(CAudioBufferPool::capacity(m_response)) < n * sizeof(double)))
        {
            if (m_response)
                CAudioBufferPool::release(m_response);
            m_response = acquireDoubles(pool, n);
        }
        if (n)
            std::memcpy(m_response, fir->first.data(), n * sizeof(double));
    }
    else
    {
        logContext("FIR filter combining was not implemented yet!");
    }
    m_responseLength = n;
    // Without taps the signal passes unchanged, so it is not reported late either.
    if (n == 0)
        return;
    for (int c = 0; c < channels; ++c)
        outputs[c].latency += design.latency;

    if (m_polyphase)
    {
        // Without the zero-latency flag the long parts run in the convolver,
        // whose even delay leaves the parity the decimator sees as it was.
        const bool convolved = !m_zeroLatency;
        // The order is a power of two: the default of 7 gives blocks of 128 samples.
        const uint32_t block = 1u << roundedWithin(slotValue(m_latency, elementIndex, 7.0), kMinLatencyOrder,
                                                   kMaxLatencyOrder, 7);
        // The decimator keeps the even outputs, or pads (keeping the odd ones)
        // when the latency it receives is odd.
        if (m_decimating && channels > 0)
            m_keptParity = CDSPDecimator::needsPadding(outputs[0].latency) ? 1 : 0;
        for (int c = 0; c < channels; ++c)
        {
            CChannel& ch = *m_channels[c];
            if (convolved)
            {
                ch.convolved =
                    new CFIRPolyphaseConvolver(pool, m_response, n, block, m_keptParity, m_longPart);
                outputs[c].latency += ch.convolved->addedDelay();
            }
            else
                ch.polyphase = new CFIRPolyphase(pool, m_response, n);
        }
        return;
    }
    uint32_t head = 0, block = 0;
    if (m_zeroLatency)
    {
        // The head takes the first taps directly, and the convolver starts behind them with blocks
        // of the same length. Its delay thus stands in for the taps already handled, and none is
        // reported for it.
        head = std::min(n, kHeadTaps);
        block = kHeadTaps;
        if (head)
            for (int c = 0; c < channels; ++c)
                m_channels[c]->head = new CFIRHead(pool, m_response, head);
    }
    else
    {
        // Orders outside 4..14 have no convolver plan; they are held at its ends.
        const int32_t order =
            roundedWithin(slotValue(m_latency, elementIndex, 7.0), kMinLatencyOrder, kMaxLatencyOrder, 7);
        block = 1u << order;
    }
    // Stored for reset(), which must create the convolvers with the same split and block size as
    // below.
    m_headCount = head;
    m_firstBlock = block;
    // A response that fits in the head needs no convolver, and convolverTaps stays 0 to say so.
    if (n > head)
    {
        for (int c = 0; c < channels; ++c)
        {
            CChannel& ch = *m_channels[c];
            ch.convolver.create(pool, block, m_response + head, n - head);
            ch.convolverTaps = n - head;
            // Only a running convolver delays the signal.
            if (!m_zeroLatency)
                outputs[c].latency += ch.convolver.latency();
        }
    }
}

void CModFilterFIRModule::reset()
{
    // Direct and polyphase filters are only marked here and fill their history from the next
    // input. The convolver is created anew from m_response with the same arguments as in
    // rebuildFilters(), so the two calls have to be changed together.
    for (CChannel* c : m_channels)
    {
        if (c->head)
            c->head->prime();
        if (c->polyphase)
            c->polyphase->prime();
        if (c->convolved)
            c->convolved->prime();
        // A fresh set of stages starts from its first input sample, as a primed one does.
        if (c->convolverTaps)
            c->convolver.create(pool, m_firstBlock, m_response + m_headCount, c->convolverTaps);
    }
}

void CModFilterFIRModule::process()
{
    const int channels = std::min(m_channels.count(), int(inputCount));
    for (int c = 0; c < channels; ++c)
    {
        CChannel& ch = *m_channels[c];
        const double* x = inputs[c]->buffer;
        // No filter was built for this channel, for example because the design gave no taps, so
        // the input is passed on.
        if (!ch.convolverTaps && !ch.head && !ch.polyphase && !ch.convolved)
        {
            passInput(c, inputs[c]);
            continue;
        }
        if (ch.convolved)
        {
            // Takes non-finite samples as silence itself.
            ch.convolved->process(x, newOutput(c), blockLength);
            continue;
        }
        // A NaN or an infinity would wait in the convolver's pending blocks and
        // come out after the block that carried it (past any reset): it enters as
        // silence instead.
        double* finite = finiteCopy(pool, x, blockLength);
        if (finite)
            x = finite;
        double* y = newOutput(c);
        // A polyphase filter excludes the other two. It is told which parity the decimator keeps,
        // and -1 makes it compute every output.
        if (ch.polyphase)
            ch.polyphase->process(x, y, blockLength, m_keptParity);
        else if (ch.convolverTaps)
        {
            for (int s = 0; s < ch.convolver.stageCount(); ++s)
                ch.convolver.stage(s)->process(x, y, int(blockLength));
            // The head adds to y, so it has to run after the convolver's stages.
            if (ch.head)
                ch.head->process(x, y, blockLength, true);
        }
        else
        {
            // The head must exist here: the test at the top of the loop and the branches above
            // have ruled out every other case. With no convolver before it, it overwrites y.
            ch.head->process(x, y, blockLength, false);
        }
        // Released only now, because x pointed to this copy while the filters ran.
        if (finite)
            CAudioBufferPool::release(finite);
    }
}

} // namespace zun
