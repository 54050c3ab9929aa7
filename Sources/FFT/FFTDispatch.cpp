/*
 * Routes the public transform entries to one of the kernel builds. A constant table maps the
 * dispatch level to a build record, and current() reads the level anew on each call, so a changed
 * level takes effect at the next entry. The entries hand their arguments and the returned status
 * through unchanged and add no checks of their own. A static initializer runs the selection while
 * the library loads.
 */
#include "FFT/FFT.h"
#include "FFT/FFTBuilds_p.h"
#include "FFT/FFTCpu.h"

namespace zun
{

namespace
{

// The record of each dispatch level: 0 and 1 generic, 2 SSSE3, 3 SSE4.1, 4 AVX.
// Off x86-64 every level runs the generic build.
#if defined(__x86_64__)
constexpr const CFFTBuild* kBuildOfLevel[5] = {&fftBuildGeneric, &fftBuildGeneric, &fftBuildSsse3,
                                               &fftBuildSse41, &fftBuildAvx};
#else
constexpr const CFFTBuild* kBuildOfLevel[5] = {&fftBuildGeneric, &fftBuildGeneric, &fftBuildGeneric,
                                               &fftBuildGeneric, &fftBuildGeneric};
#endif

const CFFTBuild& current() noexcept
{
    // Relaxed order is enough: the level is just an index into a constant table, and no other data
    // is published through it.
    const uint32_t l = fftDispatchLevel.load(std::memory_order_relaxed);
    return *kBuildOfLevel[l < 5 ? l : 0];
}

// The build is chosen when the library loads, before any transform can run.
const int32_t kLoadSelection = fftSelectCpuBuild();

} // namespace

int32_t fftQuerySizes(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes, uint32_t* initBytes,
                      int32_t* workBytes) noexcept
{
    return current().querySizes(order, flag, hint, setupBytes, initBytes, workBytes);
}

int32_t fftInitSetup(CRealFFTSetup** setup, int32_t order, int32_t flag, int32_t hint, uint8_t* setupMemory,
                     uint8_t* initBuffer) noexcept
{
    return current().initSetup(setup, order, flag, hint, setupMemory, initBuffer);
}

int32_t fftForwardReal(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work) noexcept
{
    return current().forwardReal(src, dst, setup, work);
}

int32_t fftInverseReal(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work) noexcept
{
    return current().inverseReal(src, dst, setup, work);
}

int32_t fftMultiplySpectra(const double* a, const double* b, double* dst, int32_t n) noexcept
{
    return current().multiplySpectra(a, b, dst, n);
}

int32_t fftComplexMulAcc(const double* a, const double* b, double* acc, int32_t count) noexcept
{
    return current().complexMulAcc(a, b, acc, count);
}

// Gives the record of a stated level without reading the current one; a level of 5 or more yields
// the generic build.
const CFFTBuild& fftBuildForLevel(uint32_t level) noexcept
{
    return *kBuildOfLevel[level < 5 ? level : 0];
}

} // namespace zun
