// Little-endian numbers on the framework's streams, shared by the parameter
// records of this folder.
#pragma once

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CError.h"

#include <cstdint>
#include <cstring>

namespace zun::audiostream
{

[[nodiscard]] inline CError* writeU32(COutputStream& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return out.write(b, 4);
}

[[nodiscard]] inline CError* writeF64(COutputStream& out, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(bits >> (8 * i));
    return out.write(b, 8);
}

[[nodiscard]] inline CError* readU32(CInputStream& in, uint32_t& v)
{
    uint8_t b[4];
    if (CError* e = in.read(b, 4))
        return e;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return nullptr;
}

[[nodiscard]] inline CError* readI32(CInputStream& in, int32_t& v)
{
    uint32_t u = 0;
    CError* e = readU32(in, u);
    v = int32_t(u);
    return e;
}

[[nodiscard]] inline CError* readF64(CInputStream& in, double& v)
{
    uint8_t b[8];
    if (CError* e = in.read(b, 8))
        return e;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(b[i]) << (8 * i);
    std::memcpy(&v, &bits, 8);
    return nullptr;
}

// Whether count items of itemBytes each can still come from the stream. A stream
// that cannot tell its size passes; its reads then fail at the end instead.
inline bool fitsInStream(CInputStream& in, uint64_t count, uint64_t itemBytes)
{
    uint64_t remaining = 0;
    if (!in.getRemaining(remaining))
        return true;
    return itemBytes == 0 || count <= remaining / itemBytes;
}

// An item id stored as a value: rounded half away from zero, as a signed 32-bit
// integer (saturated, NaN gives 0).
inline int32_t valueToId(double v) noexcept
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    double r = v >= 0 ? __builtin_floor(v + 0.5) : -__builtin_floor(0.5 - v);
    if (r > 2147483647.0)
        r = 2147483647.0;
    return int32_t(r);
}

} // namespace zun::audiostream
