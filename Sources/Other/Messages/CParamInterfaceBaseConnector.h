// The audio side's end of the UI-audio message link. Client messages run on the
// base object at once, on the sender's thread; messages for clients wait in
// per-client mailboxes until each client's connector collects them.
//
// Lock order: connector mutex, then the base's message mutex. The mailbox spin lock
// is held only for map and list operations, never while a handler runs.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CMutex.h"
#include "Other/Messages/CMessageQueue.h"

#include <cstdint>

namespace zun
{

class CByteBuffer;
class CMessageReader;
class CMessageReceiver;

class CParamInterfaceBaseConnector : public CObject
{
public:
    // Target of a message for every registered client.
    static constexpr uint32_t kAllClients = 0xFFFFFFFFu;

    CParamInterfaceBaseConnector() noexcept = default;
    ~CParamInterfaceBaseConnector() override;

    // The base object attaches itself in its init and detaches (null) in its
    // uninit; waits for a client message that is running.
    void setBase(CMessageReceiver* base);

    // Runs one client message on the base, from the reader's position on. Main thread.
    [[nodiscard]] virtual CError* processClientData(CMessageReader& reader);
    // Queues a message for one client or for every client (kAllClients); the
    // buffer's content is consumed. Any thread, the audio thread included: takes
    // only the mailbox spin lock and allocates only pooled blocks.
    virtual void sendToClient(uint32_t clientId, CByteBuffer& buffer) = 0;

    // \name Mailboxes
    // Appends the buffer's content to the client's mailbox (the buffer is left
    // empty); an empty buffer is ignored. The caller holds the mailbox spin lock.
    void putClientData(uint32_t clientId, CByteBuffer& buffer);
    // Moves the client's oldest message into out; false, with out emptied, when
    // there is none. Takes the mailbox spin lock.
    bool takeClientData(uint32_t clientId, CByteBuffer& out);
    // Size of the client's oldest message, 0 when there is none.
    uint32_t getClientDataSize(uint32_t clientId);
    // Messages waiting for the client.
    int getClientDataCount(uint32_t clientId);

protected:
    // Deletes the client's mailbox with what is still in it. The caller holds the
    // mailbox spin lock.
    void deleteMailbox(uint32_t clientId);

    CSpinLock m_mailboxLock;
    CTreeMap<uint32_t, CMessageQueue*> m_mailboxes;
    CMutex m_mutex;
    CMessageReceiver* m_base = nullptr;
};

} // namespace zun
