// The least terminal the module tests need: it binds parameter ids to storages,
// maps port-1 channels, fills a module's fields, runs its operations in the order
// a terminal does, and hands it pooled input buffers per sub-block.
#pragma once

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Processes/CAudioModule.h"
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zuntest
{

// A numeric storage of one value per element, with the given per-group values.
inline std::unique_ptr<zun::CAudioParamStorage> storage(const std::vector<double>& groups,
                                                        bool singleGroup = false)
{
    auto s = std::make_unique<zun::CAudioParamStorage>();
    const zun::CAudioParamFormat format{1, zun::CAudioParamFormat::kNumeric, singleGroup, false};
    s->reset(format);
    s->setGroupCount(int(groups.size()));
    for (size_t g = 0; g < groups.size(); ++g)
    {
        zun::CAudioParamChange change;
        change.group = int32_t(g);
        change.count = 1;
        change.setFormat(format);
        change.values = &groups[g];
        s->setValues(change);
    }
    return s;
}

// Sets group g, element 0 of a storage made by storage().
inline void setValue(zun::CAudioParamStorage& s, double v, int g = 0)
{
    zun::CAudioParamChange change;
    change.group = g;
    change.count = 1;
    change.setFormat(s.format());
    change.values = &v;
    s.setValues(change);
}

class ModuleHarness : public zun::CAudioModuleOwner
{
public:
    ModuleHarness() { pool = context.getPool(0); }
    ~ModuleHarness() override { context.clear(); }

    void regModuleParam(uint32_t id, const zun::CAudioParamStorage** slot) override
    {
        const auto it = bound.find(id);
        if (it == bound.end())
        {
            unbound.push_back(id);
            return;
        }
        *slot = it->second;
    }
    zun::CAudioInputSlot* mapPortChannel(const zun::CAudioInputSlot* main, int port) override
    {
        if (port != 1)
            return nullptr;
        zun::CAudioInputSlot* sameGroup = nullptr;
        for (int i = 0; i < port1Count; ++i)
        {
            if (port1[i].channelCode == main->channelCode && port1[i].group == main->group)
                return &port1[i];
            if (port1[i].group == main->group)
                sameGroup = &port1[i];
        }
        return sameGroup;
    }
    zun::CObject* definitionObject() override { return definition; }
    int allocationCount() const override { return int(allocations.size()); }
    const zun::CAudioModuleAllocation* allocation(int i) const override { return &allocations[size_t(i)]; }
    const zun::CString& processName() const override { return name; }

    // Fields, registerParams, init, then the first update with every flag raised.
    void attach(zun::CAudioModule& m, uint32_t group = 0, int32_t code = 0, double rate = 48000)
    {
        m.owner = this;
        m.context = &context;
        m.pool = pool;
        m.groupIndex = group;
        m.channelCode = code;
        m.registerParams();
        main.channelCode = uint32_t(code);
        main.group = group;
        m.inputs[0] = &main;
        m.inputCount = 1;
        m.outputCount = 1;
        m.outputs[0].channelCode = uint32_t(code);
        m.outputs[0].group = group;
        m.sampleRate = rate;
        m.init();
        m.reinit = 1;
        change(m);
        m.reinit = 0;
    }
    // Raises every change flag and runs update.
    void change(zun::CAudioModule& m)
    {
        for (uint8_t* flag : m.changeFlags)
            if (flag)
                *flag = 1;
        m.paramsChanged = 1;
        m.update();
        m.paramsChanged = 0;
        for (uint8_t* flag : m.changeFlags)
            if (flag)
                *flag = 0;
    }

    // One sub-block: x on the main input (and x2 on port 1 channel 0 when given).
    // Returns output 0; lastOutput / lastInput keep the buffers' identity.
    std::vector<double> run(zun::CAudioModule& m, const std::vector<double>& x,
                            const std::vector<double>& x2 = {})
    {
        main.buffer = fresh(x);
        if (!x2.empty())
            port1[0].buffer = fresh(x2);
        m.blockLength = uint32_t(x.size());
        m.outputs[0].buffer = nullptr;
        m.process();
        std::vector<double> y(m.outputs[0].buffer, m.outputs[0].buffer + x.size());
        lastOutputWasInput = m.outputs[0].buffer == main.buffer;
        lastOutputWasPort1 = !x2.empty() && m.outputs[0].buffer == port1[0].buffer;
        outputRefs = zun::CAudioBufferPool::refCount(m.outputs[0].buffer);
        zun::CAudioBufferPool::release(m.outputs[0].buffer);
        zun::CAudioBufferPool::release(main.buffer);
        main.buffer = nullptr;
        if (!x2.empty())
        {
            zun::CAudioBufferPool::release(port1[0].buffer);
            port1[0].buffer = nullptr;
        }
        return y;
    }

    double* fresh(const std::vector<double>& x)
    {
        auto* b = static_cast<double*>(zun::CAudioBufferPool::acquire(pool, int32_t((x.size() + 1) * 8)));
        if (!x.empty())
            std::memcpy(b, x.data(), x.size() * sizeof(double));
        return b;
    }

    zun::CKORVAContextTable context;
    zun::CAudioBufferPool* pool = nullptr;
    std::map<uint32_t, const zun::CAudioParamStorage*> bound;
    std::vector<uint32_t> unbound; // ids asked for that nothing binds, in order
    zun::CAudioInputSlot main;
    zun::CAudioInputSlot port1[4];
    int port1Count = 0;
    zun::CObject* definition = nullptr;
    std::vector<zun::CAudioModuleAllocation> allocations;
    zun::CString name;
    bool lastOutputWasInput = false;
    bool lastOutputWasPort1 = false;
    uint32_t outputRefs = 0;
};

} // namespace zuntest
