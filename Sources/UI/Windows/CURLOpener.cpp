/*
 * Handles "open-url" in one pass: the link is escaped, turned into an argument list by the
 * platform layer and launched through the context found from this object. Each outcome returns
 * null, so a caller sees a failure only in the log.
 */
#include "UI/Windows/CURLOpener.h"

#include "Platform/CPlatformContext.h"
#include "Platform/CURLLauncher.h"
#include "UI/Windows/CPlatformServices.h"

#include <string>

namespace zun
{

namespace
{

std::string utf8Of(const CString& text)
{
    // std::string must not be built from a null pointer, so a null buffer gives an empty string.
    const CUTF8Buffer utf8(text);
    return utf8.c_str() ? std::string(utf8.c_str()) : std::string();
}

} // namespace

void CURLOpener::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CURLOpener, &CURLOpener::onOpenUrl>("open-url");
}

CString CURLOpener::escapeLink(const CString& link)
{
    std::string out;
    // Going byte by byte is enough: in UTF-8 no byte of a multi-byte character equals a blank. "a
    // b" becomes "a%20b"; a "%20" already there stays, so escaping twice changes nothing more.
    for (char c : utf8Of(link))
    {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    CString result;
    result.assignUtf8(out.c_str(), int(out.size()));
    return result;
}

CError* CURLOpener::onOpenUrl()
{
    const CString link = escapeLink(getAttrString("url"));
    const std::string text = utf8Of(link);
    const std::vector<std::string> argv = platform::urlOpenCommand(text);
    if (argv.empty())
    {
        const std::string line = "Web link refused (only http, https and mailto links open): '" + text + "'";
        logLineWithContext(line.c_str(), getFullName());
        return nullptr;
    }
    platform::CPlatformContext* context = CPlatformServices::contextOf(this);
    // A missing context and a failed launch end in the same log line.
    if (!context || !context->urlLauncher().launch(argv))
    {
        const std::string line = "The web link could not be opened: '" + text + "'";
        logLineWithContext(line.c_str(), getFullName());
    }
    return nullptr;
}

} // namespace zun
