// Four-character ids, GUIDs and fixed-width field readers and writers shared by
// the wave-file sources.
#pragma once

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Other/Wave/CWaveFile.h"

#include <cmath>
#include <cstdint>

namespace zun::wave
{

// Ids as the four bytes read in file order into a little-endian u32.
inline constexpr uint32_t kRIFF = blockTag("RIFF");
inline constexpr uint32_t kRF64 = blockTag("RF64");
inline constexpr uint32_t kFORM = blockTag("FORM");
inline constexpr uint32_t kriff = blockTag("riff");
inline constexpr uint32_t kWAVE = blockTag("WAVE");
inline constexpr uint32_t kAIFF = blockTag("AIFF");
inline constexpr uint32_t kAIFC = blockTag("AIFC");
inline constexpr uint32_t kFmt = blockTag("fmt ");
inline constexpr uint32_t kData = blockTag("data");
inline constexpr uint32_t kDs64 = blockTag("ds64");
inline constexpr uint32_t kLIST = blockTag("LIST");
inline constexpr uint32_t kCue = blockTag("cue ");
inline constexpr uint32_t kSmpl = blockTag("smpl");
inline constexpr uint32_t kBext = blockTag("bext");
inline constexpr uint32_t kJunk = blockTag("junk");
inline constexpr uint32_t kINFO = blockTag("INFO");
inline constexpr uint32_t kAdtl = blockTag("adtl");
inline constexpr uint32_t kLabl = blockTag("labl");
inline constexpr uint32_t kLtxt = blockTag("ltxt");
inline constexpr uint32_t kRgn = blockTag("rgn ");
inline constexpr uint32_t kCOMM = blockTag("COMM");
inline constexpr uint32_t kSSND = blockTag("SSND");
inline constexpr uint32_t kNAME = blockTag("NAME");
inline constexpr uint32_t kAUTH = blockTag("AUTH");
inline constexpr uint32_t kCopyright = blockTag("(c) ");
inline constexpr uint32_t kANNO = blockTag("ANNO");
inline constexpr uint32_t kNONE = blockTag("NONE");
inline constexpr uint32_t ksowt = blockTag("sowt");
inline constexpr uint32_t kfl32 = blockTag("fl32");
inline constexpr uint32_t kFL32 = blockTag("FL32");
inline constexpr uint32_t kfl64 = blockTag("fl64");
// The WAVE64 summary list and marker chunks share the walk's dispatch with the
// four-character ids.
inline constexpr uint32_t kWave64SummaryList = 1;
// These small values cannot equal an id made of four printable characters, since each byte of such
// an id is at least 0x20. A new GUID-only chunk needs another value of this kind.
inline constexpr uint32_t kWave64Markers = 2;

using CGUID = CWaveFile::CGUID;

inline constexpr CGUID kGuidRiff{
    0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// The wave, fmt, data and bext GUIDs are equal after their first field, while the riff, summary
// list and marker GUIDs have tails of their own. A match must therefore compare the whole GUID,
// not the first field alone.
inline constexpr CGUID kGuidWave{
    0x65766177, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
inline constexpr CGUID kGuidFmt{0x20746D66, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
inline constexpr CGUID kGuidData{
    0x61746164, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
inline constexpr CGUID kGuidBext{
    0x74786562, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
inline constexpr CGUID kGuidSummaryList{
    0x925F94BC, 0x525A, 0x11D2, {0x86, 0xDC, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
inline constexpr CGUID kGuidMarker{
    0xABF76256, 0x392D, 0x11D2, {0x86, 0xC7, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
// Both subtypes carry the plain format tag in the first field, 1 for PCM and 3 for float, and are
// otherwise equal.
inline constexpr CGUID kSubtypePCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr CGUID kSubtypeFloat{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Needs two readable bytes but no alignment, and does not depend on the host's byte order. The
// bytes 01 02 give 258 as big-endian and 513 as little-endian.
inline uint16_t loadU16(const uint8_t* p, bool bigEndian) noexcept
{
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

inline uint32_t loadU32(const uint8_t* p, bool bigEndian) noexcept
{
    // Each byte that is shifted is widened to unsigned first; as a promoted int, a byte of 0x80 or
    // more would be shifted by 24 into the sign bit.
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline void storeU16(uint8_t* p, uint16_t v) noexcept
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void storeU32(uint8_t* p, uint32_t v) noexcept
{
    // Byte i takes bits 8i to 8i+7, so 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A word read whole, then decoded by load.
template <class T, class Load>
[[nodiscard]] inline CError* readWord(CInputStream& in, T& value, Load load)
{
    uint8_t b[sizeof(T)];
    if (CError* e = in.read(b, uint32_t(sizeof(T))))
        return passError(e);
    // Assigned only after the read has succeeded, so the caller's value is unchanged when an error
    // is returned.
    value = load(b);
    return nullptr;
}

[[nodiscard]] inline CError* readU16(CInputStream& in, uint16_t& value, bool bigEndian = false)
{
    return readWord(in, value, [bigEndian](const uint8_t* b) { return loadU16(b, bigEndian); });
}

[[nodiscard]] inline CError* readU32(CInputStream& in, uint32_t& value, bool bigEndian = false)
{
    return readWord(in, value, [bigEndian](const uint8_t* b) { return loadU32(b, bigEndian); });
}

// Two little-endian u32 halves, the low one first.
[[nodiscard]] inline CError* readU64(CInputStream& in, uint64_t& value)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return readWord(in, value,
                    [](const uint8_t* b)
                    { return uint64_t(loadU32(b, false)) | uint64_t(loadU32(b + 4, false)) << 32; });
}

[[nodiscard]] inline CError* writeU16(COutputStream& out, uint16_t v)
{
    uint8_t b[2];
    storeU16(b, v);
    return passError(out.write(b, 2));
}

[[nodiscard]] inline CError* writeU32(COutputStream& out, uint32_t v)
{
    uint8_t b[4];
    storeU32(b, v);
    return passError(out.write(b, 4));
}

[[nodiscard]] inline CError* writeU64(COutputStream& out, uint64_t v)
{
    uint8_t b[8];
    // The low half goes first to match readU64: 0x0000000100000002 is written as 02 00 00 00 01 00
    // 00 00.
    storeU32(b, uint32_t(v));
    storeU32(b + 4, uint32_t(v >> 32));
    return passError(out.write(b, 8));
}

// The id in file order (four bytes of the u32, low byte first).
[[nodiscard]] inline CError* writeId(COutputStream& out, uint32_t id)
{
    // The ids were packed low byte first, so the little-endian write restores the character order.
    // This holds for the ids of big-endian formats too, whose numbers need the opposite order.
    return writeU32(out, id);
}

inline CString decimal(int64_t v)
{
    return CString(v);
}

// Kept apart from decimal, whose signed parameter would show values above INT64_MAX as negative.
inline CString decimalU64(uint64_t v)
{
    // The largest u64, 18446744073709551615, has 20 digits, and one more place holds the
    // terminator.
    char digits[21];
    int at = 20;
    digits[at] = 0;
    // Digits are filled in from the end: 907 puts 7, 0 and 9 at indexes 19, 18 and 17, and the
    // string starts at 17. The test comes last so that 0 still yields one digit.
    do
    {
        digits[--at] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return CString(digits + at);
}

// Halves away from zero, as every rounding of the writer; values beyond the
// range of an i64 (and NaN, as 0) are limited first.
inline int64_t roundToI64(double v) noexcept
{
    // Only NaN differs from itself. It has to leave here because both limit tests below are false
    // for it, and converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    const double r = std::round(v);
    // As a double this literal is 2^63 - 1024, the largest one below 2^63, so whatever passes both
    // tests fits the cast. That value itself already becomes INT64_MAX.
    if (r >= 9.2233720368547748e18)
        return INT64_MAX;
    if (r <= -9.2233720368547748e18)
        return INT64_MIN;
    return int64_t(r);
}

// A rate or count for a u32 field: rounded, then limited to the field.
inline uint32_t roundToU32(double v) noexcept
{
    const int64_t r = roundToI64(v);
    // The comparison is made in 64 bits, before anything is narrowed: -3.0 gives 0, 44100.5 gives
    // 44101, and 5e9 gives 4294967295.
    return r < 0 ? 0u : r > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(r);
}

} // namespace zun::wave
