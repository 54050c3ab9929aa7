// The rig of the resampler and switch tests: a test source feeding one process
// made from the loaded document, a sink after it, parameters set as the host
// would, and the measures of the no-click tests.
#pragma once

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Filters/AudioFilterCreators.h"
#include "ModuleTestSupport.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zuntest
{

inline void registerFilterCreatorsOnce()
{
    if (zun::findCreator(zun::CString("audio:fltgen-hbf")))
        return;
    zun::CError* e = zun::registerCreatorTable(zun::g_audioFilterCreators);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

// The element of the product's half-band design "hbf_<kind>_<k>", as written in
// the shared document's source.
inline std::string productHalfBand(const char* kind, int k)
{
    static const std::string text = []
    {
        std::ifstream in(ZUN_SHARED_DATA_XML);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    const std::string head =
        std::string("<audio:fltgen-hbf _name=\"hbf_") + kind + "_" + std::to_string(k) + "\"";
    const size_t at = text.find(head);
    const size_t end = at == std::string::npos ? at : text.find("/>", at);
    EXPECT_NE(end, std::string::npos) << kind << k;
    return end == std::string::npos ? std::string() : text.substr(at, end + 2 - at);
}

inline std::string realParam(const char* name, double lo, double hi, const std::string& def)
{
    return std::string("<audio:param _name=\"") + name +
           "\" element-size=\"1\" is-storable=\"true\" converter=\"shared::cvt.real\" min-values=\"" +
           std::to_string(lo) + "\" max-values=\"" + std::to_string(hi) + "\" def-values=\"" + def + "\"/>";
}

// A parameter alloc of index i bound to the container's parameter `param`.
inline std::string allocUp(int i, const char* param)
{
    return std::string("<audio:param-alloc _name=\"a") + std::to_string(i) + "\" param-name=\"" + param +
           "\" index=\"" + std::to_string(i) + "\"/><audio:param-remap _name=\"r" + std::to_string(i) +
           "\" orig=\"" + param + "\" new=\"^" + param + "\"/>";
}

class ChainFixture : public ProcessFixture
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreatorsOnce();
        registerFilterCreatorsOnce();
    }
    void TearDown() override
    {
        if (main)
        {
            source->unlink();
            main->unlink();
            delete main;
            main = nullptr;
        }
        source.reset();
        sink.reset();
        ProcessFixture::TearDown();
    }

    // Makes "plugin.<name>" from "audio.<name>" between a source and a sink.
    void build(const char* name, double rate, std::vector<zun::CAudioChannelRecord> channels = {{0, 0, 0}})
    {
        names.emplace_back(std::make_unique<zun::CString>((std::string("plugin.") + name).c_str()));
        zun::CError* e = find<zun::CAudioProcessDefBase>((std::string("audio.") + name).c_str())
                             ->createInstance(&main, names.back().get(), &context, 0, 0, pool, false, false);
        ASSERT_EQ(e, nullptr) << errorText(e);
        source.reset(make<TestSource>("plugin.src"));
        sink.reset(make<TestSink>("plugin.sink"));
        source->addInputLink(main, 0, 0);
        main->addInputLink(sink.get(), 0, 0);
        source->setChannels(channels, rate);
    }
    void run(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            source->process();
            main->process();
            sink->process();
        }
    }
    void setParam(const char* fullName, double v)
    {
        zun::CAudioParam* p = collector->getParam(zun::CString(fullName));
        ASSERT_NE(p, nullptr) << fullName;
        p->setValue(0, nullptr, nullptr, v);
        deliverChanges();
    }
    const std::vector<double>& output(int channel = 0)
    {
        sink->out.resize(std::max<size_t>(sink->out.size(), size_t(channel + 1)));
        return sink->out[size_t(channel)];
    }
    int32_t outputLatency() const { return sink->port0()->slots[0].latency; }

    zun::CAudioProcessBase* main = nullptr;
    std::unique_ptr<TestSource> source;
    std::unique_ptr<TestSink> sink;
};

// The largest sample-to-sample step from `from` on, and whether every sample is finite.
struct StepMeasure
{
    double maxStep = 0.0;
    bool finite = true;
};

inline StepMeasure measureSteps(const std::vector<double>& y, size_t from)
{
    StepMeasure m;
    for (size_t i = std::max<size_t>(from, 1); i < y.size(); ++i)
    {
        if (!std::isfinite(y[i]))
            m.finite = false;
        else
            m.maxStep = std::max(m.maxStep, std::fabs(y[i] - y[i - 1]));
    }
    return m;
}

} // namespace zuntest
