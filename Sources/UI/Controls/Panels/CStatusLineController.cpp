#include "UI/Controls/Panels/CStatusLineController.h"

namespace zun
{

CError* CStatusLineController::onMouseEnter()
{
    if (CError* e = CViewBaseCtlEvents::onMouseEnter())
        return passError(e, getFullName());
    const bool atBottom = getAttrString("placement") == "bottom";
    if (CError* e = setAttr(CString("placement"), CString(atBottom ? "top" : "bottom"), true))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
