// What the processor offers beyond the FFT's dispatch, read once at load.
#pragma once

#include "FFT/FFTCpu.h"

namespace zun
{

#if defined(__x86_64__)
// AVX-512 with the system saving its registers, as the FFT's probe reports it.
inline const bool kProcessorHasAvx512 = fftWideVectorLevel() == 2;
#endif

} // namespace zun
