// The alignment words of pictures and captions.
#pragma once

#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

// "center" 0, the trailing word (`end`: "right", "bottom") 1, anything else the
// leading side, -1.
inline int32_t alignmentOf(const CString& text, const char* end)
{
    if (text == "center")
        return 0;
    if (text == end)
        return 1;
    return -1;
}

} // namespace zun
