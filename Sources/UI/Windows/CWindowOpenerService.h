// What the window shared data asks of its window opener (".window-opener"):
// a window made from a run-time template as a child of its owner. Main thread.
#pragma once

#include "Core/Objects/CAttrValue.h"

namespace zun
{

class CError;

class CWindowOpenerService
{
public:
    virtual ~CWindowOpenerService() = default;
    // Opens the window childName from templateTag under the object named owner,
    // with the attribute values, once the window waitFor (empty: none) has gone;
    // showErrors shows a failure in an error popup.
    [[nodiscard]] virtual CError* requestOpen(const CString& owner, const CString& templateTag,
                                              const CString& childName, const CAttrMap& attributes,
                                              const CString& waitFor, bool showErrors) = 0;
};

} // namespace zun
