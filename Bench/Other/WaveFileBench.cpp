// Reading and writing wave files through the file system: frames per second for
// each sample format, reading in host-sized blocks and writing with dither.
#include "Core/Text/CError.h"
#include "Other/Wave/CWaveFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Times whole files, with opening or creating and finalizing inside the measured loop. Both
// benchmarks produce their file through writeSignal(), but BM_Read does so once, before its loop.
// The process id and format in the path keep parallel runs apart, and the file is removed after
// the loop.
constexpr int kChannels = 2;
constexpr int kFrames = 480000; // 10 s at 48 kHz

// Uses TMPDIR, or /tmp if it is unset: process 42 with 16-bit integers gets
// /tmp/zun-bench-42-16i.wav.
std::string benchPath(int bits, bool isFloat)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/zun-bench-" + std::to_string(getpid()) + "-" +
           std::to_string(bits) + (isFloat ? "f" : "i") + ".wav";
}

void setFormat(zun::CWaveFile& wave, int bits, bool isFloat)
{
    wave.channelCount = kChannels;
    wave.sampleRate = 48000;
    wave.physicalBits = bits;
    wave.realBits = bits;
    wave.isFloat = isFloat;
    // Bytes of one frame across both channels, for example 2 * 24 / 8 = 6.
    wave.blockAlign = kChannels * bits / 8;
}

bool writeSignal(const std::string& path, int bits, bool isFloat,
                 const std::vector<std::vector<double>>& signal, int block)
{
    zun::CWaveFile wave;
    setFormat(wave, bits, isFloat);
    zun::CError* e = wave.createFile(path.c_str());
    for (int at = 0; !e && at < kFrames; at += block)
    {
        const double* channels[kChannels] = {signal[0].data() + at, signal[1].data() + at};
        // The last block may be shorter: with 512 frames a block, 937 full blocks leave 256
        // frames.
        e = wave.writeSamples(channels, std::min(block, kFrames - at));
    }
    if (!e)
        e = wave.finalizeFile();
    if (e)
        zun::deleteError(e);
    return e == nullptr;
}

std::vector<std::vector<double>> makeSignal()
{
    std::vector<std::vector<double>> signal(kChannels, std::vector<double>(kFrames));
    // The second channel runs at twice the first one's frequency, and the peak of 0.8 leaves
    // headroom.
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kFrames; ++i)
            signal[size_t(c)][size_t(i)] = 0.8 * std::sin(0.01 * (c + 1) * i);
    return signal;
}

void BM_Write(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const bool isFloat = state.range(1) != 0;
    const std::string path = benchPath(bits, isFloat);
    const auto signal = makeSignal();
    for (auto _ : state)
    {
        if (!writeSignal(path, bits, isFloat, signal, 512))
            state.SkipWithError("write failed");
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_Read(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const bool isFloat = state.range(1) != 0;
    const std::string path = benchPath(bits, isFloat);
    // This write is not timed, so it uses larger blocks than BM_Write.
    if (!writeSignal(path, bits, isFloat, makeSignal(), 16384))
    {
        state.SkipWithError("write failed");
        return;
    }
    std::vector<std::vector<double>> out(kChannels, std::vector<double>(512));
    double* channels[kChannels] = {out[0].data(), out[1].data()};
    for (auto _ : state)
    {
        // A fresh object per iteration makes the read start at the head of the file again.
        zun::CWaveFile wave;
        zun::CError* e = wave.openFile(path.c_str());
        uint32_t got = 0;
        while (!e)
        {
            e = wave.readSamples(channels, 512, &got);
            // The end of the data is reported through got and not as an error, so a complete read
            // leaves the loop here with e still null.
            if (got == zun::CWaveFile::kEndOfData)
                break;
            benchmark::DoNotOptimize(out[1][got - 1]);
        }
        if (e)
        {
            zun::deleteError(e);
            state.SkipWithError("read failed");
        }
    }
    std::remove(path.c_str());
    // Counts frames, not single samples, so the rate does not double with two channels.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The pairs are bits and the float flag: 16-bit and 24-bit integer, then 32-bit float.
BENCHMARK(BM_Write)->Args({16, 0})->Args({24, 0})->Args({32, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Args({16, 0})->Args({24, 0})->Args({32, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
