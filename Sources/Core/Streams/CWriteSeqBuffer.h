// An output stream that collects its bytes in memory, in a chain of segments
// that never move: the first 1024 bytes inside the object (short outputs cost no
// allocation), then segments of 2048 bytes and, from the seventh segment on,
// 32768 bytes (larger when a single write needs more). The serialisers write into
// one and then hand the bytes on to a file, a host stream or a message.
// Used by one thread at a time.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CWriteSeqBuffer : public CZunMemAllocator, public COutputStream
{
public:
    static constexpr int kFirstSegmentBytes = 1024;
    static constexpr int kSmallSegmentBytes = 2048;
    static constexpr int kLargeSegmentBytes = 32768;
    // Segments (the first included) below which new ones are small.
    static constexpr int kSmallSegmentCount = 6;

    CWriteSeqBuffer() noexcept;
    ~CWriteSeqBuffer() override;

    // \name Writing
    // Appends the bytes. Fails only when the total would pass 2^31 - 1 bytes;
    // nothing is appended then.
    [[nodiscard]] CError* write(const void* data, uint32_t count) override;
    // Appends the UTF-8 encoding. Fails only when the total could pass 2^31 - 1
    // bytes, leaving the part of the text written before that point.
    [[nodiscard]] CError* writeUTF8(const char* text, bool withTerminator) override;
    [[nodiscard]] CError* writeUTF8(const uint32_t* text, bool withTerminator) override;

    // \name Reading out
    int32_t getSize() const noexcept;
    // Every segment in order, the current one also when it is empty.
    [[nodiscard]] CError* writeTo(COutputStream& target) const;
    // Moves the bytes into out (exactly the total size) and leaves this buffer empty.
    void getData(CByteBuffer& out) noexcept;
    // Copies the bytes to memory that holds at least getSize() bytes.
    void copyTo(uint8_t* out) const noexcept;
    void clear() noexcept;
    void printToStdout() const noexcept;

    // \name Segment layout (for tests)
    int segmentCount() const noexcept { return m_segments.count(); }
    // Recorded size of a closed segment, or the bytes used in the current one.
    int32_t segmentSize(int index) const noexcept;
    int32_t currentCapacity() const noexcept { return m_capacity; }

private:
    struct CSegment
    {
        uint8_t* data;
        int32_t size;
    };

    void closeCurrent(int32_t used) noexcept;
    // Opens a segment of the given size after the current one; false when the
    // total would pass the limit.
    bool openSegment(int32_t size) noexcept;
    void freeSegments() noexcept;
    void reset() noexcept;
    template <typename Char, int MaxBytes, typename Encode>
    [[nodiscard]] CError* encodeText(const Char* text, bool withTerminator, Encode encode);

    int32_t m_capacity;
    int32_t m_free;
    uint8_t* m_writePos;
    CArray<CSegment> m_segments;
    int64_t m_closedBytes = 0; // recorded sizes of all segments but the current one
    uint8_t m_first[kFirstSegmentBytes];
};

} // namespace zun
