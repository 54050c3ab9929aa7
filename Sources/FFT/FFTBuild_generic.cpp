// The Generic build of the FFT kernels: the x86-64 baseline (SSE2), or plain doubles elsewhere.
#include "FFT/FFTBuilds_p.h"
#include "FFT/FFTKernels_p.h"

namespace zun
{

namespace
{
using B = fft::TraitsGeneric;
}

int32_t fftQuerySizesGeneric(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes,
                             uint32_t* initBytes, int32_t* workBytes) noexcept
{
    return fft::querySizes<B>(order, flag, hint, setupBytes, initBytes, workBytes);
}

int32_t fftInitSetupGeneric(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                            uint8_t* setupMemory, uint8_t* initBuffer) noexcept
{
    return fft::initSetup<B>(setup, order, flag, hint, setupMemory, initBuffer);
}

int32_t fftForwardRealGeneric(const double* src, double* dst, const CRealFFTSetup* setup,
                              uint8_t* work) noexcept
{
    return fft::forwardReal<B>(src, dst, setup, work);
}

int32_t fftInverseRealGeneric(const double* src, double* dst, const CRealFFTSetup* setup,
                              uint8_t* work) noexcept
{
    return fft::inverseReal<B>(src, dst, setup, work);
}

int32_t fftMultiplySpectraGeneric(const double* a, const double* b, double* dst, int32_t n) noexcept
{
    return fft::multiplySpectra<B>(a, b, dst, n);
}

int32_t fftComplexMulAccGeneric(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    return fft::complexMulAcc<B>(a, b, acc, count);
}

int32_t fftCopyBytesGeneric(const void* src, void* dst, int32_t n) noexcept
{
    return fft::copyBytes<B>(src, dst, n);
}

void fftCopyKernelGeneric(const void* src, void* dst, int64_t n) noexcept
{
    fft::copyKernel<B>(src, dst, n);
}

int32_t fftZeroBytesGeneric(void* dst, int32_t n) noexcept
{
    return fft::zeroBytes<B>(dst, n);
}

int32_t fftZeroDoublesGeneric(double* dst, int32_t n) noexcept
{
    return fft::zeroDoubles<B>(dst, n);
}

void fftZeroKernelGeneric(void* dst, int64_t n) noexcept
{
    fft::zeroKernel<B>(dst, n);
}

int32_t fftScaleGeneric(double* data, int32_t n, double factor) noexcept
{
    return fft::scale<B>(data, n, factor);
}

void fftScaleKernelGeneric(double* data, int64_t n, double factor) noexcept
{
    fft::scaleKernel<B>(data, n, factor);
}

void* fftWorkAllocGeneric(int32_t bytes) noexcept
{
    return fft::workAlloc(bytes);
}

void fftWorkFreeGeneric(void* block) noexcept
{
    fft::workFree(block);
}

int32_t fftMultiplySpectraInPlaceGeneric(const double* src, double* dst, int32_t n) noexcept
{
    return fft::multiplySpectraInPlace<B>(src, dst, n);
}

void fftComplexMulKernelGeneric(const double* a, const double* b, double* dst, uint32_t count) noexcept
{
    fft::complexMulKernel(a, b, dst, count);
}

void fftComplexMulInPlaceKernelGeneric(const double* src, double* dst, uint32_t count) noexcept
{
    fft::complexMulInPlaceKernel(src, dst, count);
}

void fftComplexMulAccKernelGeneric(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    fft::complexMulAccKernelTwoLane(a, b, acc, count);
}

uint8_t* fftSinCosTableGeneric(int32_t order, void* out) noexcept
{
    return fft::sinCosTable<B>(order, out);
}

uint8_t* fftComplexTwiddlesGeneric(int32_t m, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::complexTwiddles<B>(m, sine, sineOrder, out);
}

uint8_t* fftSplitFactorsGeneric(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::splitFactors<B>(order, sine, sineOrder, out);
}

uint8_t* fftMergeFactorsGeneric(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::mergeFactors<B>(order, sine, sineOrder, out);
}

uint8_t* fftBitRevTableGeneric(int32_t m, void* out) noexcept
{
    return fft::bitRevTable<B>(m, out);
}

uint8_t* fftBitRevTableLargeGeneric(int32_t m, int32_t tileBits, void* out) noexcept
{
    return fft::bitRevTableLarge<B>(m, tileBits, out);
}

uint8_t* fftBitRevSwapPairsGeneric(int32_t blockBits, void* out) noexcept
{
    return fft::bitRevSwapPairs<B>(blockBits, out);
}

void fftLargeOrderSizesGeneric(int32_t n, int32_t* setupBytes, int32_t* initBytes,
                               int32_t* workBytes) noexcept
{
    fft::largeOrderSizes<B>(n, setupBytes, initBytes, workBytes);
}

uint8_t* fftLargeOrderTablesGeneric(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                    void* memory, void* scratch) noexcept
{
    return fft::largeOrderTables<B>(setup, n, sine, sineOrder, memory, scratch);
}

uint8_t* fftLargeOrderTablesLevelGeneric(CRealFFTSetup* setup, int32_t n, const double* sine,
                                         int32_t sineOrder, int32_t level, void* memory) noexcept
{
    return fft::largeOrderTablesLevel<B>(setup, n, sine, sineOrder, level, memory);
}

void fftBitReverseInPlaceGeneric(double* data, int64_t count, const int32_t* table) noexcept
{
    fft::bitReverseInPlace<B>(data, count, table);
}

void fftBitReverseCopyGeneric(const double* src, double* dst, int64_t count, const int32_t* table) noexcept
{
    fft::bitReverseCopy<B>(src, dst, count, table);
}

void fftBitReverseBlockGeneric(double* data, int64_t count, const int32_t* swapList) noexcept
{
    fft::bitReverseBlock<B>(data, count, swapList);
}

void fftGatherTileGeneric(const double* src, double* tile, int64_t stride, int32_t rows,
                          int32_t cols) noexcept
{
    fft::gatherTile<B>(src, tile, stride, rows, cols);
}

void fftScatterTileGeneric(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                           int32_t interleave) noexcept
{
    fft::scatterTile<B>(dst, tile, stride, rows, cols, interleave);
}

void fftRealSplitGeneric(double* data, int32_t h, const double* factors) noexcept
{
    fft::realSplit<B>(data, h, factors);
}

void fftRealMergeGeneric(const double* src, double* dst, int32_t h, const double* factors) noexcept
{
    fft::realMerge<B>(src, dst, h, factors);
}

void fftRadix8ForwardGeneric(const double* src, double* dst, uint64_t n, const double* twiddles,
                             const int32_t* bitRev, double* work) noexcept
{
    fft::radix8Complex<B, false>(src, dst, n, twiddles, bitRev, work);
}

void fftRadix8InverseGeneric(const double* src, double* dst, uint64_t n, const double* twiddles,
                             const int32_t* bitRev, double* work) noexcept
{
    fft::radix8Complex<B, true>(src, dst, n, twiddles, bitRev, work);
}

void fftRadix8ForwardBlockGeneric(double* data, int64_t n, const double* twiddles, double* work) noexcept
{
    fft::radix8Block<B, false>(data, n, twiddles, work);
}

void fftRadix8InverseBlockGeneric(double* data, int64_t n, const double* twiddles, double* work) noexcept
{
    fft::radix8Block<B, true>(data, n, twiddles, work);
}

void fftRadix8TwiddleForwardGeneric(double* data, int32_t span, int32_t groups,
                                    const double* twiddles) noexcept
{
    fft::radix8TwiddlePass<B, false>(data, span, groups, twiddles);
}

void fftRadix8TwiddleInverseGeneric(double* data, int32_t span, int32_t groups,
                                    const double* twiddles) noexcept
{
    fft::radix8TwiddlePass<B, true>(data, span, groups, twiddles);
}

void fftRadix4TwiddleForwardGeneric(double* data, int32_t span, int32_t groups,
                                    const double* twiddles) noexcept
{
    fft::radix4TwiddlePass<B, false>(data, span, groups, twiddles);
}

void fftRadix4TwiddleInverseGeneric(double* data, int32_t span, int32_t groups,
                                    const double* twiddles) noexcept
{
    fft::radix4TwiddlePass<B, true>(data, span, groups, twiddles);
}

void fftLargeForwardGeneric(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                            double* work) noexcept
{
    fft::largeTransform<B, false>(setup, src, dst, n, work);
}

void fftLargeInverseGeneric(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                            double* work) noexcept
{
    fft::largeTransform<B, true>(setup, src, dst, n, work);
}

void fftLargeForwardLevelGeneric(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                                 double* work) noexcept
{
    fft::largeLevel<B, false>(setup, data, n, level, work);
}

void fftLargeInverseLevelGeneric(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                                 double* work) noexcept
{
    fft::largeLevel<B, true>(setup, data, n, level, work);
}

// Slots 0 and 1 of the inverse tables hold the direction-free codelets of the forward ones.
const FFTCodeletFn fftForwardCodeletTableGeneric[6] = {
    fft::realForward<B, 0>, fft::realForward<B, 1>, fft::realForward<B, 2>,
    fft::realForward<B, 3>, fft::realForward<B, 4>, fft::realForward<B, 5>,
};
const FFTScaledCodeletFn fftForwardScaledCodeletTableGeneric[6] = {
    fft::realForwardScaled<B, 0>, fft::realForwardScaled<B, 1>, fft::realForwardScaled<B, 2>,
    fft::realForwardScaled<B, 3>, fft::realForwardScaled<B, 4>, fft::realForwardScaled<B, 5>,
};
const FFTCodeletFn fftForwardComplexCodeletTableGeneric[6] = {
    fft::complexCodelet<B, 0, false>, fft::complexCodelet<B, 1, false>, fft::complexCodelet<B, 2, false>,
    fft::complexCodelet<B, 3, false>, fft::complexCodelet<B, 4, false>, fft::complexCodelet<B, 5, false>,
};
const FFTScaledCodeletFn fftForwardComplexScaledCodeletTableGeneric[6] = {
    fft::complexCodeletScaled<B, 0, false>, fft::complexCodeletScaled<B, 1, false>,
    fft::complexCodeletScaled<B, 2, false>, fft::complexCodeletScaled<B, 3, false>,
    fft::complexCodeletScaled<B, 4, false>, fft::complexCodeletScaled<B, 5, false>,
};
const FFTCodeletFn fftInverseCodeletTableGeneric[6] = {
    fft::realForward<B, 0>, fft::realForward<B, 1>, fft::realInverse<B, 2>,
    fft::realInverse<B, 3>, fft::realInverse<B, 4>, fft::realInverse<B, 5>,
};
const FFTScaledCodeletFn fftInverseScaledCodeletTableGeneric[6] = {
    fft::realForwardScaled<B, 0>, fft::realForwardScaled<B, 1>, fft::realInverseScaled<B, 2>,
    fft::realInverseScaled<B, 3>, fft::realInverseScaled<B, 4>, fft::realInverseScaled<B, 5>,
};
const FFTCodeletFn fftInverseComplexCodeletTableGeneric[6] = {
    fft::complexCodelet<B, 0, false>, fft::complexCodelet<B, 1, false>, fft::complexCodelet<B, 2, true>,
    fft::complexCodelet<B, 3, true>,  fft::complexCodelet<B, 4, true>,  fft::complexCodelet<B, 5, true>,
};
const FFTScaledCodeletFn fftInverseComplexScaledCodeletTableGeneric[6] = {
    fft::complexCodeletScaled<B, 0, false>, fft::complexCodeletScaled<B, 1, false>,
    fft::complexCodeletScaled<B, 2, true>,  fft::complexCodeletScaled<B, 3, true>,
    fft::complexCodeletScaled<B, 4, true>,  fft::complexCodeletScaled<B, 5, true>,
};

const CFFTBuild fftBuildGeneric = {
    "generic",
    B::kLevel,
    B::kRealCodeletMax,
    B::kComplexCodeletMax,
    B::kRadix8Max,
    B::kTwoLevelOrder,
    B::kLargestLeaf,
    B::kPlainBitRevLimit,
    B::kLanes,
    fftQuerySizesGeneric,
    fftInitSetupGeneric,
    fftForwardRealGeneric,
    fftInverseRealGeneric,
    fftMultiplySpectraGeneric,
    fftComplexMulAccGeneric,
    fftCopyBytesGeneric,
    fftCopyKernelGeneric,
    nullptr,
    fftZeroBytesGeneric,
    fftZeroDoublesGeneric,
    fftZeroKernelGeneric,
    nullptr,
    fftScaleGeneric,
    fftScaleKernelGeneric,
    fftWorkAllocGeneric,
    fftWorkFreeGeneric,
    fftMultiplySpectraInPlaceGeneric,
    fftComplexMulKernelGeneric,
    fftComplexMulInPlaceKernelGeneric,
    fftComplexMulAccKernelGeneric,
    nullptr,
    fftSinCosTableGeneric,
    fftComplexTwiddlesGeneric,
    fftSplitFactorsGeneric,
    fftMergeFactorsGeneric,
    fftBitRevTableGeneric,
    fftBitRevTableLargeGeneric,
    fftBitRevSwapPairsGeneric,
    fftLargeOrderSizesGeneric,
    fftLargeOrderTablesGeneric,
    fftLargeOrderTablesLevelGeneric,
    fftBitReverseInPlaceGeneric,
    fftBitReverseCopyGeneric,
    fftBitReverseBlockGeneric,
    fftGatherTileGeneric,
    fftScatterTileGeneric,
    fftRealSplitGeneric,
    fftRealMergeGeneric,
    fftRadix8ForwardGeneric,
    fftRadix8InverseGeneric,
    fftRadix8ForwardBlockGeneric,
    fftRadix8InverseBlockGeneric,
    fftRadix8TwiddleForwardGeneric,
    fftRadix8TwiddleInverseGeneric,
    fftRadix4TwiddleForwardGeneric,
    fftRadix4TwiddleInverseGeneric,
    fftLargeForwardGeneric,
    fftLargeInverseGeneric,
    fftLargeForwardLevelGeneric,
    fftLargeInverseLevelGeneric,
    fftForwardCodeletTableGeneric,
    fftForwardScaledCodeletTableGeneric,
    fftForwardComplexCodeletTableGeneric,
    fftForwardComplexScaledCodeletTableGeneric,
    fftInverseCodeletTableGeneric,
    fftInverseScaledCodeletTableGeneric,
    fftInverseComplexCodeletTableGeneric,
    fftInverseComplexScaledCodeletTableGeneric,
    6,
};

} // namespace zun
