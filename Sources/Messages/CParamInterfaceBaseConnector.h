// The audio side's end of the UI-audio message link. Client messages run on the
// base object at once, on the sender's thread; messages for clients wait in
// per-client mailboxes until each client's connector collects them.
//
// Lock order: connector mutex, then the base's message mutex. The mailbox spin lock
// is taken by the audio thread (host automation sends parameter updates), so it
// is held only to link and unlink nodes made or freed outside it: no thread
// allocates, copies a message or frees while it holds it, nor runs a handler.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CMutex.h"
#include "Messages/CMessageQueue.h"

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
    // Moves the client's oldest message into out; false, with out emptied, when
    // there is none. Takes the mailbox spin lock.
    bool takeClientData(uint32_t clientId, CByteBuffer& out);
    // Size of the client's oldest message, 0 when there is none.
    uint32_t getClientDataSize(uint32_t clientId);
    // Messages waiting for the client.
    int getClientDataCount(uint32_t clientId);

    // For tests that watch what is done under it.
    CSpinLock& mailboxLock() noexcept ZUN_RETURN_CAPABILITY(m_mailboxLock) { return m_mailboxLock; }

protected:
    using CMailboxMap = CTreeMap<uint32_t, CMessageQueue*>;

    // Gives the client an empty mailbox unless it has one. Takes the mailbox spin
    // lock, and allocates and frees outside it.
    void addMailbox(uint32_t clientId);
    // Under the mailbox spin lock: appends a made node to the client's mailbox;
    // false, with the node left to the caller, when the client has none.
    bool linkClientDataLocked(uint32_t clientId, CMessageQueue::CNode* node) noexcept
        ZUN_REQUIRES(m_mailboxLock);
    // Under the mailbox spin lock: takes the client's mailbox out of the map, for
    // freeMailbox after unlocking; null when there is none.
    CMailboxMap::Node* unlinkMailboxLocked(uint32_t clientId) noexcept ZUN_REQUIRES(m_mailboxLock);
    // Deletes an unlinked mailbox with what is still in it; null is ignored.
    static void freeMailbox(CMailboxMap::Node* mailbox) noexcept;

    CSpinLock m_mailboxLock;
    CMailboxMap m_mailboxes ZUN_GUARDED_BY(m_mailboxLock);
    CMutex m_mutex;
    CMessageReceiver* m_base ZUN_GUARDED_BY(m_mutex) = nullptr;
};

} // namespace zun
