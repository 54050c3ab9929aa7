#include "HostAudioThread.h"
#include "VSTTestHost.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{
constexpr int32 kBlock = 512;
using Signal = std::vector<std::vector<double>>;

struct Inst
{
    Inst(IPluginFactory* f, const TUID cid, FUnknown* host)
    {
        void* obj = nullptr;
        f->createInstance(reinterpret_cast<const char*>(cid), IComponent::iid.toTUID(), &obj);
        component = static_cast<IComponent*>(obj);
        component->initialize(host);
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        ProcessSetup setup{kRealtime, kSample64, kBlock, 48000.0};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
    }
    ~Inst()
    {
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
        processor = {};
        component->release();
    }
    void block(const Signal& in, size_t at, Signal& out, IParameterChanges* ch)
    {
        double* ip[2];
        double* op[2];
        for (size_t c = 0; c < 2; ++c)
        {
            ip[c] = const_cast<double*>(in[c].data()) + at;
            op[c] = out[c].data() + at;
        }
        StereoBlock b(ip, op, kBlock, ch);
        audio.run([&] { processor->process(b.data); });
    }
    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    zuntest::AudioThread audio;
};
} // namespace

TEST(Probe, FirstBlock)
{
    LoadedBundle bundle(ZUN_PRODUCT_BUNDLE);
    ASSERT_TRUE(bundle.entry(bundle.handle));
    IPluginFactory* factory = bundle.getFactory();
    PClassInfo info{};
    factory->getClassInfo(0, &info);
    HostApplication host;
    const int n = 16;
    Signal x(2, std::vector<double>(size_t(n * kBlock)));
    for (size_t k = 0; k < x[0].size(); ++k)
        x[0][k] = x[1][k] = 0.9 * std::cos(2 * M_PI * 440 * double(k) / 48000);
    for (double os : {0.0, 0.25, 0.5, 0.75, 1.0})
        for (double ph : {0.0, 1.0})
        {
            Inst a(factory, info.cid, &host);
            Signal y(2, std::vector<double>(x[0].size()));
            ParamChanges ch;
            ch.add(44).points.emplace_back(0, os);
            ch.add(45).points.emplace_back(0, ph);
            Signal z(2, std::vector<double>(x[0].size()));
            if (getenv("MODE") && atoi(getenv("MODE")) == 1)
            {
                // settings in a silent block, then re-activation, first block carries phase again
                a.block(z, 0, y, &ch);
                a.processor->setProcessing(false);
                a.component->setActive(false);
                a.component->setActive(true);
                a.processor->setProcessing(true);
            }
            if (getenv("MODE") && atoi(getenv("MODE")) == 5)
            {
                ParamChanges pre;
                pre.add(44).points.emplace_back(0, os);
                a.block(z, 0, y, &pre);
                a.processor->setProcessing(false);
                a.component->setActive(false);
                a.component->setActive(true);
                a.processor->setProcessing(true);
            }
            if (getenv("MODE") && atoi(getenv("MODE")) == 2)
                a.block(z, 0, y, nullptr);
            if (getenv("TUBE"))
                ch.add(47).points.emplace_back(0, 1.0);
            for (int b = 0; b < n; ++b)
                a.block(x, size_t(b * kBlock), y, b == 0 ? &ch : nullptr);
            std::printf("latency %u\n", a.processor->getLatencySamples());
            double peak = 0;
            size_t where = 0;
            for (size_t k = 0; k < y[0].size(); ++k)
                if (std::fabs(y[0][k]) > peak)
                    peak = std::fabs(y[0][k]), where = k;
            std::printf("os %.2f ph %.0f peak %.4f at %zu  y[0..5]=", os, ph, peak, where);
            for (int k = getenv("FROM") ? atoi(getenv("FROM")) : 0, e = k + 400; k < e; k += (getenv("STEP") ? atoi(getenv("STEP")) : 25))
                std::printf(" %.3f", y[0][size_t(k)]);
            std::printf("\n");
        }
    factory->release();
    bundle.exit();
}
