#include "FFT/FFT.h"
#include "FFT/FFTBuilds_p.h"
#include "FFT/FFTCpu.h"

namespace zun
{

namespace
{

using QuerySizesFn = int32_t (*)(int32_t, int32_t, int32_t, uint32_t*, uint32_t*, int32_t*) noexcept;
using InitSetupFn = int32_t (*)(CRealFFTSetup**, int32_t, int32_t, int32_t, uint8_t*, uint8_t*) noexcept;
using TransformFn = int32_t (*)(const double*, double*, const CRealFFTSetup*, uint8_t*) noexcept;
using ProductFn = int32_t (*)(const double*, const double*, double*, int32_t) noexcept;

// One row per entry, one column per dispatch level: 0 and 1 generic, 2 SSSE3,
// 3 SSE4.1, 4 AVX. Off x86-64 every column holds the generic build.
struct CFFTDispatchTable
{
    ProductFn complexMulAcc[5];
    TransformFn forwardReal[5];
    QuerySizesFn querySizes[5];
    InitSetupFn initSetup[5];
    TransformFn inverseReal[5];
    ProductFn multiplySpectra[5];
};

#if defined(__x86_64__)
constexpr CFFTDispatchTable fftDispatchTable = {
    {fftComplexMulAccGeneric, fftComplexMulAccGeneric, fftComplexMulAccSsse3, fftComplexMulAccSse41,
     fftComplexMulAccAvx},
    {fftForwardRealGeneric, fftForwardRealGeneric, fftForwardRealSsse3, fftForwardRealSse41,
     fftForwardRealAvx},
    {fftQuerySizesGeneric, fftQuerySizesGeneric, fftQuerySizesSsse3, fftQuerySizesSse41, fftQuerySizesAvx},
    {fftInitSetupGeneric, fftInitSetupGeneric, fftInitSetupSsse3, fftInitSetupSse41, fftInitSetupAvx},
    {fftInverseRealGeneric, fftInverseRealGeneric, fftInverseRealSsse3, fftInverseRealSse41,
     fftInverseRealAvx},
    {fftMultiplySpectraGeneric, fftMultiplySpectraGeneric, fftMultiplySpectraSsse3, fftMultiplySpectraSse41,
     fftMultiplySpectraAvx},
};
#else
constexpr CFFTDispatchTable fftDispatchTable = {
    {fftComplexMulAccGeneric, fftComplexMulAccGeneric, fftComplexMulAccGeneric, fftComplexMulAccGeneric,
     fftComplexMulAccGeneric},
    {fftForwardRealGeneric, fftForwardRealGeneric, fftForwardRealGeneric, fftForwardRealGeneric,
     fftForwardRealGeneric},
    {fftQuerySizesGeneric, fftQuerySizesGeneric, fftQuerySizesGeneric, fftQuerySizesGeneric,
     fftQuerySizesGeneric},
    {fftInitSetupGeneric, fftInitSetupGeneric, fftInitSetupGeneric, fftInitSetupGeneric, fftInitSetupGeneric},
    {fftInverseRealGeneric, fftInverseRealGeneric, fftInverseRealGeneric, fftInverseRealGeneric,
     fftInverseRealGeneric},
    {fftMultiplySpectraGeneric, fftMultiplySpectraGeneric, fftMultiplySpectraGeneric,
     fftMultiplySpectraGeneric, fftMultiplySpectraGeneric},
};
#endif

uint32_t level() noexcept
{
    const uint32_t l = fftDispatchLevel.load(std::memory_order_relaxed);
    return l < 5 ? l : 0;
}

// The build is chosen when the library loads, before any transform can run.
const int32_t kLoadSelection = fftSelectCpuBuild();

} // namespace

int32_t fftQuerySizes(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes, uint32_t* initBytes,
                      int32_t* workBytes) noexcept
{
    return fftDispatchTable.querySizes[level()](order, flag, hint, setupBytes, initBytes, workBytes);
}

int32_t fftInitSetup(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint, uint8_t* setupMemory,
                     uint8_t* initBuffer) noexcept
{
    return fftDispatchTable.initSetup[level()](setup, order, flag, hint, setupMemory, initBuffer);
}

int32_t fftForwardReal(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work) noexcept
{
    return fftDispatchTable.forwardReal[level()](src, dst, setup, work);
}

int32_t fftInverseReal(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work) noexcept
{
    return fftDispatchTable.inverseReal[level()](src, dst, setup, work);
}

int32_t fftMultiplySpectra(const double* a, const double* b, double* dst, int32_t n) noexcept
{
    return fftDispatchTable.multiplySpectra[level()](a, b, dst, n);
}

int32_t fftComplexMulAcc(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    return fftDispatchTable.complexMulAcc[level()](a, b, acc, count);
}

const CFFTBuild& fftBuildForLevel(uint32_t level) noexcept
{
#if defined(__x86_64__)
    switch (level)
    {
    case 2: return fftBuildSsse3;
    case 3: return fftBuildSse41;
    case 4: return fftBuildAvx;
    default: break;
    }
#else
    (void)level;
#endif
    return fftBuildGeneric;
}

} // namespace zun
