// Filter generators from arbitrary attribute texts and design values, each design
// run through its kernels for a short block: nothing may crash, read outside a
// state or parameter block, or loop. Byte 0 picks the generator family.
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Filters/AudioFilterCreators.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Core/Objects/CObject.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace zun;

namespace
{

CObject* sharedRoot()
{
    static CObject* shared = []
    {
        static const CCreatorEntry plain[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        deleteError(registerCreatorTable(plain));
        deleteError(registerCreatorTable(g_audioFilterCreators));
        auto* s = new CObject;
        s->initRoot(nullptr);
        g_sharedObject = s;
        CObject* bypass = nullptr;
        deleteError(s->addChild(bypass, "audio:fltgen-bypass", "bypass", false));
        return s;
    }();
    return shared;
}

void runStages(const CAudioFilterDesign& design, CKORVAContextTable& context, double fs)
{
    CAudioBufferPool* pool = context.getPool(0);
    for (const CAudioFilterStage* s : design.stages)
    {
        if (!s->kernelSet)
            continue;
        const int n = s->first.count() + s->second.count();
        auto* state = CAudioBufferPool::acquire(pool, int32_t(s->kernelSet->stateSize));
        auto* params = static_cast<double*>(CAudioBufferPool::acquire(pool, n * 8));
        int i = 0;
        for (double v : s->first)
            params[i++] = v;
        for (double v : s->second)
            params[i++] = v;
        context.runParamKernel(s->kernelSet->init, uint32_t(n), state, params, fs);
        auto* in = static_cast<double*>(CAudioBufferPool::acquire(pool, 64 * 8));
        auto* out = static_cast<double*>(CAudioBufferPool::acquire(pool, 64 * 8));
        for (int k = 0; k < 64; ++k)
            in[k] = (k * 37 % 11) / 11.0 - 0.5;
        context.runSignalKernel(s->kernelSet->process, 64, out, state, in);
        context.runParamKernel(s->kernelSet->update, uint32_t(n), state, params, fs);
        context.runSignalKernel(s->kernelSet->process, 64, out, state, in);
        for (void* b : {state, static_cast<void*>(params), static_cast<void*>(in), static_cast<void*>(out)})
            CAudioBufferPool::release(b);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    CObject* shared = sharedRoot();
    const uint8_t mode = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    static const double kRates[] = {44100, 48000, 96000, 192000, 8000, 1};
    const double fs = kRates[data[1] % 6];

    // Design values: three doubles from the bytes when there are enough.
    double values[3] = {1000, 2, 1};
    if (size >= 2 + sizeof values)
        std::memcpy(values, data + 2, sizeof values);
    CTreeMap<CString, int> names;
    names["freq"] = 0, names["gain"] = 1, names["bw"] = 2;
    const CAudioFilterValues vals{3, values};
    const CAudioFilterGenParams params{&names, &vals, nullptr};

    static const char* const kTags[] = {"audio:fltgen-hbf", "audio:fltgen-serial", "audio:fltgen-rbj",
                                        "audio:fltgen-ostrel"};
    CObject* gen = nullptr;
    deleteError(shared->addChild(gen, kTags[mode], "gen", false));
    if (!gen)
        return 0;
    CObject* item = nullptr;
    if (mode == 0)
    {
        const size_t bar = text.find('|');
        deleteError(gen->setAttr("a", CString(text.substr(0, bar).c_str()), false));
        deleteError(
            gen->setAttr("b", CString(bar == std::string::npos ? "" : text.substr(bar + 1).c_str()), false));
    }
    else if (mode == 1)
    {
        deleteError(gen->addChild(item, "audio:fltgen-serial-item", "item", false));
        deleteError(item->setAttr("fltgen", "shared::bypass", false));
        deleteError(item->setAttr("adjust", CString(text.c_str()), false));
        deleteError(item->setAttr("adjust-pow", CString(text.c_str()), false));
    }
    else
    {
        deleteError(gen->setAttr("type", CString(int(data[1] % 13) - 1), false));
        deleteError(gen->setAttr("is-q", data[1] & 0x40 ? "true" : "false", false));
    }
    CError* e = item ? item->init() : nullptr;
    if (!e)
        e = gen->init();
    if (!e)
        e = gen->initChilds();
    if (!e)
    {
        CKORVAContextTable context;
        CAudioFilterDesign design;
        static_cast<CAudioFilterGen*>(gen)->generate(design, params, &context, fs);
        runStages(design, context, fs);
        design.clear();
        context.clear();
    }
    deleteError(e);
    gen->release();
    return 0;
}

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    const auto seed = [&](uint8_t mode, uint8_t arg, const std::string& text)
    {
        std::string s{char(mode), char(arg)};
        s += text;
        add(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    seed(0, 0, "0.1,0.5,0.9|0.2,0.6,0.95");
    seed(0, 1, "0.0372,0.2813,0.5845,0.8346|0.1394,0.4363,0.7171,0.9443");
    seed(0, 2, "1,2,3,4,5,6,7,8,9|1,2,3,4,5,6,7,8,9");
    seed(1, 0, "1,1,0.5,,x");
    std::string values(24, '\0');
    const double v[3] = {1000, 4, 1};
    std::memcpy(values.data(), v, sizeof v);
    seed(2, 7, values);
    seed(3, 3, values);
}
