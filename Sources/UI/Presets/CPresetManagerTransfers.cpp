// The preset manager's transfers: bank and preset files through the file dialogs,
// and presets and banks fetched from the audio side into a user bank, a file or
// the default preset. Files are written through a temporary file renamed over
// the target, so a failed save leaves the user's previous file as it was.
#include "UI/Presets/CPresetManager.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Presets/CUserBankItem.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

namespace zun
{

namespace
{

// All 32 bits set, the "no index" value passed where a program or group number is expected. It
// equals uint32_t(-1), so an int32_t -1 cast to uint32_t gives the same value.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Returns an empty string when the list is null, has no items or no wrapper, or when the selection
// lies outside the paragraphs. Callers can therefore pass a list that was never created, as the
// open dialogs do with nullptr.
CString selectedText(CTextView* list)
{
    if (!list || list->hasNoItems() || !list->wrapper())
        return CString();
    CTextWrapper* wrapper = list->wrapper();
    const int32_t index = wrapper->selectedParagraph;
    if (index < 0 || index >= wrapper->paragraphCountNoUpdate())
        return CString();
    return wrapper->paragraph(index).text;
}

} // namespace

// A true result means the error has already been reported, so the caller just stops and returns
// without raising another. Callers ask right before they change m_userBanks, because each of the
// three states checked here can begin or end while a dialog, a worker or a fetch is under way.
bool CPresetManager::refuseUserBankEdit()
{
    if (m_userBanksLoading)
    {
        // Stored now, the edit would be lost when the read lands, or would drop
        // every bank not read yet.
        reportAndDeleteErrors(
            passError(raiseError("@zunstr_CPresetManager_refuseUserBankEdit_Loading The user "
                                 "banks are still being read; try again in a moment."),
                      getFullName()));
        return true;
    }
    if (m_savingBank)
    {
        // The worker is writing a bank file from the banks themselves.
        reportAndDeleteErrors(
            passError(raiseError("@zunstr_CPresetManager_refuseUserBankEdit_Saving A bank file "
                                 "is still being written; try again in a moment."),
                      getFullName()));
        return true;
    }
    // After a failed read the banks in memory do not match what the item holds, so storing an edit
    // of them would overwrite contents that were never seen.
    if (!m_userBanksUnreadable)
        return false;
    CError* e = passError(raiseError("@zunstr_CPresetManager_refuseUserBankEdit_Unreadable The user banks "
                                     "could not be read; the change is not stored over them."),
                          getFullName());
    reportAndDeleteErrors(e);
    return true;
}

CError* CPresetManager::raiseCommand(const char* name)
{
    return passError(runCommand(CString(name), nullptr), getFullName());
}

// Takes ownership of chain: takeErrorText consumes it, so the caller must not use or delete it
// afterwards. A null chain, or one whose text is blank, leaves why as the cause.
CError* CPresetManager::raiseFileCommand(const char* name, const CString& path, const char* verb,
                                         const char* why, CError* chain)
{
    CString cause(why);
    CString text;
    if (chain)
        takeErrorText(chain, text, false);
    if (!text.trimmed().isEmpty())
        cause = text.trimmed();
    // Keeps what follows the last '/', so "/Banks/Live.cbf" gives "Live.cbf"; a path without a
    // slash is used whole. The full path still appears below the message, after a blank line.
    CString fileName = path;
    for (int i = path.length() - 1; i >= 0; --i)
        if (path.charAt(i) == '/')
        {
            fileName = path.mid(i + 1);
            break;
        }
    CAttrMap args;
    args["title-message"].setText(CString("\"") + fileName + "\" " + CString(verb) + ": " + cause + "\n\n" +
                                  path);
    return passError(runCommand(CString(name), &args), getFullName());
}

// Splits at the first ':' and may rewrite preset.name. With "preset-id-compat" set to "old" and
// the registry id "new", "old:Lead" becomes "new:Lead" and is accepted, "new:Lead" passes
// unchanged and "other:Lead" is rejected. Later colons stay in the rest of the name. A name
// without a colon has an empty prefix, which passes only while the registry id is empty too.
bool CPresetManager::acceptPresetId(CAudioPreset& preset) const
{
    const int colon = preset.name.find(CString(":"));
    const CString prefix = colon < 0 ? CString() : preset.name.mid(0, colon);
    const CString rest = colon < 0 ? preset.name : preset.name.mid(colon + 1);
    const CString& compat = getAttrString("preset-id-compat");
    // The empty check matters: without it an unset attribute would equal the empty prefix of a
    // name that has no colon, and such a preset would be accepted and renamed.
    if (!compat.isEmpty() && compat == prefix)
    {
        preset.name = m_registryId + ":" + rest;
        return true;
    }
    return prefix == m_registryId;
}

// Serializes the preset into memory first and writes the "default-preset" item only when that
// succeeded, so a failed save leaves the stored default alone. Errors end here in the report, as
// the method returns nothing; without an app store it does nothing.
void CPresetManager::storeDefaultPreset(const CAudioPreset& preset)
{
    CAppData* appData = store();
    if (!appData)
        return;
    CWriteSeqBuffer buffer;
    CError* e = preset.save(buffer);
    if (!e)
    {
        CByteBuffer bytes;
        buffer.getData(bytes);
        e = appData->writeData(CString("default-preset"), bytes, this, CAudioPreset::kTag);
    }
    if (e)
    {
        e = passError(e, getFullName());
        reportAndDeleteErrors(e);
    }
}

// \name File dialogs

CError* CPresetManager::showFileDialog(uint32_t mode, bool isBank, CTextView* nameList)
{
    CFileDialogParams params;
    params.mode = mode;
    // Only a save proposes a name: the prefix attribute followed by the text of the list's
    // selected paragraph, or the prefix alone when nothing is selected.
    if (mode == CFileDialogParams::kModeSave)
        params.fileName = getAttrString("filename-prefix") + selectedText(nameList);
    const bool save = mode == CFileDialogParams::kModeSave;
    if (isBank)
    {
        params.filters[CString("cbf")] = CString("Compressed bank files");
        params.resultEvent = save ? "on-bank-save" : "on-bank-load";
        params.folderItem = "defpath-bank";
    }
    else
    {
        params.filters[CString("cpf")] = CString("Compressed preset files");
        params.resultEvent = save ? "on-preset-save" : "on-preset-load";
        params.folderItem = "defpath-preset";
    }
    return passError(CFileDialog::show(this, params), getFullName());
}

CError* CPresetManager::onBankLoad()
{
    return showFileDialog(CFileDialogParams::kModeOpen, true, nullptr);
}

CError* CPresetManager::onBankSave()
{
    if (!m_bankList)
        return nullptr;
    return showFileDialog(CFileDialogParams::kModeSave, true, m_bankList);
}

CError* CPresetManager::onPresetLoad()
{
    return showFileDialog(CFileDialogParams::kModeOpen, false, nullptr);
}

CError* CPresetManager::onPresetSave()
{
    return showFileDialog(CFileDialogParams::kModeSave, false, m_presetList);
}

// \name Files

CError* CPresetManager::onPerformBankLoad(CAttrMap& args)
{
    const CString fileName = argText(args, "filename");
    if (fileName.isEmpty())
        return nullptr;
    // A bank of thousands of presets takes long to read: the worker reads it.
    m_fileBank.name = CString();
    // The worker fills m_fileBank and owns it from start() until finish(), so it is emptied before
    // the start, and a read that fails early cannot hand over presets of an earlier file.
    m_fileBank.presets.clear();
    m_fileName = "Reading " + fileName;
    CAudioPresetBank* loaded = &m_fileBank;
    const CString path = argText(args, "path") + fileName;
    m_fileBankPath = path;
    // The lambda captures the path by value because args and the locals are gone by the time the
    // worker runs; the bank it points to is a member and stays in place.
    if (CError* e = m_fileWork.start(this, CString("bank-file-read"),
                                     [loaded, path] { return loaded->loadFromFile(path); }))
        return passError(e, getFullName());
    return passError(onPresetUpdate(), getFullName());
}

CError* CPresetManager::onBankFileRead()
{
    // finish() comes first: until it returns, m_fileBank belongs to the worker and must not be
    // touched. The result then moves into a local, which leaves the member free for the next read.
    CError* error = m_fileWork.finish();
    CAudioPresetBank loaded;
    loaded.name = m_fileBank.name;
    loaded.presets.takeFrom(m_fileBank.presets);
    m_fileBank.name = CString();
    // A failure of the refresh is reported here instead of returned, so that the read's own error,
    // still held in error, is neither lost nor leaked.
    if (CError* e = onPresetUpdate())
        reportAndDeleteErrors(passError(e, getFullName()));
    if (error)
        return raiseFileCommand("error-bank-load", m_fileBankPath, "could not be loaded",
                                "the file could not be read.", error);
    // The new bank goes right after the selected one. With paragraph 3 selected, t is 1, the bank
    // is inserted at index 2 and paragraph 4 is shown. The session bank gives -2, raised to -1,
    // and the factory bank gives -1, so both insert at index 0. The upper clamp covers an empty
    // list: without a bank list t starts at 0 and becomes -1.
    int32_t t = m_bankList ? selectedBank() - kFirstUserBank : 0;
    if (t < -1)
        t = -1;
    if (t > m_userBanks.count() - 1)
        t = m_userBanks.count() - 1;
    // All presets are checked before anything is inserted, so a single foreign one rejects the
    // whole file and leaves the user banks unchanged. The renames made along the way touch only
    // the local copy.
    for (int i = 0; i < loaded.presets.count(); ++i)
        if (!acceptPresetId(loaded.presets[i]))
            return raiseFileCommand("error-bank-load", m_fileBankPath, "could not be loaded",
                                    "it holds presets of another product.", nullptr);
    if (refuseUserBankEdit())
        return nullptr;
    // A file loaded twice (or a bank of a name already taken) lands under a name
    // of its own, so that the list tells the banks apart.
    const CString name = freeBankName(loaded.name);
    CUserBank& bank = m_userBanks.edit().insert(t + 1);
    bank.name = name;
    // Taken over, not copied: the bank read is this handler's own.
    bank.presets.takeFrom(loaded.presets);
    storeUserBanks();
    if (m_bankList)
        showParagraph(m_bankList, t + 1 + kFirstUserBank);
    return nullptr;
}

CError* CPresetManager::onPerformBankSave(CAttrMap& args)
{
    const CString fileName = argText(args, "filename");
    if (fileName.isEmpty())
        return nullptr;
    const CString path = argText(args, "path") + fileName;
    const int32_t u = m_bankList ? selectedBank() - kFirstUserBank : 0;
    // -2 is the session bank and -1 the factory bank. Their presets live on the audio side, so the
    // path travels in the pending request and onBank writes the file when the answer arrives.
    if (u == -2 || u == -1)
    {
        CAudioInterfaceClient* c = listeningClient();
        if (!c)
            return nullptr;
        CPresetRequest request;
        request.saveBankToFile = true;
        request.path = path;
        c->requestBank(m_listenerId, pendRequest(request), u == -1);
        return nullptr;
    }
    const CUserBank* bank = readUserBank(u);
    if (!bank)
        return nullptr;
    // Made into bytes, compressed and written, a bank of thousands of presets
    // takes long: the worker does it all from the bank itself, which no edit may
    // change meanwhile (refuseUserBankEdit) and no reload replace (finishBankSave).
    m_fileName = "Writing " + fileName;
    // Kept for the error message, since finishBankSave runs long after this method's own path is
    // gone.
    m_fileBankPath = path;
    if (CError* e = m_fileWork.start(this, CString("bank-file-written"),
                                     [bank, path] { return bank->saveToFile(path); }))
        return passError(e, getFullName());
    // Set only once the worker has started. Set earlier, a failed start would leave it on with no
    // "bank-file-written" event to clear it, and every edit of the user banks would be refused.
    m_savingBank = true;
    return passError(onPresetUpdate(), getFullName());
}

// The first caller after a save takes its result, and later calls return null because the flag is
// already cleared. A caller that must replace the banks can thus wait here, and the worker's own
// event, arriving afterwards, finds nothing left to finish.
CError* CPresetManager::finishBankSave()
{
    if (!m_savingBank)
        return nullptr;
    m_savingBank = false;
    if (CError* e = m_fileWork.finish())
    {
        return raiseFileCommand("error-bank-save", m_fileBankPath, "could not be written",
                                "the file could not be written.", e);
    }
    return nullptr;
}

CError* CPresetManager::onBankFileWritten()
{
    // The save is finished before the refresh, so that the lists and buttons are updated with the
    // saving state already cleared. The save's error is returned last.
    CError* error = finishBankSave();
    if (CError* e = onPresetUpdate())
        reportAndDeleteErrors(passError(e, getFullName()));
    return error;
}

CError* CPresetManager::onPerformPresetLoad(CAttrMap& args)
{
    const CString fileName = argText(args, "filename");
    if (fileName.isEmpty())
        return nullptr;
    CAudioPreset loaded;
    if (CError* e = loaded.loadFromFile(argText(args, "path") + fileName))
    {
        deleteError(e);
        return raiseCommand("error-preset-load");
    }
    if (!acceptPresetId(loaded))
        return raiseCommand("error-preset-load");
    const int32_t u = m_bankList ? selectedBank() - kFirstUserBank : 0;
    const int32_t p = selectedPreset();
    // With the session bank selected, the file is not stored in any user bank: the preset goes
    // straight to the audio side, and a refusal there raises "error-preset-type".
    if (u == -2)
    {
        CAudioInterfaceClient* c = listeningClient();
        if (!c)
            return nullptr;
        if (!c->activatePreset(m_listenerId, loaded, kNone))
            return raiseCommand("error-preset-type");
        return nullptr;
    }
    CUserBank* bank = userBank(u);
    // The refusal is tested last, so its message appears only when there is a bank to insert into.
    // A selection past the end of the bank is dropped here.
    if (!bank || p >= bank->presets.count() || refuseUserBankEdit())
        return nullptr;
    // Inserts after the selection: p of 2 gives index 3, and no selection (-1) gives index 0.
    CAudioPreset& preset = bank->presets.insert(p + 1);
    preset = loaded;
    storeUserBanks();
    showParagraph(m_presetList, p + 1);
    return nullptr;
}

CError* CPresetManager::onPerformPresetSave(CAttrMap& args)
{
    const CString fileName = argText(args, "filename");
    const int32_t p = selectedPreset();
    if (fileName.isEmpty() || p < 0)
        return nullptr;
    const CString path = argText(args, "path") + fileName;
    const int32_t u = m_bankList ? selectedBank() - kFirstUserBank : 0;
    // Built-in presets have to be fetched first; onPreset writes the file when the answer comes,
    // so an error in writing is raised from there.
    if (u < 0)
    {
        CPresetRequest request;
        request.savePresetToFile = true;
        request.path = path;
        requestBankPreset(request, u, p);
        return nullptr;
    }
    const CUserBank* bank = readUserBank(u);
    if (!bank || p >= bank->presets.count())
        return nullptr;
    if (CError* e = bank->presets[p].saveToFile(path))
    {
        deleteError(e);
        return raiseCommand("error-preset-save");
    }
    return nullptr;
}

// \name Fetches

void CPresetManager::requestBankPreset(const CPresetRequest& request, int32_t u, int32_t p)
{
    // pendRequest is called only with a listening client, so no entry is left waiting for an
    // answer that cannot come. The comparison u == -1 picks the factory bank, otherwise the
    // session bank is meant.
    if (CAudioInterfaceClient* c = listeningClient())
        c->requestPreset(m_listenerId, pendRequest(request), u == -1, uint32_t(p), kNone);
}

CError* CPresetManager::onPresetAdd(CAttrMap& args)
{
    requestUserPreset(argBool(args, "is-insert"), false);
    return nullptr;
}

CError* CPresetManager::onPresetReplace()
{
    requestUserPreset(false, true);
    return nullptr;
}

// Sends the request and changes no preset itself; onPreset places the answer. The target bank is
// fixed now through request.userBank, while the position inside it is taken from the selection at
// the time of the answer.
void CPresetManager::requestUserPreset(bool insert, bool replace)
{
    CAudioInterfaceClient* c = listeningClient();
    if (!c || (m_bankList && selectedBank() < kFirstUserBank) || m_registryId.isEmpty())
        return;
    if (refuseUserBankEdit())
        return;
    // Gives the answer a bank to land in when there is none yet. It is not stored here; the store
    // follows in onPreset together with the new preset.
    if (m_userBanks.count() == 0)
        m_userBanks.edit().add();
    const int32_t u = m_bankList ? selectedBank() - kFirstUserBank : 0;
    if (!readUserBank(u))
        return;
    CPresetRequest request;
    request.storeInUserBank = true;
    request.userBank = u;
    request.insert = insert;
    request.replace = replace;
    const int32_t group = m_groupSelector ? m_groupSelector->getGroupIndex() : -1;
    // kNone in place of a program number asks for the current state instead of a stored preset.
    // Without a group selector, group is -1 and its cast gives kNone as well.
    c->requestPreset(m_listenerId, pendRequest(request), false, kNone, uint32_t(group));
}

CError* CPresetManager::onPresetSetDefault()
{
    const int32_t p = selectedPreset();
    if (p < 0)
        return nullptr;
    const int32_t u = m_bankList ? selectedBank() - kFirstUserBank : 0;
    // Built-in presets take the detour over onPreset, which calls storeDefaultPreset with the
    // answer. A user preset is at hand and stored directly; the user banks are only read, so no
    // edit check is needed.
    if (u < 0)
    {
        CPresetRequest request;
        request.setAsDefault = true;
        requestBankPreset(request, u, p);
        return nullptr;
    }
    const CUserBank* bank = readUserBank(u);
    if (bank && p < bank->presets.count())
        storeDefaultPreset(bank->presets[p]);
    return nullptr;
}

// Answers are matched by the id pendRequest gave out, and one with an unknown id is ignored.
CError* CPresetManager::onPreset(uint32_t requestId, CAudioPreset& preset)
{
    const auto* node = m_pendingRequests.find(int32_t(requestId));
    if (!node)
        return nullptr;
    // A copy, because the erase below destroys the node while the request's fields are still
    // needed.
    const CPresetRequest request = node->value;
    if (request.storeInUserBank)
    {
        // Erased before the checks, so that a bank that has gone or a refused edit does not leave
        // the request pending.
        m_pendingRequests.erase(int32_t(requestId));
        CUserBank* bank = userBank(request.userBank);
        if (!bank || refuseUserBankEdit())
            return nullptr;
        const int32_t p = selectedPreset();
        const int32_t n = bank->presets.count();
        // With 5 presets and the third selected (p = 2), a replace overwrites index 2, an insert
        // puts the new preset at 2 and moves the rest down, and a plain add appends at 5. Without
        // a valid selection at is false, and all three append.
        const bool at = p >= 0 && p < n;
        const bool replace = request.replace && at;
        int32_t position = n;
        CString name;
        if (replace)
        {
            position = p;
            // A replaced preset keeps its own name and takes over only the new contents. The name
            // must be read before the assignment below overwrites it.
            name = displayName(bank->presets[p].name);
        }
        else
        {
            name = displayName(preset.name);
            if (name.isEmpty())
                name = getAttrString("defpresetname");
            if (request.insert && at)
                position = p;
        }
        CAudioPreset& target = replace ? bank->presets.edit(position) : bank->presets.insert(position);
        target = preset;
        // The assignment also copied the incoming name, so the name is set afterwards, with the
        // registry id as the prefix that acceptPresetId looks for when the preset is loaded from a
        // file again.
        target.name = m_registryId + ":" + name;
        storeUserBanks();
        if (m_presetList && m_presetList->wrapper())
        {
            // A replaced preset is just selected again, whereas an added one is scrolled into view
            // and marked for renaming.
            if (replace)
                m_presetList->wrapper()->selectParagraph(position);
            else
            {
                showParagraph(m_presetList, position);
                m_renamePresetPending = true;
            }
        }
        return nullptr;
    }
    if (request.savePresetToFile)
        if (CError* e = preset.saveToFile(request.path))
        {
            deleteError(e);
            if (CError* c = raiseCommand("error-preset-save"))
                return c;
        }
    if (request.setAsDefault)
        storeDefaultPreset(preset);
    m_pendingRequests.erase(int32_t(requestId));
    return nullptr;
}

// Handles only saves to a file: a built-in bank requested by onPerformBankSave is written here, on
// arrival. The path is read through the node, so the request is erased after the write and not
// before.
CError* CPresetManager::onBank(uint32_t requestId, CAudioPresetBank& bank)
{
    const auto* node = m_pendingRequests.find(int32_t(requestId));
    if (!node)
        return nullptr;
    if (node->value.saveBankToFile)
        if (CError* e = bank.saveToFile(node->value.path))
            if (CError* c = raiseFileCommand("error-bank-save", node->value.path, "could not be written",
                                             "the file could not be written.", e))
                return c;
    m_pendingRequests.erase(int32_t(requestId));
    return nullptr;
}

} // namespace zun
