// The listeners of one sender in a tree's listener registry, and the queue of
// same-thread deliveries waiting to run.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Threads/CMutex.h"
#include "Core/Threads/CThreadId.h"
#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CObject;

struct CListenerRecord
{
    CEventHandler handler; // copied from the listener's class at subscription
    CString handlerName;
};

struct CPendingCall
{
    CObject* listener;
    CEventHandler handler;
    CThreadId thread; // the thread that queued it, and the only one that runs it
    bool cancelled;
};

class CSenderListeners
{
public:
    CSenderListeners() noexcept = default;
    CSenderListeners(const CSenderListeners&) = delete;
    CSenderListeners& operator=(const CSenderListeners&) = delete;

    CString name;
    CMutex mutex; // guards everything below but the use count
    // Listener records plus registry operations in progress; the entry goes at 0.
    std::atomic<uint32_t> useCount{0};
    CTreeMap<CString, CTreeMap<CObject*, CListenerRecord>> events;
    CArray<CPendingCall> queue;
    int32_t startIndex = 0;
};

} // namespace zun
