/*
 * Computes the expected transforms with FFTW, planning, executing and destroying a plan within
 * each call. Results are unscaled, so forward followed by inverse returns n times the input.
 */
#include "FFTReference.h"

#include <fftw3.h>

#include <cstring>

namespace zun::fft_test
{

std::vector<double> referenceForward(const std::vector<double>& x)
{
    const int n = int(x.size());
    std::vector<double> in(x);
    std::vector<fftw_complex> out(size_t(n / 2 + 1));
    // With FFTW_ESTIMATE planning leaves the arrays alone, so the input may be filled beforehand.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> packed(static_cast<size_t>(n));
    packed[0] = out[0][0];
    // A single value has no X[N/2], and packed has no element 1.
    if (n == 1)
        return packed;
    // For even n, X[0] and X[n/2] are real, so they share the first pair: n = 8 gives X0, X4, re
    // X1, im X1 and so on.
    packed[1] = out[size_t(n / 2)][0];
    for (int k = 1; k < n / 2; ++k)
    {
        packed[size_t(2 * k)] = out[size_t(k)][0];
        packed[size_t(2 * k + 1)] = out[size_t(k)][1];
    }
    return packed;
}

std::vector<double> referenceInverse(const std::vector<double>& packed)
{
    const int n = int(packed.size());
    std::vector<fftw_complex> in(size_t(n / 2 + 1));
    in[0][0] = packed[0];
    in[0][1] = 0;
    if (n > 1)
    {
        in[size_t(n / 2)][0] = packed[1];
        in[size_t(n / 2)][1] = 0;
    }
    for (int k = 1; k < n / 2; ++k)
    {
        in[size_t(k)][0] = packed[size_t(2 * k)];
        in[size_t(k)][1] = packed[size_t(2 * k + 1)];
    }
    std::vector<double> out(static_cast<size_t>(n));
    // A c2r transform may destroy its input, which here is a local array.
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

std::vector<double> referenceComplex(const std::vector<double>& z, int sign)
{
    const int n = int(z.size() / 2);
    std::vector<fftw_complex> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    std::memcpy(in.data(), z.data(), z.size() * sizeof(double));
    fftw_plan plan =
        fftw_plan_dft_1d(n, in.data(), out.data(), sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> result(z.size());
    std::memcpy(result.data(), out.data(), z.size() * sizeof(double));
    return result;
}

} // namespace zun::fft_test
