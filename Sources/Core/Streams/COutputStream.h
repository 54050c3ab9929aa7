// The byte sink that every writer of the framework takes. Integers go out
// little-endian; a string is a u32 byte count and its UTF-8 bytes without a
// terminator; a byte block is a u32 count and the bytes.
// A stream is used by one thread at a time.
#pragma once

#include "Core/Text/UTF8.h"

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

} // namespace zun
