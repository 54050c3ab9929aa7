// The anti-denormal noise over one host block: the members as the wrapper and the
// modules call them (the widest build the processor allows), then each kernel set
// alone. Items are values.
#include "Audio/Processes/CDenormalNoise.h"
#include "Audio/Processes/CDenormalNoise_p.h"
#include "FFT/FFTCpu.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using zun::CDenormalNoise;

constexpr uint32_t kBlock = 512;

// The build the product selects when it starts (the members' AVX2 rounds follow it).
[[maybe_unused]] const int32_t kSelected = zun::fftSelectCpuBuild();

template <typename Run>
void runBlocks(benchmark::State& state, Run run)
{
    CDenormalNoise noise;
    noise.seed(7);
    std::vector<double> in(kBlock, 0.25), out(kBlock);
    for (auto _ : state)
    {
        run(noise, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}

void BM_NoiseAdd512(benchmark::State& state)
{
    runBlocks(state, [](CDenormalNoise& n, const double* in, double* out) { n.add(in, out, kBlock); });
}
BENCHMARK(BM_NoiseAdd512);

void BM_NoiseAddInPlace512(benchmark::State& state)
{
    runBlocks(state, [](CDenormalNoise& n, const double*, double* out) { n.add(out, out, kBlock); });
}
BENCHMARK(BM_NoiseAddInPlace512);

void BM_NoiseFill512(benchmark::State& state)
{
    runBlocks(state, [](CDenormalNoise& n, const double*, double* out) { n.fill(out, kBlock); });
}
BENCHMARK(BM_NoiseFill512);

void BM_NoiseAddFromFloat512(benchmark::State& state)
{
    CDenormalNoise noise;
    noise.seed(7);
    std::vector<float> in(kBlock, 0.25f);
    std::vector<double> out(kBlock);
    for (auto _ : state)
    {
        noise.addFromFloat(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_NoiseAddFromFloat512);

// Argument: 0 portable, 1 SSE2, 2 AVX2.
void BM_NoiseAdd512Kernels(benchmark::State& state)
{
    const zun::CNoiseKernels* sets[] = {&zun::kNoisePortable, &zun::kNoiseSse2, &zun::kNoiseAvx2};
    const zun::CNoiseKernels& k = *sets[state.range(0)];
    if (!k.add || (state.range(0) == 2 && !zun::noiseProcessorHasAvx2()))
    {
        state.SkipWithError("no AVX2 here");
        return;
    }
    runBlocks(state, [&k](CDenormalNoise& n, const double* in, double* out)
              { zun::noiseAdd(n, k, in, out, kBlock); });
}
BENCHMARK(BM_NoiseAdd512Kernels)->Arg(0)->Arg(1)->Arg(2);

} // namespace
