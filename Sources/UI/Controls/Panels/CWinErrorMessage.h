// The error window's content: a draggable frame whose "copy-to-clipboard"
// puts its "title-message" (the error text the popup template hands it) on the
// clipboard as plain text. Main thread.
#pragma once

#include "Core/App/CClipboard.h"
#include "UI/Controls/Panels/CWinDrag.h"

namespace zun
{

class CWinErrorMessage : public CWinDrag
{
public:
    CWinErrorMessage() noexcept = default;
    ~CWinErrorMessage() override = default;

    static void initHandlerTable(CClassDesc& desc)
    {
        CFrame::initHandlerTable(desc);
        desc.addEvent<CWinErrorMessage, &CWinErrorMessage::onCopyToClipboard>("copy-to-clipboard");
    }

    // Without "title-message" the clipboard gets the empty text.
    [[nodiscard]] virtual CError* onCopyToClipboard()
    {
        setClipboardText(getAttrString("title-message"));
        return nullptr;
    }
};

} // namespace zun
