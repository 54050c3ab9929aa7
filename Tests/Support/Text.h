// A framework string as the standard string the tests compare and print.
#pragma once

#include "Core/Text/CString.h"

#include <string>

namespace zuntest
{

inline std::string str(const zun::CString& s)
{
    zun::CUTF8Buffer utf8(s);
    return std::string(utf8.c_str());
}

} // namespace zuntest
