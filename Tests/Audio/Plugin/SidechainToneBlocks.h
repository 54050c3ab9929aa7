// A stereo instance with a stereo sidechain, and blocks of a quiet 1 kHz tone
// with a loud key on the sidechain run on a thread of their own as a host's
// audio thread: the tests that watch what that thread does while the main
// thread changes the graph share them.
#pragma once

#include "ProductInstance.h"
#include "Support/RealtimeCheck.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace zuntest
{

constexpr double kToneRate = 48000;
constexpr int kToneBlock = 512;

// Initialised and processing at kToneRate, the host's sidechain pointers in
// keys; what init reported ("" when it went well).
inline std::string startWithSidechain(ProductInstance& w, void** keys)
{
    const std::string errors = chainText(w.init());
    if (!errors.empty())
        return errors;
    w.onHostInitialized();
    w.setSampleRate(kToneRate);
    w.setChannelConfig(2, 2, 2, true, keys);
    w.startProcessing();
    return "";
}

// Runs the blocks, the real-time checker armed around each when asked, and
// returns the output level of the last one.
inline double runToneBlocks(ProductInstance& w, void** keys, int blocks, bool armed)
{
    double level = 0.0;
    std::thread audio(
        [&]
        {
            std::vector<std::vector<double>> x(2, std::vector<double>(kToneBlock)), y = x, k = x;
            void* in[2] = {x[0].data(), x[1].data()};
            void* out[2] = {y[0].data(), y[1].data()};
            for (int b = 0; b < blocks; ++b)
            {
                for (int s = 0; s < kToneBlock; ++s)
                {
                    const double tone =
                        std::sin(2 * 3.14159265358979323846 * 1000 * (b * kToneBlock + s) / kToneRate);
                    x[0][size_t(s)] = x[1][size_t(s)] = 0.001 * tone;
                    k[0][size_t(s)] = k[1][size_t(s)] = 0.5 * tone;
                }
                // The host hands the sidechain bus with each block.
                keys[0] = k[0].data();
                keys[1] = k[1].data();
                if (armed)
                {
                    CRealtimeScope scope;
                    w.process(in, out, kToneBlock);
                }
                else
                    w.process(in, out, kToneBlock);
            }
            double energy = 0.0;
            for (double v : y[0])
                energy += v * v;
            level = std::sqrt(energy / kToneBlock);
            keys[0] = keys[1] = nullptr;
        });
    audio.join();
    return level;
}

} // namespace zuntest
