/*
 * Copies bytes out of a memory block and keeps one position that reading, skipping and seeking
 * share. Each move is checked against the size first, so the position stays between 0 and the size
 * and the 32-bit casts lose nothing.
 */
#include "Core/Streams/CMemoryReader.h"

#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <cstring>

namespace zun
{

// Positions and counts are summed as unsigned 64-bit values, so no count and no
// position can wrap past the end.

CMemoryReader::CMemoryReader(const void* data, int32_t size) noexcept
    : m_data(static_cast<const uint8_t*>(data))
    , m_size(size > 0 && data ? size : 0)
{
}

CError* CMemoryReader::skip(int32_t count)
{
    if (count == 0)
        return nullptr;
    // Without the sign test, count -1 at position 5 would wrap to a sum of 4, pass the bound and
    // move the reader back.
    if (count < 0 || uint64_t(m_position) + uint64_t(count) > uint64_t(m_size))
        return raiseError(
            "@zunstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping (pos %1, "
            "count %2, size %3).",
            {CString(m_position), CString(count), CString(m_size)});
    m_position += count;
    return nullptr;
}

CError* CMemoryReader::read(void* data, uint32_t count)
{
    if (uint64_t(m_position) + count > uint64_t(m_size))
        return raiseError(
            "@zunstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, "
            "count %2, size %3).",
            {CString(m_position), CString(int64_t(count)), CString(m_size)});
    // A null block has size 0, and memcpy must not get a null pointer even for 0 bytes.
    if (count > 0)
        std::memcpy(data, m_data + m_position, count);
    m_position += int32_t(count);
    return nullptr;
}

CError* CMemoryReader::readAvailable(void* data, uint32_t& count)
{
    // With size 10 and position 7, a request for 8 gives 3; the next gives 0.
    const uint32_t left = m_position < m_size ? uint32_t(m_size - m_position) : 0;
    if (count > left)
        count = left;
    if (count > 0)
        std::memcpy(data, m_data + m_position, count);
    m_position += int32_t(count);
    return nullptr;
}

CError* CMemoryReader::getPosition(int64_t& position)
{
    position = m_position;
    return nullptr;
}

CError* CMemoryReader::setPosition(int64_t position)
{
    // As unsigned, -1 becomes 2^64 - 1, so one comparison also refuses negative positions.
    if (uint64_t(position) > uint64_t(m_size))
        return raiseError(
            "@zunstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, "
            "size %2).",
            {CString(position), CString(m_size)});
    m_position = int32_t(position);
    return nullptr;
}

CError* CMemoryReader::getSize(int64_t& size)
{
    size = m_size;
    return nullptr;
}

const uint8_t* CMemoryReaderStatic::getDataPtr() noexcept
{
    // The position stays put: a caller that uses these bytes must skip them itself, as
    // readCompressedDataLZKQ does.
    return m_position < m_size ? m_data + m_position : nullptr;
}

} // namespace zun
