// "ui:ui-event-bridge": the object of the interface document under which the
// editor's objects live. It owns the bridge through which they receive events
// posted from other threads, and runs each delivered argument set.
#pragma once

#include "Core/Objects/CObjectEventBridge.h"

namespace zun
{

class CUIEventBridge;

class CStdEventBridge : public CObjectEventBridgeHandler
{
public:
    // Makes the bridge and serves this object and its descendants through it, on
    // the calling thread (the UI thread).
    CStdEventBridge();
    ~CStdEventBridge() override;

    static void initHandlerTable(CClassDesc& desc);

    // Connects the bridge to the run loop of the editor's platform context; an
    // error when the tree has none.
    [[nodiscard]] CError* init() override;
    // Discards the pending events of the tree being taken down, then the base's uninit.
    void uninit() override;

    CUIEventBridge* bridge() const noexcept { return m_bridge; }

private:
    CUIEventBridge* m_bridge;
};

} // namespace zun
