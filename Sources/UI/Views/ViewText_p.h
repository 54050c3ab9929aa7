// Text rules of the view's attributes, shared by its placement and state files.
#pragma once

#include "Core/Text/CString.h"

namespace zun
{

// A size given in per cent of the parent ("50%").
inline bool endsWithPercent(const CString& text)
{
    return text.length() > 0 && text.charAt(text.length() - 1) == '%';
}

} // namespace zun
