// The real FFT against FFTW: the first bytes pick the order (0 to 14), the scaling
// flag, in-place or not, and a power-of-two scale; the rest are the samples, 16
// bits each (repeated when short). Forward and inverse results must stay within a
// bound of FFTW's that grows with the order and the input's magnitude. The set-up
// records and FFTW's plans are made once per order (and flag), so that an input
// costs only its transforms.
#include "FFT/FFT.h"

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace zun;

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

constexpr int kOrders = 15;

// FFTW's r2c and c2r plans of one length on buffers of their own (a plan runs
// only on buffers of the alignment it was made for).
struct Reference
{
    explicit Reference(int length)
        : n(length)
        , real(fftw_alloc_real(size_t(length)))
        , spectrum(fftw_alloc_complex(size_t(length / 2 + 1)))
        , forward(fftw_plan_dft_r2c_1d(length, real, spectrum, FFTW_ESTIMATE))
        , inverse(fftw_plan_dft_c2r_1d(length, spectrum, real, FFTW_ESTIMATE))
    {
    }
    ~Reference()
    {
        fftw_destroy_plan(forward);
        fftw_destroy_plan(inverse);
        fftw_free(real);
        fftw_free(spectrum);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // r2c with X[N/2] folded into element 1, unnormalised.
    std::vector<double> transform(const std::vector<double>& x)
    {
        std::memcpy(real, x.data(), size_t(n) * sizeof(double));
        fftw_execute(forward);
        std::vector<double> packed(static_cast<size_t>(n));
        packed[0] = spectrum[0][0];
        if (n == 1)
            return packed;
        packed[1] = spectrum[n / 2][0];
        for (int k = 1; k < n / 2; ++k)
        {
            packed[size_t(2 * k)] = spectrum[k][0];
            packed[size_t(2 * k + 1)] = spectrum[k][1];
        }
        return packed;
    }

    // c2r of the packed layout, unnormalised.
    std::vector<double> inverseOf(const std::vector<double>& packed)
    {
        spectrum[0][0] = packed[0];
        spectrum[0][1] = 0;
        if (n > 1)
        {
            spectrum[n / 2][0] = packed[1];
            spectrum[n / 2][1] = 0;
        }
        for (int k = 1; k < n / 2; ++k)
        {
            spectrum[k][0] = packed[size_t(2 * k)];
            spectrum[k][1] = packed[size_t(2 * k + 1)];
        }
        fftw_execute(inverse);
        return std::vector<double>(real, real + n);
    }

    int n;
    double* real;
    fftw_complex* spectrum;
    fftw_plan forward;
    fftw_plan inverse;
};

Reference& referenceOf(int order)
{
    static std::unique_ptr<Reference> made[kOrders];
    if (!made[order])
        made[order] = std::make_unique<Reference>(1 << order);
    return *made[order];
}

// The set-up record of an order and flag, with its memory and a work area.
struct Setup
{
    std::vector<uint8_t> setupMemory, initMemory, work;
    CRealFFTSetup* setup = nullptr;
};

Setup& setupOf(int order, int flagIndex, int32_t flag)
{
    static std::unique_ptr<Setup> made[kOrders][4];
    std::unique_ptr<Setup>& s = made[order][flagIndex];
    if (!s)
    {
        s = std::make_unique<Setup>();
        uint32_t setupBytes = 0, initBytes = 0;
        int32_t workBytes = 0;
        check(fftQuerySizes(order, flag, 0, &setupBytes, &initBytes, &workBytes) == kFFTOk, "sizes");
        s->setupMemory.resize(setupBytes);
        s->initMemory.resize(initBytes + 1);
        s->work.resize(size_t(workBytes) + 1);
        check(fftInitSetup(&s->setup, order, flag, 0, s->setupMemory.data(), s->initMemory.data()) == kFFTOk,
              "set-up");
    }
    return *s;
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
    const int order = data[0] % kOrders;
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

    Setup& s = setupOf(order, data[1] & 3, flag);
    CRealFFTSetup* setup = s.setup;
    Reference& reference = referenceOf(order);

    const double forwardScale = flag == kFFTScaleForward ? 1.0 / n
                                : flag == kFFTScaleBoth  ? 1.0 / std::sqrt(n)
                                                         : 1.0;
    const double inverseScale = flag == kFFTScaleInverse ? 1.0 / n
                                : flag == kFFTScaleBoth  ? 1.0 / std::sqrt(n)
                                                         : 1.0;

    std::vector<double> spectrum(inPlace ? x : std::vector<double>(size_t(n)));
    check(fftForwardReal(inPlace ? spectrum.data() : x.data(), spectrum.data(), setup, s.work.data()) ==
              kFFTOk,
          "forward status");
    std::vector<double> want = reference.transform(x);
    for (double& v : want)
        v *= forwardScale;
    compare(spectrum, want, sumAbs(x) * forwardScale, order, "forward");

    // The inverse of FFTW's spectrum, so that both sides start from one input.
    std::vector<double> back(inPlace ? want : std::vector<double>(size_t(n)));
    check(fftInverseReal(inPlace ? back.data() : want.data(), back.data(), setup, s.work.data()) == kFFTOk,
          "inverse status");
    std::vector<double> wantBack = reference.inverseOf(want);
    for (double& v : wantBack)
        v *= inverseScale;
    compare(back, wantBack, sumAbs(want) * inverseScale, order, "inverse");
    return 0;
}
