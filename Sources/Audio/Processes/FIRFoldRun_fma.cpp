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
constexpr int kBlock = 4;
constexpr uint32_t kMaxRun = 4;
constexpr bool kWindowed = false;
#define ZUN_FOLD_MAX_RUN 4
#define ZUN_FOLD_INLINE __attribute__((always_inline)) inline
#define LOAD _mm256_loadu_pd
#define STORE _mm256_storeu_pd
#define SET1 _mm256_set1_pd
#define ADD _mm256_add_pd
#define MADD _mm256_fmadd_pd
#define ZERO _mm256_setzero_pd
#include "Audio/Processes/FIRFoldRun_kernel_p.h"

} // namespace

const CFIRFoldRun kFIRFoldRunFma = &foldRun;

} // namespace zun
#else
namespace zun
{
const CFIRFoldRun kFIRFoldRunFma = nullptr;
} // namespace zun
#endif
