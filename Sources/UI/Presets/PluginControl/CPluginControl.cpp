/*
 * Holds one registry subscription from init to uninit, with m_listenerId serving both as the
 * handle for the A/B exchange and as the flag that keeps onAb and uninit from calling the client
 * while there is no subscription.
 */
#include "UI/Presets/PluginControl/CPluginControl.h"

#include "Core/Objects/CClassDesc.h"
#include "Other/Messages/CAudioInterfaceClient.h"

namespace zun
{

void CPluginControl::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CPluginControl, &CPluginControl::onAb>("on-ab");
}

CError* CPluginControl::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    const CString& registry = getAttrString("param-registry");
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = m_client.operator->())
            client->listenRegistry(registry, this, m_listenerId);
    return nullptr;
}

void CPluginControl::uninit()
{
    if (isListening())
    {
        if (CAudioInterfaceClient* client = m_client.operator->())
            client->unlistenRegistry(m_listenerId);
        // The id is reset even when no client was found, so a second uninit or a late "on-ab"
        // finds nothing to do.
        m_listenerId = kNotListening;
    }
    CObject::uninit();
}

void CPluginControl::onRegistryEvent()
{
    // This control keeps no default preset, so there is nothing to send.
}

CError* CPluginControl::onAb()
{
    if (!isListening())
        return nullptr;
    if (CAudioInterfaceClient* client = m_client.operator->())
        client->exchangeShadowPreset(m_listenerId);
    return nullptr;
}

} // namespace zun
