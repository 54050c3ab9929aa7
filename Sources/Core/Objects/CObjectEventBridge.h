// Event bridges: the channel to the thread that owns a group of objects. A posted
// argument set arrives later on that thread at the bridge's handler object, which
// finds the receiver again by full name and object id.
#pragma once

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObject.h"

namespace zun
{

class CObjectEventBridge : public CCheckedObject
{
public:
    // Any thread: copies the argument set and has it delivered on the bridge's thread.
    [[nodiscard]] virtual CError* postEvent(CAttrMap& args) = 0;
};

class CObjectEventBridgeHandler : public CObject
{
public:
    // The bridge's thread: runs "listener-proc" on the object at "listener" when it
    // is still the one with "listener-id"; a delivery to a gone object is dropped.
    [[nodiscard]] virtual CError* runBridgedEvent(CAttrMap& args);
};

class CNotifyServer
{
public:
    // Sends an event into the tree of a root id, every listener posted; an unknown
    // id delivers nothing.
    [[nodiscard]] static CError* notifyRoot(uint32_t rootId, const CString& sender, const CString& event,
                                            CAttrMap& args);
};

} // namespace zun
