/*
 * Collects appended bytes and text in a chain of memory segments and hands them back in order. New
 * data goes to the last segment, at m_writePos, and m_free says how much room is left there. When
 * that does not suffice, closeCurrent records the segment's size and openSegment makes a new last
 * one. Reading out therefore uses recorded sizes for closed segments and m_capacity - m_free for
 * the last.
 */
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Core/Text/CError.h"

#include <cstdio>
#include <cstring>

namespace zun
{

namespace
{

constexpr int64_t kMaxTotal = 0x7FFFFFFF;

CError* tooLargeError(CSourceLocation where = CSourceLocation::current())
{
    return raiseError("@zunstr_CWriteSeqBuffer_write_TooLarge The write buffer cannot hold more than 2 GB.",
                      {}, where);
}

} // namespace

CWriteSeqBuffer::CWriteSeqBuffer() noexcept
{
    reset();
}

CWriteSeqBuffer::~CWriteSeqBuffer()
{
    freeSegments();
}

void CWriteSeqBuffer::reset() noexcept
{
    m_capacity = kFirstSegmentBytes;
    m_free = kFirstSegmentBytes;
    m_writePos = m_first;
    m_closedBytes = 0;
    m_segments.clear();
    // The list holds at least this entry from construction on, so reading out can take the last
    // segment without testing for an empty list.
    m_segments.add(CSegment{m_first, 0});
}

void CWriteSeqBuffer::freeSegments() noexcept
{
    // Starts at 1 because segment 0 is m_first, a part of this object that did not come from the
    // allocator.
    for (int i = 1; i < m_segments.count(); ++i)
        CZunMemAllocator::free(m_segments[i].data);
}

void CWriteSeqBuffer::closeCurrent(int32_t used) noexcept
{
    m_segments[m_segments.count() - 1].size = used;
    m_closedBytes += used;
}

bool CWriteSeqBuffer::openSegment(int32_t size) noexcept
{
    // Counts the whole capacity, not the bytes that will be used, so that filling the segment
    // cannot pass the limit.
    if (m_closedBytes + size > kMaxTotal)
        return false;
    auto* data = static_cast<uint8_t*>(CZunMemAllocator::alloc(size_t(size)));
    m_segments.add(CSegment{data, 0});
    m_capacity = size;
    m_free = size;
    m_writePos = data;
    return true;
}

int32_t CWriteSeqBuffer::getSize() const noexcept
{
    return int32_t(m_closedBytes + (m_capacity - m_free));
}

int32_t CWriteSeqBuffer::segmentSize(int index) const noexcept
{
    return index < m_segments.count() - 1 ? m_segments[index].size : m_capacity - m_free;
}

CError* CWriteSeqBuffer::write(const void* data, uint32_t count)
{
    if (count == 0)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (count <= uint32_t(m_free))
    {
        std::memcpy(m_writePos, bytes, count);
        m_writePos += count;
        m_free -= int32_t(count);
        return nullptr;
    }
    // Checked in 64 bits and before the first copy, so a refused write changes nothing.
    if (getSize() + int64_t(count) > kMaxTotal)
        return tooLargeError();

    // The current segment is filled up first. For 3000 bytes into an empty buffer, head is 1024
    // and rest is 1976, and a 2048-byte segment opens that has 72 bytes free after the copy.
    const auto head = uint32_t(m_free);
    std::memcpy(m_writePos, bytes, head);
    closeCurrent(m_capacity);
    const auto rest = int32_t(count - head);
    int32_t size = m_segments.count() < kSmallSegmentCount ? kSmallSegmentBytes : kLargeSegmentBytes;
    // One segment must take the whole rest. Close to the limit a standard segment would be
    // refused, so size shrinks to exactly the rest.
    if (rest > size || m_closedBytes + size > kMaxTotal)
        size = rest;
    openSegment(size); // fits: the total was checked above
    std::memcpy(m_writePos, bytes + head, size_t(rest));
    m_writePos += rest;
    m_free -= rest;
    return nullptr;
}

template <typename Char, int MaxBytes, typename Encode>
CError* CWriteSeqBuffer::encodeText(const Char* text, bool withTerminator, Encode encode)
{
    // Room for the widest character is made before each one, so a segment closed
    // by text may end a few bytes short of its capacity.
    const auto nextSize = [this]
    {
        return m_segments.count() < kSmallSegmentCount ? kSmallSegmentBytes : kLargeSegmentBytes;
    };
    // A null text counts as an empty one; a terminator is still written if asked for.
    for (const Char* p = text; p && *p; ++p)
    {
        if (m_free < MaxBytes)
        {
            closeCurrent(m_capacity - m_free);
            if (!openSegment(nextSize()))
                return tooLargeError();
        }
        const int n = encode(*p, m_writePos);
        m_writePos += n;
        m_free -= n;
    }
    if (withTerminator)
    {
        if (m_free < 1)
        {
            closeCurrent(m_capacity - m_free);
            if (!openSegment(nextSize()))
                return tooLargeError();
        }
        *m_writePos++ = 0;
        --m_free;
    }
    return nullptr;
}

CError* CWriteSeqBuffer::writeUTF8(const char* text, bool withTerminator)
{
    // Each byte is taken as one character, not as part of a UTF-8 sequence. Its value is at most
    // 255, which needs no more than 2 bytes.
    return encodeText<uint8_t, 2>(reinterpret_cast<const uint8_t*>(text), withTerminator, encodeUtf8);
}

CError* CWriteSeqBuffer::writeUTF8(const uint32_t* text, bool withTerminator)
{
    return encodeText<uint32_t, 4>(text, withTerminator, encodeUtf8);
}

CError* CWriteSeqBuffer::writeTo(COutputStream& target) const
{
    const int last = m_segments.count() - 1;
    for (int i = 0; i < last; ++i)
    {
        if (CError* e = target.write(m_segments[i].data, uint32_t(m_segments[i].size)))
            return passError(e);
    }
    return passError(target.write(m_segments[last].data, uint32_t(m_capacity - m_free)));
}

void CWriteSeqBuffer::copyTo(uint8_t* out) const noexcept
{
    const int last = m_segments.count() - 1;
    for (int i = 0; i < last; ++i)
    {
        std::memcpy(out, m_segments[i].data, size_t(m_segments[i].size));
        out += m_segments[i].size;
    }
    std::memcpy(out, m_segments[last].data, size_t(m_capacity - m_free));
}

void CWriteSeqBuffer::getData(CByteBuffer& out) noexcept
{
    out.setSize(getSize());
    copyTo(out.data());
    clear();
}

void CWriteSeqBuffer::clear() noexcept
{
    // The list holds the only pointers to the allocated segments, so they are freed before reset
    // empties it.
    freeSegments();
    reset();
}

void CWriteSeqBuffer::printToStdout() const noexcept
{
    const int last = m_segments.count() - 1;
    for (int i = 0; i < last; ++i)
        std::fwrite(m_segments[i].data, 1, size_t(m_segments[i].size), stdout);
    std::fwrite(m_segments[last].data, 1, size_t(m_capacity - m_free), stdout);
}

} // namespace zun
