// The in-process base connector: client connectors of the same process register
// with it and collect their mailboxes on their own timers. Every registered
// client has a mailbox from its registration on.
#pragma once

#include "Messages/CParamInterfaceBaseConnector.h"

#include <atomic>

namespace zun
{

class CParamInterfaceClientConnectorUni;

class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector
{
public:
    CParamInterfaceBaseConnectorUni() noexcept = default;
    ~CParamInterfaceBaseConnectorUni() override;

    static void initHandlerTable(CClassDesc& desc);

    // Any thread; see the base class.
    void sendToClient(uint32_t clientId, CByteBuffer& buffer) override;

    // Gives the connector the next client id (0 first); ids are never reused.
    uint32_t registerClient(CParamInterfaceClientConnectorUni* connector);
    // Forgets the client and deletes its undelivered messages.
    void unregisterClient(uint32_t clientId);
    int clientCount();

private:
    using CClientMap = CTreeMap<uint32_t, CParamInterfaceClientConnectorUni*>;

    // The last id given; taken before the mailbox lock, so that the client's
    // entries are made outside it.
    std::atomic<uint32_t> m_clientCounter{0xFFFFFFFFu};
    CClientMap m_clients ZUN_GUARDED_BY(m_mailboxLock);
};

} // namespace zun
