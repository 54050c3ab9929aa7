// The editor's file dialogs: a control fills a request, calls show with itself as
// owner, and later receives the answer as its own result event (sent on its
// behalf to every listener of that event in its tree). Nothing arrives on cancel.
// show returns at once; the request runs on a later turn of the editor's run loop,
// where the desktop's chooser is started without a modal loop (the host's main
// thread must keep running) and its answer comes back on the same loop.
// Everything but show and the state's lock runs on the editor's main thread.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Threads/CMutex.h"
#include "Platform/CFileChooser.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace zun
{

class CFileDialogPoster;
class CObject;

namespace platform
{
class CPlatformContext;
}

struct CFileDialogParams
{
    enum : uint32_t
    {
        kModeOpen = 0,
        kModeSave = 1,
        kModeFolder = 2,
    };

    uint32_t mode = kModeOpen;
    CString folder{"."};
    CString fileName;
    // Appended after a '.' to a chosen name without one; empty: the first filter's.
    CString defaultExtension;
    CTreeMap<CString, CString> filters; // extension without the dot -> description
    bool allowSeveral = false;
    CString resultEvent;
    CAttrMap resultArgs;
    // App-data item keeping the last folder; a leading '/' picks the maker-wide store.
    CString folderItem;
};

struct CFileDialogRequest
{
    std::shared_ptr<CFileDialogPoster> bridge; // null in the empty request
    CFileDialogParams params;
    CString ownerName;
    uint32_t rootId = 0;
    platform::CPlatformContext* context = nullptr;   // the owner's editor
    uint64_t parentWindow = 0;                       // the editor's X11 window, 0: unknown
    std::shared_ptr<platform::CFileChooser> chooser; // while the chooser is up
    // The owner's tree root while the owner is a view: it opens the typed-path
    // window when no chooser exists. Used only while rootId is still registered.
    CObject* uiRoot = nullptr;
    // The typed-path window is up for this request.
    bool typing = false;
};

class CFileDialogState
{
public:
    // The process's one state.
    static CFileDialogState& instance();

    // Start-up; the title is not used.
    [[nodiscard]] CError* init(const CString& applicationTitle);

    // The choosers of later requests come from this factory (tests install a
    // scripted one); an empty factory restores the desktop's chooser.
    void setChooserFactory(platform::CFileChooserFactory factory);
    // How the desktop's chooser names its parent window (the X11 back end's
    // top-level resolver, installed by whoever runs editors on X11).
    void setParentResolver(platform::CParentResolver resolver);
    // Open requests (tests).
    int requestCount() const;
    // Whether the request waits for a typed path (tests).
    bool isTyping(uint32_t id) const;
    bool hasRequest(uint32_t id) const;
    uint32_t peekNextId() const;

private:
    friend class CFileDialog;

    CFileDialogRequest copyRequest(uint32_t id) const;

    CFileDialogRequest m_emptyRequest;
    CTreeMap<uint32_t, CFileDialogRequest> m_requests;
    uint32_t m_nextId = 1;
    CObjArray<CString> m_emptyResult;
    platform::CFileChooserFactory m_factory;
    platform::CParentResolver m_resolver;
    mutable CMutex m_lock;
};

class CFileDialog
{
public:
    // Any thread that owns the owner's tree. Registers the request and posts it to
    // the owner's editor loop. Fails when the owner has no editor loop to run on.
    [[nodiscard]] static CError* show(CObject* owner, const CFileDialogParams& params);
    // Starts the chooser of a posted request; unknown id: nothing.
    [[nodiscard]] static CError* handleEvent(CFileDialogState& state, uint32_t id);
    // Sends the result event of a confirmed answer (nothing for an empty result)
    // and posts the close.
    static void sendResult(CFileDialogState& state, uint32_t id, const CObjArray<CString>& result);
    // Ends the request's chooser and removes the request.
    static void closeDialog(CFileDialogState& state, uint32_t id);
    // An editor closes: ends its choosers and removes its requests, before its
    // loop goes. Returns how many requests were removed.
    static int closeEditor(CFileDialogState& state, const platform::CPlatformContext* context);

    // The answer of the editor's own path window when the desktop has no chooser:
    // the typed path (UTF-8 bytes, as a chooser would give it) or, empty, a cancel.
    // Unknown id, or a request not waiting for a typed path: nothing.
    static void answerTyped(CFileDialogState& state, uint32_t id, const std::string& path);
    // The popup arguments of the typed-path window: the request, the path to
    // propose, the message and the confirm button's title.
    static CAttrMap typedPathArgs(const CFileDialogRequest& request, uint32_t id);
    // The text that says what to install.
    static CString missingChooserText();

    // (folder, name) at the last '/'; both empty without one.
    static std::pair<CString, CString> splitPath(const CString& path);
    // The answer of a chooser of one file as one path: its "path" (the folder)
    // and "filename".
    static CString chosenPath(const CAttrMap& args);
    // Strict UTF-8 (no overlong forms, surrogates or values above 0x10FFFF) to code
    // points; false for anything else.
    static bool decodePath(const std::string& bytes, CString& out);

private:
    static void onAnswer(CFileDialogState& state, uint32_t id, platform::CFileChooserAnswer answer);
    // Opens the owner's typed-path window ("file-path-popup-tag" of the owner,
    // else of its root view), or the plain error window without one. False
    // when the owner is gone or no window could open.
    static bool openTypedPathWindow(const CFileDialogRequest& request, uint32_t id);
};

} // namespace zun
