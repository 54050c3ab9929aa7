// Plug-in core tests: an application object, the creators an instance needs,
// a small shared document (gain and latency in the main process, bypass, two
// host parameters) and an instance class that records what reaches the host.
#pragma once

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Plugin/CAudioWrapper.h"
#include "Audio/Filters/AudioFilterCreators.h"
#include "Audio/Graph/GraphCreators.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Messages/MessageCreators.h"
#include "Core/App/CApplication.h"
#include "CoreTestDocument.h"
#include "ParamTestSupport.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace zuntest
{

inline void registerCoreCreators()
{
    registerParamCreators();
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const zun::CCreatorEntry* table : {zun::g_audioGraphCreators, zun::g_audioModuleCreators,
                                            zun::g_audioFilterCreators, zun::g_messageCreators})
    {
        zun::CError* e = zun::registerCreatorTable(table);
        EXPECT_EQ(e, nullptr) << errorText(e);
    }
    static const zun::CCreatorEntry instance[] = {
        zun::creatorEntry<zun::CAudioEnv>("audio:audio-env"),
        zun::creatorEntry<zun::CAudioParamRegistry>("audio:param-registry"),
        zun::creatorEntry<zun::CAudioVizCollector>("audio:viz-collector"), zun::kEndOfCreators};
    zun::CError* e = zun::registerCreatorTable(instance);
    EXPECT_EQ(e, nullptr) << errorText(e);
    static zun::CApplication application;
    zun::g_application = &application;
}

// An instance as a binding would drive it, recording what reaches the host.
class TestWrapper : public zun::CAudioWrapper
{
public:
    void notifyHostParamChange(uint32_t index, double value) override { changes.emplace_back(index, value); }
    void onHostProgramChange() override { ++programChanges; }
    void hostBeginEdit(int32_t index) override { begins.push_back(index); }
    void hostEndEdit(int32_t index) override { ends.push_back(index); }
    void onHostParamEvent(const zun::CAudioHostEvent& event) override
    {
        delivered.push_back({event.sampleOffset, env() ? env()->audioTime : 0.0});
        CAudioWrapper::onHostParamEvent(event);
    }

    struct Delivery
    {
        uint32_t offset;
        double audioTime; // at the start of the sub-block that delivered it
    };
    std::vector<std::pair<uint32_t, double>> changes;
    std::vector<int32_t> begins, ends;
    std::vector<Delivery> delivered;
    int programChanges = 0;
};

// Per test: the shared object from the test document.
class CoreFixture : public SharedTreeFixture
{
protected:
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        registerCoreCreators();
    }
    void TearDown() override
    {
        instances.clear();
        SharedTreeFixture::TearDown();
    }

    // A new instance from the loaded document, stereo, started at rate.
    TestWrapper* makeInstance(double rate = 48000.0, bool is64 = true)
    {
        auto w = std::make_unique<TestWrapper>();
        zun::CError* e = w->init();
        EXPECT_EQ(errorText(e), "");
        if (!w->root())
            return nullptr;
        w->onHostInitialized();
        w->setSampleRate(rate);
        w->setChannelConfig(2, 0, 2, is64, nullptr);
        w->startProcessing();
        instances.push_back(std::move(w));
        return instances.back().get();
    }

    // Runs x (one vector per channel) through the instance in blocks of `block`.
    static std::vector<std::vector<double>> run(TestWrapper& w, const std::vector<std::vector<double>>& x,
                                                size_t block)
    {
        const size_t n = x[0].size();
        std::vector<std::vector<double>> y(x.size(), std::vector<double>(n));
        for (size_t at = 0; at < n; at += block)
        {
            const size_t len = std::min(block, n - at);
            std::vector<void*> in, out;
            for (size_t c = 0; c < x.size(); ++c)
            {
                in.push_back(const_cast<double*>(x[c].data() + at));
                out.push_back(y[c].data() + at);
            }
            w.process(in.data(), out.data(), int32_t(len));
        }
        return y;
    }

    zun::CAudioParam* param(TestWrapper& w, const char* name)
    {
        return w.paramCollector()->getParam(zun::CString(name));
    }
    static double value(zun::CAudioParam* p)
    {
        zun::CAudioParamLock lock(p);
        return p->values.getValue(0, 0, 0, -1.0);
    }

    std::vector<std::unique_ptr<TestWrapper>> instances;
};

} // namespace zuntest
