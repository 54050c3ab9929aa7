// The Sse41 build of the FFT kernels: compiled for SSE4.1 only.
#include "FFT/FFTBuilds_p.h"
#include "FFT/FFTKernels_p.h"

namespace zun
{

namespace
{
using B = fft::TraitsSse41;
}

int32_t fftQuerySizesSse41(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                           uint32_t* initBytes, int32_t* workBytes) noexcept
{
    return fft::querySizes<B>(order, flag, hint, setupBytes, initBytes, workBytes);
}

int32_t fftInitSetupSse41(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                          uint8_t* setupMemory, uint8_t* initBuffer) noexcept
{
    return fft::initSetup<B>(setup, order, flag, hint, setupMemory, initBuffer);
}

int32_t fftForwardRealSse41(const double* src, double* dst, const CRealFFTSetup* setup,
                            uint8_t* work) noexcept
{
    return fft::forwardReal<B>(src, dst, setup, work);
}

int32_t fftInverseRealSse41(const double* src, double* dst, const CRealFFTSetup* setup,
                            uint8_t* work) noexcept
{
    return fft::inverseReal<B>(src, dst, setup, work);
}

int32_t fftMultiplySpectraSse41(const double* a, const double* b, double* dst, int32_t n) noexcept
{
    return fft::multiplySpectra<B>(a, b, dst, n);
}

int32_t fftComplexMulAccSse41(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    return fft::complexMulAcc<B>(a, b, acc, count);
}

int32_t fftCopyBytesSse41(const void* src, void* dst, int32_t n) noexcept
{
    return fft::copyBytes<B>(src, dst, n);
}

void fftCopyKernelSse41(const void* src, void* dst, int64_t n) noexcept
{
    fft::copyKernel<B>(src, dst, n);
}

int32_t fftZeroBytesSse41(void* dst, int32_t n) noexcept
{
    return fft::zeroBytes<B>(dst, n);
}

int32_t fftZeroDoublesSse41(double* dst, int32_t n) noexcept
{
    return fft::zeroDoubles<B>(dst, n);
}

void fftZeroKernelSse41(void* dst, int64_t n) noexcept
{
    fft::zeroKernel<B>(dst, n);
}

int32_t fftScaleSse41(double* data, int32_t n, double factor) noexcept
{
    return fft::scale<B>(data, n, factor);
}

void fftScaleKernelSse41(double* data, int64_t n, double factor) noexcept
{
    fft::scaleKernel<B>(data, n, factor);
}

void* fftWorkAllocSse41(int32_t bytes) noexcept
{
    return fft::workAlloc(bytes);
}

void fftWorkFreeSse41(void* block) noexcept
{
    fft::workFree(block);
}

int32_t fftMultiplySpectraInPlaceSse41(const double* src, double* dst, int32_t n) noexcept
{
    return fft::multiplySpectraInPlace<B>(src, dst, n);
}

void fftComplexMulKernelSse41(const double* a, const double* b, double* dst, uint32_t count) noexcept
{
    fft::complexMulKernel(a, b, dst, count);
}

void fftComplexMulInPlaceKernelSse41(const double* src, double* dst, uint32_t count) noexcept
{
    fft::complexMulInPlaceKernel(src, dst, count);
}

void fftComplexMulAccKernelSse41(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    fft::complexMulAccKernelTwoLane(a, b, acc, count);
}

uint8_t* fftSinCosTableSse41(int32_t order, void* out) noexcept
{
    return fft::sinCosTable<B>(order, out);
}

uint8_t* fftComplexTwiddlesSse41(int32_t m, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::complexTwiddles<B>(m, sine, sineOrder, out);
}

uint8_t* fftSplitFactorsSse41(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::splitFactors<B>(order, sine, sineOrder, out);
}

uint8_t* fftMergeFactorsSse41(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::mergeFactors<B>(order, sine, sineOrder, out);
}

uint8_t* fftBitRevTableSse41(int32_t m, void* out) noexcept
{
    return fft::bitRevTable<B>(m, out);
}

uint8_t* fftBitRevTableLargeSse41(int32_t m, int32_t tileBits, void* out) noexcept
{
    return fft::bitRevTableLarge<B>(m, tileBits, out);
}

uint8_t* fftBitRevSwapPairsSse41(int32_t blockBits, void* out) noexcept
{
    return fft::bitRevSwapPairs<B>(blockBits, out);
}

void fftLargeOrderSizesSse41(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes) noexcept
{
    fft::largeOrderSizes<B>(n, setupBytes, initBytes, workBytes);
}

uint8_t* fftLargeOrderTablesSse41(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                  void* memory, void* scratch) noexcept
{
    return fft::largeOrderTables<B>(setup, n, sine, sineOrder, memory, scratch);
}

uint8_t* fftLargeOrderTablesLevelSse41(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                       int32_t level, void* memory) noexcept
{
    return fft::largeOrderTablesLevel<B>(setup, n, sine, sineOrder, level, memory);
}

void fftBitReverseInPlaceSse41(double* data, int64_t count, const int32_t* table) noexcept
{
    fft::bitReverseInPlace<B>(data, count, table);
}

void fftBitReverseCopySse41(const double* src, double* dst, int64_t count, const int32_t* table) noexcept
{
    fft::bitReverseCopy<B>(src, dst, count, table);
}

void fftBitReverseBlockSse41(double* data, int64_t count, const int32_t* swapList) noexcept
{
    fft::bitReverseBlock<B>(data, count, swapList);
}

void fftGatherTileSse41(const double* src, double* tile, int64_t stride, int32_t rows, int32_t cols) noexcept
{
    fft::gatherTile<B>(src, tile, stride, rows, cols);
}

void fftScatterTileSse41(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                         int32_t interleave) noexcept
{
    fft::scatterTile<B>(dst, tile, stride, rows, cols, interleave);
}

void fftRealSplitSse41(double* data, int32_t h, const double* factors) noexcept
{
    fft::realSplit<B>(data, h, factors);
}

void fftRealMergeSse41(const double* src, double* dst, int32_t h, const double* factors) noexcept
{
    fft::realMerge<B>(src, dst, h, factors);
}

void fftRadix8ForwardSse41(const double* src, double* dst, uint64_t n, const double* twiddles,
                           const int32_t* bitRev, double* work) noexcept
{
    fft::radix8Complex<B, false>(src, dst, n, twiddles, bitRev, work);
}

void fftRadix8InverseSse41(const double* src, double* dst, uint64_t n, const double* twiddles,
                           const int32_t* bitRev, double* work) noexcept
{
    fft::radix8Complex<B, true>(src, dst, n, twiddles, bitRev, work);
}

void fftRadix8ForwardBlockSse41(double* data, int64_t n, const double* twiddles, double* work) noexcept
{
    fft::radix8Block<B, false>(data, n, twiddles, work);
}

void fftRadix8InverseBlockSse41(double* data, int64_t n, const double* twiddles, double* work) noexcept
{
    fft::radix8Block<B, true>(data, n, twiddles, work);
}

void fftRadix8TwiddleForwardSse41(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix8TwiddlePass<B, false>(data, span, groups, twiddles);
}

void fftRadix8TwiddleInverseSse41(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix8TwiddlePass<B, true>(data, span, groups, twiddles);
}

void fftRadix4TwiddleForwardSse41(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix4TwiddlePass<B, false>(data, span, groups, twiddles);
}

void fftRadix4TwiddleInverseSse41(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix4TwiddlePass<B, true>(data, span, groups, twiddles);
}

void fftLargeForwardSse41(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                          double* work) noexcept
{
    fft::largeTransform<B, false>(setup, src, dst, n, work);
}

void fftLargeInverseSse41(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                          double* work) noexcept
{
    fft::largeTransform<B, true>(setup, src, dst, n, work);
}

void fftLargeForwardLevelSse41(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                               double* work) noexcept
{
    fft::largeLevel<B, false>(setup, data, n, level, work);
}

void fftLargeInverseLevelSse41(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                               double* work) noexcept
{
    fft::largeLevel<B, true>(setup, data, n, level, work);
}

// Slots 0 and 1 of the inverse tables hold the direction-free codelets of the forward ones.
const FFTCodeletFn fftForwardCodeletTableSse41[6] = {
    fft::realForward<B, 0>, fft::realForward<B, 1>, fft::realForward<B, 2>,
    fft::realForward<B, 3>, fft::realForward<B, 4>, fft::realForward<B, 5>,
};
const FFTScaledCodeletFn fftForwardScaledCodeletTableSse41[6] = {
    fft::realForwardScaled<B, 0>, fft::realForwardScaled<B, 1>, fft::realForwardScaled<B, 2>,
    fft::realForwardScaled<B, 3>, fft::realForwardScaled<B, 4>, fft::realForwardScaled<B, 5>,
};
const FFTCodeletFn fftForwardComplexCodeletTableSse41[6] = {
    fft::complexCodelet<B, 0, false>, fft::complexCodelet<B, 1, false>, fft::complexCodelet<B, 2, false>,
    fft::complexCodelet<B, 3, false>, fft::complexCodelet<B, 4, false>, fft::complexCodelet<B, 5, false>,
};
const FFTScaledCodeletFn fftForwardComplexScaledCodeletTableSse41[6] = {
    fft::complexCodeletScaled<B, 0, false>, fft::complexCodeletScaled<B, 1, false>,
    fft::complexCodeletScaled<B, 2, false>, fft::complexCodeletScaled<B, 3, false>,
    fft::complexCodeletScaled<B, 4, false>, fft::complexCodeletScaled<B, 5, false>,
};
const FFTCodeletFn fftInverseCodeletTableSse41[6] = {
    fft::realForward<B, 0>, fft::realForward<B, 1>, fft::realInverse<B, 2>,
    fft::realInverse<B, 3>, fft::realInverse<B, 4>, fft::realInverse<B, 5>,
};
const FFTScaledCodeletFn fftInverseScaledCodeletTableSse41[6] = {
    fft::realForwardScaled<B, 0>, fft::realForwardScaled<B, 1>, fft::realInverseScaled<B, 2>,
    fft::realInverseScaled<B, 3>, fft::realInverseScaled<B, 4>, fft::realInverseScaled<B, 5>,
};
const FFTCodeletFn fftInverseComplexCodeletTableSse41[6] = {
    fft::complexCodelet<B, 0, false>, fft::complexCodelet<B, 1, false>, fft::complexCodelet<B, 2, true>,
    fft::complexCodelet<B, 3, true>,  fft::complexCodelet<B, 4, true>,  fft::complexCodelet<B, 5, true>,
};
const FFTScaledCodeletFn fftInverseComplexScaledCodeletTableSse41[6] = {
    fft::complexCodeletScaled<B, 0, false>, fft::complexCodeletScaled<B, 1, false>,
    fft::complexCodeletScaled<B, 2, true>,  fft::complexCodeletScaled<B, 3, true>,
    fft::complexCodeletScaled<B, 4, true>,  fft::complexCodeletScaled<B, 5, true>,
};

const CFFTBuild fftBuildSse41 = {
    "sse41",
    B::kLevel,
    B::kRealCodeletMax,
    B::kComplexCodeletMax,
    B::kRadix8Max,
    B::kTwoLevelOrder,
    B::kLargestLeaf,
    B::kPlainBitRevLimit,
    B::kLanes,
    fftQuerySizesSse41,
    fftInitSetupSse41,
    fftForwardRealSse41,
    fftInverseRealSse41,
    fftMultiplySpectraSse41,
    fftComplexMulAccSse41,
    fftCopyBytesSse41,
    fftCopyKernelSse41,
    nullptr,
    fftZeroBytesSse41,
    fftZeroDoublesSse41,
    fftZeroKernelSse41,
    nullptr,
    fftScaleSse41,
    fftScaleKernelSse41,
    fftWorkAllocSse41,
    fftWorkFreeSse41,
    fftMultiplySpectraInPlaceSse41,
    fftComplexMulKernelSse41,
    fftComplexMulInPlaceKernelSse41,
    fftComplexMulAccKernelSse41,
    nullptr,
    fftSinCosTableSse41,
    fftComplexTwiddlesSse41,
    fftSplitFactorsSse41,
    fftMergeFactorsSse41,
    fftBitRevTableSse41,
    fftBitRevTableLargeSse41,
    fftBitRevSwapPairsSse41,
    fftLargeOrderSizesSse41,
    fftLargeOrderTablesSse41,
    fftLargeOrderTablesLevelSse41,
    fftBitReverseInPlaceSse41,
    fftBitReverseCopySse41,
    fftBitReverseBlockSse41,
    fftGatherTileSse41,
    fftScatterTileSse41,
    fftRealSplitSse41,
    fftRealMergeSse41,
    fftRadix8ForwardSse41,
    fftRadix8InverseSse41,
    fftRadix8ForwardBlockSse41,
    fftRadix8InverseBlockSse41,
    fftRadix8TwiddleForwardSse41,
    fftRadix8TwiddleInverseSse41,
    fftRadix4TwiddleForwardSse41,
    fftRadix4TwiddleInverseSse41,
    fftLargeForwardSse41,
    fftLargeInverseSse41,
    fftLargeForwardLevelSse41,
    fftLargeInverseLevelSse41,
    fftForwardCodeletTableSse41,
    fftForwardScaledCodeletTableSse41,
    fftForwardComplexCodeletTableSse41,
    fftForwardComplexScaledCodeletTableSse41,
    fftInverseCodeletTableSse41,
    fftInverseScaledCodeletTableSse41,
    fftInverseComplexCodeletTableSse41,
    fftInverseComplexScaledCodeletTableSse41,
    6,
};

} // namespace zun
