/*
 * Loads the stored default preset, hands it to the interface client, and forwards the A/B, copy
 * and reset events to that client. The preset is sent on a registry event and after a change of
 * the stored item, which the listener turns into a posted event that reloads and sends it.
 * m_hasDefault keeps the blank preset made by init from being sent. Calls that carry the listener
 * id go through listeningClient, so they are skipped while the control is not listening.
 */
#include "UI/Params/CPluginControl.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"

namespace zun
{

namespace
{
const char* const kItemName = "default-preset";
}

// Notifications can come from another thread, so this touches no preset and only posts; the load
// runs later in onDefaultPresetUpdate.
void CPluginControlDefPresetListener::onUpdate(const CUpdateRecord*)
{
    CPluginControl* target = owner();
    if (!target)
        return;
    CAttrMap args;
    target->postEvent(target->getFullName(), CString("default-preset-update"), args);
}

CPluginControl::CPluginControl() noexcept = default;

CPluginControl::~CPluginControl()
{
    // A write on another thread must not reach a half-destroyed listener.
    m_defPresetListener.followItem(nullptr, g_emptyString);
}

void CPluginControl::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CPluginControl, &CPluginControl::onAb>("on-ab");
    desc.addEvent<CPluginControl, &CPluginControl::onCopy>("on-copy");
    desc.addEvent<CPluginControl, &CPluginControl::onReset>("on-reset");
    desc.addEvent<CPluginControl, &CPluginControl::onDefaultPresetUpdate>("default-preset-update");
}

CError* CPluginControl::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    m_defaultPreset = std::make_unique<CAudioPreset>();
    m_hasDefault = false;
    // Loaded before listening starts, so a registry event that follows already finds the preset to
    // send.
    loadDefaultPreset();
    listenRegistryWith(getAttrString("param-registry"), [this] { return m_client.operator->(); });
    return nullptr;
}

CError* CPluginControl::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    // The owner is set before the item is followed, because onUpdate drops a notification that
    // finds none.
    m_defPresetListener.setOwner(this);
    const CString name(kItemName);
    m_defPresetListener.followItem(appDataLocal(), name);
    return nullptr;
}

void CPluginControl::uninit()
{
    // Returns once no notification of the item runs: nothing posts afterwards.
    m_defPresetListener.followItem(nullptr, g_emptyString);
    // The lambda still reads m_client, so this runs ahead of the base class's uninit.
    unlistenRegistryWith([this] { return m_client.operator->(); });
    CObject::uninit();
}

void CPluginControl::onRegistryEvent()
{
    sendDefaultPreset();
}

// Null while not listening, which turns the on-ab, on-copy and on-reset events into no-ops that
// still return success.
CAudioInterfaceClient* CPluginControl::listeningClient()
{
    return isListening() ? m_client.operator->() : nullptr;
}

CError* CPluginControl::onAb()
{
    if (CAudioInterfaceClient* client = listeningClient())
        client->exchangeShadowPreset(m_listenerId);
    return nullptr;
}

CError* CPluginControl::onCopy()
{
    if (CAudioInterfaceClient* client = listeningClient())
        client->updateShadowPreset(m_listenerId);
    return nullptr;
}

CError* CPluginControl::onReset()
{
    if (CAudioInterfaceClient* client = listeningClient())
        client->activateDefaultPreset(m_listenerId);
    return nullptr;
}

CError* CPluginControl::onDefaultPresetUpdate()
{
    loadDefaultPreset();
    sendDefaultPreset();
    return nullptr;
}

void CPluginControl::loadDefaultPreset()
{
    CAppDataLocal* store = appDataLocal();
    if (!store)
        return;
    CByteBuffer bytes;
    if (CError* e = store->readData(CString(kItemName), bytes, CAudioPreset::kTag, false))
    {
        // An item that exists but cannot be read is worth a line; the default stays.
        reportAndDeleteErrors(e);
        return;
    }
    // With no bytes, m_defaultPreset and m_hasDefault stay as they are, so a preset loaded earlier
    // remains in use.
    if (bytes.size() == 0)
        return;
    // Read into a fresh object, so a load that fails halfway leaves m_defaultPreset untouched.
    auto preset = std::make_unique<CAudioPreset>();
    CMemoryReader reader(bytes.data(), bytes.size());
    if (CError* e = preset->load(reader))
    {
        // The user's file goes aside before a new default is saved over it.
        CString why;
        getErrorText(why, e);
        deleteError(e);
        // Newlines become spaces so that the reason passed on stays on one line.
        store->setAsideUnreadable(CString(kItemName), CAudioPreset::kTag, bytes,
                                  why.replaceChar('\n', ' ').trimmed());
        return;
    }
    m_defaultPreset = std::move(preset);
    m_hasDefault = true;
}

void CPluginControl::sendDefaultPreset()
{
    if (!m_hasDefault || !m_defaultPreset)
        return;
    if (CAudioInterfaceClient* client = listeningClient())
        client->setDefaultPreset(m_listenerId, *m_defaultPreset);
}

} // namespace zun
