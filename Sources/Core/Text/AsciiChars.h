// The ASCII character classes the text parsers share; other characters are in none.
#pragma once

#include <cstdint>

namespace zun::ascii
{

inline bool isDigit(uint32_t c) noexcept
{
    return c >= '0' && c <= '9';
}

inline bool isLetter(uint32_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The value of a hexadecimal digit of either case; -1 for another character.
inline int hexDigit(uint32_t c) noexcept
{
    if (isDigit(c))
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

} // namespace zun::ascii
