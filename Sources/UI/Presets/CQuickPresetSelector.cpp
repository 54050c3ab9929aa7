/*
 * Shows the current preset's name on a button and switches presets, either from the first bank of
 * two stored items or from a preset file. Loaded banks are turned into arrays of display names,
 * which the popup list and stepping both read. A pick and a step are both described by a list name
 * and an index, which onPopupResult turns back into a preset for the audio interface client. File
 * work starts with a dialog whose result comes back as an event, and saving then waits for the
 * client to answer a numbered request. The stored items are followed from initChilds until uninit
 * or destruction.
 */
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Presets/PresetBanks_p.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/App/CSystem.h"
#include "Core/Objects/CAttrArgs.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CUserBankItem.h"
#include "UI/Windows/CFileDialog.h"

namespace zun
{

namespace
{

// These two names travel in "selected-list" from getItemSelectionParams and selectItem to
// onPopupResult, which takes whatever is not kUserList as the shared list.
const char* const kSharedList = "preset-list";
const char* const kUserList = "preset-list-user";

// An argument as an integer; absent or not a number gives -1.
int32_t intArg(const CAttrMap& args, const char* name)
{
    int32_t v = -1;
    return readArgInt(args, name, v) ? v : -1;
}

} // namespace

// Gives -1 for each list, because no index of the current preset is kept here: selectItem finds it
// by comparing the title text with the entries.
int32_t CQuickPresetList::getSelectedIndex(int32_t)
{
    return -1;
}

CQuickPresetSelector* CQuickPresetList::selector() const
{
    // Looked up on each call, so the list holds no pointer of its own to the selector; with any
    // other parent the result is null and the callers below fall back to an empty list.
    return objectAs<CQuickPresetSelector>(parent());
}

CError* CQuickPresetList::getItemSelectionParams(int32_t listId, int32_t item, CAttrMap& args)
{
    if (CQuickPresetSelector* owner = selector())
        return owner->getItemSelectionParams(listId, item, args);
    // Cleared so that no arguments of an earlier item are left in the map.
    args.clear();
    return nullptr;
}

void CQuickPresetList::fillList(int32_t listId, CObjArray<CString>& items)
{
    if (CQuickPresetSelector* owner = selector())
        owner->fillList(listId, items);
}

CQuickPresetSelector::~CQuickPresetSelector()
{
    // A write on another thread must not reach a half-destroyed listener.
    m_bankItems.stop();
}

void CQuickPresetSelector::initHandlerTable(CClassDesc& desc)
{
    CButton::initHandlerTable(desc);
    addFieldAttr<&CQuickPresetSelector::m_globalData>(desc, "is-global-data");
    addHookAttr<&CQuickPresetSelector::updateTitle>(desc, "forced-title");
    addHookAttr<&CQuickPresetSelector::updateTitle>(desc, "forced-title-filter");
    desc.addEvent<CQuickPresetSelector, &CQuickPresetSelector::onLoadPreset>("load-preset");
    desc.addEvent<CQuickPresetSelector, &CQuickPresetSelector::onSavePreset>("save-preset");
    desc.addEventWithArgs<CQuickPresetSelector, &CQuickPresetSelector::onPerformLoadPreset>(
        "perform-load-preset");
    desc.addEventWithArgs<CQuickPresetSelector, &CQuickPresetSelector::onPerformSavePreset>(
        "perform-save-preset");
    // This is the event that postSharedBanksUpdate sends when the owner did not do the write
    // itself; the two names must stay the same.
    desc.addEvent<CQuickPresetSelector, &CQuickPresetSelector::onSharedBanksUpdate>("shared-banks-update");
}

CError* CQuickPresetSelector::init()
{
    if (CError* e = CButton::init())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    m_allowUnbound = true;
    m_titleSlotId = registerUIParam(CString(".ui-param-title"), true);
    // fillDialog hands the dialogs the result events "on-load-preset" and "on-save-preset". The
    // selector listens to itself for them, so the names here must match those in onLoadPreset and
    // onSavePreset.
    listenObject(getFullName(), CString("on-load-preset"), CString("perform-load-preset"));
    listenObject(getFullName(), CString("on-save-preset"), CString("perform-save-preset"));
    // The button's link to its items is left as the button made it when it names a
    // list; otherwise it is bound to the selector's own list.
    if (!itemList())
    {
        // m_list is set only on this path. When the button names another list it stays null, and
        // rebuildItemTexts then has nobody to notify.
        if (CError* e = createChild(m_list, CString("ui:quick-preset-list"), CString("quick-preset-list"),
                                    false, nullptr))
            return passError(e, getFullName());
        m_itemList.init(this, m_list->getFullName(), CString("item-list-updated"), nullptr, CString());
    }
    return nullptr;
}

CError* CQuickPresetSelector::initChilds()
{
    if (CError* e = CButton::initChilds())
        return passError(e, getFullName());
    listenRegistryWith(getAttrString("param-registry"), [this] { return m_client.operator->(); });
    CAppData* store = CUserBankItem::storeFor(m_globalData);
    const CString shared = getAttrString("store-name");
    const CString user = getAttrString("store-name-user");
    // Followed before the first load, so that a write landing between the two still brings an
    // update instead of being missed.
    m_bankItems.follow(this, store, shared, user);
    // Errors are reported, not returned: an unreadable item must not keep the button from coming
    // up, nor the user's item from being tried after the shared one.
    reportAndDeleteErrors(loadSharedBanks(shared, false, true));
    reportAndDeleteErrors(loadSharedBanks(user, true, true));
    return nullptr;
}

void CQuickPresetSelector::uninit()
{
    // Undone in the reverse order of initChilds: first the items, then the registry while m_client
    // can still be asked for the client, and the button last.
    m_bankItems.stop();
    unlistenRegistryWith([this] { return m_client.operator->(); });
    CButton::uninit();
}

// The client, or null while the selector is not listening. Callers send m_listenerId along with
// each request, so they go through here instead of using m_client directly.
CAudioInterfaceClient* CQuickPresetSelector::listeningClient()
{
    return isListening() ? m_client.operator->() : nullptr;
}

// \name The list

void CQuickPresetSelector::fillList(int32_t listId, CObjArray<CString>& items)
{
    if (listId != 0)
        return;
    // The order here fixes the item numbers that getItemSelectionParams decodes: shared texts, one
    // separator, user texts. The separator is left out when there are no user texts.
    for (int i = 0; i < m_sharedTexts.count(); ++i)
        items.add(m_sharedTexts[i]);
    if (m_userTexts.count() == 0)
        return;
    items.add(separatorItemText());
    for (int i = 0; i < m_userTexts.count(); ++i)
        items.add(m_userTexts[i]);
}

CError* CQuickPresetSelector::getItemSelectionParams(int32_t listId, int32_t item, CAttrMap& args)
{
    args.clear();
    if (listId != 0 || item < 0)
        return nullptr;
    const int32_t n = m_sharedTexts.count();
    if (item < n)
    {
        args["selected-list"].setText(kSharedList);
        args["selected-index"].setInt(item);
    }
    else
    {
        // Position n is the separator.
        args["selected-list"].setText(kUserList);
        // With 3 shared texts, item 2 is shared index 2, item 3 is the separator and gives user
        // index -1, and item 5 gives user index 1. onPopupResult ignores the -1, so picking the
        // separator does nothing.
        args["selected-index"].setInt(item - n - 1);
    }
    return nullptr;
}

// \name Title

CUIParam* CQuickPresetSelector::titleParam() const noexcept
{
    // Null is an ordinary state here, so callers have to test for it: the title falls back to the
    // forced text, while choosing and stepping raise an error.
    return isIdMode() && isUIParamActive() ? slotParam(m_titleSlotId) : nullptr;
}

CString CQuickPresetSelector::titleText()
{
    CUIParam* param = titleParam();
    return param ? param->getValueText(0, -1, param->currentGroup(), 0) : CString();
}

CError* CQuickPresetSelector::updateTitle()
{
    const CString forced = getAttrString("forced-title");
    // Without a title parameter the forced title is shown as it is, even when empty. With one, the
    // parameter's text wins unless a forced title is set and the text matches the filter.
    CString title = forced;
    if (titleParam())
    {
        const CString text = titleText();
        if (forced.isEmpty() || !matchesWildcard(text, getAttrString("forced-title-filter"), 0))
            title = text;
    }
    return passError(setAttr(CString("title"), title, true), getFullName());
}

CError* CQuickPresetSelector::onUIParamChangeById(const CUIParamChange& change)
{
    if (CError* e = CButton::onUIParamChangeById(change))
        return passError(e, getFullName());
    // Only the title's own slot matters here; the other slots have been dealt with by the button
    // above.
    if (change.slotId == m_titleSlotId)
        if (CError* e = updateTitle())
            return passError(e, getFullName());
    return nullptr;
}

// \name Choosing and stepping

CError* CQuickPresetSelector::onPopupResult(CAttrMap& args)
{
    if (CError* e = CButton::onPopupResult(args))
        return passError(e, getFullName());
    CUIParam* param = titleParam();
    if (!param)
        return passError(
            raiseError("@zunstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter."),
            getFullName());
    const bool user = argText(args, "selected-list") == CString(kUserList);
    const CAudioPresetBank* bank = firstBank(user ? m_userBanks : m_sharedBanks);
    CAudioInterfaceClient* client = listeningClient();
    if (!client || !bank)
        return nullptr;
    const int32_t index = intArg(args, "selected-index");
    // Turns away the separator, a missing or non-numeric argument (both -1), and an index past the
    // end of the bank as it is now, which may have been reloaded since the popup was filled.
    if (index < 0 || index >= bank->presets.count())
        return nullptr;
    uint32_t group = uint32_t(param->currentGroup());
    // The parameter's current group is passed on unless its bridge is active with a single group;
    // then kNone is sent instead.
    CParamBridge* bridge = param->bridge();
    if (bridge && param->isActive() && bridge->isSingleGroup())
        group = CParamInterfaceClient::kNone;
    client->activatePreset(m_listenerId, bank->presets[index], group);
    return nullptr;
}

CError* CQuickPresetSelector::selectItem(int32_t step, bool combineChanges)
{
    if (!titleParam())
        return passError(
            raiseError("@zunstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter."),
            getFullName());
    const CString text = titleText();
    const int32_t n = m_sharedTexts.count();
    const int32_t c = n + m_userTexts.count();
    // Positions run over both arrays without a gap for the separator, unlike the item numbers of
    // the popup list. With 3 shared texts, position 3 is the first user preset.
    auto entry = [&](int32_t i) -> const CString&
    {
        return i < n ? m_sharedTexts[i] : m_userTexts[i - n];
    };
    // The last position is kept while its text still matches, because names may repeat. In A, B,
    // B, C a fresh search for B always finds position 1, so stepping forward would return to 2 for
    // ever and never reach C. A text found nowhere counts as position 0.
    if (m_stepPos < 0 || m_stepPos >= c || entry(m_stepPos) != text)
    {
        m_stepPos = 0;
        for (int32_t i = 0; i < c; ++i)
            if (entry(i) == text)
            {
                m_stepPos = i;
                break;
            }
    }
    m_stepPos += step;
    // A step past an end lands on the opposite end, however far it went. With 5 entries, 0 - 1
    // gives 4, and 3 + 4 gives 0, not 2.
    if (m_stepPos < 0)
        m_stepPos = c - 1;
    if (m_stepPos >= c)
        m_stepPos = 0;
    CAttrMap result;
    result["index"].setInt(m_stepPos);
    result["combine-changes"].setInt(combineChanges ? 1 : 0);
    result["selected-list"].setText(m_stepPos < n ? kSharedList : kUserList);
    // No separator is subtracted here, as a step position does not count one: with 3 shared texts,
    // position 4 is user index 1.
    result["selected-index"].setInt(m_stepPos < n ? m_stepPos : m_stepPos - n);
    return passError(runEvent(CString("popup-result"), result), getFullName());
}

// \name Files

void CQuickPresetSelector::fillDialog(CFileDialogParams& params, uint32_t mode, const char* resultEvent)
{
    params.mode = mode;
    params.filters[getAttrString("preset-file-ext")] = getAttrString("preset-file-descr");
    params.resultEvent = resultEvent;
    params.folderItem = getAttrString("preset-file-defpath");
}

CError* CQuickPresetSelector::onLoadPreset()
{
    CFileDialogParams params;
    fillDialog(params, CFileDialogParams::kModeOpen, "on-load-preset");
    return passError(CFileDialog::show(this, params), getFullName());
}

CError* CQuickPresetSelector::onSavePreset()
{
    CFileDialogParams params;
    fillDialog(params, CFileDialogParams::kModeSave, "on-save-preset");
    // The current preset's name is offered as the file name; without a title parameter the dialog
    // gets none.
    if (titleParam())
        params.fileName = titleText();
    return passError(CFileDialog::show(this, params), getFullName());
}

CError* CQuickPresetSelector::onPerformLoadPreset(CAttrMap& args)
{
    const CString fileName = argText(args, "filename");
    // An empty or absent file name ends the load quietly, without an error.
    if (fileName.isEmpty())
        return nullptr;
    CAudioPreset preset;
    if (CError* e = preset.loadFromFile(argText(args, "path") + fileName))
        return passError(e, getFullName());
    CAudioInterfaceClient* client = listeningClient();
    if (!client)
        return nullptr;
    // The preset is a local one read from the file, so a refusal by the client is only logged and
    // leaves nothing to undo.
    if (!client->activatePreset(m_listenerId, preset, CParamInterfaceClient::kNone))
    {
        logLineWithContext("Error loading preset", getFullName());
    }
    return nullptr;
}

CError* CQuickPresetSelector::onPerformSavePreset(CAttrMap& args)
{
    const CString fileName = argText(args, "filename");
    if (fileName.isEmpty())
        return nullptr;
    CAudioInterfaceClient* client = listeningClient();
    if (!client)
        return nullptr;
    const uint32_t id = m_nextRequest++;
    // The path is noted before the request goes out, so that onPreset finds it even if the answer
    // comes before requestPreset returns.
    m_pending[int32_t(id)] = argText(args, "path") + fileName;
    client->requestPreset(m_listenerId, id, false, CParamInterfaceClient::kNone,
                          CParamInterfaceClient::kNone);
    return nullptr;
}

CError* CQuickPresetSelector::onPreset(uint32_t requestId, CAudioPreset& preset)
{
    // Only ids noted by onPerformSavePreset are answered; a preset for any other request is
    // ignored.
    const auto* node = m_pending.find(int32_t(requestId));
    if (!node)
        return nullptr;
    // Written beside the target and renamed over it: a failed write keeps the old file.
    if (CError* e = preset.saveToFile(node->value))
        return passError(e, getFullName());
    // Erased after the write, because the path being written to lives in the map's node.
    m_pending.erase(int32_t(requestId));
    return nullptr;
}

// \name User-bank items

CError* CQuickPresetSelector::loadSharedBanks(const CString& itemName, bool user, bool reload)
{
    bool found = false;
    if (CError* e = CUserBankItem::loadNamed(m_globalData, itemName, reload,
                                             user ? m_userBanks : m_sharedBanks, found))
        return passError(e, getFullName());
    // An empty name, a missing store or an item without data is no error: the banks and texts stay
    // as they were.
    if (!found)
        return nullptr;
    return rebuildItemTexts(user);
}

CError* CQuickPresetSelector::rebuildItemTexts(bool user)
{
    const CAudioPresetBank* bank = firstBank(user ? m_userBanks : m_sharedBanks);
    if (!bank)
        return nullptr;
    // One text for each preset of the first bank, in the same order. Indexes into the texts are
    // used directly as indexes into bank->presets, so nothing may be skipped or sorted here.
    CObjArray<CString>& texts = user ? m_userTexts : m_sharedTexts;
    texts.clear();
    for (int i = 0; i < bank->presets.count(); ++i)
        texts.add(CPresetManager::displayName(bank->presets[i].name));
    if (!m_list)
        return nullptr;
    return passError(m_list->notifyListUpdated(), getFullName());
}

CError* CQuickPresetSelector::onSharedBanksUpdate()
{
    // No reload is asked for here, unlike in initChilds. Each error is reported by itself, so a
    // failure in the shared item does not hold back the user's.
    reportAndDeleteErrors(loadSharedBanks(getAttrString("store-name"), false, false));
    reportAndDeleteErrors(loadSharedBanks(getAttrString("store-name-user"), true, false));
    return nullptr;
}

} // namespace zun
