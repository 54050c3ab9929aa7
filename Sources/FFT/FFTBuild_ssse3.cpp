// The Ssse3 build of the FFT kernels: compiled for SSSE3 only.
#include "FFT/FFTBuilds_p.h"
#include "FFT/FFTKernels_p.h"

namespace zun
{

namespace
{
using B = fft::TraitsSsse3;
}

int32_t fftQuerySizesSsse3(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                           uint32_t* initBytes, int32_t* workBytes) noexcept
{
    return fft::querySizes<B>(order, flag, hint, setupBytes, initBytes, workBytes);
}

int32_t fftInitSetupSsse3(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                          uint8_t* setupMemory, uint8_t* initBuffer) noexcept
{
    return fft::initSetup<B>(setup, order, flag, hint, setupMemory, initBuffer);
}

int32_t fftForwardRealSsse3(const double* src, double* dst, const CRealFFTSetup* setup,
                            uint8_t* work) noexcept
{
    return fft::forwardReal<B>(src, dst, setup, work);
}

int32_t fftInverseRealSsse3(const double* src, double* dst, const CRealFFTSetup* setup,
                            uint8_t* work) noexcept
{
    return fft::inverseReal<B>(src, dst, setup, work);
}

int32_t fftMultiplySpectraSsse3(const double* a, const double* b, double* dst, int32_t n) noexcept
{
    return fft::multiplySpectra<B>(a, b, dst, n);
}

int32_t fftComplexMulAccSsse3(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    return fft::complexMulAcc<B>(a, b, acc, count);
}

int32_t fftCopyBytesSsse3(const void* src, void* dst, int32_t n) noexcept
{
    return fft::copyBytes<B>(src, dst, n);
}

void fftCopyKernelSsse3(const void* src, void* dst, int64_t n) noexcept
{
    fft::copyKernel<B>(src, dst, n);
}

int32_t fftZeroBytesSsse3(void* dst, int32_t n) noexcept
{
    return fft::zeroBytes<B>(dst, n);
}

int32_t fftZeroDoublesSsse3(double* dst, int32_t n) noexcept
{
    return fft::zeroDoubles<B>(dst, n);
}

void fftZeroKernelSsse3(void* dst, int64_t n) noexcept
{
    fft::zeroKernel<B>(dst, n);
}

int32_t fftScaleSsse3(double* data, int32_t n, double factor) noexcept
{
    return fft::scale<B>(data, n, factor);
}

void fftScaleKernelSsse3(double* data, int64_t n, double factor) noexcept
{
    fft::scaleKernel<B>(data, n, factor);
}

void* fftWorkAllocSsse3(int32_t bytes) noexcept
{
    return fft::workAlloc(bytes);
}

void fftWorkFreeSsse3(void* block) noexcept
{
    fft::workFree(block);
}

int32_t fftMultiplySpectraInPlaceSsse3(const double* src, double* dst, int32_t n) noexcept
{
    return fft::multiplySpectraInPlace<B>(src, dst, n);
}

void fftComplexMulKernelSsse3(const double* a, const double* b, double* dst, uint32_t count) noexcept
{
    fft::complexMulKernel(a, b, dst, count);
}

void fftComplexMulInPlaceKernelSsse3(const double* src, double* dst, uint32_t count) noexcept
{
    fft::complexMulInPlaceKernel(src, dst, count);
}

void fftComplexMulAccKernelSsse3(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    fft::complexMulAccKernelTwoLane(a, b, acc, count);
}

uint8_t* fftSinCosTableSsse3(int32_t order, void* out) noexcept
{
    return fft::sinCosTable<B>(order, out);
}

uint8_t* fftComplexTwiddlesSsse3(int32_t m, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::complexTwiddles<B>(m, sine, sineOrder, out);
}

uint8_t* fftSplitFactorsSsse3(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::splitFactors<B>(order, sine, sineOrder, out);
}

uint8_t* fftMergeFactorsSsse3(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::mergeFactors<B>(order, sine, sineOrder, out);
}

uint8_t* fftBitRevTableSsse3(int32_t m, void* out) noexcept
{
    return fft::bitRevTable<B>(m, out);
}

uint8_t* fftBitRevTableLargeSsse3(int32_t m, int32_t tileBits, void* out) noexcept
{
    return fft::bitRevTableLarge<B>(m, tileBits, out);
}

uint8_t* fftBitRevSwapPairsSsse3(int32_t blockBits, void* out) noexcept
{
    return fft::bitRevSwapPairs<B>(blockBits, out);
}

void fftLargeOrderSizesSsse3(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes) noexcept
{
    fft::largeOrderSizes<B>(n, setupBytes, initBytes, workBytes);
}

uint8_t* fftLargeOrderTablesSsse3(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                  void* memory, void* scratch) noexcept
{
    return fft::largeOrderTables<B>(setup, n, sine, sineOrder, memory, scratch);
}

uint8_t* fftLargeOrderTablesLevelSsse3(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                       int32_t level, void* memory) noexcept
{
    return fft::largeOrderTablesLevel<B>(setup, n, sine, sineOrder, level, memory);
}

void fftBitReverseInPlaceSsse3(double* data, int64_t count, const int32_t* table) noexcept
{
    fft::bitReverseInPlace<B>(data, count, table);
}

void fftBitReverseCopySsse3(const double* src, double* dst, int64_t count, const int32_t* table) noexcept
{
    fft::bitReverseCopy<B>(src, dst, count, table);
}

void fftBitReverseBlockSsse3(double* data, int64_t count, const int32_t* swapList) noexcept
{
    fft::bitReverseBlock<B>(data, count, swapList);
}

void fftGatherTileSsse3(const double* src, double* tile, int64_t stride, int32_t rows, int32_t cols) noexcept
{
    fft::gatherTile<B>(src, tile, stride, rows, cols);
}

void fftScatterTileSsse3(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                         int32_t interleave) noexcept
{
    fft::scatterTile<B>(dst, tile, stride, rows, cols, interleave);
}

void fftRealSplitSsse3(double* data, int32_t h, const double* factors) noexcept
{
    fft::realSplit<B>(data, h, factors);
}

void fftRealMergeSsse3(const double* src, double* dst, int32_t h, const double* factors) noexcept
{
    fft::realMerge<B>(src, dst, h, factors);
}

void fftRadix8ForwardSsse3(const double* src, double* dst, uint64_t n, const double* twiddles,
                           const int32_t* bitRev, double* work) noexcept
{
    fft::radix8Complex<B, false>(src, dst, n, twiddles, bitRev, work);
}

void fftRadix8InverseSsse3(const double* src, double* dst, uint64_t n, const double* twiddles,
                           const int32_t* bitRev, double* work) noexcept
{
    fft::radix8Complex<B, true>(src, dst, n, twiddles, bitRev, work);
}

void fftRadix8ForwardBlockSsse3(double* data, int64_t n, const double* twiddles, double* work) noexcept
{
    fft::radix8Block<B, false>(data, n, twiddles, work);
}

void fftRadix8InverseBlockSsse3(double* data, int64_t n, const double* twiddles, double* work) noexcept
{
    fft::radix8Block<B, true>(data, n, twiddles, work);
}

void fftRadix8TwiddleForwardSsse3(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix8TwiddlePass<B, false>(data, span, groups, twiddles);
}

void fftRadix8TwiddleInverseSsse3(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix8TwiddlePass<B, true>(data, span, groups, twiddles);
}

void fftRadix4TwiddleForwardSsse3(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix4TwiddlePass<B, false>(data, span, groups, twiddles);
}

void fftRadix4TwiddleInverseSsse3(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix4TwiddlePass<B, true>(data, span, groups, twiddles);
}

void fftLargeForwardSsse3(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                          double* work) noexcept
{
    fft::largeTransform<B, false>(setup, src, dst, n, work);
}

void fftLargeInverseSsse3(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                          double* work) noexcept
{
    fft::largeTransform<B, true>(setup, src, dst, n, work);
}

void fftLargeForwardLevelSsse3(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                               double* work) noexcept
{
    fft::largeLevel<B, false>(setup, data, n, level, work);
}

void fftLargeInverseLevelSsse3(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                               double* work) noexcept
{
    fft::largeLevel<B, true>(setup, data, n, level, work);
}

// Slots 0 and 1 of the inverse tables hold the direction-free codelets of the forward ones.
const FFTCodeletFn fftForwardCodeletTableSsse3[6] = {
    fft::realForward<B, 0>, fft::realForward<B, 1>, fft::realForward<B, 2>,
    fft::realForward<B, 3>, fft::realForward<B, 4>, fft::realForward<B, 5>,
};
const FFTScaledCodeletFn fftForwardScaledCodeletTableSsse3[6] = {
    fft::realForwardScaled<B, 0>, fft::realForwardScaled<B, 1>, fft::realForwardScaled<B, 2>,
    fft::realForwardScaled<B, 3>, fft::realForwardScaled<B, 4>, fft::realForwardScaled<B, 5>,
};
const FFTCodeletFn fftForwardComplexCodeletTableSsse3[6] = {
    fft::complexCodelet<B, 0, false>, fft::complexCodelet<B, 1, false>, fft::complexCodelet<B, 2, false>,
    fft::complexCodelet<B, 3, false>, fft::complexCodelet<B, 4, false>, fft::complexCodelet<B, 5, false>,
};
const FFTScaledCodeletFn fftForwardComplexScaledCodeletTableSsse3[6] = {
    fft::complexCodeletScaled<B, 0, false>, fft::complexCodeletScaled<B, 1, false>,
    fft::complexCodeletScaled<B, 2, false>, fft::complexCodeletScaled<B, 3, false>,
    fft::complexCodeletScaled<B, 4, false>, fft::complexCodeletScaled<B, 5, false>,
};
const FFTCodeletFn fftInverseCodeletTableSsse3[6] = {
    fft::realForward<B, 0>, fft::realForward<B, 1>, fft::realInverse<B, 2>,
    fft::realInverse<B, 3>, fft::realInverse<B, 4>, fft::realInverse<B, 5>,
};
const FFTScaledCodeletFn fftInverseScaledCodeletTableSsse3[6] = {
    fft::realForwardScaled<B, 0>, fft::realForwardScaled<B, 1>, fft::realInverseScaled<B, 2>,
    fft::realInverseScaled<B, 3>, fft::realInverseScaled<B, 4>, fft::realInverseScaled<B, 5>,
};
const FFTCodeletFn fftInverseComplexCodeletTableSsse3[6] = {
    fft::complexCodelet<B, 0, false>, fft::complexCodelet<B, 1, false>, fft::complexCodelet<B, 2, true>,
    fft::complexCodelet<B, 3, true>,  fft::complexCodelet<B, 4, true>,  fft::complexCodelet<B, 5, true>,
};
const FFTScaledCodeletFn fftInverseComplexScaledCodeletTableSsse3[6] = {
    fft::complexCodeletScaled<B, 0, false>, fft::complexCodeletScaled<B, 1, false>,
    fft::complexCodeletScaled<B, 2, true>,  fft::complexCodeletScaled<B, 3, true>,
    fft::complexCodeletScaled<B, 4, true>,  fft::complexCodeletScaled<B, 5, true>,
};

const CFFTBuild fftBuildSsse3 = {
    "ssse3",
    B::kLevel,
    B::kRealCodeletMax,
    B::kComplexCodeletMax,
    B::kRadix8Max,
    B::kTwoLevelOrder,
    B::kLargestLeaf,
    B::kPlainBitRevLimit,
    B::kLanes,
    fftQuerySizesSsse3,
    fftInitSetupSsse3,
    fftForwardRealSsse3,
    fftInverseRealSsse3,
    fftMultiplySpectraSsse3,
    fftComplexMulAccSsse3,
    fftCopyBytesSsse3,
    fftCopyKernelSsse3,
    nullptr,
    fftZeroBytesSsse3,
    fftZeroDoublesSsse3,
    fftZeroKernelSsse3,
    nullptr,
    fftScaleSsse3,
    fftScaleKernelSsse3,
    fftWorkAllocSsse3,
    fftWorkFreeSsse3,
    fftMultiplySpectraInPlaceSsse3,
    fftComplexMulKernelSsse3,
    fftComplexMulInPlaceKernelSsse3,
    fftComplexMulAccKernelSsse3,
    nullptr,
    fftSinCosTableSsse3,
    fftComplexTwiddlesSsse3,
    fftSplitFactorsSsse3,
    fftMergeFactorsSsse3,
    fftBitRevTableSsse3,
    fftBitRevTableLargeSsse3,
    fftBitRevSwapPairsSsse3,
    fftLargeOrderSizesSsse3,
    fftLargeOrderTablesSsse3,
    fftLargeOrderTablesLevelSsse3,
    fftBitReverseInPlaceSsse3,
    fftBitReverseCopySsse3,
    fftBitReverseBlockSsse3,
    fftGatherTileSsse3,
    fftScatterTileSsse3,
    fftRealSplitSsse3,
    fftRealMergeSsse3,
    fftRadix8ForwardSsse3,
    fftRadix8InverseSsse3,
    fftRadix8ForwardBlockSsse3,
    fftRadix8InverseBlockSsse3,
    fftRadix8TwiddleForwardSsse3,
    fftRadix8TwiddleInverseSsse3,
    fftRadix4TwiddleForwardSsse3,
    fftRadix4TwiddleInverseSsse3,
    fftLargeForwardSsse3,
    fftLargeInverseSsse3,
    fftLargeForwardLevelSsse3,
    fftLargeInverseLevelSsse3,
    fftForwardCodeletTableSsse3,
    fftForwardScaledCodeletTableSsse3,
    fftForwardComplexCodeletTableSsse3,
    fftForwardComplexScaledCodeletTableSsse3,
    fftInverseCodeletTableSsse3,
    fftInverseScaledCodeletTableSsse3,
    fftInverseComplexCodeletTableSsse3,
    fftInverseComplexScaledCodeletTableSsse3,
    6,
};

} // namespace zun
