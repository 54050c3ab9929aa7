// FFTW references of the FFT tests and the differential fuzz target; no test
// framework, so the fuzz target can link them too.
#pragma once

#include <vector>

namespace zun::fft_test
{

// r2c with X[N/2] folded into element 1, and c2r of the same layout; both
// unnormalised.
std::vector<double> referenceForward(const std::vector<double>& x);
std::vector<double> referenceInverse(const std::vector<double>& packed);
// Complex DFT of interleaved values, sign -1 (forward) or +1.
std::vector<double> referenceComplex(const std::vector<double>& z, int sign);

} // namespace zun::fft_test
