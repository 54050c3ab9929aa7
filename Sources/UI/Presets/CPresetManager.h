// "ui:preset-manager": the preset manager's window content. A bank list
// ("Session Bank", "Factory ROM", then the user banks) and a preset list, two
// rows of buttons, and the user banks, which the manager keeps in the user-bank
// item (CUserBankItem) that every manager on that item shares. The built-in banks
// live on the audio side and are reached through the interface client.
//
// Every edit of the user banks is stored at once; the store notifies each
// manager on the item (this one too), which posts itself "shared-banks-update"
// and reloads. Main thread only, except the list listener's onUpdate, which runs
// on the writer's thread and only posts, and the long reads and writes of banks
// (the item's first read, bank files), which run on a worker while the bank
// list shows what is being done, and land back on the main thread.
#pragma once

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "Messages/CParamInterfaceClientListeners.h"
#include "UI/Controls/Panels/CWinDrag.h"
#include "UI/Presets/CPresetManagerWork.h"
#include "UI/Presets/CUserBankItem.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CParamGroupSelector;
class CPresetManager;
class CTextView;
class CValueList;

using CPresetManagerListListener = CSharedBanksListener<CPresetManager>;

// A fetch from the audio side awaiting its answer (onPreset or onBank).
struct CPresetRequest
{
    bool savePresetToFile = false;
    bool saveBankToFile = false;
    bool storeInUserBank = false;
    bool insert = false;
    bool replace = false;
    bool setAsDefault = false;
    CString path;
    int32_t userBank = -1;
};

class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener
{
public:
    // Bank list paragraphs; user bank k is at kFirstUserBank + k.
    static constexpr int32_t kSessionBank = 0;
    static constexpr int32_t kFactoryBank = 1;
    static constexpr int32_t kFirstUserBank = 2;
    enum EButton : int
    {
        kBankAdd,
        kBankDelete,
        kBankLoad,
        kBankSave,
        kPresetAdd,
        kPresetDelete,
        kPresetReplace,
        kPresetLoad,
        kPresetSave,
        kPresetActivate,
        kPresetSetDefault,
        kButtonCount
    };

    CPresetManager() noexcept;
    ~CPresetManager() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;

    // \name Registry listener
    void onRegistryEvent() override;
    void onRegistryUpdate(bool isFactoryList, const CString& registryId, const CObjArray<CString>& names,
                          uint32_t currentProgram) override;
    [[nodiscard]] CError* onPreset(uint32_t requestId, CAudioPreset& preset) override;
    [[nodiscard]] CError* onBank(uint32_t requestId, CAudioPresetBank& bank) override;

    // \name Events
    [[nodiscard]] virtual CError* onBankAdd(CAttrMap& args);
    [[nodiscard]] virtual CError* onBankCanRename();
    [[nodiscard]] virtual CError* onBankDelete();
    [[nodiscard]] virtual CError* onBankRename();
    [[nodiscard]] virtual CError* onBankSort();
    [[nodiscard]] virtual CError* onPresetActivate();
    [[nodiscard]] virtual CError* onPresetCanRename();
    [[nodiscard]] virtual CError* onPresetDelete();
    [[nodiscard]] virtual CError* onPresetRename(CAttrMap& args);
    [[nodiscard]] virtual CError* onPresetUpdate();
    [[nodiscard]] virtual CError* onSharedBanksUpdate();
    // The item read by the reloader's worker: its banks taken over.
    [[nodiscard]] virtual CError* onSharedBanksParsed();
    // Its own store made: the lists shown again, the banks kept.
    [[nodiscard]] virtual CError* onSharedBanksStored();
    // The item's first read, made by the worker: its banks taken over.
    [[nodiscard]] virtual CError* onUserBanksRead();
    // A bank file read or written by the worker.
    [[nodiscard]] virtual CError* onBankFileRead();
    [[nodiscard]] virtual CError* onBankFileWritten();

    // \name Transfers: file dialogs, files, fetches from the audio side
    [[nodiscard]] virtual CError* onBankLoad();
    [[nodiscard]] virtual CError* onBankSave();
    [[nodiscard]] virtual CError* onPresetLoad();
    [[nodiscard]] virtual CError* onPresetSave();
    [[nodiscard]] virtual CError* onPerformBankLoad(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformBankSave(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformPresetLoad(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformPresetSave(CAttrMap& args);
    [[nodiscard]] virtual CError* onPresetAdd(CAttrMap& args);
    [[nodiscard]] virtual CError* onPresetReplace();
    [[nodiscard]] virtual CError* onPresetSetDefault();

    // \name Helpers
    // Asks the audio side for the current state, to be added to (or, with replace,
    // to replace the selected preset of) the selected user bank when it answers.
    void requestUserPreset(bool insert, bool replace);
    // The text after a name's first ':' (the whole name without one).
    static CString displayName(const CString& name);
    // wanted, or when a user bank already has that name, wanted followed by the
    // first free " (n)" from 2 on.
    CString freeBankName(const CString& wanted) const;
    // Reads the user-bank item; a missing item leaves the banks, a damaged one
    // leaves them too and is the error returned.
    [[nodiscard]] CError* loadUserBanks(bool reload);
    // Writes the user banks to their item; a failure is logged. Nothing is
    // written while the item could not be read (userBanksUnreadable).
    void storeUserBanks();
    // The id check of a loaded preset: a "preset-id-compat" prefix is renamed to
    // the registry id; otherwise the prefix must be the registry id.
    bool acceptPresetId(CAudioPreset& preset) const;

    // \name State (tests read it)
    const CObjArray<CUserBank>& userBanks() const noexcept { return m_userBanks.banks(); }
    // Whether a store still holds a snapshot of the banks (tests of the hand-over).
    bool userBanksShared() const noexcept { return m_userBanks.shared(); }
    // The item's first read is still on the worker: the user banks are not shown
    // yet and their edits are refused.
    bool userBanksLoading() const noexcept { return m_userBanksLoading; }
    // A bank file is being read or written on the worker.
    bool bankFileBusy() const noexcept { return m_fileWork.running(); }
    CTextView* bankList() const noexcept { return m_bankList; }
    CTextView* presetList() const noexcept { return m_presetList; }
    CView* button(EButton which) const noexcept { return m_buttons[which]; }
    int32_t currentProgram() const noexcept { return m_currentProgram; }
    const CString& registryId() const noexcept { return m_registryId; }
    int pendingRequestCount() const noexcept { return m_pendingRequests.count(); }
    // The last read of the user-bank item failed: edits of the user banks are
    // refused until a good read, so that they are never stored over the item.
    bool userBanksUnreadable() const noexcept { return m_userBanksUnreadable; }

protected:
    // The selected bank paragraph; kSessionBank without a bank list.
    int32_t selectedBank() const;
    // The user bank index the selection names (0 without a bank list); -1 when a
    // built-in bank is selected.
    int32_t selectedUserBank() const;
    int32_t selectedPreset() const;
    // The user bank to edit (its presets through CUserPresets::edit).
    CUserBank* userBank(int32_t index);
    // The user bank to read.
    const CUserBank* readUserBank(int32_t index) const noexcept;
    CAudioInterfaceClient* client();
    CAppData* store() const noexcept;
    [[nodiscard]] CError* updateButtons();
    // Selects a paragraph and asks the view to scroll it into view.
    void showParagraph(CTextView* list, int32_t paragraph);
    void storeSelection();
    [[nodiscard]] CError* restoreSelection();
    // True (and logged) when the user banks may not be edited now.
    bool refuseUserBankEdit();
    // Starts the item's first read on the worker (read at once if no worker takes it).
    void startUserBanksLoad();
    // Waits for a bank file the worker writes from the user banks; its failure
    // raises "error-bank-save".
    [[nodiscard]] CError* finishBankSave();
    // The line the bank list shows while a worker reads or writes, empty when none.
    CString busyLine() const;
    [[nodiscard]] CError* raiseCommand(const char* name);
    // The same with the error window's message: the file by name and the cause
    // (the chain's first line when one is given, which is consumed; else why).
    [[nodiscard]] CError* raiseFileCommand(const char* name, const CString& path, const char* verb,
                                           const char* why, CError* chain);
    [[nodiscard]] CError* showFileDialog(uint32_t mode, bool isBank, CTextView* nameList);
    // The client while listening, else null: every fetch and hand-over needs both.
    CAudioInterfaceClient* listeningClient() { return isListening() ? client() : nullptr; }
    // Keeps the request until its answer comes and gives the id the answer echoes.
    uint32_t pendRequest(const CPresetRequest& request);
    // Fetches preset p of the session (u -2) or factory (u -1) bank for request,
    // while listening.
    void requestBankPreset(const CPresetRequest& request, int32_t u, int32_t p);
    void storeDefaultPreset(const CAudioPreset& preset);

private:
    CTreeMap<int32_t, CPresetRequest> m_pendingRequests;
    int32_t m_requestCounter = -1;
    bool m_userBanksUnreadable = false;
    CTextView* m_bankList = nullptr;
    CView* m_buttons[kButtonCount] = {};
    int32_t m_currentProgram = -1;
    CObjArray<CString> m_factoryNames;
    CTarget<CAudioInterfaceClient*> m_client;
    // "is-check-routing-compatibility", "is-global-data", "is-mid-side", "is-sidechain"
    bool m_checkRouting = false;
    bool m_globalData = false;
    bool m_midSide = false;
    bool m_sidechain = false;
    bool m_renameBankPending = false;
    bool m_renamePresetPending = false;
    int32_t m_pendingPresetSelection = -1;
    CParamGroupSelector* m_groupSelector = nullptr;
    CString m_registryId;
    CTextView* m_presetList = nullptr;
    CUserBanks m_userBanks;
    CPresetManagerListListener m_listListener;
    // Another instance's store is read back off this thread.
    CUserBankReloader m_reloader;
    // The item's first read; its result, the worker's until finished.
    CPresetManagerWork m_loadWork;
    CObjArray<CAudioPresetBank> m_loadedBanks;
    bool m_loadedFound = false;
    bool m_userBanksLoading = false;
    // A reload applied while the first read ran: the first read's banks are older.
    bool m_loadOutdated = false;
    // A bank file read or written; the bank read or the error, the worker's until finished.
    CPresetManagerWork m_fileWork;
    CAudioPresetBank m_fileBank;
    CString m_fileBankPath; // the bank file being read or written
    CString m_fileName;
    // The worker writes a user bank's file, reading the bank itself.
    bool m_savingBank = false;
    // The item name the listener follows; the store keys the link by its address.
    CString m_followedItem;
    CObjArray<CString> m_sessionNames;
};

} // namespace zun
