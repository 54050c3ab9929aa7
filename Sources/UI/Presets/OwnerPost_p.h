// A worker's reply to the object that started it: made on the owner's thread,
// posted from the worker straight to the owner's event bridge.
#pragma once

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Text/CError.h"
#include "Core/Threads/CThreadId.h"

namespace zun
{

struct COwnerPost
{
    CObjectEventBridge* bridge = nullptr;
    CAttrMap args;

    // What CObject::postEvent would send to owner's handler; no bridge, no post.
    void prepare(CObject* owner, const CString& handler)
    {
        bridge = nullptr;
        CThreadId thread;
        if (!owner || !owner->getEventBridge(thread, bridge) || !bridge)
        {
            bridge = nullptr;
            return;
        }
        const CString path = owner->getFullName();
        args["sender"].setText(path);
        args["listener"].setText(path);
        args["listener-id"].setInt(int32_t(owner->objectId()));
        args["listener-proc"].setText(handler);
    }

    // On the worker, once its result is in place.
    void send()
    {
        if (bridge)
            if (CError* e = bridge->postEvent(args))
                reportAndDeleteErrors(e);
    }
};

} // namespace zun
