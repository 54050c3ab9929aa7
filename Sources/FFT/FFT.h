// Real FFT of doubles: sizes, set-up, forward and inverse transforms of 2^order
// values (orders 0 to 28), and the two spectrum products of partitioned
// convolution. Each entry jumps to the kernel build that the dispatch level
// picked at load (FFT/FFTCpu.h).
//
// Packed spectrum of N = 2^order doubles: [X0, X(N/2), Re X1, Im X1, ...,
// Re X(N/2-1), Im X(N/2-1)]. Forward X[k] = sum x[j]·exp(-2πi·jk/N), inverse with
// exp(+2πi·jk/N) over all N bins; neither divides by N unless the set-up's flag asks.
//
// Threads: a set-up record is read-only after fftInitSetup, so any number of
// threads may transform with one record at once, each with its own data and its
// own work buffer. No entry keeps state, takes a lock or allocates when it is given
// a work buffer, so the transforms and products are safe on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zun
{

// Status codes of every entry; 0 is success.
enum : int32_t
{
    kFFTOk = 0,
    kFFTErrCount = -6,    // a count or length below 1
    kFFTErrNull = -8,     // a required pointer is null
    kFFTErrNoMemory = -9, // the work buffer had to be allocated and could not be
    kFFTErrOrder = -15,   // order outside 0 to 28
    kFFTErrFlag = -16,    // scaling flag not 1, 2, 4 or 8
    kFFTErrSetup = -17,   // the record is not a usable set-up (id not 9)
};

// Scaling flags of fftQuerySizes and fftInitSetup.
enum : int32_t
{
    kFFTScaleForward = 1, // forward times 1/N
    kFFTScaleInverse = 2, // inverse times 1/N
    kFFTScaleBoth = 4,    // both times 1/sqrt(N)
    kFFTNoScale = 8,
};

constexpr int32_t kFFTMaxOrder = 28;
constexpr uint32_t kFFTSetupId = 9;

// The set-up record of one order and scaling choice, built in caller memory at its
// first 64-byte boundary, with its tables behind it. Callers treat it as opaque;
// it serves only the kernel build that made it.
struct CRealFFTSetup
{
    uint32_t id; // 9 once every table is in place
    int32_t order;
    uint32_t scaleForward; // non-zero: forward results times scaleFactor
    uint32_t scaleInverse; // non-zero: inverse results times scaleFactor
    double scaleFactor;
    uint32_t hint;     // the caller's value, unused
    int32_t workBytes; // work buffer a transform needs; 0 for none
    int32_t* bitRevTable;
    double* twiddleTable;
    double* splitFactors;
    double* mergeFactors;
    double* outerTwiddles[3]; // per level of the large-order driver, outermost first
    uint8_t reserved[48];
};
static_assert(sizeof(CRealFFTSetup) == 136);

// The three byte counts for an order: set-up memory, a temporary init buffer
// (orders 11 and up) and the work buffer. Each includes the 64 bytes that
// aligning the block may cost. On failure the outputs are untouched.
[[nodiscard]] int32_t fftQuerySizes(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                                    uint32_t* initBytes, int32_t* workBytes) noexcept;

// Builds the record in setupMemory (any alignment) and stores its address in
// *setup. The init buffer may be released as soon as this returns; it may be null
// below order 11. On failure *setup is not written.
[[nodiscard]] int32_t fftInitSetup(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                                   uint8_t* setupMemory, uint8_t* initBuffer) noexcept;

// Audio thread: no allocation when work is given (work bytes of fftQuerySizes).
// src and dst may be the same array; other overlaps are not supported. A null
// work buffer makes the call allocate its own when the order needs one.
[[nodiscard]] int32_t fftForwardReal(const double* src, double* dst, const CRealFFTSetup* setup,
                                     uint8_t* work) noexcept;
[[nodiscard]] int32_t fftInverseReal(const double* src, double* dst, const CRealFFTSetup* setup,
                                     uint8_t* work) noexcept;

// dst = a·b in the packed layout of n doubles (even n: DC and Nyquist terms, then
// complex values; odd n: DC, then complex values). dst may be a or b.
[[nodiscard]] int32_t fftMultiplySpectra(const double* a, const double* b, double* dst, int32_t n) noexcept;

// acc[k] += a[k]·b[k] for count complex values (interleaved re, im).
[[nodiscard]] int32_t fftComplexMulAcc(const double* a, const double* b, double* acc, int32_t count) noexcept;

// Memory of the engine: blocks aligned to 64 bytes, taken through fftAllocHooks.
struct CFFTAllocHooks
{
    void* (*allocate)(size_t size);
    void* (*allocateZeroed)(size_t count, size_t size);
    void* (*reallocate)(void* block, size_t size);
    void (*release)(void* block);
};
extern CFFTAllocHooks fftAllocHooks;

// A size of 0 or less gives null.
[[nodiscard]] void* fftAlignedAlloc(int32_t size) noexcept;
void fftAlignedFree(void* block) noexcept;

} // namespace zun
