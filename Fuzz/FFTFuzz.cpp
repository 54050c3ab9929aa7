// The real FFT against FFTW: the first bytes pick the order (0 to 14), the scaling
// flag, in-place or not, and a power-of-two scale; the rest are the samples, 16
// bits each (repeated when short). Forward and inverse results must stay within a
// bound of FFTW's that grows with the order and the input's magnitude.
#include "FFT/FFT.h"

#include "../Tests/FFT/FFTReference.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zun;
using zun::fft_test::referenceForward;
using zun::fft_test::referenceInverse;

namespace
{

void check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "FFT differs from FFTW: %s\n", what);
        std::abort();
    }
}

double sumAbs(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += std::fabs(x);
    return s;
}

// Each value within eps·(order + 1)·Σ|input| (times a safety factor) of the reference.
void compare(const std::vector<double>& got, const std::vector<double>& want, double inputSum, int order,
             const char* what)
{
    const double bound = 64 * 2.3e-16 * (order + 1) * inputSum + 1e-300;
    for (size_t i = 0; i < got.size(); ++i)
        check(std::isfinite(got[i]) && std::fabs(got[i] - want[i]) <= bound, what);
}

} // namespace

// A sine, an impulse and a full-scale square at a few orders and every flag.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    for (int order : {0, 1, 3, 6, 11, 14})
    {
        std::vector<uint8_t> input = {uint8_t(order), uint8_t((order & 3) | (16 << 3))};
        for (int i = 0; i < 64; ++i)
        {
            const int16_t v = order % 3 == 0   ? int16_t(20000 * std::sin(i * 0.7))
                              : order % 3 == 1 ? int16_t(i == 0 ? 32767 : 0)
                                               : int16_t(i & 8 ? 32767 : -32768);
            input.push_back(uint8_t(v));
            input.push_back(uint8_t(uint16_t(v) >> 8));
        }
        add(input.data(), input.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int order = data[0] % 15;
    const int32_t flags[4] = {kFFTNoScale, kFFTScaleForward, kFFTScaleInverse, kFFTScaleBoth};
    const int32_t flag = flags[data[1] & 3];
    const bool inPlace = data[1] & 4;
    const double scale = std::ldexp(1.0, int(data[1] >> 3) - 16);
    const uint8_t* samples = data + 2;
    const size_t sampleBytes = (size - 2) & ~size_t(1);
    if (sampleBytes == 0)
        return 0;

    const int n = 1 << order;
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const size_t at = (size_t(i) * 2) % sampleBytes;
        x[size_t(i)] = double(int16_t(uint16_t(samples[at] | samples[at + 1] << 8))) * scale;
    }

    uint32_t setupBytes = 0, initBytes = 0;
    int32_t workBytes = 0;
    check(fftQuerySizes(order, flag, 0, &setupBytes, &initBytes, &workBytes) == kFFTOk, "sizes");
    std::vector<uint8_t> setupMemory(setupBytes), initMemory(initBytes + 1), work(size_t(workBytes) + 1);
    CRealFFTSetup* setup = nullptr;
    check(fftInitSetup(&setup, order, flag, 0, setupMemory.data(), initMemory.data()) == kFFTOk, "set-up");

    const double forwardScale = flag == kFFTScaleForward ? 1.0 / n
                                : flag == kFFTScaleBoth  ? 1.0 / std::sqrt(n)
                                                         : 1.0;
    const double inverseScale = flag == kFFTScaleInverse ? 1.0 / n
                                : flag == kFFTScaleBoth  ? 1.0 / std::sqrt(n)
                                                         : 1.0;

    std::vector<double> spectrum(inPlace ? x : std::vector<double>(size_t(n)));
    check(fftForwardReal(inPlace ? spectrum.data() : x.data(), spectrum.data(), setup, work.data()) == kFFTOk,
          "forward status");
    std::vector<double> want = referenceForward(x);
    for (double& v : want)
        v *= forwardScale;
    compare(spectrum, want, sumAbs(x) * forwardScale, order, "forward");

    // The inverse of FFTW's spectrum, so that both sides start from one input.
    std::vector<double> back(inPlace ? want : std::vector<double>(size_t(n)));
    check(fftInverseReal(inPlace ? back.data() : want.data(), back.data(), setup, work.data()) == kFFTOk,
          "inverse status");
    std::vector<double> wantBack = referenceInverse(want);
    for (double& v : wantBack)
        v *= inverseScale;
    compare(back, wantBack, sumAbs(want) * inverseScale, order, "inverse");
    return 0;
}
