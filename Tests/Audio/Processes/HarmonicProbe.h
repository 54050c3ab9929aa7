// Harmonic amplitudes of a coherently sampled sine response, measured with the
// project's real FFT: the test tone sits exactly on a bin, so no window is needed.
#pragma once

#include "FFT/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zuntest
{

// n samples of a sine from sample `start` on.
inline std::vector<double> sine(size_t n, double amp, double freq, double rate, size_t start = 0)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amp * std::sin(2 * M_PI * freq * double(start + i) / rate);
    return x;
}

// The probe tone: bin 64 of an order-13 transform at 48 kHz (375 Hz, whole
// periods in 8192 samples).
constexpr double kRate = 48000;
constexpr int kOrder = 13;
constexpr int kBin = 64;

struct CHarmonics
{
    double dc = 0;
    std::vector<double> amp; // amp[h]: amplitude of harmonic h (amp[1] the fundamental)
    double even() const
    {
        double e = 0;
        for (size_t h = 2; h < amp.size(); h += 2)
            e += amp[h] * amp[h];
        return std::sqrt(e);
    }
    double odd() const
    {
        double o = 0;
        for (size_t h = 3; h < amp.size(); h += 2)
            o += amp[h] * amp[h];
        return std::sqrt(o);
    }
};

// x holds 2^order samples of a response to a sine of `bin` whole periods.
inline CHarmonics measureHarmonics(const std::vector<double>& x, int32_t order, int bin, int harmonics)
{
    CHarmonics r;
    uint32_t setupBytes = 0, initBytes = 0;
    int32_t workBytes = 0;
    if (fftQuerySizes(order, zun::kFFTNoScale, 1, &setupBytes, &initBytes, &workBytes) != zun::kFFTOk)
    {
        ADD_FAILURE() << "fftQuerySizes";
        return r;
    }
    std::vector<uint8_t> memory(setupBytes), init(initBytes + 1), work(size_t(workBytes) + 1);
    zun::CRealFFTSetup* setup = nullptr;
    if (fftInitSetup(&setup, order, zun::kFFTNoScale, 1, memory.data(), init.data()) != zun::kFFTOk)
    {
        ADD_FAILURE() << "fftInitSetup";
        return r;
    }
    const size_t n = size_t(1) << order;
    std::vector<double> spec(x.begin(), x.begin() + std::ptrdiff_t(n));
    if (fftForwardReal(spec.data(), spec.data(), setup, work.data()) != zun::kFFTOk)
    {
        ADD_FAILURE() << "fftForwardReal";
        return r;
    }
    r.dc = spec[0] / double(n);
    r.amp.assign(size_t(harmonics) + 1, 0.0);
    for (int h = 1; h <= harmonics; ++h)
    {
        const size_t k = size_t(h * bin);
        if (k >= n / 2)
            break;
        r.amp[size_t(h)] = 2 * std::hypot(spec[2 * k], spec[2 * k + 1]) / double(n);
    }
    return r;
}

} // namespace zuntest
