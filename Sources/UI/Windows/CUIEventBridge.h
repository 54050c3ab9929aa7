// The editor's event bridge: argument sets posted from any thread wait in one
// process-wide registry and run later on the UI thread, in each poster's order.
// The transport is the editor's run loop, reached through a post channel that the
// platform context closes when the loop goes. A bridge's records are found by its
// key, never by a pointer that a poster kept, so a post that races with the
// bridge's destruction is dropped and never touches freed memory.
#pragma once

#include "Core/Objects/CObjectEventBridge.h"

#include <cstdint>
#include <memory>

namespace zun
{

namespace platform
{
class CPostChannel;
}

class CUIEventBridge final : public CObjectEventBridge
{
public:
    // The UI thread. Registers the bridge with no channel yet; handler runs the
    // delivered argument sets and must outlive the bridge.
    explicit CUIEventBridge(CObjectEventBridgeHandler* handler);
    // The UI thread: unregisters (pending records are discarded), then stops the
    // idle worker threads of the process.
    ~CUIEventBridge() override;
    CUIEventBridge(const CUIEventBridge&) = delete;
    CUIEventBridge& operator=(const CUIEventBridge&) = delete;

    // The UI thread. The channel to the UI thread's loop; until one is set, posts
    // are dropped.
    void setPostChannel(std::shared_ptr<platform::CPostChannel> channel);

    // Any thread. Copies the argument set, stores it under the next sequence
    // number of the process and has it delivered on the UI thread. A post to an
    // unregistered bridge or over a closed channel is dropped. Always null.
    [[nodiscard]] CError* postEvent(CAttrMap& args) override;
    // The UI thread: runs the record stored under n, if it is still there.
    [[nodiscard]] CError* runPostedEvent(int32_t n);
    // The UI thread: discards the undelivered records; later posts are dropped.
    void unregister();

    uint64_t key() const noexcept { return m_key; }
    CObjectEventBridgeHandler* handler() const noexcept { return m_handler; }

    // \name Registry (any thread)
    // Records waiting for delivery of the bridge with that key (0 when unknown).
    static int pendingCount(uint64_t key);
    static bool isRegistered(uint64_t key);
    // Bridges registered now, of every editor of the process.
    static int registeredCount();
    // The sequence number the next post of any bridge will take.
    static int32_t nextSequenceNumber();

private:
    // A delivery task: finds the bridge by key, on the UI thread.
    static void deliver(uint64_t key, int32_t n);

    CObjectEventBridgeHandler* m_handler;
    const uint64_t m_key;
};

// The process-wide registry's global (built at load time, released at unload).
void buildEventBridgeRegistry();
void releaseEventBridgeRegistry();

} // namespace zun
