// Little-endian 32-bit fields of the stream formats, read and written the same on
// any processor.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zun
{

inline uint32_t load32(const uint8_t* p) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32(uint8_t* p, uint32_t value) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy(p, &value, 4);
        return;
    }
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

} // namespace zun
