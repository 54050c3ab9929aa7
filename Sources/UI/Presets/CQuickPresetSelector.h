// "ui:quick-preset-selector": a button that shows the current preset's name (the
// text of the UI parameter at ".ui-param-title", or "forced-title" while that
// text matches "forced-title-filter") and changes the preset of one registry
// without the preset manager: a popup list of the first banks of the user-bank
// items "store-name" and "store-name-user", stepping through them, loading a
// preset file and saving the current state to one.
//
// The button reads its items through its item-list link, which must name a
// CDynListObject in the tree; the selector therefore makes one child list at init
// that serves the selector's items, and binds the link to it.
//
// Main thread only, except the items' listeners, which run on the writer's
// thread and only post "shared-banks-update".
#pragma once

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "Messages/CParamInterfaceClientListeners.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Lists/CDynList.h"
#include "UI/Presets/CUserBankItem.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CQuickPresetSelector;

// Runs on the writer's thread under the store's notifier lock: posts only.

// "ui:quick-preset-list": the selector's items as a list in the tree, for the
// button's link and its popup list; empty unless its parent is a selector.
class CQuickPresetList : public CDynListObject
{
public:
    int32_t getSelectedIndex(int32_t listId) override;
    [[nodiscard]] CError* getItemSelectionParams(int32_t listId, int32_t item, CAttrMap& args) override;
    void fillList(int32_t listId, CObjArray<CString>& items) override;

private:
    CQuickPresetSelector* selector() const;
};

class CQuickPresetSelector : public CButton, public CParamInterfaceRegistryListener
{
public:
    CQuickPresetSelector() noexcept = default;
    // Unlinks the items' listeners first, should uninit not have run.
    ~CQuickPresetSelector() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;

    // \name The list (list 0 only)
    void fillList(int32_t listId, CObjArray<CString>& items);
    [[nodiscard]] CError* getItemSelectionParams(int32_t listId, int32_t item, CAttrMap& args);

    // \name Registry listener
    void onRegistryEvent() override {}
    [[nodiscard]] CError* onPreset(uint32_t requestId, CAudioPreset& preset) override;

    // \name Events
    [[nodiscard]] virtual CError* onLoadPreset();
    [[nodiscard]] virtual CError* onPerformLoadPreset(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformSavePreset(CAttrMap& args);
    [[nodiscard]] virtual CError* onSavePreset();
    [[nodiscard]] virtual CError* onSharedBanksUpdate();
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;
    [[nodiscard]] CError* onUIParamChangeById(const CUIParamChange& change) override;
    [[nodiscard]] CError* selectItem(int32_t step, bool combineChanges) override;

    const CObjArray<CString>& sharedTexts() const noexcept { return m_sharedTexts; }
    const CObjArray<CString>& userTexts() const noexcept { return m_userTexts; }
    int32_t pendingRequests() const noexcept { return int32_t(m_pending.count()); }
    CQuickPresetList* list() const noexcept { return m_list; }

private:
    // The UI parameter at the title slot while the handler is active, or null.
    CUIParam* titleParam() const noexcept;
    CString titleText();
    [[nodiscard]] CError* updateTitle();
    // A damaged item is refused whole: the banks and texts stay.
    [[nodiscard]] CError* loadSharedBanks(const CString& itemName, bool user, bool reload);
    [[nodiscard]] CError* rebuildItemTexts(bool user);
    void fillDialog(struct CFileDialogParams& params, uint32_t mode, const char* resultEvent);
    CAudioInterfaceClient* listeningClient();

    uint32_t m_nextRequest = 1;
    int32_t m_stepPos = -1;
    int32_t m_titleSlotId = 0;
    bool m_globalData = false;
    CTreeMap<int32_t, CString> m_pending;
    CTarget<CAudioInterfaceClient*> m_client;
    CObjArray<CString> m_sharedTexts;
    CObjArray<CString> m_userTexts;
    CObjArray<CAudioPresetBank> m_sharedBanks;
    CObjArray<CAudioPresetBank> m_userBanks;
    CBankItemsFollower<CQuickPresetSelector> m_bankItems;
    CQuickPresetList* m_list = nullptr;
};

} // namespace zun
