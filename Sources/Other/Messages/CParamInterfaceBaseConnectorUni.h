// The in-process base connector: client connectors of the same process register
// with it and collect their mailboxes on their own timers.
#pragma once

#include "Other/Messages/CParamInterfaceBaseConnector.h"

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
    uint32_t m_clientCounter = 0xFFFFFFFFu;
    CTreeMap<uint32_t, CParamInterfaceClientConnectorUni*> m_clients;
};

} // namespace zun
