/*
 * Gathers small writes and encoded text in one buffer and passes it to the target when room runs
 * out or on a flush. The write paths share m_fill, the number of bytes waiting at the start of
 * m_buffer, and empty the buffer through writeBuffer. Only open sets the target and sizes the
 * buffer, so it comes first.
 */
#include "Core/Streams/COutputBufStream.h"

#include "Core/Text/CError.h"

#include <cstring>

namespace zun
{

namespace
{

CError* targetNotOpenError(CSourceLocation where = CSourceLocation::current())
{
    return raiseError("@zunstr_COutputBufStream_write_NotOpen No target stream was opened.", {}, where);
}

} // namespace

COutputBufStream::~COutputBufStream()
{
    // Bytes still waiting go to the target here, so it must outlive them.
    if (CError* e = flush())
    {
        reportAndDeleteErrors(e);
    }
}

CError* COutputBufStream::open(COutputStream& target)
{
    // Waiting bytes would otherwise end up in the new target.
    if (m_fill >= 1)
        return raiseError(
            "@zunstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not flushed.");
    m_target = &target;
    if (m_buffer.size() != kBufferBytes)
        m_buffer.setSize(kBufferBytes);
    return nullptr;
}

CError* COutputBufStream::writeBuffer(int32_t count)
{
    // Cleared before the write, so that after a failure the destructor's flush does not send the
    // same bytes again.
    m_fill = 0;
    if (!m_target)
        return targetNotOpenError();
    return passError(m_target->write(m_buffer.data(), uint32_t(count)));
}

CError* COutputBufStream::flush()
{
    if (m_fill < 1)
        return nullptr;
    return passError(writeBuffer(m_fill));
}

CError* COutputBufStream::write(const void* data, uint32_t count)
{
    if (count == 0)
        return nullptr;
    if (!m_target)
        return targetNotOpenError();
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto capacity = uint32_t(m_buffer.size());
    const uint32_t space = capacity - uint32_t(m_fill);
    if (count <= space)
    {
        std::memcpy(m_buffer.data() + m_fill, bytes, count);
        m_fill += int32_t(count);
        return nullptr;
    }
    // With 32000 bytes waiting, a write of 1000 puts 768 here, sends the full 32768 and keeps 232.
    std::memcpy(m_buffer.data() + m_fill, bytes, space);
    if (CError* e = writeBuffer(int32_t(capacity)))
        return passError(e);
    // Unsigned counts: a single write of 2 GB or more passes through untouched.
    const uint32_t rest = count - space;
    // The buffer is empty by now, so sending the rest directly keeps the byte order.
    if (rest >= capacity)
        return passError(m_target->write(bytes + space, rest));
    std::memcpy(m_buffer.data(), bytes + space, rest);
    m_fill = int32_t(rest);
    return nullptr;
}

template <typename Char, int MaxBytes, typename Encode>
CError* COutputBufStream::encodeText(const Char* text, bool withTerminator, Encode encode)
{
    if (!m_target)
        return targetNotOpenError();
    const int32_t capacity = m_buffer.size();
    uint8_t* buffer = m_buffer.data();
    // m_fill lags behind this position until the end, which is why writeBuffer takes a count.
    int32_t at = m_fill;
    // The buffer is handed on once the widest character might not fit, and also
    // before a terminator that finds it full.
    for (const Char* p = text; p && *p; ++p)
    {
        // For 4-byte characters the limit is 32765: at 32764 four bytes still fit exactly.
        if (at >= capacity - (MaxBytes - 1))
        {
            if (CError* e = writeBuffer(at))
                return passError(e);
            at = 0;
        }
        at += encode(*p, buffer + at);
    }
    if (withTerminator)
    {
        if (at >= capacity)
        {
            if (CError* e = writeBuffer(at))
                return passError(e);
            at = 0;
        }
        buffer[at++] = 0;
    }
    m_fill = at;
    return nullptr;
}

CError* COutputBufStream::writeUTF8(const char* text, bool withTerminator)
{
    // Read as unsigned, byte 0xE9 is code 233 and takes two bytes; a signed char would make it
    // negative.
    return encodeText<uint8_t, 2>(reinterpret_cast<const uint8_t*>(text), withTerminator, encodeUtf8);
}

CError* COutputBufStream::writeUTF8(const uint32_t* text, bool withTerminator)
{
    return encodeText<uint32_t, 4>(text, withTerminator, encodeUtf8);
}

} // namespace zun
