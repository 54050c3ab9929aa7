// Biquad throughput: the KORVA kernel run through its context (stereo, 512-sample
// blocks, one call per channel and block, as a filter module runs it) beside a
// plain direct-form-II-transposed loop compiled with the same flags. Items are
// samples per section, so items/s compare directly; "ramping" keeps the kernel
// inside a coefficient ramp all the time (its slow path).
#include "LevelMain_p.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/KORVA/KORVABiquadChain_p.h"
#include "FFT/FFTCpu.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace zun;

constexpr int kBlock = 512;
constexpr int kChannels = 2;
// A bell at 1 kHz, 48 kHz, +6 dB, one octave (b0, b1, b2, a1, a2).
constexpr double kBell[5] = {1.0316, -1.8730, 0.8622, -1.8730, 0.8938};
constexpr double kBell2[5] = {1.0158, -1.8730, 0.8780, -1.8730, 0.8938};

struct Signal
{
    Signal()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> d(-1, 1);
        for (auto& channel : data)
        {
            channel.resize(kBlock);
            for (double& x : channel)
                x = d(rng);
        }
    }
    std::vector<double> data[kChannels];
};

void korva(benchmark::State& state, bool ramping)
{
    const int sections = int(state.range(0));
    CKORVAContextTable context;
    CAudioBufferPool* pool = context.getPool(0);
    const auto acquire = [&](int doubles)
    {
        return static_cast<double*>(CAudioBufferPool::acquire(pool, doubles * 8));
    };
    double* params = acquire(5);
    double* params2 = acquire(5);
    std::memcpy(params, kBell, sizeof kBell);
    std::memcpy(params2, kBell2, sizeof kBell2);
    std::vector<double*> states;
    double* in[kChannels];
    double* out[kChannels];
    const Signal signal;
    for (int c = 0; c < kChannels; ++c)
    {
        in[c] = acquire(kBlock);
        out[c] = acquire(kBlock);
        std::memcpy(in[c], signal.data[c].data(), kBlock * sizeof(double));
        for (int s = 0; s < sections; ++s)
        {
            states.push_back(acquire(28));
            context.runParamKernel(&g_korvaFltBiqI, 5, states.back(), params, 48000);
        }
    }
    int flip = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < kChannels; ++c)
        {
            const double* src = in[c];
            for (int s = 0; s < sections; ++s)
            {
                double* st = states[size_t(c * sections + s)];
                if (ramping)
                    context.runParamKernel(&g_korvaFltBiqU, 5, st, (flip & 1) ? params : params2, 48000);
                context.runSignalKernel(&g_korvaFltBiqCommon, kBlock, out[c], st, const_cast<double*>(src));
                src = out[c];
            }
        }
        ++flip;
        benchmark::DoNotOptimize(out[0][kBlock - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock * kChannels * sections);
    for (double* b : states)
        CAudioBufferPool::release(b);
    for (int c = 0; c < kChannels; ++c)
        CAudioBufferPool::release(in[c]), CAudioBufferPool::release(out[c]);
    CAudioBufferPool::release(params);
    CAudioBufferPool::release(params2);
}

void BM_KORVABiquad(benchmark::State& state)
{
    korva(state, false);
}
void BM_KORVABiquadRamping(benchmark::State& state)
{
    korva(state, true);
}

// Stereo cascades as a filter module pairs its channels: sections one by one
// (korvaRunBiquadPair) or two sections per pass (korvaRunBiquadPair2), in place
// after the first section. Items are stereo frames per section.
void korvaPair(benchmark::State& state, bool twoPerPass)
{
    const int sections = int(state.range(0));
    CKORVAContextTable context;
    CAudioBufferPool* pool = context.getPool(0);
    const auto acquire = [&](int doubles)
    {
        return static_cast<double*>(CAudioBufferPool::acquire(pool, doubles * 8));
    };
    double* params = acquire(5);
    std::memcpy(params, kBell, sizeof kBell);
    std::vector<void*> states[kChannels];
    double* in[kChannels];
    double* out[kChannels];
    const Signal signal;
    for (int c = 0; c < kChannels; ++c)
    {
        in[c] = acquire(kBlock);
        out[c] = acquire(kBlock);
        std::memcpy(in[c], signal.data[c].data(), kBlock * sizeof(double));
        for (int s = 0; s < sections; ++s)
        {
            states[c].push_back(acquire(28));
            context.runParamKernel(&g_korvaFltBiqI, 5, states[c].back(), params, 48000);
        }
    }
    for (auto _ : state)
    {
        const double* a = in[0];
        const double* b = in[1];
        for (int s = 0; s < sections;)
        {
            if (twoPerPass && s + 1 < sections)
            {
                (void)korvaRunBiquadPair2(&g_korvaFltBiqCommon, kBlock, out[0], &states[0][size_t(s)], a,
                                          out[1], &states[1][size_t(s)], b);
                s += 2;
            }
            else
            {
                (void)korvaRunBiquadPair(&g_korvaFltBiqCommon, kBlock, out[0], states[0][size_t(s)], a,
                                         out[1], states[1][size_t(s)], b);
                ++s;
            }
            a = out[0];
            b = out[1];
        }
        benchmark::DoNotOptimize(out[0][kBlock - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock * sections);
    for (int c = 0; c < kChannels; ++c)
    {
        for (void* b : states[c])
            CAudioBufferPool::release(b);
        CAudioBufferPool::release(in[c]), CAudioBufferPool::release(out[c]);
    }
    CAudioBufferPool::release(params);
}

void BM_KORVABiquadPair(benchmark::State& state)
{
    korvaPair(state, false);
}
void BM_KORVABiquadPair2(benchmark::State& state)
{
    korvaPair(state, true);
}

const char* levelName(int level)
{
    switch (level)
    {
    case kChainLevelBase: return "level 0 SSE2";
    case kChainLevelAvx: return "level 1 AVX";
    case kChainLevelFma: return "level 2 AVX2+FMA";
    case kChainLevelAvx512: return "level 3 AVX-512+FMA";
    default: return "level ?";
    }
}

// The same cascade as one chain of a band stack's run (korvaRunBiquadChain), at
// the processor's level or at a forced one (-1: the processor's), over kBlock
// samples in calls of `frames` each (a divisor of kBlock), as a host's small
// blocks call it. Items are stereo frames per section.
void korvaChain(benchmark::State& state, int sections, int level, int frames = kBlock)
{
    if (level >= 0)
    {
        (void)fftForceCpuBuild(level == kChainLevelBase ? 0 : 70);
        if (level > kChainLevelBase && korvaCapBiquadChainLevel(level) != level)
        {
            state.SkipWithError("the processor lacks this level");
            (void)korvaCapBiquadChainLevel(-1);
            (void)fftForceCpuBuild(-1);
            return;
        }
    }
    CKORVAContextTable context;
    CAudioBufferPool* pool = context.getPool(0);
    const auto acquire = [&](int doubles)
    {
        return static_cast<double*>(CAudioBufferPool::acquire(pool, doubles * 8));
    };
    double* params = acquire(5);
    std::memcpy(params, kBell, sizeof kBell);
    std::vector<CKORVABiquadLink> links;
    double* in[kChannels];
    double* out[kChannels];
    const Signal signal;
    for (int c = 0; c < kChannels; ++c)
    {
        in[c] = acquire(kBlock);
        out[c] = acquire(kBlock);
        std::memcpy(in[c], signal.data[c].data(), kBlock * sizeof(double));
    }
    for (int s = 0; s < sections; ++s)
    {
        links.push_back(CKORVABiquadLink{&g_korvaFltBiqCommon, acquire(28), acquire(28)});
        context.runParamKernel(&g_korvaFltBiqI, 5, links.back().stateA, params, 48000);
        context.runParamKernel(&g_korvaFltBiqI, 5, links.back().stateB, params, 48000);
    }
    // Every figure names the level it ran at.
    state.SetLabel(levelName(korvaBiquadChainLevel()));
    for (auto _ : state)
    {
        for (int at = 0; at < kBlock; at += frames)
            if (!korvaRunBiquadChain(links.data(), uint32_t(sections), uint32_t(frames), out[0] + at,
                                     in[0] + at, out[1] + at, in[1] + at))
                state.SkipWithError("chain refused");
        benchmark::DoNotOptimize(out[0][kBlock - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock * sections);
    for (const CKORVABiquadLink& l : links)
        CAudioBufferPool::release(l.stateA), CAudioBufferPool::release(l.stateB);
    for (int c = 0; c < kChannels; ++c)
        CAudioBufferPool::release(in[c]), CAudioBufferPool::release(out[c]);
    CAudioBufferPool::release(params);
    (void)korvaCapBiquadChainLevel(-1);
    (void)fftForceCpuBuild(-1);
}

void BM_KORVABiquadChain(benchmark::State& state)
{
    korvaChain(state, int(state.range(0)), -1);
}

// Eight sections, the static bands' chain, in calls of the argument's frames at
// the processor's level: what a call costs beyond its samples.
void BM_KORVABiquadChainByBlock(benchmark::State& state)
{
    korvaChain(state, 8, -1, int(state.range(0)));
}

// Levels: 0 SSE2, 1 AVX, 2 AVX2 with FMA, 3 AVX-512 with FMA.
void BM_KORVABiquadChainAtLevel(benchmark::State& state)
{
    korvaChain(state, int(state.range(0)), int(state.range(1)));
}

// The yardstick: direct form II transposed, coefficients and state in locals.
struct PlainSection
{
    double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;
};

__attribute__((noinline)) void plainDF2T(PlainSection& f, const double* in, double* out, int n)
{
    const double b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
    double s1 = f.s1, s2 = f.s2;
    for (int i = 0; i < n; ++i)
    {
        const double x = in[i];
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        out[i] = y;
    }
    f.s1 = s1;
    f.s2 = s2;
}

void BM_PlainDF2T(benchmark::State& state)
{
    const int sections = int(state.range(0));
    const Signal signal;
    std::vector<PlainSection> filters(size_t(kChannels * sections),
                                      PlainSection{kBell[0], kBell[1], kBell[2], kBell[3], kBell[4]});
    std::vector<double> out[kChannels];
    for (auto& o : out)
        o.resize(kBlock);
    for (auto _ : state)
    {
        for (int c = 0; c < kChannels; ++c)
        {
            const double* src = signal.data[c].data();
            for (int s = 0; s < sections; ++s)
            {
                plainDF2T(filters[size_t(c * sections + s)], src, out[c].data(), kBlock);
                src = out[c].data();
            }
        }
        benchmark::DoNotOptimize(out[0][kBlock - 1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock * kChannels * sections);
}

BENCHMARK(BM_PlainDF2T)->Arg(1)->Arg(8);
BENCHMARK(BM_KORVABiquad)->Arg(1)->Arg(8);
BENCHMARK(BM_KORVABiquadRamping)->Arg(1)->Arg(8);
BENCHMARK(BM_KORVABiquadPair)->Arg(2)->Arg(8);
BENCHMARK(BM_KORVABiquadPair2)->Arg(2)->Arg(8);
BENCHMARK(BM_KORVABiquadChain)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Arg(24);
BENCHMARK(BM_KORVABiquadChainByBlock)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->ArgName("frames");

// The forced levels are registered only up to the processor's best (under
// ZUN_VECTOR_LEVEL): a level the machine cannot run is no case here, not a failed one.
void registerAtLevels()
{
    std::vector<int64_t> levels;
    for (int level = kChainLevelBase; level <= korvaBiquadChainProcessorLevel(); ++level)
        levels.push_back(level);
    benchmark::RegisterBenchmark("BM_KORVABiquadChainAtLevel", BM_KORVABiquadChainAtLevel)
        ->ArgsProduct({{4, 8, 12, 16, 24}, levels})
        ->ArgNames({"sections", "level"});
    benchmark::AddCustomContext("biquad chain level (processor's best)",
                                levelName(korvaBiquadChainProcessorLevel()));
    benchmark::AddCustomContext("biquad chain level (unforced cases)", levelName(korvaBiquadChainLevel()));
}

const bool kAtLevels = benchlevel::atStart(&registerAtLevels);

} // namespace
