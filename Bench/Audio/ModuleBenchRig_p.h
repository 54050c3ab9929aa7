// What the module benchmarks share: a small stand-in for the terminal that drives
// processing modules in the product (parameter bindings, the definition object,
// allocations, a port-1 channel), the shared object tree the filter generators
// live in, and a block of noise to feed.
#pragma once

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Filters/AudioFilterCreators.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Processes/CAudioModule.h"
#include "Core/Objects/CObject.h"

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace zun::bench
{

// A one-value numeric parameter slot holding v.
inline std::unique_ptr<CAudioParamStorage> storage(double v)
{
    auto s = std::make_unique<CAudioParamStorage>();
    const CAudioParamFormat format{1, CAudioParamFormat::kNumeric, false, false};
    s->reset(format);
    s->setGroupCount(1);
    CAudioParamChange change;
    change.count = 1;
    change.setFormat(format);
    change.values = &v;
    s->setValues(change);
    return s;
}

// The stand-in terminal of one module: parameter id -> bound slot, one port-1
// channel (`second`, none when null), the definition and its allocations.
class ModuleOwner : public CAudioModuleOwner
{
public:
    void regModuleParam(uint32_t id, const CAudioParamStorage** slot) override
    {
        if (auto it = bound.find(id); it != bound.end())
            *slot = it->second.get();
    }
    CAudioInputSlot* mapPortChannel(const CAudioInputSlot*, int port) override
    {
        return port == 1 && second ? second : nullptr;
    }
    CObject* definitionObject() override { return definition; }
    int allocationCount() const override { return int(allocations.size()); }
    const CAudioModuleAllocation* allocation(int i) const override { return &allocations[size_t(i)]; }

    std::map<uint32_t, std::unique_ptr<CAudioParamStorage>> bound;
    std::vector<CAudioModuleAllocation> allocations;
    CAudioInputSlot* second = nullptr;
    CObject* definition = nullptr;
};

// Wires m with one input and one output and runs its first update as the terminal
// does. raiseChangeFlags also marks every bound parameter as changed for that
// update, for modules that read their change flags on a re-init too.
inline void attachModule(CAudioModule& m, CAudioModuleOwner& owner, CKORVAContextTable& context,
                         CAudioBufferPool* pool, CAudioInputSlot& input, double sampleRate,
                         bool raiseChangeFlags = false)
{
    m.owner = &owner;
    m.context = &context;
    m.pool = pool;
    m.registerParams();
    m.inputs[0] = &input;
    m.inputCount = 1;
    m.outputCount = 1;
    m.sampleRate = sampleRate;
    m.init();
    m.reinit = 1;
    if (raiseChangeFlags)
        for (uint8_t* flag : m.changeFlags)
            if (flag)
                *flag = 1;
    m.update();
    m.reinit = 0;
    if (raiseChangeFlags)
        for (uint8_t* flag : m.changeFlags)
            if (flag)
                *flag = 0;
}

// The shared object tree ("shared::" references) with plain objects and the filter
// generators registered; releaseSharedRoot ends it.
inline CObject* makeSharedRoot()
{
    static const CCreatorEntry plain[] = {
        {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
        kEndOfCreators,
    };
    deleteError(registerCreatorTable(plain));
    deleteError(registerCreatorTable(g_audioFilterCreators));
    auto* root = new CObject;
    root->initRoot(nullptr);
    g_sharedObject = root;
    return root;
}

inline void releaseSharedRoot(CObject* root)
{
    root->release();
    g_sharedObject = nullptr;
}

// n samples of uniform noise in [-0.5, 0.5), the same for the same seed.
inline std::vector<double> noiseBlock(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<double> x(n);
    for (double& v : x)
        v = d(rng);
    return x;
}

} // namespace zun::bench
