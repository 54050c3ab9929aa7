// The editor side's end of the UI-audio message link. Messages from the base are
// collected on the main thread and run on the client object in the order they
// were sent.
//
// Lock order: connector mutex, then the client's message mutex. The pending spin
// lock is held only for list operations, never while a handler runs.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Threads/CMutex.h"
#include "Messages/CMessageQueue.h"

#include <cstdint>

namespace zun
{

class CByteBuffer;
class CMessageReceiver;

class CParamInterfaceClientConnector : public CObject
{
public:
    CParamInterfaceClientConnector() noexcept = default;
    ~CParamInterfaceClientConnector() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Listens to its own "process-base-data-proxy", so that delivery runs through
    // the object model's dispatch.
    [[nodiscard]] CError* init() override;

    // The client object attaches in its init and detaches in its uninit; attach
    // returns the connector's client id.
    uint32_t attachClient(CMessageReceiver* client);
    void detachClient();

    // Delivers a message to the base (the buffer's bytes are only read); true when
    // the base ran it without an error. Main thread.
    virtual bool sendToBase(CByteBuffer& buffer) = 0;
    // Fetches the messages waiting for this client. Main thread.
    [[nodiscard]] virtual CError* pollBaseData();
    // Runs the pending messages on the client. A failing message has its error
    // logged and the rest of its batch still runs. Main thread.
    [[nodiscard]] virtual CError* onProcessBaseData();

    // Hands one fetched message (its content is consumed) to delivery.
    void postBaseData(CByteBuffer& buffer);

    uint32_t clientId() const noexcept { return m_clientId; }
    // Messages fetched and not yet run.
    int pendingCount();

protected:
    uint32_t m_clientId = 0;
    CMutex m_mutex;
    CMessageReceiver* m_client ZUN_GUARDED_BY(m_mutex) = nullptr;
    CSpinLock m_pendingLock;
    CMessageQueue m_pending ZUN_GUARDED_BY(m_pendingLock);
};

} // namespace zun
