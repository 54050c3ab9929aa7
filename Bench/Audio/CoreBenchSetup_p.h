// The settings and the signal of the whole-instance benchmarks, shared by the
// in-process core cases and the cases through the VST3 bundle, so that both
// measure the same work.
#pragma once

#include "ProductInstance.h"

#include <cmath>
#include <random>
#include <vector>

namespace corebench
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kChannels = 2;
// Blocks run before timing: parameter changes, crossfades and detectors settle.
constexpr int kSettleBlocks = 200;

enum Setup
{
    kFlat,
    kDynamic,
    kDynamic4x,
    kDynamic4xLinear, // the same with linear-phase resampler filters
};

inline void configure(zuntest::ProductInstance& w, Setup setup)
{
    w.set("eq.band-count", 8);
    if (setup == kFlat)
        return;
    w.setAll("eq.gain", 8, std::pow(10.0, 3.0 / 20));
    w.setAll("eq.dyn", 8, std::pow(10.0, -9.0 / 20));
    w.setAll("eq.dyn-threshold", 8, -40);
    if (setup == kDynamic4x || setup == kDynamic4xLinear)
        w.set("oversampling", 3); // "Auto;1X;2X;4X;8X"
    if (setup == kDynamic4xLinear)
        w.set("filter-phase", 1); // "Min;Linear"
}

// One block of stereo noise, the same in every run.
inline std::vector<std::vector<double>> noiseBlock()
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<std::vector<double>> in(kChannels, std::vector<double>(kBlock));
    for (auto& c : in)
        for (double& v : c)
            v = d(gen);
    return in;
}

// Level of a block over all its channels, in dB.
inline double rmsDb(const std::vector<std::vector<double>>& block)
{
    double sum = 0.0;
    size_t n = 0;
    for (const auto& c : block)
        for (double v : c)
        {
            sum += v * v;
            ++n;
        }
    return 10.0 * std::log10(sum / double(n) + 1e-300);
}

} // namespace corebench
