/*
 * Turns preset names and banks from the registry and the user-bank items into numbered lists, and
 * a chosen position back into an activation. initChilds starts listening to both sources, then
 * loads the items; later writes come back through onSharedBanksUpdate and registry data through
 * onRegistryUpdate, which can both notify that the list changed. fillList and onActivatePreset
 * share one numbering of lists and positions, so a change to one needs the same change in the
 * other. Activation is ignored unless the registry is being listened to.
 */
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/PresetBanks_p.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/Objects/CAttrArgs.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CUserBankItem.h"

namespace zun
{

namespace
{

} // namespace

CDynListPresets::CDynListPresets() noexcept = default;

CDynListPresets::~CDynListPresets()
{
    // A write on another thread must not reach a half-destroyed listener.
    m_bankItems.stop();
}

void CDynListPresets::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    using P = CDynListPresets;
    addFieldAttr<&P::m_checkRouting>(desc, "is-check-routing-compatibility");
    addFieldAttr<&P::m_globalData>(desc, "is-global-data");
    addFieldAttr<&P::m_midSide>(desc, "is-mid-side");
    addFieldAttr<&P::m_showBanks>(desc, "is-show-banks");
    addFieldAttr<&P::m_sidechain>(desc, "is-sidechain");
    desc.addEventWithArgs<CDynListPresets, &CDynListPresets::onActivatePreset>("activate-preset");
    desc.addEvent<CDynListPresets, &CDynListPresets::onSharedBanksUpdate>("shared-banks-update");
}

CError* CDynListPresets::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    return nullptr;
}

CError* CDynListPresets::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    // The client is fetched inside the lambda, at the time of the call, not captured here.
    listenRegistryWith(getAttrString("param-registry"), [this] { return m_client.operator->(); });
    CAppData* store = CUserBankItem::storeFor(m_globalData);
    m_storeName = getAttrString("store-name");
    if (!m_showBanks)
        m_storeNameUser = getAttrString("store-name-user");
    // Following starts before the first load, so a write that falls between the two still posts an
    // update instead of being missed.
    m_bankItems.follow(this, store, m_storeName, m_storeNameUser);
    return onSharedBanksUpdate();
}

void CDynListPresets::uninit()
{
    // Both kinds of listening end while the object is still whole, before the base uninit runs.
    m_bankItems.stop();
    unlistenRegistryWith([this] { return m_client.operator->(); });
    CObject::uninit();
}

int32_t CDynListPresets::getSelectedIndex(int32_t listId)
{
    // Only the session list has a known current item; m_currentProgram stays -1, no selection,
    // until the first session update arrives.
    return m_showBanks && listId == kSessionList ? m_currentProgram : -1;
}

int32_t CDynListPresets::getChildListId(int32_t listId, int32_t item)
{
    if (listId == -1)
        return 0;
    // Root rows map to lists by adding one: row 0 opens kSessionList (1), row 1 kFactoryList (2)
    // and row 2 kFirstBankList (3). The row is not checked against the bank count; fillList
    // answers an unknown list with a flagged message row.
    if (m_showBanks && listId == 0 && item >= 0)
        return item + 1;
    return -1;
}

void CDynListPresets::appendBankItems(int32_t listId, int32_t first, const CAudioPresetBank& bank,
                                      CObjArray<CString>& items)
{
    for (int i = 0; i < bank.presets.count(); ++i)
    {
        const CAudioPreset& preset = bank.presets[i];
        CString text = CPresetManager::displayName(preset.name);
        if (m_checkRouting && !CAudioPreset::isRoutingCompatible(preset.entries, m_midSide, m_sidechain))
        {
            text = "(n/a) " + text;
            // The flag goes by list position, so first must equal the row where this bank's first
            // preset lands.
            recordItemFlag(listId, first + i, true);
        }
        items.add(text);
    }
}

void CDynListPresets::fillList(int32_t listId, CObjArray<CString>& items)
{
    if (!m_showBanks)
    {
        if (listId != 0)
            return;
        const CAudioPresetBank* shared = firstBank(m_sharedBanks);
        if (shared)
            appendBankItems(listId, 0, *shared, items);
        const CAudioPresetBank* user = m_storeNameUser.isEmpty() ? nullptr : firstBank(m_userBanks);
        if (user && user->presets.count() > 0)
        {
            // Counted before the separator is added: with 5 shared presets the separator takes row
            // 5 and the user presets start at row 6.
            const int32_t first = items.count() + 1;
            items.add(separatorItemText());
            appendBankItems(listId, first, *user, items);
        }
        return;
    }
    if (listId == 0)
    {
        items.add("Session Bank");
        items.add("Factory ROM");
        for (int i = 0; i < m_sharedBanks.count(); ++i)
            items.add(m_sharedBanks[i].name);
        return;
    }
    if (listId == kSessionList || listId == kFactoryList)
    {
        if (!isListening())
            return;
        const CObjArray<CString>& names = listId == kSessionList ? m_sessionNames : m_factoryNames;
        for (int i = 0; i < names.count(); ++i)
            items.add(CPresetManager::displayName(names[i]));
        return;
    }
    // Widened first, as subtracting 3 from a listId near the lower limit would overflow 32 bits.
    const int64_t bank = int64_t(listId) - kFirstBankList;
    if (bank >= 0 && bank < m_sharedBanks.count())
    {
        appendBankItems(listId, items.count(), m_sharedBanks[int(bank)], items);
        return;
    }
    items.clear();
    items.add("Invalid list identifier " + CString(int64_t(listId)));
    recordItemFlag(listId, 0, true);
}

void CDynListPresets::onRegistryUpdate(bool isFactoryList, const CString&, const CObjArray<CString>& names,
                                       uint32_t currentProgram)
{
    if (isFactoryList)
        m_factoryNames = names;
    else
    {
        // The current program is an index into the session names, so a factory update leaves it
        // alone.
        m_sessionNames = names;
        m_currentProgram = int32_t(currentProgram);
    }
    reportAndDeleteErrors(notifyListUpdated());
}

CAudioInterfaceClient* CDynListPresets::listeningClient()
{
    return isListening() ? m_client.operator->() : nullptr;
}

void CDynListPresets::activate(const CAudioPreset& preset)
{
    if (CAudioInterfaceClient* client = listeningClient())
        client->activatePreset(m_listenerId, preset, CParamInterfaceClient::kNone);
}

CError* CDynListPresets::onActivatePreset(CAttrMap& args)
{
    if (!isListening())
        return nullptr;
    int32_t index = 0;
    if (!readArgInt(args, "index", index))
        return nullptr;
    if (m_showBanks)
    {
        int32_t listId = 0;
        if (!readArgInt(args, "list-id", listId))
            return nullptr;
        if (listId == kSessionList || listId == kFactoryList)
        {
            // Passed on unchecked: the audio side checks the index.
            CAudioInterfaceClient* client = listeningClient();
            if (!client)
                return nullptr;
            if (listId == kSessionList)
                client->setCurrentProgram(m_listenerId, uint32_t(index));
            else
                client->activateFactoryPreset(m_listenerId, uint32_t(index));
            return nullptr;
        }
        const int64_t bank = int64_t(listId) - kFirstBankList;
        if (bank < 0 || bank >= m_sharedBanks.count())
            return nullptr;
        const CAudioPresetBank& b = m_sharedBanks[int(bank)];
        // The banks may have been reloaded since the item was shown, so the index is checked
        // against the present contents.
        if (index >= 0 && index < b.presets.count())
            activate(b.presets[index]);
        return nullptr;
    }
    const CAudioPresetBank* shared = firstBank(m_sharedBanks);
    if (!shared || index < 0)
        return nullptr;
    const int32_t n = shared->presets.count();
    if (index < n)
    {
        activate(shared->presets[index]);
        return nullptr;
    }
    // Position n is the separator.
    const CAudioPresetBank* user = firstBank(m_userBanks);
    // Undoes the numbering of fillList: with 5 shared presets, index 5 gives -1, the separator,
    // and does nothing, while index 6 gives 0, the first user preset.
    const int64_t j = int64_t(index) - n - 1;
    if (user && j >= 0 && j < user->presets.count())
        activate(user->presets[int(j)]);
    return nullptr;
}

CError* CDynListPresets::loadSharedBanks(const CString& itemName, CObjArray<CAudioPresetBank>& banks)
{
    bool found = false;
    if (CError* e = CUserBankItem::loadNamed(m_globalData, itemName, false, banks, found))
        return passError(e, getFullName());
    // A missing item is no error and leaves the banks as they were, so there is nothing to notify.
    if (!found)
        return nullptr;
    return passError(notifyListUpdated(), getFullName());
}

CError* CDynListPresets::onSharedBanksUpdate()
{
    // Errors are reported here one by one, so a damaged first item neither stops the second load
    // nor makes initChilds fail.
    reportAndDeleteErrors(loadSharedBanks(m_storeName, m_sharedBanks));
    reportAndDeleteErrors(loadSharedBanks(m_storeNameUser, m_userBanks));
    return nullptr;
}

} // namespace zun
