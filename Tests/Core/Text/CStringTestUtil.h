// Helpers of the CString tests: strings of either width built from code points,
// and the code points read back.
#pragma once

#include "Core/Text/CString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zuntest
{

using zun::CString;

inline constexpr uint32_t kSeed = 0x1234u;

// 8-bit string holding the given codes (each at most 255).
inline CString narrow(std::u32string_view text)
{
    CString s;
    s.setLength(int(text.size()), false);
    for (size_t i = 0; i < text.size(); ++i)
    {
        EXPECT_LT(uint32_t(text[i]), 0x100u) << "not an 8-bit character";
        s.data8()[i] = char(uint8_t(text[i]));
    }
    return s;
}

// 32-bit string holding the given code points, whatever their values.
inline CString wide(std::u32string_view text)
{
    CString s;
    s.makeWide(0);
    s.setLength(int(text.size()), false);
    for (size_t i = 0; i < text.size(); ++i)
        s.data32()[i] = uint32_t(text[i]);
    return s;
}

inline CString make(std::u32string_view text, bool is32)
{
    return is32 ? wide(text) : narrow(text);
}

inline std::u32string chars(const CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i)
        out.push_back(char32_t(s.charAt(i)));
    return out;
}

// The terminator must always follow the last character.
inline void expectTerminated(const CString& s)
{
    EXPECT_EQ(s.charAt(s.length()), 0u);
}

inline int sign(int v)
{
    return (v > 0) - (v < 0);
}

inline std::string printable(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text)
    {
        if (c >= 32 && c < 127)
            out.push_back(char(c));
        else
        {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u%X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

} // namespace zuntest
