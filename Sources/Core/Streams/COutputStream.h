// The byte sink that every writer of the framework takes. Integers go out
// little-endian; a string is a u32 byte count and its UTF-8 bytes without a
// terminator; a byte block is a u32 count and the bytes.
// A stream is used by one thread at a time.
#pragma once

#include <cstdint>

namespace zun
{

class CByteBuffer;
class CError;
class CString;

class COutputStream
{
public:
    COutputStream() noexcept = default;
    COutputStream(const COutputStream&) = delete;
    COutputStream& operator=(const COutputStream&) = delete;
    virtual ~COutputStream() = default;

    // \name Virtual operations
    // Writes all count bytes or fails.
    [[nodiscard]] virtual CError* write(const void* data, uint32_t count) = 0;
    // UTF-8 of a 0-terminated text of 8-bit character codes (bytes from 0x80 become
    // two bytes); with terminator one 0 byte follows. The default stages the bytes
    // 512 at a time and hands them to write.
    [[nodiscard]] virtual CError* writeUTF8(const char* text, bool withTerminator);
    // The same for 32-bit code points; surrogates and values above 0x10FFFF are
    // left out.
    [[nodiscard]] virtual CError* writeUTF8(const uint32_t* text, bool withTerminator);

    // \name Encoded items
    // No length limit applies when writing.
    [[nodiscard]] CError* writeString(const CString& text);
    [[nodiscard]] CError* writeData(const CByteBuffer& data);

    // \name Compressed blocks (see CInputStream for the layouts)
    // A zlib block at level 5. Data above CInputStream::kMaxZlibBlockBytes is
    // refused, as no reader would take it back.
    [[nodiscard]] CError* writeCompressedData(const CByteBuffer& data, uint32_t tag);
    // An LZKQ block of format 3. Data above kLZKQMaxBlockBytes is refused, and a
    // compressor failure is an error; nothing is written in either case.
    [[nodiscard]] CError* writeCompressedDataLZKQ(const CByteBuffer& data, uint32_t tag);

private:
    [[nodiscard]] CError* writeCount(uint32_t value);
};

// Encoders shared by every writeUTF8 of the framework. Each writes at most 2
// (8-bit) or 4 (32-bit) bytes to out and returns how many.
inline int encodeUtf8Char8(uint8_t c, uint8_t* out) noexcept
{
    if (c < 0x80)
    {
        out[0] = c;
        return 1;
    }
    out[0] = uint8_t(0xC0 | (c >> 6));
    out[1] = uint8_t(0x80 | (c & 0x3F));
    return 2;
}

inline int encodeUtf8Char32(uint32_t c, uint8_t* out) noexcept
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
    if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF))
    {
        out[0] = uint8_t(0xE0 | (c >> 12));
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    if (c >= 0x10000 && c <= 0x10FFFF)
    {
        out[0] = uint8_t(0xF0 | (c >> 18));
        out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[3] = uint8_t(0x80 | (c & 0x3F));
        return 4;
    }
    return 0; // surrogate or beyond Unicode
}

} // namespace zun
