// The host state of a plug-in instance from arbitrary bytes: either the whole
// stream as a host hands it over (first byte even) or, to reach past zlib, the
// block's payload wrapped into a valid 'aprs' block (first byte odd). A load
// that fails must change no parameter; one that succeeds must save again and
// load back to the same values. Nothing may crash.
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Plugin/CAudioWrapper.h"
#include "Audio/Filters/AudioFilterCreators.h"
#include "Audio/Graph/GraphCreators.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Messages/MessageCreators.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "CoreTestDocument.h"
#include "FuzzSupport.h"
#include "XMLCompiler.h"

#include <vector>

using namespace zun;

namespace
{

class Instance : public CAudioWrapper
{
public:
    void notifyHostParamChange(uint32_t, double) override {}
    void onHostProgramChange() override {}
    void hostBeginEdit(int32_t) override {}
    void hostEndEdit(int32_t) override {}
};

Instance* instance()
{
    static Instance* made = []
    {
        for (const CCreatorEntry* table : {g_audioParamCreators, g_audioGraphCreators, g_audioModuleCreators,
                                           g_audioFilterCreators, g_messageCreators})
            deleteError(registerCreatorTable(table));
        static const CCreatorEntry plain[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            creatorEntry<CAudioEnv>("audio:audio-env"),
            creatorEntry<CAudioParamRegistry>("audio:param-registry"),
            creatorEntry<CAudioVizCollector>("audio:viz-collector"),
            kEndOfCreators};
        deleteError(registerCreatorTable(plain));
        static CApplication application;
        g_application = &application;
        static const CXMLCompileResult doc = compileXML(zuntest::coreDocument(), "core.xml");
        zunfuzz::check(doc.ok);
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        zunfuzz::check(
            !g_sharedObject->loadXMLMemory(doc.bytes.data(), uint32_t(doc.bytes.size()), true, true));
        auto* w = new Instance;
        zunfuzz::check(w->init() == nullptr);
        w->onHostInitialized();
        return w;
    }();
    return made;
}

std::vector<double> values(Instance& w)
{
    std::vector<double> out;
    for (const char* name :
         {"plugin.modMain.level", "plugin.modMain.bypass-enable", "plugin.modMain.main-window-size"})
    {
        CAudioParam* p = w.paramCollector()->getParam(CString(name));
        CAudioParamLock lock(p);
        for (int e = 0; e < 2; ++e)
            out.push_back(p->values.getValue(0, e, 0, -1.0));
    }
    return out;
}

// Bit for bit, so that NaN compares equal to itself.
bool same(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<uint8_t> bytesOf(CWriteSeqBuffer& out)
{
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    Instance& w = *instance();
    CWriteSeqBuffer saved;
    zunfuzz::check(w.saveState(saved) == nullptr);
    std::vector<uint8_t> stream = bytesOf(saved);
    stream.insert(stream.begin(), 0);
    add(stream.data(), stream.size());
    // The payload: the registry's preset of the current program and the extra section.
    CWriteSeqBuffer preset;
    zunfuzz::check(w.paramRegistry()->acquirePreset(false, -1, -1, preset) == nullptr);
    std::vector<uint8_t> payload = bytesOf(preset);
    payload.insert(payload.begin(), 1);
    add(payload.data(), payload.size());
    const uint32_t extra[2] = {CAudioWrapper::kExtraTag, 0};
    payload.insert(payload.end(), reinterpret_cast<const uint8_t*>(extra),
                   reinterpret_cast<const uint8_t*>(extra) + 8);
    add(payload.data(), payload.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int seeded = zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
    (void)seeded;
    if (size < 1 || size > 65536)
        return 0;
    Instance& w = *instance();
    std::vector<uint8_t> stream;
    if (data[0] & 1)
    {
        CByteBuffer payload(int(size - 1));
        if (size > 1)
            std::memcpy(payload.data(), data + 1, size - 1);
        CWriteSeqBuffer out;
        zunfuzz::check(out.writeCompressedData(payload, CAudioWrapper::kStateTag) == nullptr);
        stream = bytesOf(out);
    }
    else
        stream.assign(data + 1, data + size);

    const std::vector<double> before = values(w);
    zunfuzz::CBlindReader in(stream.data(), stream.size());
    if (CError* e = w.loadState(in))
    {
        deleteError(e);
        zunfuzz::check(same(values(w), before));
        return 0;
    }
    // What loaded saves and loads back to the same values.
    const std::vector<double> loaded = values(w);
    CWriteSeqBuffer again;
    zunfuzz::check(w.saveState(again) == nullptr);
    const std::vector<uint8_t> bytes = bytesOf(again);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CError* e = w.loadState(reader);
    zunfuzz::check(e == nullptr);
    zunfuzz::check(same(values(w), loaded));
    return 0;
}
