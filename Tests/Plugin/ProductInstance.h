// Instances of the real product: the product's creator tables, its embedded
// resources and "SharedData.xml" loaded once per program as the application
// does, and an instance class that keeps what reaches the host. Used by the
// product tests and the whole-instance benchmark (no test framework here).
#pragma once

#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Plugin/CAudioWrapper.h"
#include "Plugin/ProductCreators.h"
#include "Core/App/CApplication.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"

#include <memory>
#include <string>
#include <vector>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
} // namespace zun

namespace zuntest
{

inline std::string chainText(zun::CError* e)
{
    if (!e)
        return "";
    zun::CString t;
    zun::takeErrorText(e, t, true);
    return t.c_str();
}

// The errors of the one-time load ("" when none).
inline const std::string& productSharedErrors()
{
    static const std::string errors = []
    {
        std::string r;
        for (const zun::CCreatorEntry* table : zun::g_productCreatorTables)
            r += chainText(zun::registerCreatorTable(table));
        zun::registerResources(zun::g_productResources);
        static zun::CApplication application;
        zun::g_application = &application;
        zun::g_sharedObject = zun::CObject::createPlainObject();
        zun::g_sharedObject->initRoot(nullptr);
        r += chainText(zun::g_sharedObject->loadXMLData("SharedData.xml", true));
        return r;
    }();
    return errors;
}

class ProductInstance : public zun::CAudioWrapper
{
public:
    void notifyHostParamChange(uint32_t, double) override {}
    void onHostProgramChange() override {}
    void hostBeginEdit(int32_t) override {}
    void hostEndEdit(int32_t) override {}

    // Builds, declares to the host and starts at rate with `channels` in and out.
    std::string start(double rate, int channels = 2, bool is64 = true)
    {
        if (std::string e = chainText(init()); !e.empty())
            return e;
        // Blocks run here on the main thread, which passes only when a test calls
        // it: a piece handed over would come or not by the wall clock. Tests of the
        // hand-over turn it back on.
        if (zun::CGraphPreparer* p = graphPreparer())
            p->setInlineOnly(true);
        onHostInitialized();
        setSampleRate(rate);
        setChannelConfig(channels, 0, channels, is64, nullptr);
        startProcessing();
        return "";
    }

    zun::CAudioParam* param(const std::string& relative)
    {
        return paramCollector()->getParam(zun::CString(("plugin.modMain." + relative).c_str()));
    }
    void set(const std::string& relative, double value)
    {
        param(relative)->setValue(0, nullptr, nullptr, value);
    }
    // Elements 0 .. count - 1 of group 0, all to value (the list ends there).
    void setAll(const std::string& relative, int count, double value)
    {
        zun::CAudioParam* p = param(relative);
        zun::CAudioParamLock lock(p);
        if (!p->values.isFormatted())
            return;
        std::vector<double> v(size_t(count), value);
        zun::CAudioParamChange change;
        change.group = 0;
        change.start = 0;
        change.count = count;
        change.endsList = true;
        change.valuesPerElement = 1;
        change.dataType = zun::CAudioParamFormat::kNumeric;
        change.singleGroup = p->values.format().singleGroup;
        change.singleElement = p->values.format().singleElement;
        change.values = v.data();
        zun::CAudioParamChangeContext context;
        p->applyChange(change, &lock, context);
    }

    // One host block of per-channel double buffers.
    void block(std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out, size_t at, int n)
    {
        std::vector<void*> ip, op;
        for (auto& c : in)
            ip.push_back(c.data() + at);
        for (auto& c : out)
            op.push_back(c.data() + at);
        process(ip.data(), op.data(), n);
    }
    std::vector<std::vector<double>> run(std::vector<std::vector<double>> x, int blockSize)
    {
        std::vector<std::vector<double>> y(x.size(), std::vector<double>(x[0].size()));
        for (size_t at = 0; at < x[0].size(); at += size_t(blockSize))
            block(x, y, at, int(std::min<size_t>(size_t(blockSize), x[0].size() - at)));
        return y;
    }
};

} // namespace zuntest
