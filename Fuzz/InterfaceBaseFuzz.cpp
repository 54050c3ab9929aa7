// Arbitrary client messages through the audio interface base of a fresh instance
// (parameters, undo transactions, registry and visualisation requests): input is
// a run of chunks, each a u16 length and that many bytes handed to the base
// connector as one message. Nothing may crash or leak, the history must stay
// within its bounds and every reply must start with a readable event name.
#include "FuzzSupport.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Messages/MessageCreators.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using zunfuzz::addObject;
using zunfuzz::check;

using namespace zun;

namespace
{

using Bytes = std::vector<uint8_t>;

class CFuzzEnv : public CAudioEnv
{
public:
    double vizAudioTime() const noexcept override { return 0.0; }
    double vizTime() const noexcept override { return 0.0; }
    void setRequestedFrameRate(double) noexcept override {}
    double vizFrameRate() const noexcept override { return 30.0; }
};

// The definitions every instance binds: made once.
struct CShared
{
    CAudioParamInfo infos[3];
    const char* names[3] = {"plugin.gain", "plugin.pair", "plugin.label"};

    CShared()
    {
        // The creator tables go in before the first addObject(), which names the type it wants,
        // such as "audio:cvt-real". An error from a registration is dropped.
        deleteError(registerCreatorTable(g_audioParamCreators));
        static const CCreatorEntry table[] = {
            creatorEntry<CFuzzEnv>("fuzz:env"), creatorEntry<CAudioParamRegistry>("audio:param-registry"),
            creatorEntry<CAudioVizCollector>("audio:viz-collector"), kEndOfCreators};
        deleteError(registerCreatorTable(table));
        deleteError(registerCreatorTable(g_messageCreators));
        static const CCreatorEntry plain[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable}, kEndOfCreators};
        deleteError(registerCreatorTable(plain));
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        // "cvt" and its child "real" must exist before the param below, whose converter attribute
        // is the path shared::cvt.real.
        CObject* cvt = addObject(g_sharedObject, "core:object", "cvt", {});
        addObject(cvt, "audio:cvt-real", "real", {});
        CObject* audio = addObject(g_sharedObject, "core:object", "audio", {});
        addObject(audio, "audio:param", "param-enable-viz",
                  {{"element-size", "1"},
                   {"converter", "shared::cvt.real"},
                   {"min-values", "0"},
                   {"max-values", "1"},
                   {"def-values", "0"}});
        const int sizes[3] = {1, 2, 1};
        const int types[3] = {0, 0, 1};
        for (int i = 0; i < 3; ++i)
        {
            CAudioParamInfo& info = infos[i];
            info.name = names[i];
            info.elementSize = sizes[i];
            info.dataType = types[i];
            info.isStorable = true;
            for (int p = 0; p < sizes[i]; ++p)
            {
                // One bound per element, so plugin.pair gets two entries in each list. Type 0 runs
                // from -100 to 100; type 1, plugin.label, runs from 0 to kItemIdMax.
                info.minValues.add(types[i] ? 0 : -100);
                info.maxValues.add(types[i] ? CAudioParamInfo::kItemIdMax : 100);
            }
            // format() is taken only now, after elementSize and dataType are set, so that the
            // defaults are laid out for this definition.
            info.defaults.reset(info.format());
        }
    }
};

// Built on the first call and never freed. The static pointer keeps it reachable, so a leak
// checker does not report it, and no destructor runs at exit.
CShared& shared()
{
    static CShared* made = new CShared;
    return *made;
}

// One instance's audio side with two registered clients.
struct CInstance
{
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
    CParamInterfaceBaseConnectorUni* connector = nullptr;
    CAudioInterfaceBase* base = nullptr;

    CInstance()
    {
        CShared& s = shared();
        root = CObject::createPlainObject();
        root->initRoot(nullptr);
        // Siblings refer to each other by name in their attributes, so each is added after the
        // ones it names: env, then pc, then viz, with conn before ib.
        addObject(root, "fuzz:env", "env", {});
        collector =
            objectAs<CAudioParamCollector>(addObject(root, "audio:param-collector", "pc", {{"env", "env"}}));
        addObject(root, "audio:viz-collector", "viz", {{"env", "env"}, {"param-collector", "pc"}});
        connector = objectAs<CParamInterfaceBaseConnectorUni>(
            addObject(root, "other:param-interface-base-connector-uni", "conn", {}));
        // An undo limit of 8 is low enough for a short input to fill the history, which drain()
        // then holds against limit().
        base = objectAs<CAudioInterfaceBase>(addObject(root, "audio:interface-base", "ib",
                                                       {{"base-connector", "conn"},
                                                        {"param-collector", "pc"},
                                                        {"viz-collector", "viz"},
                                                        {"undo-count-max", "8"}}));
        // The three definitions are in place before the registry is added and started; their names
        // begin with "plugin", the hierarchy it is given.
        for (int i = 0; i < 3; ++i)
        {
            CAudioParamChangeContext immediate{nullptr, nullptr, true};
            collector->getParam(CString(s.names[i]))->setDef(s.infos[i], nullptr, immediate);
        }
        addObject(root, "audio:param-registry", "param-registry",
                  {{"hierarchy", "plugin"},
                   {"is-master", "true"},
                   {"id", "qv"},
                   {"param-collector", "pc"},
                   {"param-undo", "ib"},
                   {"preset-naming", "Preset"}});
        collector->startRegistries();
        // drain() polls clients 0 and 1, so it counts on these two calls handing out those ids.
        connector->registerClient(nullptr);
        connector->registerClient(nullptr);
    }
    ~CInstance()
    {
        // takePendingChanges() hands the list over, or null if there is none. The records are
        // freed first, then the list object itself, and both before root is released, as the
        // collector hangs in its tree.
        if (CAudioParamChangeList* list = collector->takePendingChanges())
        {
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
        root->release();
    }

    // Runs after each message, so a broken rule shows up at the message that caused it and replies
    // do not pile up. Only the leading string of a reply is read; its arguments are not checked.
    void drain()
    {
        for (uint32_t client : {0u, 1u})
        {
            CByteBuffer message;
            while (connector->takeClientData(client, message))
            {
                CMessageReader reader(message.data(), message.size());
                CString name;
                CError* e = reader.readString(name);
                check(e == nullptr && !name.isEmpty());
            }
        }
        // The position may equal the entry count: with 3 entries, 0 to 3 are all valid. Passing
        // this also proves that the count is not negative, which the unsigned cast below relies
        // on.
        check(base->position() >= 0 && base->position() <= base->entryCount());
        check(uint32_t(base->entryCount()) <= base->limit());
    }
};

// Seeds: whole sessions of well-formed messages.
class CSession
{
public:
    // Starts a message with its event name. Whatever was not closed by end() is thrown away;
    // finished messages stay in m_all.
    CSession& begin(const char* name)
    {
        m_msg.clear();
        return str(name);
    }
    CSession& u32(uint32_t v) { return put(&v, 4); }
    CSession& f64(double v) { return put(&v, 8); }
    // A u32 length and then the characters without a terminator: "Edit" becomes the number 4 and
    // four bytes.
    CSession& str(const char* s)
    {
        const uint32_t n = uint32_t(std::strlen(s));
        put(&n, 4);
        return put(s, n);
    }
    // The change is written by its own save(), so the seed follows that format without repeating
    // it here. The values pointer only borrows the initializer list, which lives until the calling
    // expression ends.
    CSession& numbers(int32_t group, int32_t start, std::initializer_list<double> values)
    {
        CAudioParamChange c;
        c.group = group;
        c.start = start;
        c.count = int32_t(values.size());
        c.valuesPerElement = 1;
        c.values = values.begin();
        CWriteSeqBuffer out;
        check(c.save(out) == nullptr);
        Bytes b(size_t(out.getSize()));
        out.copyTo(b.data());
        return put(b.data(), b.size());
    }
    // Ends the message: its length, then its bytes.
    CSession& end()
    {
        // Low byte first, as LLVMFuzzerTestOneInput reads it: 300 bytes give 0x2C, 0x01. Sixteen
        // bits hold a length only up to 65535.
        const uint16_t n = uint16_t(m_msg.size());
        m_all.push_back(uint8_t(n));
        m_all.push_back(uint8_t(n >> 8));
        m_all.insert(m_all.end(), m_msg.begin(), m_msg.end());
        return *this;
    }
    const Bytes& bytes() const { return m_all; }

private:
    CSession& put(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_msg.insert(m_msg.end(), b, b + n);
        return *this;
    }
    Bytes m_msg;
    Bytes m_all;
};

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    CSession params;
    params.begin("listen-param").str("plugin.gain").u32(1).end();
    params.begin("listen-param").str("plugin.pair").u32(65537).end();
    // The undo data is created before the two changes and the reset, and submitted after them;
    // only then is the history moved and requested.
    params.begin("create-undo-data").u32(1).str("Edit").u32(1).u32(0xFFFFFFFFu).end();
    params.begin("change-param").u32(1).u32(1).numbers(0, 0, {3}).end();
    params.begin("change-param").u32(1).u32(1).numbers(2, 1, {4, 5}).end();
    params.begin("reset-param").u32(1).u32(0).u32(0xFFFFFFFFu).u32(1).u32(1).end();
    params.begin("submit-undo-data").u32(1).str("").end();
    params.begin("set-undo-history-pos").u32(0).end();
    params.begin("request-undo-history").u32(1).end();
    params.begin("unlisten-param").u32(1).end();
    add(params.bytes().data(), params.bytes().size());

    CSession registry;
    // "param-registry" is the name CInstance gives its registry. The 2 sent here comes back as the
    // first number of each later message of this session.
    registry.begin("listen-registry").str("param-registry").u32(2).end();
    registry.begin("set-current-program").u32(2).u32(0).end();
    registry.begin("rename-preset").u32(2).u32(0).str("Mine").end();
    registry.begin("request-preset").u32(2).u32(7).u32(0).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).end();
    registry.begin("request-bank").u32(2).u32(8).u32(0).end();
    registry.begin("update-shadow-preset").u32(2).end();
    registry.begin("exchange-shadow-preset").u32(2).end();
    registry.begin("activate-default-preset").u32(2).end();
    registry.begin("unlisten-registry").u32(2).end();
    add(registry.bytes().data(), registry.bytes().size());

    CSession viz;
    viz.begin("listen-viz").u32(0xFFFFFFFFu).str("meter").u32(1).end();
    viz.begin("listen-viz").u32(3).str("spectrum").u32(2).end();
    viz.begin("request-viz-data").u32(0).f64(25.0).end();
    viz.begin("request-export-slot-names").u32(1).end();
    viz.begin("request-io-channel-counts").u32(0).end();
    viz.begin("request-sample-rate").u32(1).end();
    viz.begin("import-channel-labels").end();
    viz.begin("unlisten-viz").u32(1).end();
    add(viz.bytes().data(), viz.bytes().size());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // A fresh object tree for each input: of the objects set up here, only what shared() built
    // carries over between runs.
    CInstance instance;
    size_t at = 0;
    while (size - at >= 2)
    {
        // A length beyond the end is cut to what is left, so a mutated length still gives a
        // message: with 10 bytes left and a length of 500, n is 8. It may also be 0. Because of
        // the cut, at never passes size and size - at cannot wrap.
        const size_t n = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
        at += 2;
        CMessageReader reader(data + at, int32_t(n));
        // A malformed message may well return an error; it has to be freed here, or it would count
        // as a leak.
        deleteError(instance.connector->processClientData(reader));
        at += n;
        instance.drain();
    }
    return 0;
}
