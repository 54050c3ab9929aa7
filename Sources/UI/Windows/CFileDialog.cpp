/*
 * Carries a file dialog request from its owner to a result event. show stores it under a new id
 * and posts the opening; handleEvent starts a chooser, onAnswer turns the reply into a list of
 * paths, and sendResult notifies the owner and posts the close that erases the request. Without a
 * usable chooser, the editor's path window supplies the answer through answerTyped. Requests of
 * all editors share one state under m_lock; the steps look them up by id and work on copies, so
 * choosers are started and cancelled and owners notified without the lock.
 */
#include "UI/Windows/CFileDialog.h"

#include "Core/App/CAppData.h"
#include "Core/App/CSystem.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Platform/CPlatformContext.h"
#include "UI/Windows/CFileDialogPoster.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CPlatformServices.h"
#include "Core/Objects/CRootObjectInfo.h"

#include <string>
#include <vector>

namespace zun
{

namespace
{

// The root attribute that holds the X11 window the editor is embedded in.
constexpr const char* kParentWindowAttr = "ParentWindow";

using platform::CFileChooserAnswer;

// The result is a copy because the converted bytes die with the local buffer.
std::string utf8(const CString& text)
{
    const CUTF8Buffer bytes(text);
    return std::string(bytes.c_str());
}

// The store of a remembered-folder item and the item's name in it.
CAppData* folderStore(const CString& item, CString& name)
{
    // A leading slash selects the global store and is not part of the name: "/folder" is "folder"
    // in the global store, "folder" is the same name in the local one.
    if (item.length() > 0 && item.charAt(0) == '/')
    {
        name = item.mid(1);
        return appDataGlobal();
    }
    name = item;
    return appDataLocal();
}

// Ignores case and insists on the dot: "Take.WAV" ends with "wav", but a file named just "wav"
// does not.
bool endsWithExtension(const CString& name, const CString& extension)
{
    const int n = extension.length();
    if (name.length() < n + 1 || name.charAt(name.length() - n - 1) != '.')
        return false;
    return CString::compare(name.mid(name.length() - n).toLower(), extension.toLower()) == 0;
}

// The poster carries ids as int; the casts there and back keep the same 32-bit id.
CError* postOpen(void* state, int id)
{
    return CFileDialog::handleEvent(*static_cast<CFileDialogState*>(state), uint32_t(id));
}

CError* postClose(void* state, int id)
{
    CFileDialog::closeDialog(*static_cast<CFileDialogState*>(state), uint32_t(id));
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// State

CFileDialogState& CFileDialogState::instance()
{
    // Built on first use and shared by the whole process, which is why requests are told apart by
    // their platform context.
    static CFileDialogState state;
    return state;
}

CError* CFileDialogState::init(const CString&)
{
    CScopedLock<CMutex> lock(m_lock);
    // A null bridge is the mark by which callers of copyRequest recognise an unknown id.
    m_emptyRequest.bridge.reset();
    return nullptr;
}

void CFileDialogState::setChooserFactory(platform::CFileChooserFactory factory)
{
    CScopedLock<CMutex> lock(m_lock);
    m_factory = std::move(factory);
}

void CFileDialogState::setParentResolver(platform::CParentResolver resolver)
{
    CScopedLock<CMutex> lock(m_lock);
    m_resolver = std::move(resolver);
}

bool CFileDialogState::isTyping(uint32_t id) const
{
    CScopedLock<CMutex> lock(m_lock);
    auto* node = m_requests.find(id);
    return node && node->value.typing;
}

int CFileDialogState::requestCount() const
{
    CScopedLock<CMutex> lock(m_lock);
    return m_requests.count();
}

bool CFileDialogState::hasRequest(uint32_t id) const
{
    CScopedLock<CMutex> lock(m_lock);
    return m_requests.find(id) != nullptr;
}

uint32_t CFileDialogState::peekNextId() const
{
    CScopedLock<CMutex> lock(m_lock);
    return m_nextId;
}

// The copy shares ownership of the bridge and the chooser, so both stay alive for the caller even
// if the request is erased meanwhile. An unknown id gives the empty request, so test its bridge
// before use.
CFileDialogRequest CFileDialogState::copyRequest(uint32_t id) const
{
    CScopedLock<CMutex> lock(m_lock);
    if (auto* node = m_requests.find(id))
        return node->value;
    return m_emptyRequest;
}

// ---------------------------------------------------------------------------
// Requests

CError* CFileDialog::show(CObject* owner, const CFileDialogParams& params)
{
    CFileDialogState& state = CFileDialogState::instance();
    platform::CPlatformContext* context = CPlatformServices::contextOf(owner);
    if (!owner || !context)
        return raiseError("@zunstr_CFileDialog_show_NoEditor The file dialog has no editor to run in.");

    CFileDialogRequest request;
    request.params = params;
    // The answer can come long after this call, so the owner is kept by name and root id and
    // looked up again, not held by pointer.
    request.ownerName = owner->getFullName();
    request.rootId = owner->getRootId();
    request.context = context;
    if (const CObject* root = owner->root() ? owner->root() : owner)
        request.parentWindow = uint64_t(reinterpret_cast<uintptr_t>(root->getAttrPtr(kParentWindowAttr)));
    // A view opens the editor's own path window when the desktop has no chooser.
    if (dynamic_cast<CView*>(owner))
        request.uiRoot = owner->root() ? owner->root() : owner;

    // Characters that cannot stand in a file name on common systems become spaces, so "a/b?" is
    // offered as "a b ". This also keeps a suggested name from adding a folder to the path.
    if (request.params.mode == CFileDialogParams::kModeSave)
        for (const char* c : {"|", "\\", "/", "*", "\"", ">", "<", "?"})
            request.params.fileName.replaceAll(c, " ");
    // Without an extension of its own, the request takes the key of its first filter.
    if (request.params.defaultExtension.isEmpty() && !request.params.filters.isEmpty())
        request.params.defaultExtension = request.params.filters.first()->key;

    // A remembered folder wins over the folder in the parameters; an item without data leaves the
    // latter in place.
    if (!request.params.folderItem.isEmpty())
    {
        CString name;
        if (CAppData* store = folderStore(request.params.folderItem, name))
        {
            CByteBuffer bytes;
            CError* e = store->readData(name, bytes, CAppData::kTagData, true);
            if (!e && bytes.size() > 0)
            {
                CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
                CString folder;
                e = reader.readString(folder);
                if (!e)
                    request.params.folder = folder;
            }
            // A damaged item must not lock the dialog out for good: the request's
            // own folder serves until the next answer overwrites the item.
            if (e)
                reportAndDeleteErrors(addError(
                    e, "@zunstr_CFileDialog_show_BadFolder Remembered folder %1 unreadable; using %2.",
                    {request.params.folderItem, request.params.folder}));
        }
    }

    uint32_t id = 0;
    std::shared_ptr<CFileDialogPoster> bridge;
    {
        // The request has to be in the map before the opening is posted, because handleEvent finds
        // it only by id. Taking the id and storing the request under one lock keeps ids unique
        // among concurrent calls.
        CScopedLock<CMutex> lock(state.m_lock);
        id = state.m_nextId++;
        bridge = std::make_shared<CFileDialogPoster>(*context, &state, &postOpen, &postClose);
        request.bridge = bridge;
        state.m_requests[id] = request;
    }
    // If the event cannot be posted, nothing would come to open or close the request, so it is
    // removed at once.
    if (!bridge->postOpen(int(id)))
    {
        closeDialog(state, id);
        return raiseError("@zunstr_CFileDialog_show_NoEditor The file dialog has no editor to run in.");
    }
    return nullptr;
}

CError* CFileDialog::handleEvent(CFileDialogState& state, uint32_t id)
{
    CFileDialogRequest request = state.copyRequest(id);
    // The request may have been closed between the post and this call; that is no error.
    if (!request.bridge)
        return nullptr;
    const CFileDialogParams& p = request.params;
    if (p.mode > CFileDialogParams::kModeFolder)
    {
        // Nothing would ever close the request otherwise.
        request.bridge->postClose(int(id));
        return raiseError("@zunstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
    }

    platform::CFileChooserFactory factory;
    platform::CParentResolver resolver;
    {
        CScopedLock<CMutex> lock(state.m_lock);
        // Only a running chooser of the same context blocks this one. Other editors may have
        // theirs open at the same time, and a request whose chooser has not started does not
        // count.
        for (auto& node : state.m_requests)
            if (node.key != id && node.value.context == request.context && node.value.chooser &&
                node.value.chooser->isRunning())
            {
                // The desktop's panel was application-modal: one chooser per editor.
                logLine("File dialog: a chooser is already open in this editor; request dropped.");
                request.bridge->postClose(int(id));
                return nullptr;
            }
        // Copied out so that the chooser can be created after the lock is released.
        factory = state.m_factory;
        resolver = state.m_resolver;
    }

    platform::CFileChooserRequest ask;
    // The cast needs both enumerations to number their modes alike.
    ask.mode = platform::CFileChooserMode(p.mode);
    // A relative folder means nothing to a chooser started from the host.
    if (p.folder.length() > 0 && p.folder.charAt(0) == '/')
        ask.folder = utf8(p.folder);
    // Choosing a folder uses neither a file name nor filters. In save mode with the extension
    // "wav", "take" becomes "take.wav", while "take.WAV" stays.
    if (p.mode != CFileDialogParams::kModeFolder)
    {
        CString name = p.fileName;
        // The chooser's overwrite question must name the file really written, and
        // the portal and zenity add no extension themselves.
        if (p.mode == CFileDialogParams::kModeSave && !name.isEmpty() && !p.defaultExtension.isEmpty() &&
            !endsWithExtension(name, p.defaultExtension))
            name = name + "." + p.defaultExtension;
        ask.name = utf8(name);
        for (auto& f : p.filters)
            ask.filters.push_back({utf8(f.key), utf8(f.value)});
    }
    ask.several = p.mode == CFileDialogParams::kModeOpen && p.allowSeveral;
    ask.parentWindow = request.parentWindow;

    // An installed factory replaces the system chooser entirely; the parent resolver is used only
    // by the latter.
    std::shared_ptr<platform::CFileChooser> chooser =
        factory ? factory(request.context->runLoop())
                : platform::makeSystemFileChooser(request.context->runLoop(), resolver);
    {
        // The chooser is stored before it starts, so that closing the request can cancel it. If
        // the request has gone by now, the chooser is dropped without being started.
        CScopedLock<CMutex> lock(state.m_lock);
        auto* node = state.m_requests.find(id);
        if (!node)
            return nullptr;
        node->value.chooser = chooser;
    }
    // The callback holds only the state and the id, so an answer that arrives after the close
    // finds no request and is ignored. The state has to outlive the chooser.
    CFileDialogState* statePtr = &state;
    // A chooser that is missing or does not start is treated as an answer too, which leads to the
    // typed path and keeps the request from waiting for ever.
    if (!chooser || !chooser->start(ask, [statePtr, id](CFileChooserAnswer answer)
                                    { onAnswer(*statePtr, id, std::move(answer)); }))
        onAnswer(state, id, CFileChooserAnswer{CFileChooserAnswer::Kind::kUnavailable, {}, {}});
    return nullptr;
}

void CFileDialog::onAnswer(CFileDialogState& state, uint32_t id, CFileChooserAnswer answer)
{
    CFileDialogRequest request = state.copyRequest(id);
    if (!request.bridge)
        return;
    switch (answer.kind)
    {
    case CFileChooserAnswer::Kind::kPaths: break;
    // An empty result sends no event to the owner; it only closes the request.
    case CFileChooserAnswer::Kind::kCancel: sendResult(state, id, state.m_emptyResult); return;
    case CFileChooserAnswer::Kind::kUnavailable:
        reportAndDeleteErrors(
            raiseError("@zunstr_CFileDialog_handleEvent_NoDialog No file dialog is available "
                       "(xdg-desktop-portal, zenity or kdialog)."));
        {
            // The owner says so in the editor and takes a typed path instead;
            // the request waits for that answer (or the window's close).
            {
                // The flag is set before the window opens because answerTyped ignores requests
                // without it, and the window could answer while it is being opened. If no window
                // opens, the flag is taken back and the request ends with an empty result.
                CScopedLock<CMutex> lock(state.m_lock);
                if (auto* node = state.m_requests.find(id))
                    node->value.typing = true;
            }
            if (openTypedPathWindow(request, id))
                return;
            CScopedLock<CMutex> lock(state.m_lock);
            if (auto* node = state.m_requests.find(id))
                node->value.typing = false;
        }
        sendResult(state, id, state.m_emptyResult);
        return;
    case CFileChooserAnswer::Kind::kFailure:
        reportAndDeleteErrors(raiseError("@zunstr_CFileDialog_handleEvent_Failed The file dialog failed: %1.",
                                         {CString(answer.failure.c_str())}));
        sendResult(state, id, state.m_emptyResult);
        return;
    }

    std::vector<CString> paths;
    // One unreadable path refuses the whole answer, so the owner never gets part of a selection.
    for (const std::string& bytes : answer.paths)
    {
        CString path;
        if (!decodePath(bytes, path))
        {
            // Such a name could not be opened again through a CString.
            logLine("File dialog: a chosen path is not valid UTF-8; answer refused.");
            sendResult(state, id, state.m_emptyResult);
            return;
        }
        paths.push_back(path);
    }
    CObjArray<CString> result;
    // With several files allowed, the list is the folder and then the bare names: "/a/x.wav" and
    // "/a/y.wav" give "/a", "x.wav", "y.wav". Only the first path's folder is kept, so the files
    // have to share it. Otherwise the list is one whole path.
    if (request.params.mode == CFileDialogParams::kModeOpen && request.params.allowSeveral)
    {
        for (size_t i = 0; i < paths.size(); ++i)
        {
            auto [folder, name] = splitPath(paths[i]);
            if (i == 0)
                result.add(folder);
            result.add(name);
        }
    }
    else if (!paths.empty())
        result.add(paths.front());
    sendResult(state, id, result);
}

void CFileDialog::sendResult(CFileDialogState& state, uint32_t id, const CObjArray<CString>& result)
{
    CFileDialogRequest request = state.copyRequest(id);
    if (!request.bridge)
        return;
    const CFileDialogParams& p = request.params;
    // After a cancel or a failure the list is empty, so the event and the remembered folder are
    // both skipped and only the close is left.
    if (result.count() > 0 && !result[0].isEmpty())
    {
        // The caller's own arguments travel back with the event; entries written below replace
        // those of the same name.
        CAttrMap args(p.resultArgs);
        CString path = result[0];
        std::vector<CString> names;
        if (result.count() == 1)
        {
            // "/a/b.wav" is split into the path "/a/" and the name "b.wav"; the slash stays with
            // the path so that the two can simply be joined. A chosen folder remains whole and
            // gets an empty name.
            if (p.mode != CFileDialogParams::kModeFolder)
            {
                int slash = -1;
                for (int i = path.length() - 1; i >= 0; --i)
                    if (path.charAt(i) == '/')
                    {
                        slash = i;
                        break;
                    }
                const CString whole = path;
                names.push_back(slash >= 0 ? whole.mid(slash + 1) : whole);
                path = slash >= 0 ? whole.mid(0, slash + 1) : CString();
            }
            else
                names.push_back(CString());
        }
        else
        {
            // splitPath removed the slash from the folder, so it is put back to give the same form
            // as for a single file.
            path.append("/");
            for (int i = 1; i < result.count(); ++i)
                if (!result[i].isEmpty())
                    names.push_back(result[i]);
        }
        // Only names without an extension get the default one: with "wav", "take" becomes
        // "take.wav" and "take.mid" stays.
        for (CString& name : names)
            if (!name.isEmpty() && !p.defaultExtension.isEmpty() && CSystem::getFileExtension(name).isEmpty())
                name = name + "." + p.defaultExtension;
        // Several names are sent under "0", "1" and so on, with "count" as their number. Empty
        // names are left out, except the single one that stands for a chosen folder, so the
        // numbering has no gaps.
        if (p.allowSeveral)
        {
            int n = 0;
            for (const CString& name : names)
                if (!name.isEmpty() || result.count() == 1)
                    args[CString(n++)].setText(name);
            args["count"].setInt(n);
        }
        else
            args["filename"].setText(names.empty() ? CString() : names.front());
        args["path"].setText(path);

        // What is remembered is the folder part, or the chosen folder itself, which show reads
        // back for the next request with the same item. A failed write is reported and the event
        // is still sent.
        if (!p.folderItem.isEmpty())
        {
            CString name;
            if (CAppData* store = folderStore(p.folderItem, name))
            {
                CWriteSeqBuffer buffer;
                CError* e = buffer.writeString(path);
                if (!e)
                {
                    CByteBuffer data;
                    buffer.getData(data);
                    e = store->writeData(name, data, &state, CAppData::kTagData);
                }
                reportAndDeleteErrors(e);
            }
        }
        reportAndDeleteErrors(
            CNotifyServer::notifyRoot(request.rootId, request.ownerName, p.resultEvent, args));
    }
    // If the close cannot be posted, the request is closed directly so that it does not stay in
    // the map.
    if (!request.bridge->postClose(int(id)))
        closeDialog(state, id);
}

void CFileDialog::answerTyped(CFileDialogState& state, uint32_t id, const std::string& path)
{
    {
        // The flag is tested and cleared under one lock, so only the first answer counts; a second
        // one, or one for a closed request, does nothing.
        CScopedLock<CMutex> lock(state.m_lock);
        auto* node = state.m_requests.find(id);
        if (!node || !node->value.typing)
            return;
        node->value.typing = false;
    }
    // Typed text takes the same way as a chooser's answer, with the same decoding, splitting and
    // extension. Empty text counts as a cancel.
    if (path.empty())
        onAnswer(state, id, CFileChooserAnswer{CFileChooserAnswer::Kind::kCancel, {}, {}});
    else
        onAnswer(state, id, CFileChooserAnswer{CFileChooserAnswer::Kind::kPaths, {path}, {}});
}

// True means that a window is open and the request goes on waiting; after false the caller has to
// finish the request itself.
bool CFileDialog::openTypedPathWindow(const CFileDialogRequest& request, uint32_t id)
{
    // The tree still stands while its root id is registered.
    bool alive = false;
    CRootObjectInfo::withRoot(request.rootId, [&](CRootObjectInfo&) { alive = true; });
    // uiRoot is a plain pointer, so it is followed only after the root id has proved to be
    // registered.
    if (!alive || !request.uiRoot)
        return false;
    // The name is resolved afresh, since the owner may have gone or been replaced since show. It
    // has to be a view in the same tree.
    auto* owner = dynamic_cast<CView*>(request.uiRoot->findObject(request.ownerName));
    if (!owner || owner->getRootId() != request.rootId)
        return false;
    // The owner's own tag comes first, then that of its root view.
    CString tag = owner->getAttrString("file-path-popup-tag");
    if (tag.isEmpty())
        if (CView* root = owner->getRootView())
            tag = root->getAttrString("file-path-popup-tag");
    if (tag.isEmpty())
    {
        // Without a popup to open, the user at least sees which programs to install.
        owner->showErrorMessage(missingChooserText(), CString("No file chooser found"), true);
        return false;
    }
    CAttrMap params = typedPathArgs(request, id);
    params["popup-tag"].setText(tag);
    params["is-popup-toggle-always-create"].setInt(1);
    params["owner-window"].setText(owner->getRootView() ? owner->getRootView()->getFullName()
                                                        : owner->getFullName());
    CError* e = owner->runEvent(CString("popup-toggle"), params);
    if (!e)
        return true;
    reportAndDeleteErrors(e);
    return false;
}

CString CFileDialog::missingChooserText()
{
    return CString("This desktop has no file chooser the editor can use. Install xdg-desktop-portal with a "
                   "back end (xdg-desktop-portal-gtk or xdg-desktop-portal-kde), or zenity, or kdialog. "
                   "Meanwhile, type the file's full path here:");
}

// Builds the path that the window starts with. In save mode, the folder "/a", the name "take" and
// the extension "wav" give "/a/take.wav"; in the other modes only the folder is filled in. A
// relative folder is left out, as for the chooser.
CAttrMap CFileDialog::typedPathArgs(const CFileDialogRequest& request, uint32_t id)
{
    const CFileDialogParams& p = request.params;
    CAttrMap args;
    // The window needs this id to name its request when it calls answerTyped.
    args["request-id"].setInt(int32_t(id));
    args["mode"].setInt(int32_t(p.mode));
    CString path;
    if (p.folder.length() > 0 && p.folder.charAt(0) == '/')
    {
        path = p.folder;
        if (path.charAt(path.length() - 1) != '/')
            path.append("/");
    }
    if (p.mode == CFileDialogParams::kModeSave && !p.fileName.isEmpty())
    {
        CString name = p.fileName;
        if (!p.defaultExtension.isEmpty() && !endsWithExtension(name, p.defaultExtension))
            name = name + "." + p.defaultExtension;
        path.append(name);
    }
    args["path"].setText(path);
    args["title"].setText(CString("No file chooser found"));
    args["title-message"].setText(missingChooserText());
    args["confirm-title"].setText(CString(p.mode == CFileDialogParams::kModeSave ? "Save" : "Open"));
    return args;
}

// The request is erased before the chooser is cancelled, so an answer given during the cancel
// finds nothing to act on. The cancel runs without the lock because such an answer would take it
// again. Closing an id twice does nothing.
void CFileDialog::closeDialog(CFileDialogState& state, uint32_t id)
{
    CFileDialogRequest request;
    {
        CScopedLock<CMutex> lock(state.m_lock);
        auto* node = state.m_requests.find(id);
        if (!node)
            return;
        request = node->value;
        state.m_requests.erase(id);
    }
    if (request.chooser)
        request.chooser->cancel();
}

int CFileDialog::closeEditor(CFileDialogState& state, const platform::CPlatformContext* context)
{
    std::vector<CFileDialogRequest> closing;
    {
        CScopedLock<CMutex> lock(state.m_lock);
        // The ids are collected first, since erasing inside the loop would change the map being
        // walked. The copies keep the choosers alive until they are cancelled after the lock is
        // released.
        std::vector<uint32_t> ids;
        for (auto& node : state.m_requests)
            if (node.value.context == context)
            {
                ids.push_back(node.key);
                closing.push_back(node.value);
            }
        for (uint32_t id : ids)
            state.m_requests.erase(id);
    }
    for (CFileDialogRequest& r : closing)
        if (r.chooser)
            r.chooser->cancel();
    // Counts each request removed, including those that had no chooser yet.
    return int(closing.size());
}

// ---------------------------------------------------------------------------
// Helpers

CString CFileDialog::chosenPath(const CAttrMap& args)
{
    // Works by plain joining because sendResult leaves the slash on the path: "/a/" and "b.wav"
    // give "/a/b.wav".
    return argText(args, "path") + argText(args, "filename");
}

// Cuts at the last slash and drops it: "/a/b.wav" gives "/a" and "b.wav". Without a slash both
// parts are empty.
std::pair<CString, CString> CFileDialog::splitPath(const CString& path)
{
    for (int i = path.length() - 1; i >= 0; --i)
        if (path.charAt(i) == '/')
            return {path.mid(0, i), path.mid(i + 1)};
    return {CString(), CString()};
}

// Accepts strict UTF-8 only. After a false return, out may hold the part decoded so far and must
// not be used.
bool CFileDialog::decodePath(const std::string& bytes, CString& out)
{
    out.clear();
    size_t i = 0;
    while (i < bytes.size())
    {
        const uint8_t b = uint8_t(bytes[i]);
        uint32_t c = 0;
        int more = 0;
        uint32_t min = 0;
        // The lead byte gives the first bits, the number of bytes that follow and the smallest
        // code point allowed for that length. For C3 A9, c starts as 3 with one byte to follow and
        // becomes 3 * 64 + 41 = 233.
        if (b < 0x80)
            c = b;
        else if ((b & 0xE0) == 0xC0)
            c = b & 0x1F, more = 1, min = 0x80;
        else if ((b & 0xF0) == 0xE0)
            c = b & 0x0F, more = 2, min = 0x800;
        else if ((b & 0xF8) == 0xF0)
            c = b & 0x07, more = 3, min = 0x10000;
        else
            return false;
        if (c == 0 && more == 0)
            return false; // an embedded 0 would cut the path
        // The last byte of the sequence must lie inside the input; a lone C3 at the end fails here
        // before the loop reads past it.
        if (i + size_t(more) >= bytes.size() && more > 0)
            return false;
        for (int k = 1; k <= more; ++k)
        {
            const uint8_t t = uint8_t(bytes[i + size_t(k)]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (t & 0x3F);
        }
        // Refuses overlong forms, surrogates and values above the Unicode range. C0 AF, for
        // instance, would decode to 2F, a slash, but is below the minimum of 80 for two bytes.
        if (more > 0 && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            return false;
        // The text stays 8-bit while its code points are below 0x100 and turns 32-bit once, at the
        // first larger one.
        if (c >= 0x100 && !out.is32())
            out.makeWide(out.length());
        const int n = out.length();
        out.setLength(n + 1, true);
        if (out.is32())
            out.data32()[n] = c;
        else
            out.data8()[n] = char(uint8_t(c));
        i += size_t(more) + 1;
    }
    return true;
}

} // namespace zun
