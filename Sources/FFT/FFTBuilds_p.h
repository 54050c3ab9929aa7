// The record of one kernel build: its routines and the order ranges of its
// transform paths. Each build translation unit fills one record from the templated
// kernels (FFT/FFTMakeBuild_p.h); the public entries reach a build through the
// record of the dispatch level, tests reach every build through its record.
#pragma once

#include "FFT/FFT.h"

namespace zun
{

// sin(2πi/1024) for i = 0 to 256: the sine table of every set-up below order 11.
extern const double fftQuarterSineTable[257];

using FFTCodeletFn = void (*)(const double* src, double* dst);
using FFTScaledCodeletFn = void (*)(const double* src, double* dst, double factor);

struct CFFTBuild
{
    const char* name;
    int32_t lanes;                  // doubles per vector register
    int32_t realCodeletMaxOrder;    // real orders run by one real codelet
    int32_t complexCodeletMaxOrder; // real orders run by one complex codelet
    int32_t radix8MaxOrder;         // real orders of the half-size radix-8 FFT
    int32_t twoLevelFactorOrder;    // first order with two-level split and merge factors

    // The public entries.
    int32_t (*querySizes)(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                          uint32_t* initBytes, int32_t* workBytes);
    int32_t (*initSetup)(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                         uint8_t* setupMemory, uint8_t* initBuffer);
    int32_t (*forwardReal)(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work);
    int32_t (*inverseReal)(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work);
    int32_t (*multiplySpectra)(const double* a, const double* b, double* dst, int32_t n);
    int32_t (*complexMulAcc)(const double* a, const double* b, double* acc, int32_t count);

    // Memory kernels.
    int32_t (*copyBytes)(const void* src, void* dst, int32_t n);
    int32_t (*zeroBytes)(void* dst, int32_t n);
    int32_t (*zeroDoubles)(double* dst, int32_t n);
    int32_t (*scale)(double* data, int32_t n, double factor);
    void* (*workAlloc)(int32_t bytes);
    void (*workFree)(void* block);

    // Set-up tables.
    uint8_t* (*sinCosTable)(int32_t order, void* out);
    uint8_t* (*complexTwiddles)(int32_t m, const double* sine, int32_t sineOrder, void* out);
    uint8_t* (*splitFactors)(int32_t order, const double* sine, int32_t sineOrder, void* out);
    uint8_t* (*mergeFactors)(int32_t order, const double* sine, int32_t sineOrder, void* out);
    uint8_t* (*bitRevTable)(int32_t m, void* out);
    uint8_t* (*bitRevTableLarge)(int32_t m, int32_t tileBits, void* out);
    uint8_t* (*bitRevSwapPairs)(int32_t blockBits, void* out);
    void (*largeOrderSizes)(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes);

    // Stages of the transforms.
    void (*bitReverseInPlace)(double* data, int64_t count, const int32_t* table);
    void (*bitReverseCopy)(const double* src, double* dst, int64_t count, const int32_t* table);
    void (*bitReverseBlock)(double* data, int64_t count, const int32_t* swapList);
    void (*realSplit)(double* data, int32_t h, const double* factors);
    void (*realMerge)(const double* src, double* dst, int32_t h, const double* factors);
    void (*radix8Forward)(const double* src, double* dst, uint64_t n, const double* twiddles,
                          const int32_t* bitRev, double* work);
    void (*radix8Inverse)(const double* src, double* dst, uint64_t n, const double* twiddles,
                          const int32_t* bitRev, double* work);
    void (*radix8ForwardBlock)(double* data, int64_t n, const double* twiddles, double* work);
    void (*radix8InverseBlock)(double* data, int64_t n, const double* twiddles, double* work);
    void (*radix8TwiddleForward)(double* data, int32_t span, int32_t groups, const double* twiddles);
    void (*radix8TwiddleInverse)(double* data, int32_t span, int32_t groups, const double* twiddles);
    void (*radix4TwiddleForward)(double* data, int32_t span, int32_t groups, const double* twiddles);
    void (*radix4TwiddleInverse)(double* data, int32_t span, int32_t groups, const double* twiddles);
    void (*largeForward)(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n, double* work);
    void (*largeInverse)(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n, double* work);

    // Codelets: real ones indexed by order (0 to 5), complex ones by order - 1
    // (complexCodeletCount slots). Slots 0 and 1 of the inverse tables hold the
    // direction-free codelets of the forward ones.
    const FFTCodeletFn* forwardRealCodelets;
    const FFTScaledCodeletFn* forwardRealScaledCodelets;
    const FFTCodeletFn* forwardComplexCodelets;
    const FFTScaledCodeletFn* forwardComplexScaledCodelets;
    const FFTCodeletFn* inverseRealCodelets;
    const FFTScaledCodeletFn* inverseRealScaledCodelets;
    const FFTCodeletFn* inverseComplexCodelets;
    const FFTScaledCodeletFn* inverseComplexScaledCodelets;
    int32_t complexCodeletCount;
};

extern const CFFTBuild fftBuildGeneric;
#if defined(__x86_64__)
extern const CFFTBuild fftBuildSsse3;
extern const CFFTBuild fftBuildSse41;
extern const CFFTBuild fftBuildAvx;
#endif

// The build that a dispatch level selects.
const CFFTBuild& fftBuildForLevel(uint32_t level) noexcept;

} // namespace zun
