// Block convolver throughput for 2k, 16k and 64k taps, in 512-sample host blocks,
// beside a plain overlap-save on FFTW in one transform of twice the padded filter
// length. Items are samples, so items/s compare directly. The plain version has
// a latency of its whole padded length; the convolver's is its first block (64
// samples, the FIR module's zero-latency mode, or 1024).
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/KORVA/CFFTConvolver.h"
#include "Audio/Processes/CFIRPolyphaseConvolver.h"
#include "Audio/Processes/CModFilterFIRModule.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace zun;

constexpr int kBlock = 512;

std::vector<double> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(n);
    for (double& v : x)
        v = d(rng);
    return x;
}

// Classic overlap-save: frames of 2B samples (previous B, current B) with B the
// filter length rounded up to a power of two; the last B outputs of each frame
// are the result.
class FftwOverlapSave
{
public:
    explicit FftwOverlapSave(const std::vector<double>& taps)
        : m_b(int(std::bit_ceil(taps.size())))
        , m_n(2 * m_b)
    {
        m_frame = fftw_alloc_real(size_t(m_n));
        m_spectrum = fftw_alloc_complex(size_t(m_n / 2 + 1));
        m_filter = fftw_alloc_complex(size_t(m_n / 2 + 1));
        m_forward = fftw_plan_dft_r2c_1d(m_n, m_frame, m_spectrum, FFTW_MEASURE);
        m_inverse = fftw_plan_dft_c2r_1d(m_n, m_spectrum, m_frame, FFTW_MEASURE);
        std::memset(m_frame, 0, sizeof(double) * size_t(m_n));
        for (size_t i = 0; i < taps.size(); ++i)
            m_frame[i] = taps[i] / m_n;
        fftw_execute(m_forward);
        std::memcpy(m_filter, m_spectrum, sizeof(fftw_complex) * size_t(m_n / 2 + 1));
        m_input.assign(size_t(m_n), 0.0);
        m_output.assign(size_t(m_b), 0.0);
    }
    ~FftwOverlapSave()
    {
        fftw_destroy_plan(m_forward);
        fftw_destroy_plan(m_inverse);
        fftw_free(m_frame);
        fftw_free(m_spectrum);
        fftw_free(m_filter);
    }

    void process(const double* x, double* y, int count)
    {
        while (count > 0)
        {
            const int n = std::min(count, m_b - m_fill);
            std::memcpy(m_input.data() + m_b + m_fill, x, sizeof(double) * size_t(n));
            std::memcpy(y, m_output.data() + m_fill, sizeof(double) * size_t(n));
            m_fill += n;
            x += n;
            y += n;
            count -= n;
            if (m_fill == m_b)
                transform();
        }
    }

private:
    void transform()
    {
        std::memcpy(m_frame, m_input.data(), sizeof(double) * size_t(m_n));
        fftw_execute(m_forward);
        auto* s = reinterpret_cast<std::complex<double>*>(m_spectrum);
        const auto* h = reinterpret_cast<const std::complex<double>*>(m_filter);
        for (int k = 0; k <= m_n / 2; ++k)
            s[k] *= h[k];
        fftw_execute(m_inverse);
        std::memcpy(m_output.data(), m_frame + m_b, sizeof(double) * size_t(m_b));
        std::memmove(m_input.data(), m_input.data() + m_b, sizeof(double) * size_t(m_b));
        m_fill = 0;
    }

    int m_b, m_n, m_fill = 0;
    double* m_frame;
    fftw_complex* m_spectrum;
    fftw_complex* m_filter;
    fftw_plan m_forward, m_inverse;
    std::vector<double> m_input, m_output;
};

void BM_Convolver(benchmark::State& state)
{
    const auto taps = noise(size_t(state.range(0)), 1);
    const std::vector<double> x = noise(kBlock, 2);
    std::vector<double> y(kBlock);
    CAudioBufferPool pool;
    std::memset(&pool, 0, sizeof(pool));
    {
        CFFTConvolver convolver;
        convolver.create(&pool, uint32_t(state.range(1)), taps.data(), uint32_t(taps.size()));
        for (auto _ : state)
        {
            for (int s = 0; s < convolver.stageCount(); ++s)
                convolver.stage(s)->process(x.data(), y.data(), kBlock);
            benchmark::DoNotOptimize(y.data());
            benchmark::ClobberMemory();
        }
        state.counters["stages"] = convolver.stageCount();
    }
    pool.freeBlocks();
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_FftwOverlapSave(benchmark::State& state)
{
    const auto taps = noise(size_t(state.range(0)), 1);
    const std::vector<double> x = noise(kBlock, 2);
    std::vector<double> y(kBlock);
    FftwOverlapSave convolver(taps);
    for (auto _ : state)
    {
        convolver.process(x.data(), y.data(), kBlock);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// A Kaiser-windowed half-band low-pass of 2 half + 1 taps (every second tap an
// exact zero but the centre), as the linear-phase resampler filters are.
std::vector<double> halfBand(int half, double beta)
{
    std::vector<double> h(size_t(2 * half + 1), 0.0);
    const double i0b = std::cyl_bessel_i(0.0, beta);
    for (int n = -half; n <= half; ++n)
    {
        if (n != 0 && n % 2 == 0)
            continue;
        const double r = double(n) / double(half);
        const double w = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0b;
        h[size_t(n + half)] = n == 0 ? 0.5 : std::sin(M_PI * n / 2.0) / (M_PI * n) * w;
    }
    return h;
}

// The linear-phase resampler's steep (half 117) and soft (half 25) filters at
// the rate changer's faster rate, one channel, in 512-sample blocks there:
// after an interpolator (every odd input zero, every output) or before a
// decimator (only the even outputs). first: the long parts' convolver block at
// half the rate (0: every part direct; -1: CFIRPolyphase, the zero-latency
// form). Items are samples at the faster rate.
void BM_PolyphaseFIR(benchmark::State& state)
{
    const int half = int(state.range(0));
    const bool decimating = state.range(1) != 0;
    const auto taps = halfBand(half, half > 60 ? 17.0 : 21.0);
    std::vector<double> x = noise(kBlock, 2);
    if (!decimating)
        for (size_t i = 1; i < x.size(); i += 2)
            x[i] = 0.0;
    std::vector<double> y(kBlock);
    CAudioBufferPool pool;
    std::memset(&pool, 0, sizeof(pool));
    if (state.range(2) < 0)
    {
        CFIRPolyphase fir(&pool, taps.data(), uint32_t(taps.size()));
        for (auto _ : state)
        {
            fir.process(x.data(), y.data(), kBlock, decimating ? 0 : -1);
            benchmark::DoNotOptimize(y.data());
            benchmark::ClobberMemory();
        }
    }
    else
    {
        CFIRPolyphaseConvolver fir(&pool, taps.data(), uint32_t(taps.size()), uint32_t(state.range(2)),
                                   decimating ? 0 : -1);
        for (auto _ : state)
        {
            fir.process(x.data(), y.data(), kBlock);
            benchmark::DoNotOptimize(y.data());
            benchmark::ClobberMemory();
        }
        state.counters["delay"] = fir.addedDelay();
    }
    pool.freeBlocks();
    state.SetItemsProcessed(state.iterations() * kBlock);
}

} // namespace

BENCHMARK(BM_PolyphaseFIR)
    ->ArgNames({"half", "decimating", "first"})
    ->ArgsProduct({{117}, {0, 1}, {-1, 0, 64}})
    ->ArgsProduct({{25}, {0, 1}, {-1, 0}});
BENCHMARK(BM_Convolver)->ArgNames({"taps", "first"})->ArgsProduct({{2048, 16384, 65536}, {64, 1024}});
BENCHMARK(BM_FftwOverlapSave)->ArgName("taps")->Arg(2048)->Arg(16384)->Arg(65536);
