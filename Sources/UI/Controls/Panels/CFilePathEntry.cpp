/*
 * Turns what the user typed into the one reply a waiting file request gets. Confirming, cancelling
 * and teardown all end in answer, which lets only the first call through. Return in the field is
 * wired to the same event as the confirm button, and a refused path leaves the request open for
 * another try.
 */
#include "UI/Controls/Panels/CFilePathEntry.h"

#include "UI/Text/CTextView.h"
#include "UI/Windows/CFileDialog.h"

#include <cstdlib>

namespace zun
{

void CFilePathEntry::initHandlerTable(CClassDesc& desc)
{
    CWinErrorMessage::initHandlerTable(desc);
    desc.addEvent<CFilePathEntry, &CFilePathEntry::onConfirmPath>("confirm-path");
    desc.addEvent<CFilePathEntry, &CFilePathEntry::onCancelPath>("cancel-path");
}

CError* CFilePathEntry::initChilds()
{
    if (CError* e = CWinErrorMessage::initChilds())
        return e;
    if (CTextView* text = field())
        listenObject(text->getFullName(), CString("enter-pressed"), CString("confirm-path"));
    return nullptr;
}

void CFilePathEntry::uninit()
{
    // Closed by Escape, a click outside or the editor: the request must not wait on.
    answer(std::string());
    CWinErrorMessage::uninit();
}

CTextView* CFilePathEntry::field() const
{
    const CString& path = getAttrString("field");
    // An unset path, a missing object or one that is not a text view all give null, so callers
    // must test the result.
    return path.isEmpty() ? nullptr : dynamic_cast<CTextView*>(findObject(path));
}

std::string CFilePathEntry::typedPath(const CString& text, const char* home)
{
    const CUTF8Buffer bytes(text.trimmed());
    std::string path = bytes.c_str() ? std::string(bytes.c_str()) : std::string();
    // Only the "~" is replaced and its slash stays: with home "/home/u", "~/Bank.cbf" becomes
    // "/home/u/Bank.cbf". Without an absolute home the "~" remains, and the next test refuses the
    // path.
    if (path.rfind("~/", 0) == 0 && home && *home == '/')
        path = std::string(home) + path.substr(1);
    if (path.empty() || path.front() != '/' || path == "/")
        return std::string();
    return path;
}

CError* CFilePathEntry::onConfirmPath()
{
    CTextView* text = field();
    if (!text)
        return nullptr;
    const std::string path = typedPath(text->wrapper()->paragraph(0).text, std::getenv("HOME"));
    if (path.empty())
    {
        // The window stays: the user corrects the path.
        CError* e =
            setAttr(CString("title-message"),
                    CString("Type a full path, starting with / or ~/ (for example ~/Bank.cbf)."), true);
        if (CView* body = dynamic_cast<CView*>(findObject(CString(".text"))))
            if (!e)
                e = body->setAttr(CString("title"), getAttrString("title-message"), true);
        return passError(e, getFullName());
    }
    // This must come before the window closes: uninit answers with an empty path, and the first
    // answer wins.
    answer(path);
    if (CView* root = getRootView())
        return passError(root->runEvent(CString("close-window")), getFullName());
    return nullptr;
}

CError* CFilePathEntry::onCancelPath()
{
    answer(std::string());
    if (CView* root = getRootView())
        return passError(root->runEvent(CString("close-window")), getFullName());
    return nullptr;
}

void CFilePathEntry::answer(const std::string& path)
{
    if (m_answered)
        return;
    // Set before the id is looked at, so the window counts as answered even when no positive
    // "request-id" names a request.
    m_answered = true;
    const int32_t id = getAttrInt("request-id");
    if (id > 0)
        CFileDialog::answerTyped(CFileDialogState::instance(), uint32_t(id), path);
}

} // namespace zun
