// The editor's parameter changes through the real message interface: the audio
// interface client sends "change-param", the audio interface base applies it to
// the parameter, the parameter's listener answers "update-param" into the
// client's mailbox, and the client connector delivers it to the editor's
// listener; the change queued for the audio side is taken as the block loop would.
// One iteration is one change there and back; the second benchmark wraps each
// change in an undo entry of its own (create, change, submit, history update).
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Messages/MessageCreators.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

using namespace zun;

namespace
{

// Times the parameter message route on one thread, over an object tree that session() builds once
// and both benchmarks share. An iteration sends a change through the client, then drainChanges()
// empties the collector's queue, then deliver() polls the connector so that the listener runs. The
// listener keeps the newest value, and after the loop it is compared with the last one sent, so a
// broken route ends as a skipped benchmark and not as a fast time. Set-up errors in add() abort
// the process.
class CBenchEnv : public CAudioEnv
{
public:
    // Both clocks stand still at zero, so the timings don't depend on animation time read from
    // this environment.
    double vizAudioTime() const noexcept override { return 0.0; }
    double vizTime() const noexcept override { return 0.0; }
    void setRequestedFrameRate(double) noexcept override {}
    double vizFrameRate() const noexcept override { return 30.0; }
};

// Delivery runs on this thread, so nothing is ever posted.
class CSameThreadBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap&) override
    {
        // A post is answered with an error, not dropped in silence, so the caller learns that the
        // event went nowhere.
        return raiseError("@zunstr_CSameThreadBridge_postEvent Not posted.");
    }
};

// Remembers the first component of the newest value, which the benchmarks check at the end.
class CLastValue : public CParamInterfaceParamListener
{
public:
    CError* onParamInfo(CInputStream& stream) override
    {
        // The stream opens with a four-byte flag; zero means that no info follows, which is a
        // valid answer and not an error.
        uint32_t present = 0;
        if (CError* e = stream.read(&present, 4))
            return passError(e);
        if (!present)
            return nullptr;
        // The info is decoded and thrown away, as only the error matters here. It starts as null,
        // so the delete is harmless if create() fails before it allocates.
        CAudioParamInfo* info = nullptr;
        CError* e = CAudioParamInfo::create(info, stream);
        delete info;
        return e ? passError(e) : nullptr;
    }
    void onParamValue(const CAudioParamValueChange& change) override
    {
        // A change without values has no first element to read, so the last value stays.
        if (change.count > 0)
            last = change.values[0];
    }
    double last = 0.0;
};

// Creates a child and takes it through its whole set-up: attributes first, then init(),
// initAttrs() and initChilds(). It returns only if all steps succeeded, so callers use the result
// unchecked.
CObject* add(CObject* parent, const char* tag, const char* name,
             std::initializer_list<std::pair<const char*, const char*>> attrs = {})
{
    CObject* child = nullptr;
    CError* e = parent->addChild(child, tag, name, false);
    // The check sits inside the loop because child may still be null after a failed addChild(),
    // and the first error must not be overwritten.
    for (auto [n, v] : attrs)
        if (!e)
            e = child->setAttr(n, v, false);
    if (!e)
        e = child->init();
    if (!e)
        e = child->initAttrs();
    if (!e)
        e = child->initChilds();
    if (e)
    {
        printErrors(e);
        deleteError(e);
        std::abort();
    }
    return child;
}

// Holds the tree's entry points together with the bridge and listener, whose addresses are handed
// out during set-up. The object must therefore stay where it is, which the static in session()
// ensures.
struct CSession
{
    CObject* root = nullptr;
    CAudioParamCollector* pc = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CSameThreadBridge bridge;
    CLastValue listener;
    uint32_t listenerId = 0;

    void drainChanges()
    {
        // The caller owns the list it takes: first the records are freed, then the list object
        // itself. Null means that nothing was queued. Without this the queue would grow with the
        // iterations.
        if (CAudioParamChangeList* list = pc->takePendingChanges())
        {
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
    }
    void deliver()
    {
        CError* e = client->connector()->pollBaseData();
        deleteError(e);
    }
};

// Builds the session on the first call and returns the same one afterwards. The order counts:
// creator tables, then the shared converter and definitions, then the session's own tree, where
// attributes name siblings added earlier.
CSession& session()
{
    static CSession s;
    static bool made = false;
    if (made)
        return s;
    made = true;
    static const CCreatorEntry table[] = {
        creatorEntry<CBenchEnv>("bench:env"),
        creatorEntry<CAudioVizCollector>("bench:viz-collector"),
        {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
        kEndOfCreators,
    };
    for (const CCreatorEntry* t : {table, g_audioParamCreators, g_messageCreators})
        deleteError(registerCreatorTable(t));
    CObject* shared = new CObject;
    shared->initRoot(nullptr);
    g_sharedObject = shared;
    CObject* cvt = add(shared, "core:object", "cvt");
    add(cvt, "audio:cvt-real", "real", {{"decimals", "2"}});
    CObject* audio = add(shared, "core:object", "audio");
    add(audio, "audio:param", "param-enable-viz",
        {{"element-size", "1"},
         {"converter", "shared::cvt.real"},
         {"min-values", "0"},
         {"max-values", "1"},
         {"def-values", "0"}});
    CObject* defs = add(shared, "core:object", "defs");
    // The benchmarks send values from -20 to 20, inside this range of -24 to 24, so limiting would
    // not alter them.
    auto* gain = objectAs<CAudioParamDef>(add(defs, "audio:param", "gain",
                                              {{"element-size", "1"},
                                               {"converter", "shared::cvt.real"},
                                               {"is-storable", "true"},
                                               {"min-values", "-24"},
                                               {"max-values", "24"},
                                               {"def-values", "0"}}));
    auto* info = new CRootObjectInfo;
    info->init();
    s.root = new CObject;
    s.root->initRoot(info);
    // Ties the bridge to the calling thread, so the first call must come from the thread that runs
    // the benchmarks.
    s.root->setOwnEventBridge(&s.bridge, CThreadId::current());
    add(s.root, "bench:env", "env");
    s.pc = objectAs<CAudioParamCollector>(add(s.root, "audio:param-collector", "pc", {{"env", "env"}}));
    add(s.root, "bench:viz-collector", "viz", {{"env", "env"}, {"param-collector", "pc"}});
    add(s.root, "other:param-interface-base-connector-uni", "connector");
    add(s.root, "audio:interface-base", "interface-base",
        {{"base-connector", "connector"},
         {"param-collector", "pc"},
         {"viz-collector", "viz"},
         {"undo-count-max", "100"}});
    CAudioParamChangeContext immediate{nullptr, nullptr, true};
    // The parameter gets its definition before the client starts to listen below.
    s.pc->getParam(CString("plugin.gain"))->setDef(gain->info, nullptr, immediate);
    add(s.root, "other:param-interface-client-connector-uni", "client-connector",
        {{"base-connector", "connector"}});
    s.client = objectAs<CAudioInterfaceClient>(
        add(s.root, "audio:interface-client", "client", {{"client-connector", "client-connector"}}));
    s.listenerId = s.client->listenParam(CString("plugin.gain"), &s.listener);
    // Clears what the set-up left behind, so that the first timed iteration does not pay for it.
    s.drainChanges();
    s.deliver();
    return s;
}

// Stores the address of its argument and not a copy, so the result is valid only as long as the
// caller's variable lives.
CAudioParamValueChange gainChange(const double& value)
{
    CAudioParamValueChange c;
    c.count = 1;
    c.valuesPerElement = 1;
    c.values = &value;
    return c;
}

void BM_ChangeThereAndBack(benchmark::State& state)
{
    CSession& s = session();
    double value = 0.0;
    for (auto _ : state)
    {
        // Steps by 0.25 so that each change differs from the one before: 0.25 comes first, 20 on
        // the 80th iteration, then -20 on the 81st.
        value = value >= 20.0 ? -20.0 : value + 0.25;
        s.client->changeParam(s.listenerId, gainChange(value), CParamInterfaceClient::kNone);
        s.drainChanges();
        s.deliver();
    }
    // Exact comparison works because multiples of 0.25 have exact binary forms.
    if (s.listener.last != value)
        state.SkipWithError("the last change did not come back");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ChangeThereAndBack);

void BM_ChangeInItsOwnUndoEntry(benchmark::State& state)
{
    CSession& s = session();
    double value = 0.0;
    for (auto _ : state)
    {
        value = value >= 20.0 ? -20.0 : value + 0.25;
        // The id returned here links the three calls: the change is recorded under it, and the
        // submit closes the same entry.
        const uint32_t undo = s.client->createUndoData(CString("Gain"), false, CParamInterfaceClient::kNone);
        s.client->changeParam(s.listenerId, gainChange(value), undo);
        s.client->submitUndoData(undo, CString());
        s.drainChanges();
        s.deliver();
    }
    if (s.listener.last != value)
        state.SkipWithError("the last change did not come back");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ChangeInItsOwnUndoEntry);

} // namespace
