// The framework's one UTF-8 encoder, shared by strings and every output stream.
#pragma once

#include <cstdint>

namespace zun
{

// Bytes of one UTF-8 sequence for c into out (at most 4, at most 2 below 0x100)
// and their count; 0 for surrogates and values above 0x10FFFF, which are dropped.
inline int encodeUtf8(uint32_t c, uint8_t* out) noexcept
{
    if (c < 0x80)
    {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c >= 0xD800 && c <= 0xDFFF)
        return 0;
    if (c < 0x10000)
    {
        out[0] = uint8_t(0xE0 | (c >> 12));
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    if (c <= 0x10FFFF)
    {
        out[0] = uint8_t(0xF0 | (c >> 18));
        out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[3] = uint8_t(0x80 | (c & 0x3F));
        return 4;
    }
    return 0;
}

} // namespace zun
