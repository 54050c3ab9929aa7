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

    // The bytes this stream still holds, when it can tell (a positioned stream
    // whose size is known); used to refuse stored sizes before allocating.
    bool getRemaining(uint64_t& remaining) noexcept;

private:
    [[nodiscard]] CError* readCount(uint32_t& count);
};

} // namespace zun
