// The editor's end of the message interface against a stand-in for the audio
// side: an instance root holding the in-process connector pair, an
// "audio:interface-client" and a fake base that records every client message as
// bytes and can answer with hand-built bytes. A shared tree holds the converters
// and a group-names definition whose information the fake base can send.
#pragma once

#include "ObjectFixture.h"

#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zuntest
{

using namespace zun;

// Message bytes written field by field, little-endian, independent of the
// streams the code under test writes with.
struct MessageBytes
{
    std::vector<uint8_t> b;

    MessageBytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    MessageBytes& f64(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(bits >> (8 * i)));
        return *this;
    }
    MessageBytes& str(const std::string& s)
    {
        u32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    MessageBytes& raw(const std::vector<uint8_t>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // A message: the event name, then these bytes.
    static MessageBytes message(const std::string& event) { return MessageBytes().str(event); }
    CByteBuffer buffer() const
    {
        CByteBuffer out(int(b.size()));
        if (!b.empty())
            std::memcpy(out.data(), b.data(), b.size());
        return out;
    }
};

inline std::vector<uint8_t> writtenBytes(CWriteSeqBuffer& out)
{
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// Takes the chain over; "" for success.
inline std::string errorTextOf(CError* e)
{
    if (!e)
        return "";
    CString text;
    takeErrorText(e, text, true);
    return str(text);
}

// What a record writes about itself.
template <typename T>
std::vector<uint8_t> savedBytes(const T& record)
{
    CWriteSeqBuffer out;
    CError* e = record.save(out);
    EXPECT_EQ(e, nullptr) << errorTextOf(e);
    return writtenBytes(out);
}

// One message received from the client: its event name and the bytes after it.
struct Received
{
    std::string event;
    std::vector<uint8_t> fields;
};

inline const char* const kClientToBaseEvents[] = {"listen-param",
                                                  "unlisten-param",
                                                  "change-param",
                                                  "reset-param",
                                                  "create-undo-data",
                                                  "remove-undo-data",
                                                  "submit-undo-data",
                                                  "request-undo-history",
                                                  "set-undo-history-pos",
                                                  "listen-registry",
                                                  "unlisten-registry",
                                                  "set-current-program",
                                                  "rename-preset",
                                                  "activate-factory-preset",
                                                  "activate-preset",
                                                  "request-preset",
                                                  "request-bank",
                                                  "set-default-preset",
                                                  "activate-default-preset",
                                                  "exchange-shadow-preset",
                                                  "update-shadow-preset",
                                                  "listen-viz",
                                                  "unlisten-viz",
                                                  "request-viz-data",
                                                  "request-export-slot-names",
                                                  "request-internal-channel-count",
                                                  "request-group-count",
                                                  "request-io-channel-counts",
                                                  "request-sample-rate",
                                                  "import-channel-labels"};

// Stands in for the audio side's base: records, optionally answers, optionally fails.
class CFakeBase : public CObject, public CMessageReceiver
{
public:
    CFakeBase() noexcept
        : CMessageReceiver(static_cast<CObject&>(*this))
    {
    }
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        for (const char* event : kClientToBaseEvents)
            desc.addEvent<CFakeBase, &CFakeBase::onAny>(event);
    }

    std::vector<Received> received;
    bool recording = true;
    std::function<void(const Received&)> answer;
    std::string failEvent; // this event's handler returns an error

    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (const Received& r : received)
            out.push_back(r.event);
        return out;
    }

private:
    CError* onAny()
    {
        CMessageReader& in = messageReader();
        uint32_t nameLength = 0;
        std::memcpy(&nameLength, in.data(), 4);
        Received r;
        r.event.assign(reinterpret_cast<const char*>(in.data()) + 4, nameLength);
        r.fields.assign(in.data() + in.position(), in.data() + in.size());
        if (recording)
            received.push_back(r);
        if (answer)
            answer(r);
        if (r.event == failEvent)
            return raiseError("@zunstr_CFakeBase_onAny Refused.");
        return nullptr;
    }
};

// Counts the events it is subscribed to.
class CEventCounter : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CEventCounter, &CEventCounter::onCount>("count");
    }
    int count = 0;

private:
    CError* onCount()
    {
        ++count;
        return nullptr;
    }
};

// Delivery runs on the test's own thread, so nothing is ever posted through it.
class CInlineBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap&) override
    {
        return raiseError("@zunstr_CInlineBridge_postEvent Not posted.");
    }
};

inline const char* const kClientDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="group-names" element-size="1" data-type="string" converter="shared::cvt.text"
                 def-values="Left,Right,Mid"/>
    <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="-24" max-values="24"
                 def-values="0"/>
  </core:object>
</shared>)";

// The parameter tests' creators (Tests/Audio/ParamTestSupport.h), whose helpers
// cannot share a file with the object tests' ones.
void registerParamTestCreators();

// The message classes under test names of their own: the other tests of this
// binary register the product's message creator table themselves. The object
// tests' creators go first: the parameter tests' leave "core:object" to them.
inline void registerClientTestCreators()
{
    registerTestCreators();
    registerParamTestCreators();
    static bool done = false;
    if (done)
        return;
    done = true;
    static const CCreatorEntry table[] = {
        creatorEntry<CFakeBase>("test:fake-base"),
        creatorEntry<CEventCounter>("test:event-counter"),
        creatorEntry<CParamInterfaceBaseConnectorUni>("test:base-connector-uni"),
        creatorEntry<CParamInterfaceClientConnectorUni>("test:client-connector-uni"),
        creatorEntry<CAudioInterfaceClient>("test:interface-client"),
        kEndOfCreators,
    };
    CError* e = registerCreatorTable(table);
    EXPECT_EQ(e, nullptr) << errorTextOf(e);
}

class ClientFixture : public ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        registerClientTestCreators();
        CError* e = loadShared(definitions());
        ASSERT_EQ(e, nullptr) << errorTextOf(e);
        root->setOwnEventBridge(&bridge, CThreadId::current());
        baseConnector =
            objectAs<CParamInterfaceBaseConnectorUni>(add(root, "test:base-connector-uni", "base-connector"));
        base = objectAs<CFakeBase>(add(root, "test:fake-base", "base"));
        ASSERT_NE(baseConnector, nullptr);
        ASSERT_NE(base, nullptr);
        baseConnector->setBase(base);
    }
    void TearDown() override
    {
        baseConnector->setBase(nullptr);
        ObjectTreeFixture::TearDown();
    }

    // The shared tree's document.
    virtual const char* definitions() const { return kClientDefinitions; }

    // A client connector (no timer: the tests collect by hand) and a client on it.
    CAudioInterfaceClient* addClient(const std::string& name, const char* groupNamesParam = nullptr)
    {
        const std::string connectorName = name + "-connector";
        auto* connector = objectAs<CParamInterfaceClientConnectorUni>(
            add(root, "test:client-connector-uni", connectorName.c_str(),
                {{"base-connector", "base-connector"}}));
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"client-connector", connectorName.c_str()}};
        if (groupNamesParam)
            attrs.push_back({"group-names-param", groupNamesParam});
        auto* client =
            objectAs<CAudioInterfaceClient>(add(root, "test:interface-client", name.c_str(), attrs));
        clientConnectors.push_back(connector);
        return client;
    }
    // Runs what the base queued for the client's connector.
    void deliver(CAudioInterfaceClient* client) { expectOk(client->connector()->pollBaseData()); }
    // Puts hand-built bytes into the client's mailbox as the base would.
    void fromBase(CAudioInterfaceClient* client, const MessageBytes& message)
    {
        CByteBuffer buffer = message.buffer();
        baseConnector->sendToClient(client->clientId(), buffer);
    }
    // Runs one message on the client directly, for its handler's own result.
    CError* runOnClient(CAudioInterfaceClient* client, const MessageBytes& message)
    {
        return client->runMessage(message.b.data(), int32_t(message.b.size()), 0);
    }
    // Counts the client's events of that name.
    CEventCounter* countEvents(CAudioInterfaceClient* client, const char* event)
    {
        auto* counter =
            objectAs<CEventCounter>(add(root, "test:event-counter", (std::string("count-") + event).c_str()));
        counter->listenObject(client->getFullName(), event, "count");
        return counter;
    }
    // The information record of a shared definition in its stream form, after the
    // presence word.
    std::vector<uint8_t> infoBytes(const char* def)
    {
        CWriteSeqBuffer out;
        CError* e = find<CAudioParamDef>((std::string("defs.") + def).c_str())->info.save(out);
        EXPECT_EQ(e, nullptr) << errorTextOf(e);
        return writtenBytes(out);
    }

    CInlineBridge bridge;
    CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    CFakeBase* base = nullptr;
    std::vector<CParamInterfaceClientConnectorUni*> clientConnectors;
};

} // namespace zuntest
