#include "UI/Windows/CWindowSharedData.h"

#include "UI/Windows/CWindowOpenerService.h"

namespace zun
{

CError* CWindowSharedData::viewOpenWindow(const CString& owner, const CString& templateTag,
                                          const CString& childName, CAttrMap& attributes,
                                          const CString& waitFor, bool showErrors)
{
    auto* opener = dynamic_cast<CWindowOpenerService*>(m_opener.get());
    if (!opener)
        return passError(
            raiseError("@zunstr_CWindowSharedData_openWindow_NoOpener No window opener for '%1'.",
                       {templateTag}),
            getFullName());
    if (CError* e = opener->requestOpen(owner, templateTag, childName, attributes, waitFor, showErrors))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
