// Little-endian fields of the palette's stored forms (the palette data and the
// palette cache). Folder-private.
#pragma once

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CError.h"

#include <cstdint>
#include <cstring>

namespace zun::colours
{

// Moves 32-bit integers and doubles through byte streams by shifting, so the stored order does not
// depend on the machine. A reader sets its result only after all bytes arrived and otherwise
// passes on the stream's error. Doubles travel as their raw bit pattern, so NaN and infinities
// pass through, and a caller that needs finite numbers must check them.
[[nodiscard]] inline CError* readU32(CInputStream& in, uint32_t& v)
{
    uint8_t b[4];
    if (CError* e = in.read(b, 4))
        return passError(e);
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return nullptr;
}

[[nodiscard]] inline CError* readF64(CInputStream& in, double& v)
{
    uint8_t b[8];
    if (CError* e = in.read(b, 8))
        return passError(e);
    uint64_t bits = 0;
    // The last byte is the most significant, so it goes in first and is shifted up the furthest.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[i];
    std::memcpy(&v, &bits, 8);
    return nullptr;
}

[[nodiscard]] inline CError* writeU32(COutputStream& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return out.write(b, 4);
}

[[nodiscard]] inline CError* writeF64(COutputStream& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(bits >> (8 * i));
    return out.write(b, 8);
}

} // namespace zun::colours
