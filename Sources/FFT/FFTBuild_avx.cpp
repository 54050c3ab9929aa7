// The AVX build of the FFT kernels: compiled for AVX (never FMA).
#include "FFT/FFTMakeBuild_p.h"

namespace zun
{

constinit const CFFTBuild fftBuildAvx = fft::makeBuild<fft::TraitsAvx>("avx");

} // namespace zun
