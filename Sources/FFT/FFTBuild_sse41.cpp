// The SSE4.1 build of the FFT kernels: compiled for SSE4.1.
#include "FFT/FFTMakeBuild_p.h"

namespace zun
{

constinit const CFFTBuild fftBuildSse41 = fft::makeBuild<fft::TraitsSse41>("sse41");

} // namespace zun
