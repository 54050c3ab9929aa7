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
// Six output vectors and two grids of up to 13 fill the 32 registers.
constexpr int kBlock = 6;
constexpr uint32_t kMaxRun = 8;
#define ZUN_FOLD_MAX_RUN 8
#define ZUN_FOLD_INLINE __attribute__((always_inline)) inline
#define LOAD _mm512_loadu_pd
#define STORE _mm512_storeu_pd
#define SET1 _mm512_set1_pd
#define ADD _mm512_add_pd
#define MADD _mm512_fmadd_pd
#define ZERO _mm512_setzero_pd
#include "Audio/Processes/FIRFoldRun_kernel_p.h"

} // namespace

const CFIRFoldRun kFIRFoldRunAvx512 = &foldRun;

} // namespace zun
#else
namespace zun
{
const CFIRFoldRun kFIRFoldRunAvx512 = nullptr;
} // namespace zun
#endif
