// The routines of the four kernel builds, each named with its build's suffix, and
// a record per build that lists them. The public entries reach a build through
// the dispatch table; tests reach every build through its record.
#pragma once

#include "FFT/FFT.h"

namespace zun
{

// sin(2πi/1024) for i = 0 to 256: the sine table of every set-up below order 11.
extern const double fftQuarterSineTable[257];

using FFTCodeletFn = void (*)(const double* src, double* dst);
using FFTScaledCodeletFn = void (*)(const double* src, double* dst, double factor);

// Generic build
int32_t fftQuerySizesGeneric(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                             uint32_t* initBytes, int32_t* workBytes) noexcept;
int32_t fftInitSetupGeneric(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                            uint8_t* setupMemory, uint8_t* initBuffer) noexcept;
int32_t fftForwardRealGeneric(const double* src, double* dst, const CRealFFTSetup* setup,
                              uint8_t* work) noexcept;
int32_t fftInverseRealGeneric(const double* src, double* dst, const CRealFFTSetup* setup,
                              uint8_t* work) noexcept;
int32_t fftMultiplySpectraGeneric(const double* a, const double* b, double* dst, int32_t n) noexcept;
int32_t fftComplexMulAccGeneric(const double* a, const double* b, double* acc, int32_t count) noexcept;
int32_t fftCopyBytesGeneric(const void* src, void* dst, int32_t n) noexcept;
void fftCopyKernelGeneric(const void* src, void* dst, int64_t n) noexcept;
int32_t fftZeroBytesGeneric(void* dst, int32_t n) noexcept;
int32_t fftZeroDoublesGeneric(double* dst, int32_t n) noexcept;
void fftZeroKernelGeneric(void* dst, int64_t n) noexcept;
int32_t fftScaleGeneric(double* data, int32_t n, double factor) noexcept;
void fftScaleKernelGeneric(double* data, int64_t n, double factor) noexcept;
void* fftWorkAllocGeneric(int32_t bytes) noexcept;
void fftWorkFreeGeneric(void* block) noexcept;
int32_t fftMultiplySpectraInPlaceGeneric(const double* src, double* dst, int32_t n) noexcept;
void fftComplexMulKernelGeneric(const double* a, const double* b, double* dst, uint32_t count) noexcept;
void fftComplexMulInPlaceKernelGeneric(const double* src, double* dst, uint32_t count) noexcept;
void fftComplexMulAccKernelGeneric(const double* a, const double* b, double* acc, int32_t count) noexcept;
uint8_t* fftSinCosTableGeneric(int32_t order, void* out) noexcept;
uint8_t* fftComplexTwiddlesGeneric(int32_t m, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftSplitFactorsGeneric(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftMergeFactorsGeneric(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftBitRevTableGeneric(int32_t m, void* out) noexcept;
uint8_t* fftBitRevTableLargeGeneric(int32_t m, int32_t tileBits, void* out) noexcept;
uint8_t* fftBitRevSwapPairsGeneric(int32_t blockBits, void* out) noexcept;
void fftLargeOrderSizesGeneric(int32_t n, int32_t* setupBytes, int32_t* initBytes,
                               int32_t* workBytes) noexcept;
uint8_t* fftLargeOrderTablesGeneric(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                    void* memory, void* scratch) noexcept;
uint8_t* fftLargeOrderTablesLevelGeneric(CRealFFTSetup* setup, int32_t n, const double* sine,
                                         int32_t sineOrder, int32_t level, void* memory) noexcept;
void fftBitReverseInPlaceGeneric(double* data, int64_t count, const int32_t* table) noexcept;
void fftBitReverseCopyGeneric(const double* src, double* dst, int64_t count, const int32_t* table) noexcept;
void fftBitReverseBlockGeneric(double* data, int64_t count, const int32_t* swapList) noexcept;
void fftGatherTileGeneric(const double* src, double* tile, int64_t stride, int32_t rows,
                          int32_t cols) noexcept;
void fftScatterTileGeneric(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                           int32_t interleave) noexcept;
void fftRealSplitGeneric(double* data, int32_t h, const double* factors) noexcept;
void fftRealMergeGeneric(const double* src, double* dst, int32_t h, const double* factors) noexcept;
void fftRadix8ForwardGeneric(const double* src, double* dst, uint64_t n, const double* twiddles,
                             const int32_t* bitRev, double* work) noexcept;
void fftRadix8InverseGeneric(const double* src, double* dst, uint64_t n, const double* twiddles,
                             const int32_t* bitRev, double* work) noexcept;
void fftRadix8ForwardBlockGeneric(double* data, int64_t n, const double* twiddles, double* work) noexcept;
void fftRadix8InverseBlockGeneric(double* data, int64_t n, const double* twiddles, double* work) noexcept;
void fftRadix8TwiddleForwardGeneric(double* data, int32_t span, int32_t groups,
                                    const double* twiddles) noexcept;
void fftRadix8TwiddleInverseGeneric(double* data, int32_t span, int32_t groups,
                                    const double* twiddles) noexcept;
void fftRadix4TwiddleForwardGeneric(double* data, int32_t span, int32_t groups,
                                    const double* twiddles) noexcept;
void fftRadix4TwiddleInverseGeneric(double* data, int32_t span, int32_t groups,
                                    const double* twiddles) noexcept;
void fftLargeForwardGeneric(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                            double* work) noexcept;
void fftLargeInverseGeneric(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                            double* work) noexcept;
void fftLargeForwardLevelGeneric(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                                 double* work) noexcept;
void fftLargeInverseLevelGeneric(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                                 double* work) noexcept;
extern const FFTCodeletFn fftForwardCodeletTableGeneric[6];
extern const FFTScaledCodeletFn fftForwardScaledCodeletTableGeneric[6];
extern const FFTCodeletFn fftForwardComplexCodeletTableGeneric[6];
extern const FFTScaledCodeletFn fftForwardComplexScaledCodeletTableGeneric[6];
extern const FFTCodeletFn fftInverseCodeletTableGeneric[6];
extern const FFTScaledCodeletFn fftInverseScaledCodeletTableGeneric[6];
extern const FFTCodeletFn fftInverseComplexCodeletTableGeneric[6];
extern const FFTScaledCodeletFn fftInverseComplexScaledCodeletTableGeneric[6];

// Ssse3 build (x86-64 only)
#if defined(__x86_64__)
int32_t fftQuerySizesSsse3(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                           uint32_t* initBytes, int32_t* workBytes) noexcept;
int32_t fftInitSetupSsse3(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                          uint8_t* setupMemory, uint8_t* initBuffer) noexcept;
int32_t fftForwardRealSsse3(const double* src, double* dst, const CRealFFTSetup* setup,
                            uint8_t* work) noexcept;
int32_t fftInverseRealSsse3(const double* src, double* dst, const CRealFFTSetup* setup,
                            uint8_t* work) noexcept;
int32_t fftMultiplySpectraSsse3(const double* a, const double* b, double* dst, int32_t n) noexcept;
int32_t fftComplexMulAccSsse3(const double* a, const double* b, double* acc, int32_t count) noexcept;
int32_t fftCopyBytesSsse3(const void* src, void* dst, int32_t n) noexcept;
void fftCopyKernelSsse3(const void* src, void* dst, int64_t n) noexcept;
int32_t fftZeroBytesSsse3(void* dst, int32_t n) noexcept;
int32_t fftZeroDoublesSsse3(double* dst, int32_t n) noexcept;
void fftZeroKernelSsse3(void* dst, int64_t n) noexcept;
int32_t fftScaleSsse3(double* data, int32_t n, double factor) noexcept;
void fftScaleKernelSsse3(double* data, int64_t n, double factor) noexcept;
void* fftWorkAllocSsse3(int32_t bytes) noexcept;
void fftWorkFreeSsse3(void* block) noexcept;
int32_t fftMultiplySpectraInPlaceSsse3(const double* src, double* dst, int32_t n) noexcept;
void fftComplexMulKernelSsse3(const double* a, const double* b, double* dst, uint32_t count) noexcept;
void fftComplexMulInPlaceKernelSsse3(const double* src, double* dst, uint32_t count) noexcept;
void fftComplexMulAccKernelSsse3(const double* a, const double* b, double* acc, int32_t count) noexcept;
uint8_t* fftSinCosTableSsse3(int32_t order, void* out) noexcept;
uint8_t* fftComplexTwiddlesSsse3(int32_t m, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftSplitFactorsSsse3(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftMergeFactorsSsse3(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftBitRevTableSsse3(int32_t m, void* out) noexcept;
uint8_t* fftBitRevTableLargeSsse3(int32_t m, int32_t tileBits, void* out) noexcept;
uint8_t* fftBitRevSwapPairsSsse3(int32_t blockBits, void* out) noexcept;
void fftLargeOrderSizesSsse3(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes) noexcept;
uint8_t* fftLargeOrderTablesSsse3(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                  void* memory, void* scratch) noexcept;
uint8_t* fftLargeOrderTablesLevelSsse3(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                       int32_t level, void* memory) noexcept;
void fftBitReverseInPlaceSsse3(double* data, int64_t count, const int32_t* table) noexcept;
void fftBitReverseCopySsse3(const double* src, double* dst, int64_t count, const int32_t* table) noexcept;
void fftBitReverseBlockSsse3(double* data, int64_t count, const int32_t* swapList) noexcept;
void fftGatherTileSsse3(const double* src, double* tile, int64_t stride, int32_t rows, int32_t cols) noexcept;
void fftScatterTileSsse3(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                         int32_t interleave) noexcept;
void fftRealSplitSsse3(double* data, int32_t h, const double* factors) noexcept;
void fftRealMergeSsse3(const double* src, double* dst, int32_t h, const double* factors) noexcept;
void fftRadix8ForwardSsse3(const double* src, double* dst, uint64_t n, const double* twiddles,
                           const int32_t* bitRev, double* work) noexcept;
void fftRadix8InverseSsse3(const double* src, double* dst, uint64_t n, const double* twiddles,
                           const int32_t* bitRev, double* work) noexcept;
void fftRadix8ForwardBlockSsse3(double* data, int64_t n, const double* twiddles, double* work) noexcept;
void fftRadix8InverseBlockSsse3(double* data, int64_t n, const double* twiddles, double* work) noexcept;
void fftRadix8TwiddleForwardSsse3(double* data, int32_t span, int32_t groups,
                                  const double* twiddles) noexcept;
void fftRadix8TwiddleInverseSsse3(double* data, int32_t span, int32_t groups,
                                  const double* twiddles) noexcept;
void fftRadix4TwiddleForwardSsse3(double* data, int32_t span, int32_t groups,
                                  const double* twiddles) noexcept;
void fftRadix4TwiddleInverseSsse3(double* data, int32_t span, int32_t groups,
                                  const double* twiddles) noexcept;
void fftLargeForwardSsse3(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                          double* work) noexcept;
void fftLargeInverseSsse3(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                          double* work) noexcept;
void fftLargeForwardLevelSsse3(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                               double* work) noexcept;
void fftLargeInverseLevelSsse3(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                               double* work) noexcept;
extern const FFTCodeletFn fftForwardCodeletTableSsse3[6];
extern const FFTScaledCodeletFn fftForwardScaledCodeletTableSsse3[6];
extern const FFTCodeletFn fftForwardComplexCodeletTableSsse3[6];
extern const FFTScaledCodeletFn fftForwardComplexScaledCodeletTableSsse3[6];
extern const FFTCodeletFn fftInverseCodeletTableSsse3[6];
extern const FFTScaledCodeletFn fftInverseScaledCodeletTableSsse3[6];
extern const FFTCodeletFn fftInverseComplexCodeletTableSsse3[6];
extern const FFTScaledCodeletFn fftInverseComplexScaledCodeletTableSsse3[6];
#endif

// Sse41 build (x86-64 only)
#if defined(__x86_64__)
int32_t fftQuerySizesSse41(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                           uint32_t* initBytes, int32_t* workBytes) noexcept;
int32_t fftInitSetupSse41(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                          uint8_t* setupMemory, uint8_t* initBuffer) noexcept;
int32_t fftForwardRealSse41(const double* src, double* dst, const CRealFFTSetup* setup,
                            uint8_t* work) noexcept;
int32_t fftInverseRealSse41(const double* src, double* dst, const CRealFFTSetup* setup,
                            uint8_t* work) noexcept;
int32_t fftMultiplySpectraSse41(const double* a, const double* b, double* dst, int32_t n) noexcept;
int32_t fftComplexMulAccSse41(const double* a, const double* b, double* acc, int32_t count) noexcept;
int32_t fftCopyBytesSse41(const void* src, void* dst, int32_t n) noexcept;
void fftCopyKernelSse41(const void* src, void* dst, int64_t n) noexcept;
int32_t fftZeroBytesSse41(void* dst, int32_t n) noexcept;
int32_t fftZeroDoublesSse41(double* dst, int32_t n) noexcept;
void fftZeroKernelSse41(void* dst, int64_t n) noexcept;
int32_t fftScaleSse41(double* data, int32_t n, double factor) noexcept;
void fftScaleKernelSse41(double* data, int64_t n, double factor) noexcept;
void* fftWorkAllocSse41(int32_t bytes) noexcept;
void fftWorkFreeSse41(void* block) noexcept;
int32_t fftMultiplySpectraInPlaceSse41(const double* src, double* dst, int32_t n) noexcept;
void fftComplexMulKernelSse41(const double* a, const double* b, double* dst, uint32_t count) noexcept;
void fftComplexMulInPlaceKernelSse41(const double* src, double* dst, uint32_t count) noexcept;
void fftComplexMulAccKernelSse41(const double* a, const double* b, double* acc, int32_t count) noexcept;
uint8_t* fftSinCosTableSse41(int32_t order, void* out) noexcept;
uint8_t* fftComplexTwiddlesSse41(int32_t m, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftSplitFactorsSse41(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftMergeFactorsSse41(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftBitRevTableSse41(int32_t m, void* out) noexcept;
uint8_t* fftBitRevTableLargeSse41(int32_t m, int32_t tileBits, void* out) noexcept;
uint8_t* fftBitRevSwapPairsSse41(int32_t blockBits, void* out) noexcept;
void fftLargeOrderSizesSse41(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes) noexcept;
uint8_t* fftLargeOrderTablesSse41(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                  void* memory, void* scratch) noexcept;
uint8_t* fftLargeOrderTablesLevelSse41(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                       int32_t level, void* memory) noexcept;
void fftBitReverseInPlaceSse41(double* data, int64_t count, const int32_t* table) noexcept;
void fftBitReverseCopySse41(const double* src, double* dst, int64_t count, const int32_t* table) noexcept;
void fftBitReverseBlockSse41(double* data, int64_t count, const int32_t* swapList) noexcept;
void fftGatherTileSse41(const double* src, double* tile, int64_t stride, int32_t rows, int32_t cols) noexcept;
void fftScatterTileSse41(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                         int32_t interleave) noexcept;
void fftRealSplitSse41(double* data, int32_t h, const double* factors) noexcept;
void fftRealMergeSse41(const double* src, double* dst, int32_t h, const double* factors) noexcept;
void fftRadix8ForwardSse41(const double* src, double* dst, uint64_t n, const double* twiddles,
                           const int32_t* bitRev, double* work) noexcept;
void fftRadix8InverseSse41(const double* src, double* dst, uint64_t n, const double* twiddles,
                           const int32_t* bitRev, double* work) noexcept;
void fftRadix8ForwardBlockSse41(double* data, int64_t n, const double* twiddles, double* work) noexcept;
void fftRadix8InverseBlockSse41(double* data, int64_t n, const double* twiddles, double* work) noexcept;
void fftRadix8TwiddleForwardSse41(double* data, int32_t span, int32_t groups,
                                  const double* twiddles) noexcept;
void fftRadix8TwiddleInverseSse41(double* data, int32_t span, int32_t groups,
                                  const double* twiddles) noexcept;
void fftRadix4TwiddleForwardSse41(double* data, int32_t span, int32_t groups,
                                  const double* twiddles) noexcept;
void fftRadix4TwiddleInverseSse41(double* data, int32_t span, int32_t groups,
                                  const double* twiddles) noexcept;
void fftLargeForwardSse41(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                          double* work) noexcept;
void fftLargeInverseSse41(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                          double* work) noexcept;
void fftLargeForwardLevelSse41(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                               double* work) noexcept;
void fftLargeInverseLevelSse41(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                               double* work) noexcept;
extern const FFTCodeletFn fftForwardCodeletTableSse41[6];
extern const FFTScaledCodeletFn fftForwardScaledCodeletTableSse41[6];
extern const FFTCodeletFn fftForwardComplexCodeletTableSse41[6];
extern const FFTScaledCodeletFn fftForwardComplexScaledCodeletTableSse41[6];
extern const FFTCodeletFn fftInverseCodeletTableSse41[6];
extern const FFTScaledCodeletFn fftInverseScaledCodeletTableSse41[6];
extern const FFTCodeletFn fftInverseComplexCodeletTableSse41[6];
extern const FFTScaledCodeletFn fftInverseComplexScaledCodeletTableSse41[6];
#endif

// Avx build (x86-64 only)
#if defined(__x86_64__)
int32_t fftQuerySizesAvx(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes, uint32_t* initBytes,
                         int32_t* workBytes) noexcept;
int32_t fftInitSetupAvx(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                        uint8_t* setupMemory, uint8_t* initBuffer) noexcept;
int32_t fftForwardRealAvx(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work) noexcept;
int32_t fftInverseRealAvx(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work) noexcept;
int32_t fftMultiplySpectraAvx(const double* a, const double* b, double* dst, int32_t n) noexcept;
int32_t fftComplexMulAccAvx(const double* a, const double* b, double* acc, int32_t count) noexcept;
int32_t fftCopyBytesAvx(const void* src, void* dst, int32_t n) noexcept;
void fftCopyKernelAvx(const void* src, void* dst, int64_t n) noexcept;
void fftCopyStreamAvx(const void* src, void* dst, int64_t n) noexcept;
int32_t fftZeroBytesAvx(void* dst, int32_t n) noexcept;
int32_t fftZeroDoublesAvx(double* dst, int32_t n) noexcept;
void fftZeroKernelAvx(void* dst, int64_t n) noexcept;
void fftZeroStreamAvx(void* dst, int64_t n) noexcept;
int32_t fftScaleAvx(double* data, int32_t n, double factor) noexcept;
void* fftWorkAllocAvx(int32_t bytes) noexcept;
void fftWorkFreeAvx(void* block) noexcept;
int32_t fftMultiplySpectraInPlaceAvx(const double* src, double* dst, int32_t n) noexcept;
void fftComplexMulKernelAvx(const double* a, const double* b, double* dst, uint32_t count) noexcept;
void fftComplexMulInPlaceKernelAvx(const double* src, double* dst, uint32_t count) noexcept;
void fftComplexMulAccKernelAvx(const double* a, const double* b, double* acc, int32_t count, int32_t distA,
                               int32_t distB, int32_t distAcc) noexcept;
void fftComplexMulAccPrefetchAvx(const double* a, const double* b, double* acc, int32_t count) noexcept;
uint8_t* fftSinCosTableAvx(int32_t order, void* out) noexcept;
uint8_t* fftComplexTwiddlesAvx(int32_t m, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftSplitFactorsAvx(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftMergeFactorsAvx(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept;
uint8_t* fftBitRevTableAvx(int32_t m, void* out) noexcept;
uint8_t* fftBitRevTableLargeAvx(int32_t m, int32_t tileBits, void* out) noexcept;
uint8_t* fftBitRevSwapPairsAvx(int32_t blockBits, void* out) noexcept;
void fftLargeOrderSizesAvx(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes) noexcept;
uint8_t* fftLargeOrderTablesAvx(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                void* memory, void* scratch) noexcept;
uint8_t* fftLargeOrderTablesLevelAvx(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                     int32_t level, void* memory) noexcept;
void fftBitReverseInPlaceAvx(double* data, int64_t count, const int32_t* table) noexcept;
void fftBitReverseCopyAvx(const double* src, double* dst, int64_t count, const int32_t* table) noexcept;
void fftBitReverseBlockAvx(double* data, int64_t count, const int32_t* swapList) noexcept;
void fftGatherTileAvx(const double* src, double* tile, int64_t stride, int32_t rows, int32_t cols) noexcept;
void fftScatterTileAvx(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                       int32_t interleave) noexcept;
void fftRealSplitAvx(double* data, int32_t h, const double* factors) noexcept;
void fftRealMergeAvx(const double* src, double* dst, int32_t h, const double* factors) noexcept;
void fftRadix8ForwardAvx(const double* src, double* dst, uint64_t n, const double* twiddles,
                         const int32_t* bitRev, double* work) noexcept;
void fftRadix8InverseAvx(const double* src, double* dst, uint64_t n, const double* twiddles,
                         const int32_t* bitRev, double* work) noexcept;
void fftRadix8ForwardBlockAvx(double* data, int64_t n, const double* twiddles, double* work) noexcept;
void fftRadix8InverseBlockAvx(double* data, int64_t n, const double* twiddles, double* work) noexcept;
void fftRadix8TwiddleForwardAvx(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept;
void fftRadix8TwiddleInverseAvx(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept;
void fftRadix4TwiddleForwardAvx(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept;
void fftRadix4TwiddleInverseAvx(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept;
void fftLargeForwardAvx(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                        double* work) noexcept;
void fftLargeInverseAvx(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                        double* work) noexcept;
void fftLargeForwardLevelAvx(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                             double* work) noexcept;
void fftLargeInverseLevelAvx(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                             double* work) noexcept;
extern const FFTCodeletFn fftForwardCodeletTableAvx[6];
extern const FFTScaledCodeletFn fftForwardScaledCodeletTableAvx[6];
extern const FFTCodeletFn fftForwardComplexCodeletTableAvx[7];
extern const FFTScaledCodeletFn fftForwardComplexScaledCodeletTableAvx[7];
extern const FFTCodeletFn fftInverseCodeletTableAvx[6];
extern const FFTScaledCodeletFn fftInverseScaledCodeletTableAvx[6];
extern const FFTCodeletFn fftInverseComplexCodeletTableAvx[7];
extern const FFTScaledCodeletFn fftInverseComplexScaledCodeletTableAvx[7];
#endif

// One build's routines. Members that a build lacks are null (the AVX build has
// no separate scale kernel; only it has the stream copies and the prefetch step).
struct CFFTBuild
{
    const char* name;
    uint32_t level;
    int32_t realCodeletMaxOrder;    // real orders run by one real codelet
    int32_t complexCodeletMaxOrder; // real orders run by one complex codelet
    int32_t radix8MaxOrder;         // real orders of the half-size radix-8 FFT
    int32_t twoLevelFactorOrder;    // first order with two-level split and merge factors
    int32_t largestLeafOrder;
    int32_t plainBitRevLimit; // complex orders below it use the plain bit reversal
    int32_t lanes;
    int32_t (*querySizes)(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                          uint32_t* initBytes, int32_t* workBytes);
    int32_t (*initSetup)(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                         uint8_t* setupMemory, uint8_t* initBuffer);
    int32_t (*forwardReal)(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work);
    int32_t (*inverseReal)(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work);
    int32_t (*multiplySpectra)(const double* a, const double* b, double* dst, int32_t n);
    int32_t (*complexMulAcc)(const double* a, const double* b, double* acc, int32_t count);
    int32_t (*copyBytes)(const void* src, void* dst, int32_t n);
    void (*copyKernel)(const void* src, void* dst, int64_t n);
    void (*copyStream)(const void* src, void* dst, int64_t n);
    int32_t (*zeroBytes)(void* dst, int32_t n);
    int32_t (*zeroDoubles)(double* dst, int32_t n);
    void (*zeroKernel)(void* dst, int64_t n);
    void (*zeroStream)(void* dst, int64_t n);
    int32_t (*scale)(double* data, int32_t n, double factor);
    void (*scaleKernel)(double* data, int64_t n, double factor);
    void* (*workAlloc)(int32_t bytes);
    void (*workFree)(void* block);
    int32_t (*multiplySpectraInPlace)(const double* src, double* dst, int32_t n);
    void (*complexMulKernel)(const double* a, const double* b, double* dst, uint32_t count);
    void (*complexMulInPlaceKernel)(const double* src, double* dst, uint32_t count);
    void (*complexMulAccKernel)(const double* a, const double* b, double* acc,
                                int32_t count); // two-lane builds
    void (*complexMulAccPrefetch)(const double* a, const double* b, double* acc, int32_t count);
    uint8_t* (*sinCosTable)(int32_t order, void* out);
    uint8_t* (*complexTwiddles)(int32_t m, const double* sine, int32_t sineOrder, void* out);
    uint8_t* (*splitFactors)(int32_t order, const double* sine, int32_t sineOrder, void* out);
    uint8_t* (*mergeFactors)(int32_t order, const double* sine, int32_t sineOrder, void* out);
    uint8_t* (*bitRevTable)(int32_t m, void* out);
    uint8_t* (*bitRevTableLarge)(int32_t m, int32_t tileBits, void* out);
    uint8_t* (*bitRevSwapPairs)(int32_t blockBits, void* out);
    void (*largeOrderSizes)(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes);
    uint8_t* (*largeOrderTables)(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                 void* memory, void* scratch);
    uint8_t* (*largeOrderTablesLevel)(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                      int32_t level, void* memory);
    void (*bitReverseInPlace)(double* data, int64_t count, const int32_t* table);
    void (*bitReverseCopy)(const double* src, double* dst, int64_t count, const int32_t* table);
    void (*bitReverseBlock)(double* data, int64_t count, const int32_t* swapList);
    void (*gatherTile)(const double* src, double* tile, int64_t stride, int32_t rows, int32_t cols);
    void (*scatterTile)(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                        int32_t interleave);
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
    void (*largeForwardLevel)(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                              double* work);
    void (*largeInverseLevel)(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                              double* work);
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
