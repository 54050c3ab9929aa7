// "ui:url-opener": opens the web link of its attribute "url" in the user's
// browser when it receives "open-url". The link goes to the platform's opener as
// one argument, never through a shell, and only http, https and mailto links go
// out (others are logged and dropped). Main thread.
#pragma once

#include "Core/Objects/CObject.h"

namespace zun
{

class CURLOpener : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Always succeeds; a refused or failed launch is logged.
    [[nodiscard]] virtual CError* onOpenUrl();

    // The link as it is handed on: every blank becomes "%20", nothing else changes.
    static CString escapeLink(const CString& link);
};

} // namespace zun
