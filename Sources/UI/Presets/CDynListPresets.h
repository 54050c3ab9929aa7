// "ui:dynlist-presets": the presets of one parameter registry as a dynamic list
// for list views and popup lists, which send "activate-preset" back when an item
// is chosen. Bank mode ("is-show-banks"): the root list names the session bank,
// the factory bank and the banks of the user-bank item "store-name"; each opens
// the list of its presets. Flat mode: the first bank of "store-name", a
// separator, then the first bank of "store-name-user". Session and factory names
// come from the audio side's registry; the user-bank items are reloaded whenever
// they are written, and a damaged item is ignored whole.
//
// Main thread only, except the items' listeners, which run on the writer's
// thread and only post "shared-banks-update".
#pragma once

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Objects/CTarget.h"
#include "Messages/CParamInterfaceClientListeners.h"
#include "UI/Lists/CDynList.h"
#include "UI/Presets/CUserBankItem.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CDynListPresets;

// Runs on the writer's thread under the store's notifier lock: posts only.

class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener
{
public:
    // The list ids of bank mode below the user banks.
    static constexpr int32_t kSessionList = 1;
    static constexpr int32_t kFactoryList = 2;
    static constexpr int32_t kFirstBankList = 3;

    CDynListPresets() noexcept;
    // Unlinks the items' listeners first, should uninit not have run.
    ~CDynListPresets() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    // Binds the client and reads the flags.
    [[nodiscard]] CError* init() override;
    // Listens to the registry, follows the items and loads them.
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;

    // \name Dynamic list
    int32_t getSelectedIndex(int32_t listId) override;
    int32_t getChildListId(int32_t listId, int32_t item) override;
    void fillList(int32_t listId, CObjArray<CString>& items) override;

    // \name Registry listener
    void onRegistryEvent() override {}
    void onRegistryUpdate(bool isFactoryList, const CString& registryId, const CObjArray<CString>& names,
                          uint32_t currentProgram) override;

    // \name Events
    // "list-id" (bank mode only) and "index"; names that select nothing do nothing.
    [[nodiscard]] virtual CError* onActivatePreset(CAttrMap& args);
    [[nodiscard]] virtual CError* onSharedBanksUpdate();

    const CObjArray<CAudioPresetBank>& sharedBanks() const noexcept { return m_sharedBanks; }
    const CObjArray<CAudioPresetBank>& userBanks() const noexcept { return m_userBanks; }

private:
    // Replaces banks with the item's; a missing item leaves them, a damaged one
    // is the error and leaves them too.
    [[nodiscard]] CError* loadSharedBanks(const CString& itemName, CObjArray<CAudioPresetBank>& banks);
    // The presets of bank in display form, flagged when their routing does not
    // suit this instance; first is the list position of the bank's first preset.
    void appendBankItems(int32_t listId, int32_t first, const CAudioPresetBank& bank,
                         CObjArray<CString>& items);
    void activate(const CAudioPreset& preset);
    CAudioInterfaceClient* listeningClient();

    int32_t m_currentProgram = -1;
    CObjArray<CString> m_factoryNames;
    CTarget<CAudioInterfaceClient*> m_client;
    CObjArray<CString> m_sessionNames;
    CObjArray<CAudioPresetBank> m_sharedBanks;
    CObjArray<CAudioPresetBank> m_userBanks;
    CBankItemsFollower<CDynListPresets> m_bankItems;
    // "is-check-routing-compatibility", "is-global-data", "is-mid-side",
    // "is-sidechain", "is-show-banks"
    bool m_checkRouting = false;
    bool m_globalData = false;
    bool m_midSide = false;
    bool m_sidechain = false;
    bool m_showBanks = false;
    CString m_storeName;
    CString m_storeNameUser;
};

} // namespace zun
