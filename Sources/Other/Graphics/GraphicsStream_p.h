// Little-endian fields of the image, layer and image-set records.
#pragma once

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include <cstdint>
#include <cstring>

namespace zun::gfx
{

// Starts at the last byte so that the first ends up lowest, whatever the host's byte order: 34 12
// in hex gives 0x1234.
template <int N>
inline uint64_t readBits(const uint8_t* b) noexcept
{
    uint64_t v = 0;
    for (int i = N - 1; i >= 0; --i)
        v = v << 8 | b[i];
    return v;
}

[[nodiscard]] inline CError* readI16(CInputStream& s, int32_t& out)
{
    uint8_t b[2];
    if (CError* e = s.read(b, 2))
        return e;
    // The cast through int16_t extends the sign, so the bytes FF FF give -1, not 65535. A failed
    // read returns earlier and leaves out untouched.
    out = int16_t(uint16_t(readBits<2>(b)));
    return nullptr;
}

[[nodiscard]] inline CError* readU32(CInputStream& s, uint32_t& out)
{
    uint8_t b[4];
    if (CError* e = s.read(b, 4))
        return e;
    out = uint32_t(readBits<4>(b));
    return nullptr;
}

[[nodiscard]] inline CError* readF64(CInputStream& s, double& out)
{
    uint8_t b[8];
    if (CError* e = s.read(b, 8))
        return e;
    const uint64_t bits = readBits<8>(b);
    // Copies the bit pattern; a pointer cast would break the aliasing rules.
    std::memcpy(&out, &bits, 8);
    return nullptr;
}

[[nodiscard]] inline CError* readU8(CInputStream& s, uint8_t& out)
{
    return s.read(&out, 1);
}

template <int N>
[[nodiscard]] inline CError* writeBits(COutputStream& s, uint64_t v)
{
    uint8_t b[N];
    for (int i = 0; i < N; ++i)
        b[i] = uint8_t(v >> (8 * i));
    return s.write(b, N);
}

[[nodiscard]] inline CError* writeI16(COutputStream& s, int32_t v)
{
    // Keeps the low 16 bits: -2 is written as FE FF, and 40000 would read back as -25536.
    return writeBits<2>(s, uint16_t(v));
}

[[nodiscard]] inline CError* writeU32(COutputStream& s, uint32_t v)
{
    return writeBits<4>(s, v);
}

[[nodiscard]] inline CError* writeF64(COutputStream& s, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return writeBits<8>(s, bits);
}

} // namespace zun::gfx
