// The byte source that every reader of the framework takes. Concrete streams
// override read (and, where they can do better, the other virtual operations);
// strings and byte blocks are decoded on top of read.
//
// Sizes stored in a stream are untrusted: a length above 2^31 - 1, or above the
// bytes a positioned stream still holds, is refused before anything is allocated.
// A stream is used by one thread at a time.
#pragma once

#include <cstdint>

namespace zun
{

class CByteBuffer;
class CError;
class CString;

class CInputStream
{
public:
    // Longest string that readString accepts, in UTF-8 bytes.
    static constexpr uint32_t kMaxStringBytes = 61440;

    CInputStream() noexcept = default;
    CInputStream(const CInputStream&) = delete;
    CInputStream& operator=(const CInputStream&) = delete;
    virtual ~CInputStream() = default;

    // \name Virtual operations
    // The remaining bytes at the current position when they lie in memory that
    // outlives the call, else null.
    virtual const uint8_t* getDataPtr() noexcept { return nullptr; }
    // Moves past count bytes; a count below 1 does nothing. The default reads and
    // discards at most 32768 bytes per read.
    [[nodiscard]] virtual CError* skip(int32_t count);
    // Reads exactly count bytes or fails.
    [[nodiscard]] virtual CError* read(void* data, uint32_t count) = 0;
    // Reads up to count bytes and sets count to the number read (0 at the end).
    // The default reads the whole count with read.
    [[nodiscard]] virtual CError* readAvailable(void* data, uint32_t& count);

    // \name Encoded items
    // A u32 byte count and that many bytes of UTF-8. On failure the string is empty.
    [[nodiscard]] CError* readString(CString& out);
    // Exactly count raw bytes as 8-bit text, cut at the first 0 byte.
    [[nodiscard]] CError* readFixedString(uint32_t count, CString& out);
    // A u32 byte count and the bytes; the buffer takes exactly that size.
    [[nodiscard]] CError* readData(CByteBuffer& out);

    // \name Compressed blocks
    // Each reads one block of the expected tag; out receives exactly the unpacked
    // bytes, and is left empty on failure. Stored sizes are refused before anything
    // is allocated when they pass the limit below or cannot come from the bytes the
    // stream still holds.
    //
    // A zlib block: tag, unpacked size, Adler-32 of the 4 size bytes, a zlib stream,
    // which is read to its end so that its own Adler-32 is always checked. Its
    // length is not stored, so the stream is read in pieces of up to 32768 bytes
    // and bytes after the block may be consumed: a block is the last item read
    // from its stream.
    [[nodiscard]] CError* readCompressedData(CByteBuffer& out, uint32_t expectedTag);
    // An LZKQ block: tag, unpacked and packed sizes, Adler-32 of the 8 size bytes,
    // the packed data. Memory that the stream offers in place is decoded there.
    [[nodiscard]] CError* readCompressedDataLZKQ(CByteBuffer& out, uint32_t expectedTag);

    // Largest unpacked size of a zlib block, read or written: far above any preset,
    // bank or app-data item, far below what a corrupt size could make us allocate.
    static constexpr uint32_t kMaxZlibBlockBytes = 256u << 20;

    // The bytes this stream still holds, when it can tell (a positioned stream
    // whose size is known); used to refuse stored sizes before allocating.
    bool getRemaining(uint64_t& remaining) noexcept;

private:
    [[nodiscard]] CError* readCount(uint32_t& count);
};

// The tag of a compressed block from its four characters in file order:
// blockTag("aprs") is 0x73727061.
constexpr uint32_t blockTag(const char (&text)[5]) noexcept
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

} // namespace zun
