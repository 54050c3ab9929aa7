#include "UI/Controls/Panels/CStatusLineController.h"

namespace zun
{

CError* CStatusLineController::onMouseEnter()
{
    if (CError* e = CViewBaseCtlEvents::onMouseEnter())
        return passError(e, getFullName());
    // A status line that is a row of its window's layout covers nothing: moving
    // it would move every row between the two edges.
    if (getAttrBool("is-pinned"))
        return nullptr;
    const bool atBottom = getAttrString("placement") == "bottom";
    if (CError* e = setAttr(CString("placement"), CString(atBottom ? "top" : "bottom"), true))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
