/*
 * Runs a preset browser over the session and factory lists that the registry sends and the user
 * banks kept in a store item. Registry updates, finished reads and selection changes lead to
 * onPresetUpdate, which rebuilds the lists and the buttons from the data in memory. Edits of user
 * banks change m_userBanks first and are then written by storeUserBanks, while session presets are
 * changed by requests to the client. The first read of the item runs on a worker and comes back as
 * an event, and a failed read blocks stores until a good one.
 */
#include "UI/Presets/CPresetManager.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CUserBankItem.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

namespace zun
{

namespace
{

// The order of both tables is that of the button slots: findButtons puts name i into slot first +
// i, and updateButtons lists its flags in the same order. A new button has to be added in all of
// these places.
const char* const kBankButtons[] = {"add", "delete", "load", "save"};
const char* const kPresetButtons[] = {"add", "delete", "replace", "load", "save", "activate", "set-default"};

// The text of a list's paragraph, empty when there is none.
CString paragraphText(CTextView* list, int32_t index)
{
    if (!list || index < 0)
        return CString();
    CTextWrapper* wrapper = list->wrapper();
    if (!wrapper || index >= wrapper->paragraphCountNoUpdate())
        return CString();
    return wrapper->paragraph(index).text;
}

// The paragraphs a list shows; 0 while it shows its no-items placeholder.
int32_t shownCount(CTextView* list)
{
    if (!list || list->hasNoItems() || !list->wrapper())
        return 0;
    return list->wrapper()->paragraphCountNoUpdate();
}

} // namespace

CPresetManager::CPresetManager() noexcept
{
    m_listListener.setOwner(this);
}

CPresetManager::~CPresetManager()
{
    // Needed as well as the stops in uninit for a manager destroyed without it: the load worker
    // writes into m_loadedBanks and m_loadedFound, so it is stopped before these members go.
    m_listListener.followItem(nullptr, m_followedItem);
    m_reloader.stop();
    m_loadWork.stop();
    m_fileWork.stop();
}

void CPresetManager::initHandlerTable(CClassDesc& desc)
{
    CFrame::initHandlerTable(desc);
    using M = CPresetManager;
    addFieldAttr<&M::m_checkRouting>(desc, "is-check-routing-compatibility");
    addFieldAttr<&M::m_globalData>(desc, "is-global-data");
    addFieldAttr<&M::m_midSide>(desc, "is-mid-side");
    addFieldAttr<&M::m_sidechain>(desc, "is-sidechain");
    desc.addEventWithArgs<CPresetManager, &CPresetManager::onBankAdd>("bank-add");
    desc.addEvent<CPresetManager, &CPresetManager::onBankCanRename>("bank-can-rename");
    desc.addEvent<CPresetManager, &CPresetManager::onBankDelete>("bank-delete");
    desc.addEvent<CPresetManager, &CPresetManager::onBankRename>("bank-rename");
    desc.addEvent<CPresetManager, &CPresetManager::onBankSort>("bank-sort");
    desc.addEvent<CPresetManager, &CPresetManager::onPresetActivate>("preset-activate");
    desc.addEvent<CPresetManager, &CPresetManager::onPresetCanRename>("preset-can-rename");
    desc.addEvent<CPresetManager, &CPresetManager::onPresetDelete>("preset-delete");
    desc.addEventWithArgs<CPresetManager, &CPresetManager::onPresetRename>("preset-rename");
    desc.addEvent<CPresetManager, &CPresetManager::onPresetUpdate>("preset-update");
    desc.addEvent<CPresetManager, &CPresetManager::onSharedBanksUpdate>("shared-banks-update");
    desc.addEvent<CPresetManager, &CPresetManager::onSharedBanksParsed>("shared-banks-parsed");
    desc.addEvent<CPresetManager, &CPresetManager::onSharedBanksStored>("shared-banks-stored");
    desc.addEvent<CPresetManager, &CPresetManager::onUserBanksRead>("user-banks-read");
    desc.addEvent<CPresetManager, &CPresetManager::onBankFileRead>("bank-file-read");
    desc.addEvent<CPresetManager, &CPresetManager::onBankFileWritten>("bank-file-written");
    desc.addEvent<CPresetManager, &CPresetManager::onBankLoad>("bank-load");
    desc.addEvent<CPresetManager, &CPresetManager::onBankSave>("bank-save");
    desc.addEvent<CPresetManager, &CPresetManager::onPresetLoad>("preset-load");
    desc.addEvent<CPresetManager, &CPresetManager::onPresetSave>("preset-save");
    desc.addEventWithArgs<CPresetManager, &CPresetManager::onPerformBankLoad>("perform-bank-load");
    desc.addEventWithArgs<CPresetManager, &CPresetManager::onPerformBankSave>("perform-bank-save");
    desc.addEventWithArgs<CPresetManager, &CPresetManager::onPerformPresetLoad>("perform-preset-load");
    desc.addEventWithArgs<CPresetManager, &CPresetManager::onPerformPresetSave>("perform-preset-save");
    desc.addEventWithArgs<CPresetManager, &CPresetManager::onPresetAdd>("preset-add");
    desc.addEvent<CPresetManager, &CPresetManager::onPresetReplace>("preset-replace");
    desc.addEvent<CPresetManager, &CPresetManager::onPresetSetDefault>("preset-set-default");
}

CString CPresetManager::displayName(const CString& name)
{
    // Cuts at the first colon only: "Bass:Deep:2" is shown as "Deep:2", and a name without a colon
    // is shown whole.
    const int colon = name.find(CString(":"));
    return colon < 0 ? name : name.mid(colon + 1);
}

CString CPresetManager::freeBankName(const CString& wanted) const
{
    const auto taken = [this](const CString& name)
    {
        for (int i = 0; i < m_userBanks.count(); ++i)
            if (m_userBanks.banks()[i].name == name)
                return true;
        return false;
    };
    if (!taken(wanted))
        return wanted;
    // Starts at 2 because the plain name counts as the first: with "Lead" and "Lead (2)" taken,
    // the result is "Lead (3)". The loop ends since the banks are finite and each n gives a new
    // name.
    for (int64_t n = 2;; ++n)
    {
        const CString name = wanted + " (" + CString(n) + ")";
        if (!taken(name))
            return name;
    }
}

// \name Lifecycle

CError* CPresetManager::init()
{
    if (CError* e = CWinDrag::init())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    // The selector may be null; onPresetActivate tests for that and uses group -1 instead.
    if (CError* e = findObjectByAttr(m_groupSelector, CString("group-selector"), false))
        return passError(e, getFullName());
    return nullptr;
}

CError* CPresetManager::initChilds()
{
    if (CError* e = CWinDrag::initChilds())
        return passError(e, getFullName());
    auto listAt = [this](const char* attr) -> CTextView*
    {
        const CString& path = getAttrString(attr);
        if (path.isEmpty())
            return nullptr;
        return objectAs<CTextView>(findObject("." + path));
    };
    // A null bank list is a mode of its own, in which the manager works on user bank 0 alone. The
    // preset list has no such fallback, so its absence is an error.
    m_bankList = listAt("bank-list-path");
    m_presetList = listAt("preset-list-path");
    if (!m_presetList)
        return passError(
            raiseError("@zunstr_CPresetManager_initChilds_NoPresetList No preset list view found."),
            getFullName());

    // The file dialogs answer with the manager's own result events.
    const CString self = getFullName();
    listenObject(self, CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(self, CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(self, CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(self, CString("on-preset-save"), CString("perform-preset-save"));
    const CString presetPath = m_presetList->getFullName();
    // Both lists send their selection changes to the same refresh: another bank changes the preset
    // lines, another preset changes which buttons are enabled.
    listenObject(presetPath, CString("selected-paragraph-changed"), CString("preset-update"));
    listenObject(presetPath, CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(presetPath, CString("paragraph-text-changed"), CString("preset-rename"));
    if (m_bankList)
    {
        const CString bankPath = m_bankList->getFullName();
        listenObject(bankPath, CString("selected-paragraph-changed"), CString("preset-update"));
        listenObject(bankPath, CString("paragraph-text-changed"), CString("bank-rename"));
    }

    auto findButtons = [this](const char* attr, const char* const* names, int count, int first)
    {
        const CString& row = getAttrString(attr);
        for (int i = 0; i < count; ++i)
            m_buttons[first + i] = objectAs<CView>(findObject("." + row + "." + names[i]));
    };
    findButtons("bank-buttons-path", kBankButtons, 4, kBankAdd);
    findButtons("preset-buttons-path", kPresetButtons, 7, kPresetAdd);

    listenRegistryWith(getAttrString("param-registry"), [this] { return client(); });

    const CString& item = getAttrString("store-name");
    if (!item.isEmpty())
    {
        m_followedItem = item;
        // Followed before the first read starts, so that a store made by others during the read
        // can be noticed.
        m_listListener.followItem(store(), m_followedItem);
        startUserBanksLoad();
    }
    // The restore that follows runs here when there is no item to read or the read was done
    // directly; with a worker running, onUserBanksRead does it later.
    if (CError* e = onPresetUpdate())
        return passError(e, getFullName());
    // A saved selection may name a user bank: restored once the banks are read.
    if (m_bankList && !m_userBanksLoading)
        if (CError* e = restoreSelection())
            return passError(e, getFullName());
    return nullptr;
}

void CPresetManager::uninit()
{
    // Closed before the banks were read: the selection stored before stays.
    if (m_bankList && m_presetList && !m_userBanksLoading)
        storeSelection();
    // The listener and the workers are stopped before the flags are cleared. With
    // m_userBanksLoading at false, a "user-banks-read" event that still arrives returns at once
    // instead of taking over a result.
    m_listListener.followItem(nullptr, m_followedItem);
    m_reloader.stop();
    m_loadWork.stop();
    m_fileWork.stop();
    m_savingBank = false;
    m_userBanksLoading = false;
    unlistenRegistryWith([this] { return client(); });
    CWinDrag::uninit();
}

// \name Registry listener

void CPresetManager::onRegistryEvent() {}

void CPresetManager::onRegistryUpdate(bool isFactoryList, const CString& registryId,
                                      const CObjArray<CString>& names, uint32_t currentProgram)
{
    m_registryId = registryId;
    if (isFactoryList)
        m_factoryNames = names;
    else
    {
        m_sessionNames = names;
        // The session bank's selection follows the program in use, so that the
        // highlighted preset is the one the instance plays; a selection the user
        // made in it stays until the program changes.
        const bool moved = int32_t(currentProgram) != m_currentProgram;
        // Kept up to date even while another bank is shown, so that a switch back to the session
        // bank marks the right line.
        m_currentProgram = int32_t(currentProgram);
        // Only noted here, since the list still has its old lines; the refresh below applies it
        // once the new names are in.
        if (moved && m_bankList && selectedBank() == kSessionBank && m_currentProgram >= 0)
            m_pendingPresetSelection = m_currentProgram;
    }
    if (CError* e = onPresetUpdate())
        reportAndDeleteErrors(e);
}

// \name Helpers

CAudioInterfaceClient* CPresetManager::client()
{
    return m_client.get();
}

uint32_t CPresetManager::pendRequest(const CPresetRequest& request)
{
    // The request is kept under the id that is returned, so it can be found again by that id.
    const int32_t id = ++m_requestCounter;
    m_pendingRequests[id] = request;
    return uint32_t(id);
}

CAppData* CPresetManager::store() const noexcept
{
    return CUserBankItem::storeFor(m_globalData);
}

int32_t CPresetManager::selectedBank() const
{
    // Without a bank list this reports the session bank although user bank 0 is in use, so a
    // caller has to test m_bankList too, as onPresetActivate does.
    if (!m_bankList || !m_bankList->wrapper())
        return kSessionBank;
    return m_bankList->wrapper()->selectedParagraph;
}

int32_t CPresetManager::selectedUserBank() const
{
    if (!m_bankList)
        return 0;
    // Turns a line of the bank list into an index: line kFirstUserBank + 3 is bank 3. The registry
    // banks give -1, and the busy line gives an index one past the last bank; userBank and
    // readUserBank answer both with null.
    const int32_t s = selectedBank();
    return s >= kFirstUserBank ? s - kFirstUserBank : -1;
}

int32_t CPresetManager::selectedPreset() const
{
    if (!m_presetList || m_presetList->hasNoItems() || !m_presetList->wrapper())
        return -1;
    return m_presetList->wrapper()->selectedParagraph;
}

CUserBank* CPresetManager::userBank(int32_t index)
{
    // Goes through edit() where readUserBank goes through banks(), so this is the one for callers
    // that change the bank. The pointer leads into the array and must not be kept across an
    // insert, a removal or a replace.
    return index >= 0 && index < m_userBanks.count() ? &m_userBanks.edit()[index] : nullptr;
}

const CUserBank* CPresetManager::readUserBank(int32_t index) const noexcept
{
    return index >= 0 && index < m_userBanks.count() ? &m_userBanks.banks()[index] : nullptr;
}

void CPresetManager::startUserBanksLoad()
{
    const CString item = getAttrString("store-name");
    CAppData* appData = store();
    if (item.isEmpty() || !appData)
        return;
    // Reset before the worker starts, because from then until finish the two results belong to it.
    // An outdated mark left from an earlier read would throw away this one.
    m_loadedBanks.clear();
    m_loadedFound = false;
    m_loadOutdated = false;
    // A large item takes long to read: the worker reads it, as loadUserBanks
    // would, into banks of its own, which the handler takes over.
    CObjArray<CAudioPresetBank>* banks = &m_loadedBanks;
    bool* found = &m_loadedFound;
    // The store pointer and the item name are captured by value because the callback outlives this
    // call. The results are reached through pointers to members, so the manager has to outlive the
    // worker's run.
    CError* e = m_loadWork.start(this, CString("user-banks-read"),
                                 [appData, item, banks, found]
                                 { return CUserBankItem::load(*appData, item, true, *banks, *found); });
    if (!e)
    {
        m_userBanksLoading = true;
        return;
    }
    // A worker that cannot start is no failure for the user: its error is dropped and the item is
    // read here, on the calling thread.
    deleteError(e);
    if (CError* load = loadUserBanks(true))
        reportAndDeleteErrors(load);
}

CError* CPresetManager::onUserBanksRead()
{
    if (!m_userBanksLoading)
        return nullptr;
    CError* e = m_loadWork.finish();
    m_userBanksLoading = false;
    // onSharedBanksParsed has applied newer banks while this read ran, so its result is dropped,
    // good or bad, and m_userBanksUnreadable stays as that handler left it.
    if (m_loadOutdated)
        deleteError(e);
    else if (e)
    {
        // As loadUserBanks: a damaged item is refused whole and stops the stores.
        m_userBanksUnreadable = true;
        reportAndDeleteErrors(passError(e, getFullName()));
    }
    else
    {
        m_userBanksUnreadable = false;
        // An item that does not exist is not an error: the banks in memory stay, and stores are
        // allowed, so the first edit can create it.
        if (m_loadedFound)
        {
            if (CError* f = finishBankSave())
                reportAndDeleteErrors(passError(f, getFullName()));
            m_userBanks.replace(m_loadedBanks);
        }
    }
    m_loadedBanks.clear();
    m_loadOutdated = false;
    // Has to come before restoreSelection, which checks the stored bank line against the lines
    // shown. Without this refresh the lines of the user banks just read would still count as out
    // of range.
    if (CError* u = onPresetUpdate())
        reportAndDeleteErrors(passError(u, getFullName()));
    if (m_bankList)
        if (CError* r = restoreSelection())
            reportAndDeleteErrors(passError(r, getFullName()));
    return nullptr;
}

CString CPresetManager::busyLine() const
{
    // The text view strips the prefix and shows the line disabled, unselectable;
    // short enough for the bank list at its narrowest.
    if (m_userBanksLoading)
        return CString("[N/A]Reading user banks...");
    if (m_fileWork.running())
        return "[N/A]" + m_fileName + "...";
    return CString();
}

CError* CPresetManager::loadUserBanks(bool reload)
{
    const CString& item = getAttrString("store-name");
    CAppData* appData = store();
    if (item.isEmpty() || !appData)
        return nullptr;
    bool found = false;
    // A damaged item is refused whole: the banks in memory stay, so that the next
    // store does not write a part of the item back over the user's banks. Until a
    // good read no edit is stored at all: after a damaged first read the banks in
    // memory are empty, and storing them would drop every bank of the item.
    CObjArray<CAudioPresetBank> loaded;
    if (CError* e = CUserBankItem::load(*appData, item, reload, loaded, found))
    {
        m_userBanksUnreadable = true;
        return passError(e, getFullName());
    }
    m_userBanksUnreadable = false;
    if (!found)
        return nullptr;
    m_userBanks.replace(loaded);
    return passError(onPresetUpdate(), getFullName());
}

void CPresetManager::storeUserBanks()
{
    const CString& item = getAttrString("store-name");
    CAppData* appData = store();
    if (item.isEmpty() || !appData || m_userBanksUnreadable)
        return;
    // The edit is already in m_userBanks, so when the store fails the error is reported and the
    // change stays in memory. Only a store that succeeded is announced.
    if (CError* e = CUserBankItem::store(*appData, item, m_userBanks, this))
        reportAndDeleteErrors(e);
    else
    {
        m_reloader.ownerStored();
        postSharedBanksUpdate(this, true);
    }
}

void CPresetManager::showParagraph(CTextView* list, int32_t paragraph)
{
    if (!list || !list->wrapper())
        return;
    list->wrapper()->selectParagraph(paragraph);
    list->setRevealParagraph(paragraph, list->getCurrentTime() + 1.0);
    list->invalidate();
}

void CPresetManager::storeSelection()
{
    CAppData* local = appDataLocal();
    if (!local || !m_bankList->wrapper() || !m_presetList->wrapper())
        return;
    const CString text = CString(int64_t(m_bankList->wrapper()->selectedParagraph)) + " " +
                         CString(int64_t(m_presetList->wrapper()->selectedParagraph));
    if (CError* e = local->writeString(CString("preset-manager-selection"), text, this))
        reportAndDeleteErrors(e);
}

CError* CPresetManager::restoreSelection()
{
    CAppData* local = appDataLocal();
    if (!local)
        return nullptr;
    CString text;
    if (CError* e = local->readString(CString("preset-manager-selection"), CString(), text))
    {
        reportAndDeleteErrors(e);
        return nullptr;
    }
    CObjArray<CString> parts;
    int start = 0;
    const CString blank(" ");
    // For "3 5" the first pass takes "3" and moves start to 2; the second finds no blank, takes
    // "5" up to the end and moves start to 4, past the length of 3. Empty pieces are skipped, so a
    // doubled blank does no harm.
    while (start <= text.length())
    {
        int end = text.find(blank, start);
        if (end < 0)
            end = text.length();
        if (end > start)
            parts.add(text.mid(start, end - start));
        start = end + 1;
    }
    if (parts.count() != 2)
        return nullptr;
    bool okBank = false, okPreset = false;
    const int b = parts[0].toInt(0, &okBank);
    const int p = parts[1].toInt(0, &okPreset);
    // The preset line is only tested for being negative: the list still shows the lines of the
    // bank selected before, so its count says nothing yet. onPresetUpdate drops a line past the
    // end once the right bank is shown.
    if (!okBank || !okPreset || b < 0 || b >= shownCount(m_bankList) || p < 0)
        return nullptr;
    showParagraph(m_bankList, b);
    // In the session bank the program in use, once known, wins over the stored
    // line: a program loaded elsewhere since (header, host) is what plays.
    m_pendingPresetSelection = b == kSessionBank && m_currentProgram >= 0 ? m_currentProgram : p;
    return passError(onPresetUpdate(), getFullName());
}

// \name Refresh

CError* CPresetManager::onPresetUpdate()
{
    // The order matters here: the bank lines come first because the selected bank decides the
    // preset lines, then the mark and the pending selection are set, and the buttons come after
    // them because updateButtons reads both.
    if (!m_presetList || !m_presetList->valueList())
        return nullptr;
    // Cleared for each refresh, so that a mark from the session bank does not stay on a line of
    // another bank. It is set again below only when session names are shown.
    m_presetList->wrapper()->setMarkedParagraph(-1);

    CObjArray<CString> lines;
    bool sessionShown = false;
    const CUserBank* bank = nullptr;
    if (m_bankList && m_bankList->valueList())
    {
        CObjArray<CString> banks;
        banks.add("Session Bank");
        banks.add("Factory ROM");
        for (int i = 0; i < m_userBanks.count(); ++i)
            banks.add(m_userBanks.banks()[i].name);
        // Added last, so that the banks above keep their line numbers when the busy line comes or
        // goes.
        const CString busy = busyLine();
        if (!busy.isEmpty())
            banks.add(busy);
        if (CError* e = m_bankList->valueList()->setValues(banks))
            return passError(e, getFullName());
        if (CError* e = m_bankList->selectParagraph(false))
            return passError(e, getFullName());
        const int32_t s = selectedBank();
        if (s < kFirstUserBank)
        {
            // Until the registry is listened to, the session and factory banks show no lines and
            // no program is marked.
            if (isListening())
            {
                const CObjArray<CString>& names = s == kFactoryBank ? m_factoryNames : m_sessionNames;
                for (int i = 0; i < names.count(); ++i)
                    lines.add(displayName(names[i]));
                sessionShown = s != kFactoryBank;
            }
        }
        else
            bank = readUserBank(s - kFirstUserBank);
    }
    else if (!m_bankList)
        bank = readUserBank(0);
    // Null for the registry banks, whose lines are already in place, and for a line past the last
    // bank such as the busy line, which leaves the preset list empty.
    if (bank)
        for (int i = 0; i < bank->presets.count(); ++i)
        {
            // An incompatible preset keeps its line instead of being left out, so a line number is
            // still the index into bank->presets that the activate, delete and rename handlers
            // use.
            const CAudioPreset& preset = bank->presets[i];
            // The text view strips the prefix and makes the paragraph unavailable.
            if (m_checkRouting && !CAudioPreset::isRoutingCompatible(preset.entries, m_midSide, m_sidechain))
                lines.add("[N/A](n/a) " + displayName(preset.name));
            else
                lines.add(displayName(preset.name));
        }

    if (CError* e = m_presetList->valueList()->setValues(lines))
        return passError(e, getFullName());
    if (CError* e = m_presetList->selectParagraph(false))
        return passError(e, getFullName());
    if (sessionShown)
        m_presetList->wrapper()->setMarkedParagraph(m_currentProgram);
    // A refresh without lines leaves the pending selection alone, so it can wait for names that
    // have not arrived. The first refresh with lines uses it up, whether it fits or not: with 4
    // lines, a pending 6 is dropped.
    if (m_pendingPresetSelection >= 0 && lines.count() > 0)
    {
        if (m_pendingPresetSelection < lines.count())
            showParagraph(m_presetList, m_pendingPresetSelection);
        m_pendingPresetSelection = -1;
    }
    if (CError* e = updateButtons())
        return passError(e, getFullName());
    // Started only now because a new bank has no line to edit before the list is rebuilt. The flag
    // is cleared first, so a refresh during the rename does not start it a second time.
    if (m_renameBankPending)
    {
        m_renameBankPending = false;
        if (m_bankList)
            if (CError* e = m_bankList->checkCanRename(-1, true))
                return passError(e, getFullName());
    }
    if (m_renamePresetPending)
    {
        m_renamePresetPending = false;
        if (CError* e = m_presetList->checkCanRename(-1, true))
            return passError(e, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::updateButtons()
{
    const int32_t s = selectedBank();
    const bool userBankSelected = !m_bankList || s >= kFirstUserBank;
    const int32_t p = selectedPreset();
    const bool presetSelected = p >= 0;
    const bool loadOffCurrent =
        s == kSessionBank && !(presetSelected && p == m_presetList->wrapper()->markedParagraph());
    // One flag for each slot: add, delete, load and save for banks, then add, delete, replace,
    // load, save, activate and set-default for presets. Adding, deleting and replacing a preset
    // need a user bank, while the last three flags need only a selected preset.
    const bool disabled[kButtonCount] = {
        false,
        !userBankSelected,
        false,
        false,
        !userBankSelected,
        !userBankSelected || !presetSelected,
        !userBankSelected || !presetSelected,
        (!userBankSelected && (s == kFactoryBank || !presetSelected)) || loadOffCurrent,
        !presetSelected,
        !presetSelected,
        !presetSelected,
    };
    // A slot without a button is skipped, and a button that fails is reported without keeping the
    // others from their update.
    for (int i = 0; i < kButtonCount; ++i)
        if (m_buttons[i])
            if (CError* e = m_buttons[i]->setDisabled(disabled[i]))
                reportAndDeleteErrors(e);
    // Sorting needs two presets or more and a bank that can be edited. The no-items placeholder
    // counts as 0 lines, so it hides the button too.
    const bool hidden = shownCount(m_presetList) < 2 || (m_bankList && s < kFirstUserBank);
    return passError(setAttrInt(CString("is-sort-button-hidden"), hidden ? 1 : 0, true), getFullName());
}

// \name Banks

CError* CPresetManager::onBankAdd(CAttrMap& args)
{
    if (!m_bankList || refuseUserBankEdit())
        return nullptr;
    const CAttrValue* insert = findAttr(args, "is-insert");
    // A line of the bank list, not a bank index: with 3 user banks the new one is appended at line
    // kFirstUserBank + 3.
    int32_t p = m_userBanks.count() + kFirstUserBank;
    CUserBank* bank = nullptr;
    if (insert && const_cast<CAttrValue*>(insert)->getBool())
    {
        // Inserts in front of the selected bank. With a registry bank selected the line is raised
        // to the first user bank, and one too far down is lowered to the end, so the index given
        // to insert stays between 0 and the bank count.
        p = selectedBank();
        if (p < kFirstUserBank)
            p = kFirstUserBank;
        if (p > m_userBanks.count() + kFirstUserBank)
            p = m_userBanks.count() + kFirstUserBank;
        bank = &m_userBanks.edit().insert(p - kFirstUserBank);
    }
    else
        bank = &m_userBanks.edit().add();
    bank->name = getAttrString("defbankname");
    storeUserBanks();
    showParagraph(m_bankList, p);
    m_renameBankPending = true;
    return nullptr;
}

CError* CPresetManager::onBankCanRename()
{
    if (!m_bankList || selectedBank() < kFirstUserBank)
        return nullptr;
    return passError(m_bankList->checkCanRename(-1, false), getFullName());
}

CError* CPresetManager::onBankDelete()
{
    // The bank is looked up before refuseUserBankEdit is asked, so a selected registry bank or
    // busy line ends here without that call.
    if (!m_bankList || !readUserBank(selectedUserBank()) || refuseUserBankEdit())
        return nullptr;
    m_userBanks.edit().remove(selectedUserBank());
    storeUserBanks();
    return nullptr;
}

CError* CPresetManager::onBankRename()
{
    if (!m_bankList)
        return nullptr;
    CUserBank* bank = userBank(selectedUserBank());
    if (!bank || refuseUserBankEdit())
        return nullptr;
    // The list already holds the text the user typed, so the new name is read back from the
    // selected line.
    bank->name = paragraphText(m_bankList, selectedBank());
    storeUserBanks();
    return nullptr;
}

CError* CPresetManager::onBankSort()
{
    // Without a bank list the index is 0, so the single bank can be sorted too; the registry banks
    // give null and are left as they are.
    CUserBank* bank = userBank(selectedUserBank());
    if (!bank || refuseUserBankEdit())
        return nullptr;
    bank->presets.sortByName();
    storeUserBanks();
    return nullptr;
}

CError* CPresetManager::onSharedBanksUpdate()
{
    const CString& item = getAttrString("store-name");
    CAppData* appData = store();
    if (item.isEmpty() || !appData)
        return nullptr;
    // Only asks for the item; the banks are replaced in onSharedBanksParsed. A request that fails
    // is treated like a damaged item and blocks stores.
    if (CError* e = m_reloader.request(*appData, item, this, CString("shared-banks-parsed")))
    {
        m_userBanksUnreadable = true;
        reportAndDeleteErrors(passError(e, getFullName()));
    }
    return nullptr;
}

CError* CPresetManager::onSharedBanksStored()
{
    if (CError* e = onPresetUpdate())
        reportAndDeleteErrors(passError(e, getFullName()));
    return nullptr;
}

CError* CPresetManager::onSharedBanksParsed()
{
    bool applied = false;
    CObjArray<CAudioPresetBank> read;
    // As in loadUserBanks: a damaged item is refused whole and stops the stores.
    if (CError* e = m_reloader.finish(read, applied))
    {
        m_userBanksUnreadable = true;
        reportAndDeleteErrors(passError(e, getFullName()));
        return nullptr;
    }
    // Nothing new to take over: the banks in memory and the unreadable flag both stay as they are.
    if (!applied)
        return nullptr;
    // The banks go: a file the worker writes from one of them is finished first.
    if (CError* e = finishBankSave())
        reportAndDeleteErrors(passError(e, getFullName()));
    // Newer than what the first read, still running, will bring.
    if (m_userBanksLoading)
        m_loadOutdated = true;
    m_userBanks.replace(read);
    // A good read lifts the block set by an earlier damaged one, so edits are stored again.
    m_userBanksUnreadable = false;
    if (CError* e = onPresetUpdate())
        reportAndDeleteErrors(passError(e, getFullName()));
    return nullptr;
}

// \name Presets

CError* CPresetManager::onPresetActivate()
{
    if (!isListening())
        return nullptr;
    CAudioInterfaceClient* c = client();
    const int32_t p = selectedPreset();
    if (!c || p < 0)
        return nullptr;
    // The selected line means something different in each bank: a program number, a factory preset
    // number, or an index into a user bank, whose preset is sent itself.
    const int32_t s = selectedBank();
    if (m_bankList && s == kSessionBank)
        c->setCurrentProgram(m_listenerId, uint32_t(p));
    else if (m_bankList && s == kFactoryBank)
        c->activateFactoryPreset(m_listenerId, uint32_t(p));
    else if (const CUserBank* bank = readUserBank(selectedUserBank()))
    {
        // The line comes from the list and the preset from the bank, so the index is checked
        // against the bank before it is used.
        if (p < bank->presets.count())
        {
            // Without a selector the group is -1, which the cast below passes on as 4294967295.
            const int32_t group = m_groupSelector ? m_groupSelector->getGroupIndex() : -1;
            c->activatePreset(m_listenerId, bank->presets[p], uint32_t(group));
        }
    }
    return nullptr;
}

CError* CPresetManager::onPresetCanRename()
{
    // Factory names are fixed. The preset list is used without a null test because initChilds
    // fails when there is none.
    if (m_bankList && selectedBank() == kFactoryBank)
        return nullptr;
    return passError(m_presetList->checkCanRename(-1, false), getFullName());
}

CError* CPresetManager::onPresetDelete()
{
    if (m_bankList && selectedBank() < kFirstUserBank)
        return nullptr;
    CUserBank* bank = userBank(selectedUserBank());
    const int32_t p = selectedPreset();
    // The limits are checked against the bank itself, and refuseUserBankEdit is asked only when
    // there is a preset to delete.
    if (!bank || p < 0 || p >= bank->presets.count() || refuseUserBankEdit())
        return nullptr;
    bank->presets.remove(p);
    storeUserBanks();
    if (m_bankList)
        return passError(m_bankList->selectParagraph(true), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetRename(CAttrMap& args)
{
    const CAttrValue* value = findAttr(args, "paragraph-index");
    if (!value)
        return nullptr;
    // The line comes from the event, so the rename does not depend on which preset is selected.
    const int32_t i = const_cast<CAttrValue*>(value)->getInt();
    if (i < 0)
        return nullptr;
    const int32_t s = selectedBank();
    if (m_bankList && s == kSessionBank)
    {
        // The session names belong to the audio side: the new text is sent as a request and
        // m_sessionNames is not touched.
        if (isListening())
            if (CAudioInterfaceClient* c = client())
                c->renamePreset(m_listenerId, uint32_t(i), paragraphText(m_presetList, i));
        return nullptr;
    }
    if (m_bankList && s == kFactoryBank)
        return nullptr;
    CUserBank* bank = userBank(selectedUserBank());
    if (!bank || i >= bank->presets.count() || refuseUserBankEdit())
        return nullptr;
    CAudioPreset& preset = bank->presets.edit(i);
    // The list shows only what follows the first colon, so the hidden part is put back:
    // "Bass:Deep" edited to "Dark" becomes "Bass:Dark". A name without a colon gets an empty
    // prefix, as in ":Dark". The leading colon makes displayName return the typed text whole even
    // if it contains a colon itself: ":A:B" is shown as "A:B".
    const int colon = preset.name.find(CString(":"));
    const CString prefix = colon < 0 ? CString() : preset.name.mid(0, colon);
    preset.name = prefix + ":" + paragraphText(m_presetList, i);
    storeUserBanks();
    return nullptr;
}

} // namespace zun
