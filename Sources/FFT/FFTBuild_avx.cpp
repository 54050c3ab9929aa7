// The Avx build of the FFT kernels: compiled for AVX only.
#include "FFT/FFTBuilds_p.h"
#include "FFT/FFTKernels_p.h"

namespace zun
{

namespace
{
using B = fft::TraitsAvx;
}

int32_t fftQuerySizesAvx(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes, uint32_t* initBytes,
                         int32_t* workBytes) noexcept
{
    return fft::querySizes<B>(order, flag, hint, setupBytes, initBytes, workBytes);
}

int32_t fftInitSetupAvx(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint,
                        uint8_t* setupMemory, uint8_t* initBuffer) noexcept
{
    return fft::initSetup<B>(setup, order, flag, hint, setupMemory, initBuffer);
}

int32_t fftForwardRealAvx(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work) noexcept
{
    return fft::forwardReal<B>(src, dst, setup, work);
}

int32_t fftInverseRealAvx(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work) noexcept
{
    return fft::inverseReal<B>(src, dst, setup, work);
}

int32_t fftMultiplySpectraAvx(const double* a, const double* b, double* dst, int32_t n) noexcept
{
    return fft::multiplySpectra<B>(a, b, dst, n);
}

int32_t fftComplexMulAccAvx(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    return fft::complexMulAcc<B>(a, b, acc, count);
}

int32_t fftCopyBytesAvx(const void* src, void* dst, int32_t n) noexcept
{
    return fft::copyBytes<B>(src, dst, n);
}

void fftCopyKernelAvx(const void* src, void* dst, int64_t n) noexcept
{
    fft::fftCopyKernelAvxImpl(src, dst, n);
}

void fftCopyStreamAvx(const void* src, void* dst, int64_t n) noexcept
{
    fft::fftCopyStreamAvxImpl(src, dst, n);
}

int32_t fftZeroBytesAvx(void* dst, int32_t n) noexcept
{
    return fft::zeroBytes<B>(dst, n);
}

int32_t fftZeroDoublesAvx(double* dst, int32_t n) noexcept
{
    return fft::zeroDoubles<B>(dst, n);
}

void fftZeroKernelAvx(void* dst, int64_t n) noexcept
{
    fft::fftZeroKernelAvxImpl(dst, n);
}

void fftZeroStreamAvx(void* dst, int64_t n) noexcept
{
    fft::fftZeroStreamAvxImpl(dst, n);
}

int32_t fftScaleAvx(double* data, int32_t n, double factor) noexcept
{
    return fft::scale<B>(data, n, factor);
}

void* fftWorkAllocAvx(int32_t bytes) noexcept
{
    return fft::workAlloc(bytes);
}

void fftWorkFreeAvx(void* block) noexcept
{
    fft::workFree(block);
}

int32_t fftMultiplySpectraInPlaceAvx(const double* src, double* dst, int32_t n) noexcept
{
    return fft::multiplySpectraInPlace<B>(src, dst, n);
}

void fftComplexMulKernelAvx(const double* a, const double* b, double* dst, uint32_t count) noexcept
{
    fft::complexMulKernel(a, b, dst, count);
}

void fftComplexMulInPlaceKernelAvx(const double* src, double* dst, uint32_t count) noexcept
{
    fft::complexMulInPlaceKernel(src, dst, count);
}

void fftComplexMulAccKernelAvx(const double* a, const double* b, double* acc, int32_t count, int32_t distA,
                               int32_t distB, int32_t distAcc) noexcept
{
    fft::fftComplexMulAccKernelAvxImpl(a, b, acc, count, distA, distB, distAcc);
}

void fftComplexMulAccPrefetchAvx(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    fft::fftComplexMulAccPrefetchAvxImpl(a, b, acc, count);
}

uint8_t* fftSinCosTableAvx(int32_t order, void* out) noexcept
{
    return fft::sinCosTable<B>(order, out);
}

uint8_t* fftComplexTwiddlesAvx(int32_t m, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::complexTwiddles<B>(m, sine, sineOrder, out);
}

uint8_t* fftSplitFactorsAvx(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::splitFactors<B>(order, sine, sineOrder, out);
}

uint8_t* fftMergeFactorsAvx(int32_t order, const double* sine, int32_t sineOrder, void* out) noexcept
{
    return fft::mergeFactors<B>(order, sine, sineOrder, out);
}

uint8_t* fftBitRevTableAvx(int32_t m, void* out) noexcept
{
    return fft::bitRevTable<B>(m, out);
}

uint8_t* fftBitRevTableLargeAvx(int32_t m, int32_t tileBits, void* out) noexcept
{
    return fft::bitRevTableLarge<B>(m, tileBits, out);
}

uint8_t* fftBitRevSwapPairsAvx(int32_t blockBits, void* out) noexcept
{
    return fft::bitRevSwapPairs<B>(blockBits, out);
}

void fftLargeOrderSizesAvx(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes) noexcept
{
    fft::largeOrderSizes<B>(n, setupBytes, initBytes, workBytes);
}

uint8_t* fftLargeOrderTablesAvx(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                void* memory, void* scratch) noexcept
{
    return fft::largeOrderTables<B>(setup, n, sine, sineOrder, memory, scratch);
}

uint8_t* fftLargeOrderTablesLevelAvx(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                                     int32_t level, void* memory) noexcept
{
    return fft::largeOrderTablesLevel<B>(setup, n, sine, sineOrder, level, memory);
}

void fftBitReverseInPlaceAvx(double* data, int64_t count, const int32_t* table) noexcept
{
    fft::bitReverseInPlace<B>(data, count, table);
}

void fftBitReverseCopyAvx(const double* src, double* dst, int64_t count, const int32_t* table) noexcept
{
    fft::bitReverseCopy<B>(src, dst, count, table);
}

void fftBitReverseBlockAvx(double* data, int64_t count, const int32_t* swapList) noexcept
{
    fft::bitReverseBlock<B>(data, count, swapList);
}

void fftGatherTileAvx(const double* src, double* tile, int64_t stride, int32_t rows, int32_t cols) noexcept
{
    fft::gatherTile<B>(src, tile, stride, rows, cols);
}

void fftScatterTileAvx(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                       int32_t interleave) noexcept
{
    fft::scatterTile<B>(dst, tile, stride, rows, cols, interleave);
}

void fftRealSplitAvx(double* data, int32_t h, const double* factors) noexcept
{
    fft::realSplit<B>(data, h, factors);
}

void fftRealMergeAvx(const double* src, double* dst, int32_t h, const double* factors) noexcept
{
    fft::realMerge<B>(src, dst, h, factors);
}

void fftRadix8ForwardAvx(const double* src, double* dst, uint64_t n, const double* twiddles,
                         const int32_t* bitRev, double* work) noexcept
{
    fft::radix8Complex<B, false>(src, dst, n, twiddles, bitRev, work);
}

void fftRadix8InverseAvx(const double* src, double* dst, uint64_t n, const double* twiddles,
                         const int32_t* bitRev, double* work) noexcept
{
    fft::radix8Complex<B, true>(src, dst, n, twiddles, bitRev, work);
}

void fftRadix8ForwardBlockAvx(double* data, int64_t n, const double* twiddles, double* work) noexcept
{
    fft::radix8Block<B, false>(data, n, twiddles, work);
}

void fftRadix8InverseBlockAvx(double* data, int64_t n, const double* twiddles, double* work) noexcept
{
    fft::radix8Block<B, true>(data, n, twiddles, work);
}

void fftRadix8TwiddleForwardAvx(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix8TwiddlePass<B, false>(data, span, groups, twiddles);
}

void fftRadix8TwiddleInverseAvx(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix8TwiddlePass<B, true>(data, span, groups, twiddles);
}

void fftRadix4TwiddleForwardAvx(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix4TwiddlePass<B, false>(data, span, groups, twiddles);
}

void fftRadix4TwiddleInverseAvx(double* data, int32_t span, int32_t groups, const double* twiddles) noexcept
{
    fft::radix4TwiddlePass<B, true>(data, span, groups, twiddles);
}

void fftLargeForwardAvx(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                        double* work) noexcept
{
    fft::largeTransform<B, false>(setup, src, dst, n, work);
}

void fftLargeInverseAvx(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n,
                        double* work) noexcept
{
    fft::largeTransform<B, true>(setup, src, dst, n, work);
}

void fftLargeForwardLevelAvx(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                             double* work) noexcept
{
    fft::largeLevel<B, false>(setup, data, n, level, work);
}

void fftLargeInverseLevelAvx(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level,
                             double* work) noexcept
{
    fft::largeLevel<B, true>(setup, data, n, level, work);
}

// Slots 0 and 1 of the inverse tables hold the direction-free codelets of the forward ones.
const FFTCodeletFn fftForwardCodeletTableAvx[6] = {
    fft::realForward<B, 0>, fft::realForward<B, 1>, fft::realForward<B, 2>,
    fft::realForward<B, 3>, fft::realForward<B, 4>, fft::realForward<B, 5>,
};
const FFTScaledCodeletFn fftForwardScaledCodeletTableAvx[6] = {
    fft::realForwardScaled<B, 0>, fft::realForwardScaled<B, 1>, fft::realForwardScaled<B, 2>,
    fft::realForwardScaled<B, 3>, fft::realForwardScaled<B, 4>, fft::realForwardScaled<B, 5>,
};
const FFTCodeletFn fftForwardComplexCodeletTableAvx[7] = {
    fft::complexCodelet<B, 0, false>, fft::complexCodelet<B, 1, false>, fft::complexCodelet<B, 2, false>,
    fft::complexCodelet<B, 3, false>, fft::complexCodelet<B, 4, false>, fft::complexCodelet<B, 5, false>,
    fft::complexCodelet<B, 6, false>,
};
const FFTScaledCodeletFn fftForwardComplexScaledCodeletTableAvx[7] = {
    fft::complexCodeletScaled<B, 0, false>, fft::complexCodeletScaled<B, 1, false>,
    fft::complexCodeletScaled<B, 2, false>, fft::complexCodeletScaled<B, 3, false>,
    fft::complexCodeletScaled<B, 4, false>, fft::complexCodeletScaled<B, 5, false>,
    fft::complexCodeletScaled<B, 6, false>,
};
const FFTCodeletFn fftInverseCodeletTableAvx[6] = {
    fft::realForward<B, 0>, fft::realForward<B, 1>, fft::realInverse<B, 2>,
    fft::realInverse<B, 3>, fft::realInverse<B, 4>, fft::realInverse<B, 5>,
};
const FFTScaledCodeletFn fftInverseScaledCodeletTableAvx[6] = {
    fft::realForwardScaled<B, 0>, fft::realForwardScaled<B, 1>, fft::realInverseScaled<B, 2>,
    fft::realInverseScaled<B, 3>, fft::realInverseScaled<B, 4>, fft::realInverseScaled<B, 5>,
};
const FFTCodeletFn fftInverseComplexCodeletTableAvx[7] = {
    fft::complexCodelet<B, 0, false>, fft::complexCodelet<B, 1, false>, fft::complexCodelet<B, 2, true>,
    fft::complexCodelet<B, 3, true>,  fft::complexCodelet<B, 4, true>,  fft::complexCodelet<B, 5, true>,
    fft::complexCodelet<B, 6, true>,
};
const FFTScaledCodeletFn fftInverseComplexScaledCodeletTableAvx[7] = {
    fft::complexCodeletScaled<B, 0, false>, fft::complexCodeletScaled<B, 1, false>,
    fft::complexCodeletScaled<B, 2, true>,  fft::complexCodeletScaled<B, 3, true>,
    fft::complexCodeletScaled<B, 4, true>,  fft::complexCodeletScaled<B, 5, true>,
    fft::complexCodeletScaled<B, 6, true>,
};

const CFFTBuild fftBuildAvx = {
    "avx",
    B::kLevel,
    B::kRealCodeletMax,
    B::kComplexCodeletMax,
    B::kRadix8Max,
    B::kTwoLevelOrder,
    B::kLargestLeaf,
    B::kPlainBitRevLimit,
    B::kLanes,
    fftQuerySizesAvx,
    fftInitSetupAvx,
    fftForwardRealAvx,
    fftInverseRealAvx,
    fftMultiplySpectraAvx,
    fftComplexMulAccAvx,
    fftCopyBytesAvx,
    fftCopyKernelAvx,
    fftCopyStreamAvx,
    fftZeroBytesAvx,
    fftZeroDoublesAvx,
    fftZeroKernelAvx,
    fftZeroStreamAvx,
    fftScaleAvx,
    nullptr,
    fftWorkAllocAvx,
    fftWorkFreeAvx,
    fftMultiplySpectraInPlaceAvx,
    fftComplexMulKernelAvx,
    fftComplexMulInPlaceKernelAvx,
    nullptr,
    fftComplexMulAccPrefetchAvx,
    fftSinCosTableAvx,
    fftComplexTwiddlesAvx,
    fftSplitFactorsAvx,
    fftMergeFactorsAvx,
    fftBitRevTableAvx,
    fftBitRevTableLargeAvx,
    fftBitRevSwapPairsAvx,
    fftLargeOrderSizesAvx,
    fftLargeOrderTablesAvx,
    fftLargeOrderTablesLevelAvx,
    fftBitReverseInPlaceAvx,
    fftBitReverseCopyAvx,
    fftBitReverseBlockAvx,
    fftGatherTileAvx,
    fftScatterTileAvx,
    fftRealSplitAvx,
    fftRealMergeAvx,
    fftRadix8ForwardAvx,
    fftRadix8InverseAvx,
    fftRadix8ForwardBlockAvx,
    fftRadix8InverseBlockAvx,
    fftRadix8TwiddleForwardAvx,
    fftRadix8TwiddleInverseAvx,
    fftRadix4TwiddleForwardAvx,
    fftRadix4TwiddleInverseAvx,
    fftLargeForwardAvx,
    fftLargeInverseAvx,
    fftLargeForwardLevelAvx,
    fftLargeInverseLevelAvx,
    fftForwardCodeletTableAvx,
    fftForwardScaledCodeletTableAvx,
    fftForwardComplexCodeletTableAvx,
    fftForwardComplexScaledCodeletTableAvx,
    fftInverseCodeletTableAvx,
    fftInverseScaledCodeletTableAvx,
    fftInverseComplexCodeletTableAvx,
    fftInverseComplexScaledCodeletTableAvx,
    7,
};

} // namespace zun
