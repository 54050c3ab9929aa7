// Built with -mavx512f -mfma: picked only where the processor has AVX-512.
#include "Audio/Processes/FIRFoldRun_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>

namespace zun
{
namespace
{

using V = __m512d;
constexpr int W = 8;
#define ZUN_FOLD_INLINE __attribute__((always_inline)) inline
#define LOAD _mm512_loadu_pd
#define STORE _mm512_storeu_pd
#define SET1 _mm512_set1_pd
#define ADD _mm512_add_pd
#define MUL _mm512_mul_pd
#define MADD _mm512_fmadd_pd
#define ZERO _mm512_setzero_pd

namespace wide
{
// Eight output vectors and two windows of eight take 24 of the 32 registers;
// ten would not leave the compiler room to keep the sums in registers.
constexpr int kBlock = 8;
constexpr uint32_t kMaxRun = 8;
constexpr bool kWindowed = true;
constexpr bool kRunSums = false;
#define ZUN_FOLD_MAX_RUN 8
#include "Audio/Processes/FIRFoldRun_kernel_p.h"
#undef ZUN_FOLD_MAX_RUN
} // namespace wide

// Up to two pairs per residue: the loads bound the loop, and eight output
// vectors share each grid load among more products than six do.
namespace narrow
{
constexpr int kBlock = 8;
constexpr uint32_t kMaxRun = 2;
constexpr bool kWindowed = false;
constexpr bool kRunSums = false;
#define ZUN_FOLD_MAX_RUN 2
#include "Audio/Processes/FIRFoldRun_kernel_p.h"
#undef ZUN_FOLD_MAX_RUN
} // namespace narrow

void foldRun(double* y, const double* t, const double* lo, const double* hi, uint32_t pairs,
             uint32_t n) noexcept
{
    if (pairs <= uint32_t(W) * narrow::kMaxRun)
        narrow::foldRun(y, t, lo, hi, pairs, n);
    else
        wide::foldRun(y, t, lo, hi, pairs, n);
}

} // namespace

const CFIRFoldRun kFIRFoldRunAvx512 = &foldRun;

} // namespace zun
#else
namespace zun
{
const CFIRFoldRun kFIRFoldRunAvx512 = nullptr;
} // namespace zun
#endif
