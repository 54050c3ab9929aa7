// Copy, zero-fill and scale of the FFT engine, with their argument checks, and the
// work-buffer allocation. The kernels pick their store strategy by size, alignment
// and the largest cache; whatever the path, the bytes written are the same.
//
// Files of the kernels (templates over a build's traits; FFTKernels_p.h gathers
// them, FFTBuild_generic/_ssse3/_sse41/_avx.cpp each compile one build and
// FFTDispatch.cpp picks one at load): FFTVector_p.h the vector vocabulary;
// FFTTraits_p.h the builds' differences; FFTCodelets_p.h fixed-size codelets;
// FFTRadix8_p.h radix-8/4 passes; FFTLarge_p.h the large-order driver;
// FFTReal_p.h real transforms; FFTTables_p.h set-up tables; FFTPermute_p.h
// permutations; FFTSpectrum_p.h spectrum products; FFTMemoryKernels_p.h copy,
// zero, scale and work buffers.
#pragma once

#include "FFT/FFT.h"
#include "FFT/FFTCpu.h"
#include "FFT/FFTTraits_p.h"

namespace zun::fft
{
namespace
{

template <int N>
inline void move(uint8_t* d, const uint8_t* s)
{
    std::memcpy(d, s, N);
}

// The zeros come from one 8-byte variable, hence the limit on N; memcpy lets d have any alignment.
template <int N>
inline void clear(uint8_t* d)
{
    static_assert(N <= 8);
    const uint64_t zero = 0;
    std::memcpy(d, &zero, N);
}

// Touches bytes so that a streamed block comes into the cache before its copy.
inline void touch(const uint8_t* p)
{
    (void)*static_cast<const volatile uint8_t*>(p);
}

#if defined(__SSE2__)
inline void move16(uint8_t* d, const uint8_t* s)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
}
// The address must be a multiple of 16, or the load faults; load16u takes any address.
inline __m128i load16(const uint8_t* s)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(s));
}
inline __m128i load16u(const uint8_t* s)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
inline void store16(uint8_t* d, __m128i v)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
}
// Writes past the cache and needs a 16-byte aligned address. Such stores are weakly ordered, so a
// run of them has to end with storeFence before other threads may rely on the data.
inline void stream16(uint8_t* d, __m128i v)
{
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
}
inline void storeFence()
{
    _mm_sfence();
}
#else
inline void move16(uint8_t* d, const uint8_t* s)
{
    std::memcpy(d, s, 16);
}
#endif

// ---- zero kernels -------------------------------------------------------------

// Fewer than 16 bytes: two overlapping stores from both ends.
inline void zeroTail16(uint8_t* d, uint64_t n)
{
    // With n = 11 the stores cover bytes 0 to 7 and 3 to 10; the overlap is harmless since both
    // write zeros.
    if (n >= 8)
    {
        clear<8>(d);
        clear<8>(d + n - 8);
    }
    else if (n >= 4)
    {
        clear<4>(d);
        clear<4>(d + n - 4);
    }
    else
    {
        for (uint64_t i = 0; i < n; ++i)
            d[i] = 0;
    }
}

// The zero kernel of the two-lane builds.
inline void zeroKernelTwoLane(void* dst, int64_t count)
{
    auto* d = static_cast<uint8_t*>(dst);
    uint64_t n = uint64_t(count);
    if (n < 16)
    {
        zeroTail16(d, n);
        return;
    }
#if defined(__SSE2__)
    // k is the distance to the next 16-byte boundary, and its bits choose the pieces: an address
    // ending in 3 gives k = 13, cleared as 1, 4 and 8 bytes. The aligned and streaming stores
    // below fault without this step. As n is at least 16 and k at most 15, the pieces stay inside
    // the buffer.
    if (const uint64_t k = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15)
    {
        if (k & 1)
            clear<1>(d), d += 1;
        if (k & 2)
            clear<2>(d), d += 2;
        if (k & 4)
            clear<4>(d), d += 4;
        if (k & 8)
            clear<8>(d), d += 8;
        n -= k;
        if (n == 0)
            return;
    }
    const __m128i zero = _mm_setzero_si128();
    // The probe runs CPUID on each call, which is slow, so it is left to fills above 512 KiB. A
    // result of 0 means that no cache size is known, and the fill then uses ordinary stores.
    if (n > 524288)
    {
        const uint64_t cache = fftProbeLargestCache(false);
        if (cache && n >= cache)
        {
            // Larger than the largest cache: bypass it.
            for (; n >= 16; n -= 16, d += 16)
                stream16(d, zero);
            // Orders the streamed zeros before any later store, such as a flag that tells another
            // thread the buffer is ready.
            storeFence();
            zeroTail16(d, n);
            return;
        }
    }
    for (; n >= 64; n -= 64, d += 64)
    {
        store16(d, zero);
        store16(d + 16, zero);
        store16(d + 32, zero);
        store16(d + 48, zero);
    }
    for (; n >= 16; n -= 16, d += 16)
        store16(d, zero);
    zeroTail16(d, n);
#else
    std::memset(d, 0, n);
#endif
}

#if defined(__AVX__)

inline void clear32u(uint8_t* d)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_setzero_si256());
}

// Fewer than 256 bytes, by the bits of the count from the start.
inline void zeroTailAvx(uint8_t* d, uint64_t n)
{
    // Each set bit of n clears one piece and moves d on: n = 200 clears 128, 64 and 8 bytes. The
    // stores are unaligned, so the caller need not align d.
    if (n & 128)
        clear32u(d), clear32u(d + 32), clear32u(d + 64), clear32u(d + 96), d += 128;
    if (n & 64)
        clear32u(d), clear32u(d + 32), d += 64;
    if (n & 32)
        clear32u(d), d += 32;
    if (n & 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_setzero_si128()), d += 16;
    if (n & 8)
        clear<8>(d), d += 8;
    if (n & 4)
        clear<4>(d), d += 4;
    if (n & 2)
        clear<2>(d), d += 2;
    if (n & 1)
        clear<1>(d);
}

inline void zeroKernelAvx(void* dst, int64_t count)
{
    auto* d = static_cast<uint8_t*>(dst);
    uint64_t n = uint64_t(count);
    if (n < 256)
    {
        zeroTailAvx(d, n);
        return;
    }
    // One unaligned store covers the start, then d moves up to the next 32-byte boundary. With mis
    // = 12 it clears 32 bytes but advances by 20, so 12 bytes are written again by the aligned
    // loop.
    if (const uintptr_t mis = reinterpret_cast<uintptr_t>(d) & 31)
    {
        clear32u(d);
        d += 32 - mis;
        n -= 32 - mis;
    }
    const __m256i zero = _mm256_setzero_si256();
    if (n < 32768)
    {
        for (; n >= 256; n -= 256, d += 256)
            for (int i = 0; i < 256; i += 32)
                _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), zero);
        zeroTailAvx(d, n);
        return;
    }
    // Large fills run from the end, so the start of the region is written last.
    if (n & 63)
    {
        // Clears the last 64 bytes unaligned, which covers the odd remainder of up to 63, then
        // rounds n down. For n = 32800 it clears bytes 32736 to 32799 and leaves 32768 for the
        // backward loop. The length of at least 32768 here keeps d + n - 64 inside the buffer.
        clear32u(d + n - 64);
        clear32u(d + n - 32);
        n &= ~uint64_t(63);
    }
    const __m128i zero16 = _mm_setzero_si128();
    for (uint8_t* p = d + n; p > d;)
    {
        p -= 64;
        store16(p, zero16);
        store16(p + 16, zero16);
        store16(p + 32, zero16);
        store16(p + 48, zero16);
    }
}

// Streams a fill that exceeds the detected cache and hands the others to zeroKernelAvx. A failed
// detection or a size of 0 also takes the ordinary path, so the fill never depends on the cache
// query succeeding.
inline void zeroStreamAvx(void* dst, int64_t count)
{
    uint32_t cache = 0;
    const int32_t status = fftDetectCacheSize(&cache);
    if (!(count > 2097152 && status == kFFTOk && cache > 0 && uint64_t(count) > cache))
    {
        zeroKernelAvx(dst, count);
        return;
    }
    auto* d = static_cast<uint8_t*>(dst);
    uint64_t n = uint64_t(count);
    if (const uintptr_t mis = reinterpret_cast<uintptr_t>(d) & 63)
    {
        // Two unaligned stores clear 64 bytes, enough to reach the next 64-byte boundary from any
        // address; the streaming loop then writes whole cache lines.
        clear32u(d);
        clear32u(d + 32);
        d += 64 - mis;
        n -= 64 - mis;
    }
    const __m256i zero = _mm256_setzero_si256();
    for (; n >= 64; n -= 64, d += 64)
    {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), zero);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), zero);
    }
    // d is still a multiple of 64 here, so the 32-byte and then the 16-byte streaming store meet
    // their alignment. Taking the smaller pieces first would break that.
    if (n & 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), zero), d += 32;
    if (n & 16)
        stream16(d, _mm_setzero_si128()), d += 16;
    if (n & 8)
        clear<8>(d), d += 8;
    if (n & 4)
        clear<4>(d), d += 4;
    if (n & 2)
        clear<2>(d), d += 2;
    if (n & 1)
        clear<1>(d);
    // One fence at the end covers the loop and the streamed tail pieces alike.
    storeFence();
}

#endif

template <class B>
void zeroKernel(void* dst, int64_t count)
{
#if defined(__AVX__)
    if constexpr (B::kAvx)
    {
        if (count > 2097152)
            zeroStreamAvx(dst, count);
        else
            zeroKernelAvx(dst, count);
        return;
    }
#endif
    zeroKernelTwoLane(dst, count);
}

// Null is reported before a bad count, and a count below 1 is an error, not an empty fill. The
// kernels below make neither check.
template <class B>
int32_t zeroBytes(void* dst, int32_t n)
{
    if (!dst)
        return kFFTErrNull;
    if (n < 1)
        return kFFTErrCount;
    zeroKernel<B>(dst, n);
    return kFFTOk;
}

template <class B>
int32_t zeroDoubles(double* dst, int32_t n)
{
    if (!dst)
        return kFFTErrNull;
    if (n < 1)
        return kFFTErrCount;
    // 64-bit byte count: the whole range of n stays exact.
    zeroKernel<B>(dst, int64_t(n) * 8);
    return kFFTOk;
}

// ---- copy kernels -------------------------------------------------------------

// Generic tail, fewer than 64 bytes: 8-byte moves from the end, the first 8 last.
inline void copyTailGeneric(uint8_t* d, const uint8_t* s, uint64_t n)
{
    // Too short for an 8-byte move, so single bytes are copied; n = 0 copies nothing.
    if (n < 8)
    {
        for (uint64_t i = n; i-- > 0;)
            d[i] = s[i];
        return;
    }
    move<8>(d + n - 8, s + n - 8);
    // The offset of the last 8-byte boundary of the destination, so that the moves in the loop
    // store to aligned addresses. For d ending in 3 and n = 20 it is 13: the moves cover bytes 12
    // to 19, then 5 to 12, and the closing move covers 0 to 7. The loop may stop once end is 8 or
    // less because that last move takes the rest.
    const uint64_t lastBoundary =
        (reinterpret_cast<uintptr_t>(d + n) & ~uintptr_t(7)) - reinterpret_cast<uintptr_t>(d);
    for (uint64_t end = lastBoundary; end > 8; end -= 8)
        move<8>(d + end - 8, s + end - 8);
    move<8>(d, s);
}

// SSSE3 and SSE4.1 tail, fewer than 64 bytes: forward by the bits of the count.
inline void copyTailSse(uint8_t* d, const uint8_t* s, uint64_t n)
{
    // Only the low six bits of n are looked at, so 64 or more bytes would be left partly uncopied;
    // callers bring n below 64 first.
    if (n & 32)
    {
        for (int i = 0; i < 32; i += 8)
            move<8>(d + i, s + i);
        d += 32, s += 32;
    }
    if (n & 16)
        move<8>(d, s), move<8>(d + 8, s + 8), d += 16, s += 16;
    if (n & 8)
        move<8>(d, s), d += 8, s += 8;
    if (n & 4)
        move<4>(d, s), d += 4, s += 4;
    for (uint64_t i = n & 3; i-- > 0;)
        d[i] = s[i];
}

#if defined(__SSE2__)

// Streams 16-byte units with non-temporal stores, touching each 256 KiB block of
// the source first (one read per `line` bytes). dst is 16-byte aligned.
inline void copyStreamed(uint8_t*& d, const uint8_t*& s, uint64_t& n, uint64_t line, bool alignedSource)
{
    // The references let the caller go on where streaming stopped: on return fewer than 16 bytes
    // remain, and the caller's own tail copies them. The source is read with load16 only when
    // alignedSource is true.
    constexpr uint64_t kBlock = 262144;
    while (n >= kBlock)
    {
        for (uint64_t i = 0; i < kBlock; i += line)
            touch(s + i);
        for (uint64_t i = 0; i < kBlock; i += 16)
            stream16(d + i, alignedSource ? load16(s + i) : load16u(s + i));
        d += kBlock, s += kBlock, n -= kBlock;
    }
    const uint64_t whole = n & ~uint64_t(15);
    // The rest is touched from its end toward the start, and a piece shorter than `line` at the
    // front is skipped. With whole = 208 and line = 128 the one touch is at byte 80. Touching only
    // warms the cache, so the copy below doesn't depend on it.
    for (uint64_t i = whole; i >= line; i -= line)
        touch(s + i - line);
    for (uint64_t i = 0; i < whole; i += 16)
        stream16(d + i, alignedSource ? load16(s + i) : load16u(s + i));
    storeFence();
    d += whole, s += whole, n -= whole;
}

// Opens like copyKernelSse (the step to an aligned destination, the choice to
// stream) with this build's tail, threshold and cache line; each build keeps its
// whole kernel, as its strategy was measured and tuned per build.
inline void copyKernelGeneric(const void* src, void* dst, int64_t count)
{
    // The kernel reaches an aligned destination, then streams or stores in 64-byte and 16-byte
    // steps, and leaves fewer than 16 bytes to the tail. Source and destination must not overlap:
    // the tail runs backward and the loops forward, so the outcome would vary with length and
    // alignment.
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    uint64_t n = uint64_t(count);
    if (n == 0)
        return;
    if (n < 64)
    {
        copyTailGeneric(d, s, n);
        return;
    }
    const bool dstAlignedAtEntry = isAligned(d, 16);
    if (!dstAlignedAtEntry)
    {
        // Copies 16 bytes unaligned but advances by k alone. A destination ending in 4 gives k =
        // 12, and the 4 extra bytes are written again later with the same values. At least 64
        // bytes are in hand, so the move can't overrun; afterwards n may be as low as 49, hence
        // the second length test.
        const uint64_t k = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
        move16(d, s);
        d += k, s += k, n -= k;
        if (n < 64)
        {
            copyTailGeneric(d, s, n);
            return;
        }
    }
    const bool alignedSource = isAligned(s, 16);
    // A destination that had to be aligned and thereby left the source aligned too stays on the
    // ordinary loop at any length. Otherwise copies from 512 KiB ask for the cache share of one
    // core and stream from half of it; an unknown size of 0 rules streaming out.
    if ((dstAlignedAtEntry || !alignedSource) && n >= 524288)
    {
        const uint64_t cache = fftProbeLargestCache(true);
        if (cache && n >= cache / 2)
        {
            copyStreamed(d, s, n, 128, alignedSource);
            copyTailGeneric(d, s, n);
            return;
        }
    }
    for (; n >= 64; n -= 64, d += 64, s += 64)
        for (int i = 0; i < 64; i += 16)
            store16(d + i, alignedSource ? load16(s + i) : load16u(s + i));
    for (; n >= 16; n -= 16, d += 16, s += 16)
        store16(d, alignedSource ? load16(s) : load16u(s));
    copyTailGeneric(d, s, n);
}

#if defined(__SSSE3__)
// 16 bytes of a source that lies `Shift` bytes past a 16-byte boundary, from the
// aligned words before and after.
template <int Shift>
inline __m128i joinWords(__m128i lo, __m128i hi)
{
    // With Shift = 4 the result is bytes 4 to 15 of lo followed by bytes 0 to 3 of hi. The shift
    // is an immediate of the instruction, so it has to be a template argument.
    return _mm_alignr_epi8(hi, lo, Shift);
}

template <int Shift>
inline void copyShiftedSource(uint8_t*& d, const uint8_t*& s, uint64_t& n)
{
    // Each source word is loaded once, aligned, and the last one is carried over as prev for the
    // next round. On return 16 to 79 bytes remain, which the caller finishes with unaligned loads.
    const uint8_t* word = s - Shift; // aligned, and never before the source's start
    __m128i prev = load16(word);
    // The last word read ends 16 - Shift bytes past the 64 bytes written, so keep
    // that much of the source in hand.
    for (; n >= 80; n -= 64, d += 64, s += 64, word += 64)
    {
        const __m128i w1 = load16(word + 16), w2 = load16(word + 32), w3 = load16(word + 48),
                      w4 = load16(word + 64);
        store16(d, joinWords<Shift>(prev, w1));
        store16(d + 16, joinWords<Shift>(w1, w2));
        store16(d + 32, joinWords<Shift>(w2, w3));
        store16(d + 48, joinWords<Shift>(w3, w4));
        prev = w4;
    }
}
#endif

// Opens like copyKernelGeneric, kept apart for the reason given there.
inline void copyKernelSse(const void* src, void* dst, int64_t count)
{
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    uint64_t n = uint64_t(count);
    if (n < 64)
    {
        copyTailSse(d, s, n);
        return;
    }
    const bool dstAlignedAtEntry = isAligned(d, 16);
    if (!dstAlignedAtEntry)
    {
        const uint64_t k = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
        move16(d, s);
        d += k, s += k, n -= k;
        if (n < 64)
        {
            copyTailSse(d, s, n);
            return;
        }
    }
    const bool alignedSource = isAligned(s, 16);
    // Same test as in the generic kernel, but from 1 MiB and against half of the whole cache, not
    // one core's share.
    if ((dstAlignedAtEntry || !alignedSource) && n >= 1048576)
    {
        const uint64_t cache = fftProbeLargestCache(false);
        if (cache && n >= cache / 2)
        {
            copyStreamed(d, s, n, 64, alignedSource);
            copyTailSse(d, s, n);
            return;
        }
    }
    if (alignedSource)
    {
        // Compares the positions of source and destination within a 4 KiB page, because a load is
        // delayed when its low 12 address bits match those of a recent store. A source up to 160
        // bytes ahead is copied forward, so loads stay ahead of the stores. The second test is the
        // same case wrapped around the page: positions 16 and 4000 give -3984, which is 112 bytes
        // ahead modulo 4096. Otherwise the copy runs backward.
        const int64_t offset =
            int64_t(reinterpret_cast<uintptr_t>(s) & 4095) - int64_t(reinterpret_cast<uintptr_t>(d) & 4095);
        if ((offset > 0 && offset <= 160) || offset < -3936)
        {
            for (; n >= 64; n -= 64, d += 64, s += 64)
                for (int i = 0; i < 64; i += 16)
                    store16(d + i, load16(s + i));
            copyTailSse(d, s, n);
        }
        else
        {
            // Backward: the tail pieces first, then 64-byte steps toward the start.
            uint64_t end = n;
            // The pieces go from small to large so that end is a multiple of 16 before the aligned
            // 16-byte and 32-byte moves. For n = 108, end falls to 104, 96 and 64, and the loop
            // below then takes whole 64-byte steps down to 0.
            for (uint64_t piece = 1; piece <= 32; piece <<= 1)
            {
                if (!(n & piece))
                    continue;
                end -= piece;
                if (piece == 32)
                    store16(d + end, load16(s + end)), store16(d + end + 16, load16(s + end + 16));
                else if (piece == 16)
                    store16(d + end, load16(s + end));
                else
                    std::memcpy(d + end, s + end, piece);
            }
            while (end > 0)
            {
                end -= 64;
                for (int i = 48; i >= 0; i -= 16)
                    store16(d + end + i, load16(s + end + i));
            }
        }
        return;
    }
#if defined(__SSSE3__)
    // The shift can't be 0 here, as an aligned source has already returned. Shifts that aren't
    // multiples of 4 go straight to the unaligned loop.
    const uintptr_t shift = reinterpret_cast<uintptr_t>(s) & 15;
    if ((shift & 3) == 0 && n >= 96)
    {
        // Moving 16 bytes first puts s at least 16 bytes into the source, so rounding it down to
        // an aligned word stays inside. The destination remains aligned, and n is still at least
        // 80, enough for one round of the shifted loop.
        move16(d, s);
        d += 16, s += 16, n -= 16;
        if (shift == 4)
            copyShiftedSource<4>(d, s, n);
        else if (shift == 8)
            copyShiftedSource<8>(d, s, n);
        else
            copyShiftedSource<12>(d, s, n);
    }
#endif
    for (; n >= 64; n -= 64, d += 64, s += 64)
        for (int i = 0; i < 64; i += 16)
            store16(d + i, load16u(s + i));
    copyTailSse(d, s, n);
}

#else

inline void copyKernelGeneric(const void* src, void* dst, int64_t count)
{
    std::memcpy(dst, src, size_t(count));
}
inline void copyKernelSse(const void* src, void* dst, int64_t count)
{
    std::memcpy(dst, src, size_t(count));
}

#endif

#if defined(__AVX__)

inline void move32u(uint8_t* d, const uint8_t* s)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
}

// Takes fewer than 256 bytes, largest piece first by the bits of n; higher bits are ignored.
inline void copyTailAvx(uint8_t* d, const uint8_t* s, uint64_t n)
{
    for (uint64_t piece = 128; piece >= 32; piece >>= 1)
        if (n & piece)
        {
            for (uint64_t i = 0; i < piece; i += 32)
                move32u(d + i, s + i);
            d += piece, s += piece;
        }
    if (n & 16)
        move16(d, s), d += 16, s += 16;
    if (n & 8)
        move<8>(d, s), d += 8, s += 8;
    if (n & 4)
        move<4>(d, s), d += 4, s += 4;
    if (n & 2)
        move<2>(d, s), d += 2, s += 2;
    if (n & 1)
        move<1>(d, s);
}

inline void copyKernelAvx(const void* src, void* dst, int64_t count)
{
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    uint64_t n = uint64_t(count);
    if (n < 256)
    {
        copyTailAvx(d, s, n);
        return;
    }
    if (const uintptr_t mis = reinterpret_cast<uintptr_t>(d) & 31)
    {
        move32u(d, s);
        d += 32 - mis, s += 32 - mis, n -= 32 - mis;
    }
    // This length is tested after the alignment step, so a copy of 16384 bytes to a misaligned
    // destination takes the forward path.
    if (n >= 16384)
    {
        // From the end toward the start.
        if (n & 63)
        {
            // An unaligned copy of the last 64 bytes covers the remainder, so the backward loop
            // can run in whole 64-byte steps with aligned stores.
            move32u(d + n - 64, s + n - 64);
            move32u(d + n - 32, s + n - 32);
            n &= ~uint64_t(63);
        }
        for (uint64_t end = n; end > 0;)
        {
            end -= 64;
            for (int i = 48; i >= 0; i -= 16)
                store16(d + end + i, load16u(s + end + i));
        }
        return;
    }
    // Both branches store to aligned addresses and differ in load width: 32 bytes for a 16-byte
    // aligned source, 16 bytes otherwise. They leave fewer than 256 or 64 bytes, and the tail
    // handles either.
    if (isAligned(s, 16))
    {
        for (; n >= 256; n -= 256, d += 256, s += 256)
            for (int i = 0; i < 256; i += 32)
                _mm256_store_si256(reinterpret_cast<__m256i*>(d + i),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
    }
    else
    {
        for (; n >= 64; n -= 64, d += 64, s += 64)
            for (int i = 0; i < 64; i += 16)
                store16(d + i, load16u(s + i));
    }
    copyTailAvx(d, s, n);
}

// The processor's string move, in the widest unit that both addresses allow.
inline void copyStreamAvx(const void* src, void* dst, int64_t count)
{
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    uint64_t n = uint64_t(count);
    // Equal low bits of the two addresses show up as zeros in the XOR, so unit is the widest size
    // to which both can be aligned together. Addresses ending in 6 and 2 give 4, hence 4-byte
    // units.
    const uintptr_t agree = (reinterpret_cast<uintptr_t>(s) ^ reinterpret_cast<uintptr_t>(d)) & 7;
    const uint64_t unit = agree == 0 ? 8 : (agree & 3) == 0 ? 4 : (agree & 1) == 0 ? 2 : 1;
    // Small pieces bring d, and with it s, to a multiple of unit. In the example above d ends in
    // 2, so one 2-byte piece moves the addresses to endings 8 and 4.
    for (uint64_t piece = 1; piece < unit && n >= piece; piece <<= 1)
        if (reinterpret_cast<uintptr_t>(d) & piece)
        {
            std::memcpy(d, s, piece);
            d += piece, s += piece, n -= piece;
        }
    uint64_t units = n / unit;
    // The calling convention guarantees a clear direction flag here, so the moves
    // run forward without saving or setting it.
    switch (unit)
    {
    // The instruction itself advances both pointers and counts units down to 0, hence the
    // read-write operands; the code below relies on d and s standing after the copied units. The
    // memory clobber tells the compiler that the buffers change.
    case 8: __asm__ volatile("rep movsq" : "+D"(d), "+S"(s), "+c"(units) : : "memory"); break;
    case 4: __asm__ volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(units) : : "memory"); break;
    case 2: __asm__ volatile("rep movsw" : "+D"(d), "+S"(s), "+c"(units) : : "memory"); break;
    default: __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(units) : : "memory"); break;
    }
    // Fewer than unit bytes are left, at most 7, and the bits 4, 2 and 1 copy them.
    n %= unit;
    for (uint64_t piece = 4; piece >= 1; piece >>= 1)
        if (n & piece)
        {
            std::memcpy(d, s, piece);
            d += piece, s += piece;
        }
}

#endif

template <class B>
void copyKernel(const void* src, void* dst, int64_t count)
{
    if constexpr (B::kCopy == CopyKind::Generic)
        copyKernelGeneric(src, dst, count);
    else if constexpr (B::kCopy == CopyKind::Sse)
        copyKernelSse(src, dst, count);
#if defined(__AVX__)
    else
    {
        if (count >= 32768)
            copyStreamAvx(src, dst, count);
        else
            copyKernelAvx(src, dst, count);
    }
#endif
}

// Rejects null pointers first and then counts below 1. The 32-bit count limits one call to just
// under 2 GiB, so longer arrays must be cut up by the caller.
template <class B>
int32_t copyBytes(const void* src, void* dst, int32_t n)
{
    if (!src || !dst)
        return kFFTErrNull;
    if (n < 1)
        return kFFTErrCount;
    copyKernel<B>(src, dst, n);
    return kFFTOk;
}

// ---- scale -------------------------------------------------------------------

inline void scaleOne(double* p, double factor)
{
    double x;
    std::memcpy(&x, p, 8); // p may be misaligned for a double
    x *= factor;
    std::memcpy(p, &x, 8);
}

inline void scaleKernelTwoLane(double* data, int64_t n, double factor)
{
    if (n < 5)
    {
        for (int64_t i = 0; i < n; ++i)
            scaleOne(data + i, factor);
        return;
    }
    const V2::T f = V2::set1(factor);
    const bool aligned8 = isAligned(data, 8);
    // One double scaled alone brings data to a 16-byte boundary. An address that isn't a multiple
    // of 8 can't get there in steps of whole doubles, so such data keeps to the unaligned branch
    // of the loop.
    if (aligned8 && !isAligned(data, 16))
    {
        data[0] *= factor;
        ++data;
        --n;
    }
    const int64_t groups = n / 4;
    // Prefetching starts above 131072 doubles, which is 1 MiB.
    const bool prefetch = groups * 4 > 131072;
    for (int64_t g = 0; g < groups; ++g, data += 4)
    {
#if defined(__SSE2__)
        if (prefetch)
            _mm_prefetch(reinterpret_cast<const char*>(data + 4), _MM_HINT_NTA);
#else
        (void)prefetch;
#endif
        if (aligned8)
        {
            V2::store(data, V2::load(data) * f);
            V2::store(data + 2, V2::load(data + 2) * f);
        }
        else
        {
            V2::storeu(data, V2::loadu(data) * f);
            V2::storeu(data + 2, V2::loadu(data + 2) * f);
        }
    }
    // n isn't reduced by the loop, so n % 4 is still the number of values left, and data already
    // points at the first of them.
    for (int64_t i = 0; i < n % 4; ++i)
        scaleOne(data + i, factor);
}

#if defined(__AVX__)
inline void scaleAvx(double* data, int64_t n, double factor)
{
    // The number of doubles before the next 32-byte boundary: an address 8 bytes past one gives
    // (32 - 8) / 8 = 3. The value is meaningful only for data aligned to 8 bytes, which the next
    // test makes sure of.
    const int64_t lead = isAligned(data, 32) ? 0 : (32 - int64_t(reinterpret_cast<uintptr_t>(data) & 31)) / 8;
    // Arrays that couldn't fill one group of 16 after the lead are scaled one by one, as is data
    // misaligned for a double. With lead = 3 the vector loop needs n of 19 or more.
    if (n < 16 || !isAligned(data, 8) || n < lead + 16)
    {
        for (int64_t i = 0; i < n; ++i)
            scaleOne(data + i, factor);
        return;
    }
    for (int64_t i = 0; i < lead; ++i)
        data[i] *= factor;
    data += lead;
    n -= lead;
    const __m256d f = _mm256_set1_pd(factor);
    for (; n >= 16; n -= 16, data += 16)
        for (int i = 0; i < 16; i += 4)
            _mm256_store_pd(data + i, _mm256_load_pd(data + i) * f);
    for (int64_t i = 0; i < n; ++i)
        data[i] *= factor;
}
#endif

template <class B>
void scaleKernel(double* data, int64_t n, double factor)
{
#if defined(__AVX__)
    if constexpr (B::kAvx)
    {
        scaleAvx(data, n, factor);
        return;
    }
#endif
    scaleKernelTwoLane(data, n, factor);
}

template <class B>
int32_t scale(double* data, int32_t n, double factor)
{
    if (!data)
        return kFFTErrNull;
    if (n < 1)
        return kFFTErrCount;
    // A factor of exactly 1 leaves the array untouched.
    if (factor == 1.0)
        return kFFTOk;
    // Zero-fills instead of multiplying, so infinities and NaNs also become 0. A factor of -0.0
    // compares equal and gives +0 as well.
    if (factor == 0.0)
        return zeroDoubles<B>(data, n);
    scaleKernel<B>(data, n, factor);
    return kFFTOk;
}

// Long arrays of the large orders are scaled in pieces that a 32-bit count holds.
template <class B>
void scaleLong(double* data, int64_t n, double factor)
{
    while (n > 0)
    {
        // A full piece is 2^30 doubles, or 8 GiB, so the next piece starts with the same
        // alignment. A count of 3 * 2^30 makes three calls.
        const int32_t piece = int32_t(n > (int64_t(1) << 30) ? (int64_t(1) << 30) : n);
        (void)scale<B>(data, piece, factor);
        data += piece;
        n -= piece;
    }
}

// The block must go back through workFree, since its address isn't the one the allocator returned.
// Null comes back for a count below 1 and when the allocation fails.
inline void* workAlloc(int32_t bytes)
{
    return bytes > 0 ? fftAlignedAlloc(bytes) : nullptr;
}
inline void workFree(void* block)
{
    fftAlignedFree(block);
}

} // namespace
} // namespace zun::fft
