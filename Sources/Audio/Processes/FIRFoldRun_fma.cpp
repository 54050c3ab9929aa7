// Built with -mavx2 -mfma: picked only where the processor has both.
#include "Audio/Processes/FIRFoldRun_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>

namespace zun
{
namespace
{

using V = __m256d;
constexpr int W = 4;
#define ZUN_FOLD_INLINE __attribute__((always_inline)) inline
#define LOAD _mm256_loadu_pd
#define STORE _mm256_storeu_pd
#define SET1 _mm256_set1_pd
#define ADD _mm256_add_pd
#define MUL _mm256_mul_pd
#define MADD _mm256_fmadd_pd
#define ZERO _mm256_setzero_pd

// The AVX-512 build's windows in 16 registers: four output vectors, two windows
// of four and four run sums. Four sums alone on the outputs' chains would wait
// on the multiply-add latency.
namespace wide
{
constexpr int kBlock = 4;
constexpr uint32_t kMaxRun = 8;
constexpr bool kWindowed = true;
constexpr bool kRunSums = true;
#define ZUN_FOLD_MAX_RUN 8
#include "Audio/Processes/FIRFoldRun_kernel_p.h"
#undef ZUN_FOLD_MAX_RUN
} // namespace wide

// Up to four pairs per residue: runs too short for the sums apart to pay.
namespace narrow
{
constexpr int kBlock = 4;
constexpr uint32_t kMaxRun = 4;
constexpr bool kWindowed = false;
constexpr bool kRunSums = false;
#define ZUN_FOLD_MAX_RUN 4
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

const CFIRFoldRun kFIRFoldRunFma = &foldRun;

} // namespace zun
#else
namespace zun
{
const CFIRFoldRun kFIRFoldRunFma = nullptr;
} // namespace zun
#endif
