// Messages through the in-process connector pair: one parameter change from the
// editor to the audio side, and its update back into the editor's mailbox and
// through delivery on the client, per iteration.
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"
#include "Messages/MessageCreators.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace zun;

namespace
{

// Packs a name, a 4-byte id and an 8-byte value into messages and times their way from client to
// base and back on one thread. In each pass sendToBase carries a "change" to the base's onChange,
// which answers through its connector, and pollBaseData lets the client's onUpdate store the
// value. The client number travels in the upper 16 bits of the id, which is how the base finds
// whom to answer. Writer and handlers must agree on field order and sizes, since the fields are
// raw bytes.
CByteBuffer makeMessage(const char* name, uint32_t id, double value)
{
    CWriteSeqBuffer writer;
    CError* e = writer.writeString(CString(name));
    if (!e)
        e = writer.write(&id, 4);
    if (!e)
        e = writer.write(&value, 8);
    deleteError(e);
    CByteBuffer out;
    writer.getData(out);
    return out;
}

// "change" on the base answers "update" to the client named by the id.
class CBenchReceiver : public CObject, public CMessageReceiver
{
public:
    // CObject is the first base and so is already constructed when CMessageReceiver is given a
    // reference to it.
    CBenchReceiver() noexcept
        : CMessageReceiver(static_cast<CObject&>(*this))
    {
    }
    // The inherited handlers are entered first, then the two events, whose names must match the
    // strings given to makeMessage.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CBenchReceiver, &CBenchReceiver::onChange>("change");
        desc.addEvent<CBenchReceiver, &CBenchReceiver::onUpdate>("update");
    }
    // Set on the base receiver only. onChange uses it unchecked, so a "change" must not reach the
    // client, where it stays null.
    CParamInterfaceBaseConnector* connector = nullptr;
    double last = 0.0;

private:
    CError* onChange()
    {
        uint32_t id = 0;
        double value = 0.0;
        if (CError* e = messageReader().read(&id, 4))
            return passError(e);
        if (CError* e = messageReader().read(&value, 8))
            return passError(e);
        CByteBuffer update = makeMessage("update", id, value);
        // The id goes back unchanged: for client 3 it is (3 << 16) + 1 = 196609, and shifting
        // right by 16 gives 3 again.
        connector->sendToClient(id >> 16, update);
        return nullptr;
    }
    CError* onUpdate()
    {
        uint32_t id = 0;
        if (CError* e = messageReader().read(&id, 4))
            return passError(e);
        return passError(messageReader().read(&last, 8));
    }
};

// The main thread's bridge: events of its own thread run at once, so nothing is
// ever posted through it.
class CInlineBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap&) override
    {
        return raiseError("@zunstr_CInlineBridge_postEvent Not posted.");
    }
};

// Creates a child and takes it through its start-up steps in order, stopping at the first error.
// The connector's name is set before init, so it is in place for the steps that follow. A failure
// ends the program, as the benchmark cannot run on a half-built tree.
CObject* add(CObject* parent, const char* tag, const char* name, const char* baseConnector = nullptr)
{
    CObject* child = nullptr;
    CError* e = parent->addChild(child, tag, name, false);
    if (!e && baseConnector)
        e = child->setAttr("base-connector", baseConnector, false);
    if (!e)
        e = child->init();
    if (!e)
        e = child->initAttrs();
    if (!e)
        e = child->initChilds();
    if (e)
    {
        printErrors(e);
        std::abort();
    }
    return child;
}

void BM_ChangeAndUpdateRoundTrip(benchmark::State& state)
{
    static bool registered = false;
    // The library may call this function several times to settle on an iteration count, but the
    // creators are registered once per process; the static table lasts as long.
    if (!registered)
    {
        registered = true;
        static const CCreatorEntry table[] = {creatorEntry<CBenchReceiver>("bench:message-receiver"),
                                              kEndOfCreators};
        deleteError(registerCreatorTable(table));
        deleteError(registerCreatorTable(g_messageCreators));
    }
    CObject* shared = new CObject;
    shared->initRoot(nullptr);
    g_sharedObject = shared;
    auto* info = new CRootObjectInfo;
    info->init();
    CObject* root = new CObject;
    root->initRoot(info);
    CInlineBridge bridge;
    root->setOwnEventBridge(&bridge, CThreadId::current());
    auto* baseConnector = static_cast<CParamInterfaceBaseConnectorUni*>(
        add(root, "other:param-interface-base-connector-uni", "base-connector"));
    auto* base = static_cast<CBenchReceiver*>(add(root, "bench:message-receiver", "base"));
    base->connector = baseConnector;
    baseConnector->setBase(base);
    // The last argument is the name given to the base connector above, which is why that one is
    // added first.
    auto* clientConnector = static_cast<CParamInterfaceClientConnectorUni*>(
        add(root, "other:param-interface-client-connector-uni", "client-connector", "base-connector"));
    auto* client = static_cast<CBenchReceiver*>(add(root, "bench:message-receiver", "client"));
    const uint32_t id = (clientConnector->attachClient(client) << 16) + 1u;

    double value = 0.0;
    for (auto _ : state)
    {
        CByteBuffer change = makeMessage("change", id, value);
        if (!clientConnector->sendToBase(change))
            state.SkipWithError("change refused");
        (void)clientConnector->pollBaseData();
        // A new value each pass lets the check after the loop tell a fresh update from an old one:
        // after three passes value is 3 and last must be 2.
        value += 1.0;
    }
    if (client->last != value - 1.0)
        state.SkipWithError("update lost");
    state.SetItemsProcessed(state.iterations());
    // The base is detached while both objects still exist. The root goes before the shared object,
    // and the global pointer is cleared before its object is released.
    baseConnector->setBase(nullptr);
    root->release();
    g_sharedObject = nullptr;
    shared->release();
}
BENCHMARK(BM_ChangeAndUpdateRoundTrip);

} // namespace

BENCHMARK_MAIN();
