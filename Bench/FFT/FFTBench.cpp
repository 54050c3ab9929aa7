// Forward and inverse real FFTs of orders 6 to 20, in place, in every kernel build
// that this processor runs, beside FFTW (FFTW_MEASURE, one thread, an in-place and
// an out-of-place plan) in the same run. Every case runs five times; after the runs
// a table gives the better FFTW plan's median time divided by each build's median
// time per order and direction: above 1 means faster than FFTW. Times are processor
// times of the benchmark thread, so that other work on the machine counts less;
// pin the run to one core (taskset -c N) for steady numbers. With ZUN_BENCH_QUICK
// set (the test command's smoke run) each case runs once and FFTW plans by estimate,
// which only shows that every case runs.
#include "FFT/FFT.h"
#include "FFT/FFTBuilds_p.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zun;

constexpr int kMinOrder = 6, kMaxOrder = 20;
constexpr int kRepetitions = 5;
const bool gQuick = std::getenv("ZUN_BENCH_QUICK") != nullptr;

// Each iteration transforms the same buffer again, which grows its values by
// about sqrt(N) per pass; starting near 1e-150 and restoring the start every 64
// passes keeps every value normal, so no run pays for denormals or overflow. The
// restore is a copy inside the timed loop (1/64 of a copy of the data per pass,
// well under 1 % of any transform here, the same for FFTW and the engines):
// pausing the timer around it costs two clock system calls, a visible share of
// the smallest transforms, and pulled their ratios towards 1.
constexpr int kRefillEvery = 64;

void fill(double* data, size_t n)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> dist(-1e-150, 1e-150);
    for (size_t i = 0; i < n; ++i)
        data[i] = dist(rng);
}

struct Buffer
{
    explicit Buffer(size_t doubles)
        : storage(doubles + 8)
    {
    }
    double* data()
    {
        return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63));
    }
    std::vector<double> storage;
};

template <class Transform>
void runLoop(benchmark::State& state, double* data, size_t n, Transform transform)
{
    std::vector<double> start(n);
    fill(start.data(), n);
    std::memcpy(data, start.data(), n * sizeof(double));
    int sinceFill = 0;
    for (auto _ : state)
    {
        if (++sinceFill == kRefillEvery)
        {
            std::memcpy(data, start.data(), n * sizeof(double));
            sinceFill = 0;
        }
        transform();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void benchEngine(benchmark::State& state, const CFFTBuild* build, int order, bool forward)
{
    const size_t n = size_t(1) << order;
    uint32_t setupBytes = 0, initBytes = 0;
    int32_t workBytes = 0;
    if (build->querySizes(order, kFFTNoScale, 1, &setupBytes, &initBytes, &workBytes) != kFFTOk)
    {
        state.SkipWithError("size query failed");
        return;
    }
    std::vector<uint8_t> setupMemory(setupBytes), init(initBytes + 1), work(size_t(workBytes) + 1);
    CRealFFTSetup* setup = nullptr;
    if (build->initSetup(&setup, order, kFFTNoScale, 1, setupMemory.data(), init.data()) != kFFTOk)
    {
        state.SkipWithError("set-up failed");
        return;
    }
    Buffer buffer(n);
    double* data = buffer.data();
    if (forward)
        runLoop(state, data, n, [&] { (void)build->forwardReal(data, data, setup, work.data()); });
    else
        runLoop(state, data, n, [&] { (void)build->inverseReal(data, data, setup, work.data()); });
}

void benchFftw(benchmark::State& state, int order, bool forward, bool inPlace)
{
    const int n = 1 << order;
    Buffer buffer(size_t(n + 2)); // in-place r2c needs N/2 + 1 complex values
    Buffer other(size_t(n + 2));
    double* data = buffer.data();
    double* real = inPlace ? data : other.data();
    auto* complexData = reinterpret_cast<fftw_complex*>(data);
    const unsigned planning = gQuick ? FFTW_ESTIMATE : FFTW_MEASURE;
    fftw_plan plan = forward ? fftw_plan_dft_r2c_1d(n, real, complexData, planning)
                             : fftw_plan_dft_c2r_1d(n, complexData, real, planning);
    // c2r plans may overwrite their input, so an out-of-place inverse refills it as
    // the in-place runs do.
    runLoop(state, forward ? real : data, size_t(n), [&] { fftw_execute(plan); });
    fftw_destroy_plan(plan);
}

// Collects the timings to print the ratio table after the usual report.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the benchmark; without, its one run.
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                times[name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, median] : medians)
            times[name] = median;
        std::printf("\nBetter FFTW plan's time / engine time (above 1: faster than FFTW)\n");
        for (const char* direction : {"forward", "inverse"})
        {
            std::printf("%-8s order  in-place/out", direction);
            for (const std::string& b : builds)
                std::printf(" %8s", b.c_str());
            std::printf("\n");
            for (int order = kMinOrder; order <= kMaxOrder; ++order)
            {
                const auto in = times.find(name("fftw-in", direction, order));
                const auto out = times.find(name("fftw-out", direction, order));
                double fftw = 0;
                if (in != times.end() && out != times.end())
                    fftw = std::min(in->second, out->second);
                std::printf("%14d %12.2f", order, fftw > 0 ? in->second / out->second : 0.0);
                for (const std::string& b : builds)
                {
                    const auto mine = times.find(name(b, direction, order));
                    if (fftw <= 0 || mine == times.end())
                        std::printf(" %8s", "-");
                    else
                        std::printf(" %8.2f", fftw / mine->second);
                }
                std::printf("\n");
            }
        }
    }

    static std::string name(const std::string& engine, const std::string& direction, int order)
    {
        return engine + "/" + direction + "/" + std::to_string(order);
    }

    std::vector<std::string> builds;

private:
    std::map<std::string, double> times, medians;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<const CFFTBuild*> builds = {&fftBuildGeneric};
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3"))
        builds.push_back(&fftBuildSsse3);
    if (__builtin_cpu_supports("sse4.1"))
        builds.push_back(&fftBuildSse41);
    if (__builtin_cpu_supports("avx"))
        builds.push_back(&fftBuildAvx);
#endif
    RatioReporter reporter;
    for (const char* direction : {"forward", "inverse"})
    {
        const bool forward = direction[0] == 'f';
        for (int order = kMinOrder; order <= kMaxOrder; ++order)
        {
            for (const bool inPlace : {true, false})
                benchmark::RegisterBenchmark(
                    RatioReporter::name(inPlace ? "fftw-in" : "fftw-out", direction, order).c_str(),
                    benchFftw, order, forward, inPlace)
                    ->Repetitions(gQuick ? 1 : kRepetitions)
                    ->ReportAggregatesOnly(true);
            for (const CFFTBuild* build : builds)
                benchmark::RegisterBenchmark(RatioReporter::name(build->name, direction, order).c_str(),
                                             benchEngine, build, order, forward)
                    ->Repetitions(gQuick ? 1 : kRepetitions)
                    ->ReportAggregatesOnly(true);
        }
    }
    for (const CFFTBuild* build : builds)
        reporter.builds.push_back(build->name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
