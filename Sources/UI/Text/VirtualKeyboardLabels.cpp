/*
 * Turns the text on an on-screen key into a key code by trying the empty label, the caps key, the
 * table of named keys and finally the first character, in that order.
 */
#include "UI/Text/VirtualKeyboardLabels.h"

#include "Core/Text/CString.h"
#include "UI/Text/CTextWrapper.h"

namespace zun
{

namespace
{

struct CNamedKey
{
    const char* label;
    int32_t keyCode;
};

constexpr CNamedKey kNamedKeys[] = {
    {"OK", CTextWrapper::kKeyReturn},
    {"Cancel", CTextWrapper::kKeyEscape},
    {"Bkspace", CTextWrapper::kKeyBackspace},
    {"Tab", CTextWrapper::kKeyTab},
};

} // namespace

CVirtualKey mapVirtualKeyLabel(const CString& label, bool capsActive) noexcept
{
    CVirtualKey key;
    if (label.isEmpty())
        return key;
    if (label == "CAPS")
    {
        key.isCaps = true;
        return key;
    }
    for (const CNamedKey& named : kNamedKeys)
        if (label == named.label)
        {
            key.keyCode = named.keyCode;
            return key;
        }
    uint32_t c = label.charAt(0);
    // With caps off, 'A' (65) becomes 97, which is 'a'; digits and lower-case letters pass
    // unchanged.
    if (!capsActive && c >= 'A' && c <= 'Z')
        c += 32;
    key.keyCode = int32_t(c);
    return key;
}

} // namespace zun
