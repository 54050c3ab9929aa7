/*
 * Builds skipping, counts, strings and data blocks on top of the stream's read. Variable-length
 * items start with a four-byte count, which is checked against a fixed limit and, where the stream
 * can tell its size, against the bytes left, before memory of that size is allocated. Errors go
 * back to the caller as CError pointers, null meaning success.
 */
#include "Core/Streams/CInputStream.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Streams/CPosStream.h"
#include "Core/Text/CString.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <algorithm>
#include <cstring>

namespace zun
{

namespace
{

constexpr int32_t kSkipChunk = 32768;
constexpr uint32_t kMaxBlockBytes = 0x7FFFFFFF;
// Blocks of unknown-size streams are read in pieces of this size, so that a forged
// count costs no more memory than the bytes that actually arrive.
constexpr uint32_t kBlindChunk = 65536;

CString decimal(uint64_t value)
{
    return CString(int64_t(value));
}

} // namespace

CError* CInputStream::skip(int32_t count)
{
    if (count < 1)
        return nullptr;
    // One scratch buffer serves all rounds: skipping 70000 bytes reads 32768, 32768 and then 4464.
    const int32_t chunk = std::min(count, kSkipChunk);
    CByteBuffer scratch(chunk);
    int32_t remaining = count;
    while (remaining > 0)
    {
        const int32_t n = std::min(remaining, chunk);
        if (CError* e = read(scratch.data(), uint32_t(n)))
            return passError(e);
        remaining -= n;
    }
    return nullptr;
}

// Asks read for the full count and leaves count unchanged, so after success it still equals the
// request.
CError* CInputStream::readAvailable(void* data, uint32_t& count)
{
    return passError(read(data, count));
}

// False means the size is unknown, not that the stream is empty. Errors from the position and size
// queries are deleted here, so callers just go on without the check.
bool CInputStream::getRemaining(uint64_t& remaining) noexcept
{
    auto* positioned = dynamic_cast<CPosStream*>(this);
    if (!positioned)
        return false;
    int64_t position = 0;
    int64_t size = 0;
    if (CError* e = positioned->getPosition(position))
    {
        deleteError(e);
        return false;
    }
    if (CError* e = positioned->getSize(size))
    {
        deleteError(e);
        return false;
    }
    // A position at or past the end gives 0; subtracting regardless would wrap to a huge unsigned
    // value.
    remaining = (position >= 0 && size > position) ? uint64_t(size - position) : 0;
    return true;
}

CError* CInputStream::readCount(uint32_t& count)
{
    uint8_t bytes[4];
    if (CError* e = read(bytes, 4))
        return passError(e);
    // Least significant byte first, whatever the host's byte order: 10 01 00 00 in hex gives 272.
    // Widening before the shift keeps a high top byte out of a signed int's sign bit.
    count =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return nullptr;
}

CError* CInputStream::readString(CString& out)
{
    // Cleared before anything can fail, so an error never leaves the caller's earlier text in
    // place.
    out = g_emptyString;
    uint32_t count = 0;
    if (CError* e = readCount(count))
        return passError(e);
    if (count > kMaxStringBytes)
        return raiseError(
            "@zunstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
            {decimal(count)});
    if (count == 0)
        return nullptr;
    uint64_t remaining = 0;
    // A stream of unknown size skips this test and relies on the limit above alone.
    if (getRemaining(remaining) && count > remaining)
        return raiseError("@zunstr_CInputStream_readString_BeyondEnd String length %1 exceeds the %2 bytes "
                          "left in the stream.",
                          {decimal(count), decimal(remaining)});
    CByteBuffer scratch{int(count)};
    if (CError* e = read(scratch.data(), count))
        return passError(e);
    out.assignUtf8(reinterpret_cast<const char*>(scratch.data()), int(count));
    return nullptr;
}

CError* CInputStream::readFixedString(uint32_t count, CString& out)
{
    out = g_emptyString;
    if (count == 0)
        return nullptr;
    // Keeps the later conversions of count to int from going negative.
    if (count > kMaxBlockBytes)
        return raiseError(
            "@zunstr_CInputStream_readFixedString_TooLong String length %1 too long in readFixedString().",
            {decimal(count)});
    uint64_t remaining = 0;
    if (getRemaining(remaining) && count > remaining)
        return raiseError("@zunstr_CInputStream_readFixedString_BeyondEnd String length %1 exceeds the %2 "
                          "bytes left in the stream.",
                          {decimal(count), decimal(remaining)});
    out.setLength(int(count), false);
    if (CError* e = read(out.data8(), count))
    {
        out = g_emptyString;
        return passError(e);
    }
    // The text ends at the first zero byte, though all count bytes have been consumed: an 8-byte
    // field holding abc and five zeros yields length 3.
    if (const void* zero = std::memchr(out.c_str(), 0, count))
        out.setLength(int(static_cast<const char*>(zero) - out.c_str()));
    return nullptr;
}

CError* CInputStream::readData(CByteBuffer& out)
{
    out.setSize(0);
    uint32_t count = 0;
    if (CError* e = readCount(count))
        return passError(e);
    if (count > kMaxBlockBytes)
        return raiseError("@zunstr_CInputStream_readData_DataTooLong Data length %1 too long in readData().",
                          {decimal(count)});
    uint64_t remaining = 0;
    if (getRemaining(remaining))
    {
        if (count > remaining)
            return raiseError("@zunstr_CInputStream_readData_BeyondEnd Data length %1 exceeds the %2 bytes "
                              "left in the stream.",
                              {decimal(count), decimal(remaining)});
    }
    else if (count > kBlindChunk)
    {
        // With no size to check against, memory grows only as data arrives: a count of 150000 is
        // read as 65536, 65536 and 18928 bytes. out is filled only after the last piece, so a
        // failure midway leaves it empty.
        CWriteSeqBuffer collected;
        CByteBuffer chunk{int(kBlindChunk)};
        for (uint32_t left = count; left > 0;)
        {
            const uint32_t n = std::min(left, kBlindChunk);
            if (CError* e = read(chunk.data(), n))
                return passError(e);
            if (CError* e = collected.write(chunk.data(), n))
                return passError(e);
            left -= n;
        }
        collected.getData(out);
        return nullptr;
    }
    // Reached when the count fits the known remainder, or is at most kBlindChunk on a stream of
    // unknown size, so one allocation suffices.
    out.setSize(int(count));
    if (count > 0)
    {
        if (CError* e = read(out.data(), count))
        {
            // Drops a partly filled block, so out is empty after any error.
            out.setSize(0);
            return passError(e);
        }
    }
    return nullptr;
}

} // namespace zun
