/*
 * Runs the consent round that decides whether a group of windows may close. A requester creates a
 * queue, adds windows and then calls closeQueue, which asks them in order; the answers return as
 * events and are stored in the queue. After a confirmation, tryFinish checks whether anything is
 * still open and, if not, drops the queue and tells the requester to close. Queues are reached by
 * id because any handler run on the way may delete them.
 */
#include "UI/Windows/CWindowCloser.h"

#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Objects/CAttrArgs.h"
#include "UI/Views/CView.h"

namespace zun
{

CWindowCloser::~CWindowCloser()
{
    // The map holds plain pointers, so queues still waiting for answers are freed here.
    for (auto& node : m_queues)
        poolDelete(node.value);
}

void CWindowCloser::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEventWithArgs<CWindowCloser, &CWindowCloser::onConfirmCloseWindow>("confirm-close-window");
    desc.addEventWithArgs<CWindowCloser, &CWindowCloser::onDenyCloseWindow>("deny-close-window");
}

CWindowCloser::CQueue* CWindowCloser::queue(uint32_t id) const noexcept
{
    const auto* node = m_queues.find(id);
    return node ? node->value : nullptr;
}

void CWindowCloser::deleteQueue(uint32_t id)
{
    if (auto* node = m_queues.find(id))
    {
        // The value goes first, because the node that holds its pointer is gone after eraseNode.
        poolDelete(node->value);
        m_queues.eraseNode(node);
    }
}

uint32_t CWindowCloser::createQueue(const CString& requester)
{
    const uint32_t id = m_nextQueueId++;
    auto* q = poolNew<CQueue>();
    q->requester = requester;
    m_queues[id] = q;
    return id;
}

void CWindowCloser::addWindow(uint32_t id, const CString& windowView)
{
    if (CQueue* q = queue(id))
    {
        // The three arrays run in parallel: index i is the same window in each, so they must grow
        // together.
        q->windows.add(windowView);
        q->answered.add(0);
        q->allowed.add(0);
    }
}

CError* CWindowCloser::closeQueue(uint32_t id)
{
    // The queue is looked up again after every question: an answer may complete
    // or delete it.
    for (int i = 0;; ++i)
    {
        CQueue* q = queue(id);
        if (!q)
            return nullptr;
        // The count is read anew each turn, so a window added by a handler is asked too. An empty
        // queue leaves at i = 0 and finishes at once.
        if (i >= q->windows.count())
            break;
        CView* view = nullptr;
        if (CError* e = findObjectChecked(view, q->windows[i]))
            return passError(e, getFullName());
        CAttrMap args;
        // The id travels as a signed number and the answer handlers cast it back, so 0x80000000
        // goes out negative and returns unchanged.
        args["queue-id"].setInt(int32_t(id));
        args["window-closer"].setText(getFullName());
        if (CError* e = view->runEvent(CString("pre-close-window"), args))
        {
            // A failing "pre-close-window" is the window's veto, not a fault.
            deleteError(e);
            deleteQueue(id);
            return nullptr;
        }
    }
    return passError(tryFinish(id), getFullName());
}

CError* CWindowCloser::tryFinish(uint32_t id)
{
    CQueue* q = queue(id);
    if (!q)
        return nullptr;
    for (int i = 0; i < q->windows.count(); ++i)
        if (!q->answered[i] || !q->allowed[i])
            return nullptr;
    CObject* requester = nullptr;
    if (CError* e = findObjectChecked(requester, q->requester))
        return passError(e, getFullName());
    // The queue goes before the event runs, so a handler that comes back here finds nothing to
    // finish twice. The requester had to be looked up first, as its name lives in the queue.
    deleteQueue(id);
    return passError(requester->runEvent(CString("perform-close-window")), getFullName());
}

void CWindowCloser::setAnswer(uint32_t id, const CString& name, bool allowed)
{
    CQueue* q = queue(id);
    if (!q)
        return;
    for (int i = 0; i < q->windows.count(); ++i)
        if (q->windows[i] == name)
        {
            q->answered[i] = 1;
            q->allowed[i] = allowed ? 1 : 0;
            return;
        }
}

CError* CWindowCloser::onConfirmCloseWindow(CAttrMap& args)
{
    const uint32_t id = uint32_t(argInt(args, "queue-id"));
    setAnswer(id, argString(args, "window"), true);
    return passError(tryFinish(id), getFullName());
}

CError* CWindowCloser::onDenyCloseWindow(CAttrMap& args)
{
    const uint32_t id = uint32_t(argInt(args, "queue-id"));
    setAnswer(id, argString(args, "window"), false);
    CQueue* q = queue(id);
    if (!q)
        return nullptr;
    for (int i = 0; i < q->windows.count(); ++i)
    {
        if (!q->answered[i])
            break;
        if (!q->allowed[i])
        {
            deleteQueue(id);
            return nullptr;
        }
    }
    return passError(tryFinish(id), getFullName());
}

} // namespace zun
