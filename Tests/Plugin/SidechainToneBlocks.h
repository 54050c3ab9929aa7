// A stereo instance with a stereo sidechain, and blocks of a quiet 1 kHz tone
// with a loud key on the sidechain run on a thread of their own as a host's
// audio thread: the tests that watch what that thread does while the main
// thread changes the graph share them.
#pragma once

#include "ProductInstance.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Support/RealtimeCheck.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace zuntest
{

constexpr double kToneRate = 48000;
constexpr int kToneBlock = 512;
// Its place in the embedded routing preset list: the sidechain pair in group 1.
constexpr int kStereoSideChain = 10;

// The routing presets the product embeds, and the registry that applies them.
struct RoutingPresets
{
    zun::CAudioPresetBank list;
    zun::CAudioParamRegistry* io = nullptr;

    // What failed ("" when the list and the registry are there).
    std::string load(ProductInstance& w)
    {
        zun::CResourceReader reader;
        if (std::string e = chainText(reader.open(zun::CString("AppDataGlobal_routing-presets-sys")));
            !e.empty())
            return e;
        zun::CByteBuffer data;
        if (std::string e = chainText(reader.readCompressedData(data, zun::CAudioPresetBank::kListTag));
            !e.empty())
            return e;
        zun::CMemoryReader memory(data.data(), data.size());
        uint8_t count[4] = {};
        if (memory.read(count, 4))
            return "routing preset list: no count";
        if (std::string e = chainText(list.load(memory)); !e.empty())
            return e;
        if (list.presets.count() <= kStereoSideChain)
            return "routing preset list: too short";
        io = zun::objectAs<zun::CAudioParamRegistry>(
            w.paramCollector()->findObject(zun::CString("plugin.param-registry-io")));
        return io ? "" : "no routing registry";
    }
    void apply(int index) { io->applyPreset(list.presets[index], nullptr, false, -1); }
};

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
