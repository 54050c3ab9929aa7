// One spectrum curve update per drawn frame: a stereo pair of 8192-point frames
// (4097 bins each) combined, shaped onto 1000 columns, without smoothing and at
// 1/6 octave (the default) and at 1/3 octave. The frames change between updates
// as live ones do.
#include "UI/Controls/Analysis/CSpectrumCurve.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace zun;

namespace
{

constexpr int kBins = 4097;

void fillFrame(CAudioVizDataSpectrum& frame, std::mt19937& random)
{
    std::uniform_real_distribution<double> level(-100, -20);
    frame.sampleRate = 48000;
    frame.fftLength = 8192;
    frame.setBinCount(kBins);
    for (int k = 0; k < kBins; ++k)
        frame.bins[k] = std::pow(10.0, level(random) / 20);
}

void BM_SpectrumCurveUpdate(benchmark::State& state)
{
    std::mt19937 random(0x1234u);
    CSpectrumCurve curve;
    fillFrame(curve.frames.add(), random);
    fillFrame(curve.frames.add(), random);
    curve.hasFrame.setSize(2);
    curve.hasFrame.data()[0] = 1;
    curve.hasFrame.data()[1] = 1;
    curve.freqLeft = 20;
    curve.freqRight = 20000;
    curve.columns = 1000;
    curve.levelMin = -120;
    curve.levelMax = 0;
    curve.top = 0;
    curve.bottom = 400;
    curve.slope = 4.5;
    curve.smoothing = int(state.range(0));
    curve.update(); // the work buffers grow once

    // Frames change without a new allocation: only a bin each, so the time is the update's.
    int k = 0;
    for (auto _ : state)
    {
        curve.frames[0].bins[k] *= 1.0001;
        k = (k + 1) % kBins;
        curve.update();
        benchmark::DoNotOptimize(curve.points.data()[curve.pointCount - 1].y);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SpectrumCurveUpdate)
    ->ArgName("smoothing")
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond);
