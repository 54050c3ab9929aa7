#pragma once
// One instance of a loaded product bundle driven as a host drives it: host
// values by parameter title, blocks rendered on a host audio thread, settings
// sent in a silent block before a start.
#include "HostAudioThread.h"
#include "VSTTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vst_test
{

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
const double kOneDb = std::pow(10.0, 1.0 / 20.0);

using Signal = std::vector<std::vector<double>>;
// Host values by parameter title.
using Setting = std::vector<std::pair<std::string, double>>;

class RenderInstance
{
public:
    RenderInstance(IPluginFactory* factory, const TUID cid, FUnknown* host)
    {
        void* obj = nullptr;
        if (factory->createInstance(reinterpret_cast<const char*>(cid),
                                    reinterpret_cast<const char*>(IComponent::iid.toTUID()),
                                    &obj) != kResultOk)
            return;
        component = static_cast<IComponent*>(obj);
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        ok = component->initialize(host) == kResultOk && processor && controller;
        for (int32 k = 0; ok && k < controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(k, info) == kResultOk)
                m_ids[narrow(info.title)] = info.id;
        }
        ProcessSetup setup{kRealtime, kSample64, kBlock, kRate};
        ok = ok && processor->setupProcessing(setup) == kResultOk && start();
    }
    ~RenderInstance()
    {
        if (!component)
            return;
        if (ok)
            stop();
        component->terminate();
        processor = {};
        controller = {};
        EXPECT_EQ(component->release(), 0u);
    }
    RenderInstance(const RenderInstance&) = delete;
    RenderInstance& operator=(const RenderInstance&) = delete;

    bool start()
    {
        return component->setActive(true) == kResultOk && processor->setProcessing(true) == kResultOk;
    }
    bool stop()
    {
        return processor->setProcessing(false) == kResultOk && component->setActive(false) == kResultOk;
    }
    // As a host pauses playback and starts it again.
    bool restart() { return stop() && start(); }

    // The setting as automation at `offset` of one host block.
    void changes(const Setting& setting, int32 offset, ParamChanges& list) const
    {
        for (const auto& [title, value] : setting)
        {
            const auto id = m_ids.find(title);
            ASSERT_NE(id, m_ids.end()) << title;
            list.add(id->second).points.emplace_back(offset, value);
        }
    }

    // One block of the input from frame `at` (silence when in is null) into out
    // (dropped when null), on the host's audio thread; a main-thread call after
    // it, as hosts make them.
    bool process(const Signal* in, size_t at, Signal* out, IParameterChanges* changes = nullptr)
    {
        Buffers<double> silence(2, kBlock), scratch(2, kBlock);
        double* ip[2];
        double* op[2];
        for (size_t c = 0; c < 2; ++c)
        {
            ip[c] = in ? const_cast<double*>((*in)[c].data()) + at : silence.pointers[c];
            op[c] = out ? (*out)[c].data() + at : scratch.pointers[c];
        }
        StereoBlock block(ip, op, kBlock, changes);
        bool done = false;
        m_audio.run([&] { done = processor->process(block.data) == kResultOk; });
        (void)controller->getParamNormalized(0);
        return done;
    }

    // The setting sent in a silent block and heard from the next start on:
    // the path that is clean by construction (the values are there before the
    // first sample).
    bool settle(const Setting& setting)
    {
        ParamChanges list;
        changes(setting, 0, list);
        return process(nullptr, 0, nullptr, &list) && restart();
    }

    // The whole input, the first block carrying `first` at offset 0.
    Signal render(const Signal& in, const Setting* first = nullptr)
    {
        Signal out(2, std::vector<double>(in[0].size()));
        ParamChanges list;
        if (first)
            changes(*first, 0, list);
        for (size_t at = 0; at + kBlock <= in[0].size(); at += size_t(kBlock))
            EXPECT_TRUE(process(&in, at, &out, at == 0 && first ? &list : nullptr));
        return out;
    }

    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    bool ok = false;

private:
    std::map<std::string, ParamID> m_ids;
    zuntest::AudioThread m_audio;
};

// The largest magnitude over frames [from, to) of both channels; infinity when
// a sample is not finite.
inline double peakOf(const Signal& y, size_t from = 0, size_t to = SIZE_MAX)
{
    double peak = 0.0;
    for (const auto& channel : y)
        for (size_t k = from; k < std::min(to, channel.size()); ++k)
            peak = std::isfinite(channel[k]) ? std::max(peak, std::fabs(channel[k])) : INFINITY;
    return peak;
}

} // namespace vst_test
