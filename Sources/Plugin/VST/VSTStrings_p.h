// Text between the framework's strings and the SDK's UTF-16 strings.
#pragma once

#include "Core/Text/CString.h"

#include "pluginterfaces/base/ftypes.h"

namespace vst_strings
{

// 8-bit text widened unit by unit into out (capacity units with the terminator).
inline void toUTF16(const zun::CString& text, Steinberg::char16* out, int capacity)
{
    if (capacity <= 0)
        return;
    const zun::CString narrow = text.toNarrow();
    int n = 0;
    for (; n < narrow.length() && n < capacity - 1; ++n)
        out[n] = Steinberg::char16(uint8_t(narrow.c_str()[n]));
    out[n] = 0;
}

// Each code unit up to the first 0 (at most max units) becomes one character of
// a 32-bit text; surrogate pairs are not combined.
inline zun::CString fromUTF16(const Steinberg::char16* text, int max)
{
    zun::CString out;
    if (!text)
        return out;
    int n = 0;
    while (n < max && text[n] != 0)
        ++n;
    out.setLength(n, false);
    out.makeWide(n);
    for (int i = 0; i < n; ++i)
        out.data32()[i] = uint16_t(text[i]);
    return out;
}

} // namespace vst_strings
