// "ui:window-closer" (the child "window-closer" of the window shared data):
// closes a window together with the windows opened inside it, with the consent
// of each. A close queue lists the root views to ask; each gets
// "pre-close-window" and answers "confirm-close-window" or "deny-close-window"
// (at once or later); when every one confirmed, the requesting renderer gets
// "perform-close-window". A view vetoes at once by failing "pre-close-window".
// Main thread only; answers may arrive from inside the asking.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

class CWindowCloser : public CObject
{
public:
    CWindowCloser() noexcept = default;
    ~CWindowCloser() override;

    static void initHandlerTable(CClassDesc& desc);

    // A new empty queue for the renderer of that full name; ids are never reused.
    uint32_t createQueue(const CString& requester);
    // Appends a window's root view (full name) to the queue.
    void addWindow(uint32_t id, const CString& windowView);
    // Asks every queued window in order; the close completes inside this call
    // when all answer at once.
    [[nodiscard]] CError* closeQueue(uint32_t id);

    // "confirm-close-window" and "deny-close-window": "queue-id" and "window"
    // (the answering root view's full name). Unknown queues and names change nothing.
    [[nodiscard]] virtual CError* onConfirmCloseWindow(CAttrMap& args);
    [[nodiscard]] virtual CError* onDenyCloseWindow(CAttrMap& args);

    bool hasQueue(uint32_t id) const noexcept { return m_queues.contains(id); }
    int queueCount() const noexcept { return m_queues.count(); }

private:
    struct CQueue
    {
        CObjArray<CString> windows;
        CArray<uint8_t> answered;
        CArray<uint8_t> allowed;
        CString requester;
    };

    CQueue* queue(uint32_t id) const noexcept;
    void deleteQueue(uint32_t id);
    void setAnswer(uint32_t id, const CString& name, bool allowed);
    CError* tryFinish(uint32_t id);

    uint32_t m_nextQueueId = 1;
    CTreeMap<uint32_t, CQueue*> m_queues; // owned
};

} // namespace zun
