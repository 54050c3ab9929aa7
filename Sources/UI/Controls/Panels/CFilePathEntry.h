// The editor's own path window, shown when the desktop has no file chooser: an
// error window that names what to install and holds a field for the file's full
// path. "confirm-path" hands the typed path to the waiting file request and
// closes the window; "cancel-path", or the window closing any other way, ends
// the request with nothing; Return in the field confirms. Attributes: "request-id" (the file request),
// "field" (the text field, a path from this view). Main thread.
#pragma once

#include "UI/Controls/Panels/CWinErrorMessage.h"

#include <string>

namespace zun
{

class CTextView;

class CFilePathEntry : public CWinErrorMessage
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Return in the field confirms, as the confirm button does.
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;

    [[nodiscard]] virtual CError* onConfirmPath();
    [[nodiscard]] virtual CError* onCancelPath();

    // The field's text as a path: blanks around it go, a leading "~/" becomes
    // the home folder; empty when it names no absolute path (refused).
    static std::string typedPath(const CString& text, const char* home);
    // The field, or null.
    CTextView* field() const;
    bool answered() const noexcept { return m_answered; }

private:
    void answer(const std::string& path);

    bool m_answered = false;
};

} // namespace zun
