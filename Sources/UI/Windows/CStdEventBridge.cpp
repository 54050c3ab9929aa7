/*
 * Ties the life of an event bridge to an object of the tree. The constructor installs the bridge,
 * init gives it the channel to post through, and uninit unregisters it. Events posted before init
 * has connected the channel are dropped.
 */
#include "UI/Windows/CStdEventBridge.h"

#include "Platform/CPlatformContext.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CUIEventBridge.h"

namespace zun
{

CStdEventBridge::CStdEventBridge()
    : m_bridge(new CUIEventBridge(this))
{
    setOwnEventBridge(m_bridge, CThreadId::current());
}

CStdEventBridge::~CStdEventBridge()
{
    // Detached first, so that this object does not name a deleted bridge.
    setOwnEventBridge(nullptr, CThreadId());
    delete m_bridge;
}

void CStdEventBridge::initHandlerTable(CClassDesc& desc)
{
    CObjectEventBridgeHandler::initHandlerTable(desc);
}

CError* CStdEventBridge::init()
{
    if (CError* e = CObjectEventBridgeHandler::init())
        return passError(e, getFullName());
    platform::CPlatformContext* context = CPlatformServices::contextOf(this);
    if (!context)
        return passError(raiseError("@zunstr_CStdEventBridge_init_NoPlatform The editor has no platform "
                                    "context, so posted events could not be delivered."),
                         getFullName());
    m_bridge->setPostChannel(context->postChannel());
    return nullptr;
}

void CStdEventBridge::uninit()
{
    // The destructor of the bridge unregisters again, which then finds no entry and does nothing.
    m_bridge->unregister();
    CObjectEventBridgeHandler::uninit();
}

} // namespace zun
