// The generic build of the FFT kernels: the x86-64 baseline (SSE2), or plain doubles elsewhere.
#include "FFT/FFTMakeBuild_p.h"

namespace zun
{

constinit const CFFTBuild fftBuildGeneric = fft::makeBuild<fft::TraitsGeneric>("generic");

} // namespace zun
