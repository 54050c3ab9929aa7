// UI-audio messages of any content, in both directions: client messages run on a
// base through the base connector, base messages are collected and delivered in
// batches to a client. Each input is a series of chunks: a byte whose low bit
// picks the direction, a length byte, then that many bytes as one message. Names,
// lengths and fields may be anything; nothing may crash or leak, and the
// connectors must stay usable.
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"
#include "Messages/MessageCreators.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zun;

namespace
{

// Handlers that read fields the way real ones do: u32 values and strings.
class CFuzzReceiver : public CObject, public CMessageReceiver
{
public:
    CFuzzReceiver() noexcept
        : CMessageReceiver(static_cast<CObject&>(*this))
    {
    }
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CFuzzReceiver, &CFuzzReceiver::onNote>("note");
        desc.addEvent<CFuzzReceiver, &CFuzzReceiver::onReply>("reply");
    }
    CParamInterfaceBaseConnector* connector = nullptr;

private:
    CError* onNote()
    {
        uint32_t v = 0;
        CString text;
        if (CError* e = messageReader().read(&v, 4))
            return passError(e);
        if (CError* e = messageReader().readString(text))
            return passError(e);
        return nullptr;
    }
    // Sends the rest of the message back as a new message to the named client.
    CError* onReply()
    {
        uint32_t client = 0;
        if (CError* e = messageReader().read(&client, 4))
            return passError(e);
        if (!connector)
            return nullptr;
        const int32_t rest = messageReader().size() - messageReader().position();
        CByteBuffer answer(rest);
        if (rest > 0)
            std::memcpy(answer.data(), messageReader().data() + messageReader().position(), size_t(rest));
        connector->sendToClient(client, answer);
        return nullptr;
    }
};

class CFuzzClientConnector : public CParamInterfaceClientConnectorUni
{
public:
    void queue(CByteBuffer& message)
    {
        CScopedLock<CSpinLock> guard(m_pendingLock);
        m_pending.push(message);
    }
};

struct CSetup
{
    CObject* root = nullptr;
    CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    CFuzzReceiver* base = nullptr;
    CFuzzClientConnector* clientConnector = nullptr;
    CFuzzReceiver* client = nullptr;
};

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
        deleteError(e);
        std::abort();
    }
    return child;
}

CSetup& setup()
{
    static CSetup s = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CFuzzReceiver>("fuzz:message-receiver"),
            creatorEntry<CFuzzClientConnector>("fuzz:client-connector"),
            kEndOfCreators,
        };
        deleteError(registerCreatorTable(table));
        deleteError(registerCreatorTable(g_messageCreators));
        CObject* shared = new CObject;
        shared->initRoot(nullptr);
        g_sharedObject = shared;
        auto* info = new CRootObjectInfo;
        info->init();
        CSetup r;
        r.root = new CObject;
        r.root->initRoot(info);
        r.baseConnector = static_cast<CParamInterfaceBaseConnectorUni*>(
            add(r.root, "other:param-interface-base-connector-uni", "base-connector"));
        r.base = static_cast<CFuzzReceiver*>(add(r.root, "fuzz:message-receiver", "base"));
        r.base->connector = r.baseConnector;
        r.baseConnector->setBase(r.base);
        r.clientConnector = static_cast<CFuzzClientConnector*>(
            add(r.root, "fuzz:client-connector", "client-connector", "base-connector"));
        r.client = static_cast<CFuzzReceiver*>(add(r.root, "fuzz:message-receiver", "client"));
        r.clientConnector->attachClient(r.client);
        return r;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSetup& s = setup();
    size_t at = 0;
    while (at + 2 <= size)
    {
        const bool toBase = (data[at] & 1) != 0;
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        CByteBuffer message{int(length)};
        if (length > 0)
            std::memcpy(message.data(), data + at, length);
        at += length;
        if (toBase)
            (void)s.clientConnector->sendToBase(message);
        else
            s.clientConnector->queue(message);
    }
    // Replies of the base wait in the mailbox; fetch them into the batch too.
    CByteBuffer fetched;
    while (s.baseConnector->takeClientData(s.clientConnector->clientId(), fetched))
        s.clientConnector->queue(fetched);
    deleteError(s.clientConnector->runEvent("process-base-data"));
    if (s.clientConnector->pendingCount() != 0 || s.baseConnector->getClientDataCount(0) != 0)
        std::abort();
    return 0;
}
