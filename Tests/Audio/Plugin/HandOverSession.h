// One product instance with its host audio thread and the signal it processes,
// for the tests that hold pieces made on the main thread to the inline build.
#pragma once

#include "ProductInstance.h"

#include "HostAudioThread.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Support/RealtimeCheck.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zuntest
{

constexpr double kRate = 48000;
constexpr int kBlock = 512;
constexpr int kWarmUp = 16;
constexpr int kAfter = 40;

// One instance, its host audio thread and the signal it processes.
struct Session
{
    explicit Session(bool inlineOnly)
    {
        error = w.start(kRate);
        if (!error.empty())
            return;
        w.graphPreparer()->setInlineOnly(inlineOnly);
        // Instances seed their denormal noise apart; these two must match.
        w.noise().seed(1);
        w.set("eq.band-count", 2);
        const size_t n = size_t(kBlock) * (kWarmUp + 4 * kAfter + 16);
        x.assign(2, std::vector<double>(n));
        y.assign(2, std::vector<double>(n, 0.0));
        for (size_t i = 0; i < n; ++i)
        {
            x[0][i] = 0.5 * std::sin(2 * 3.14159265358979323846 * 1000 * double(i) / kRate);
            x[1][i] = 0.25 * std::sin(2 * 3.14159265358979323846 * 440 * double(i) / kRate);
        }
    }

    // One host block on the audio thread, the real-time checker armed around it.
    void block()
    {
        void* in[2] = {x[0].data() + at, x[1].data() + at};
        void* out[2] = {y[0].data() + at, y[1].data() + at};
        audio.run(
            [&]
            {
                CRealtimeScope scope;
                w.process(in, out, kBlock);
            });
        at += kBlock;
    }
    // The warm-up blocks, each followed by the main thread's pass.
    void warmUp()
    {
        for (int b = 0; b < kWarmUp; ++b)
        {
            block();
            w.publishAudioThreadWork();
        }
    }
    // The largest sample of the last block's first channel.
    double lastPeak() const
    {
        double peak = 0.0;
        for (size_t i = at - kBlock; i < at; ++i)
            peak = std::max(peak, std::fabs(y[0][i]));
        return peak;
    }
    zun::CModProcessSwitch* switchNamed(const char* name)
    {
        auto* main = dynamic_cast<zun::CAudioProcess*>(w.mainProcess());
        const zun::CAudioProcess::CChildEntry* e = main ? main->child(zun::CString(name)) : nullptr;
        return e ? dynamic_cast<zun::CModProcessSwitch*>(e->process) : nullptr;
    }

    ProductInstance w;
    std::string error;
    AudioThread audio;
    std::vector<std::vector<double>> x, y;
    size_t at = 0;
};

} // namespace zuntest
