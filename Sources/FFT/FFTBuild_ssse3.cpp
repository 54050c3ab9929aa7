// The SSSE3 build of the FFT kernels: compiled for SSSE3.
#include "FFT/FFTMakeBuild_p.h"

namespace zun
{

constinit const CFFTBuild fftBuildSsse3 = fft::makeBuild<fft::TraitsSsse3>("ssse3");

} // namespace zun
