// Text rules the file choosers share.
#pragma once

#include <cctype>
#include <string>

namespace zun::platform
{

// The text in upper case, character by character (for "*.EXT" patterns).
inline std::string upperCase(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace zun::platform
