// The compressed-block operations of the streams: zlib blocks and LZKQ blocks.
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Streams/CZipStream.h"
#include "Core/Streams/LZKQCodec.h"
#include "Core/Streams/LittleEndian.h"

#include <zlib.h>

#include <algorithm>

namespace zun
{

namespace
{

// Up to this size a block's buffer is taken at once. Larger ones grow by doubling
// as their bytes arrive, so that a size field that lies costs no more memory than
// twice the bytes actually delivered.
constexpr uint32_t kDirectBytes = 1u << 20;
// Most bytes that one byte of deflate data can stand for: a 258-byte match coded
// in two bits, four to the byte.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr int kZlibLevel = 5;

// Numbers in messages are signed 32-bit decimals, tags and checks included.
CString signed32(uint32_t value)
{
    return CString(int(int32_t(value)));
}

uint32_t sizeCheck(const uint8_t* sizeField) noexcept
{
    return uint32_t(adler32(adler32(0, nullptr, 0), sizeField, 4));
}

// Reads exactly size bytes into out, growing it from kDirectBytes by doubling when
// the size is larger.
CError* readGrowing(CInputStream& in, CByteBuffer& out, uint32_t size)
{
    uint32_t have = std::min(size, kDirectBytes);
    out.setSize(int(have));
    uint32_t done = 0;
    for (;;)
    {
        if (have > done)
        {
            if (CError* e = in.read(out.data() + done, have - done))
                return passError(e);
        }
        done = have;
        if (done == size)
            return nullptr;
        have = uint32_t(std::min<uint64_t>(size, uint64_t(have) * 2));
        out.setCapacity(int(have));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// zlib blocks

CError* COutputStream::writeCompressedData(const CByteBuffer& data, uint32_t tag)
{
    const uint32_t size = uint32_t(std::max(data.size(), 0));
    if (size > CInputStream::kMaxZlibBlockBytes)
        return raiseError(
            "@zunstr_COutputStream_writeCompressedData_TooLarge Compressed data of %1 bytes exceeds the "
            "limit of %2 bytes.",
            {signed32(size), signed32(CInputStream::kMaxZlibBlockBytes)});
    uint8_t header[12];
    store32(header, tag);
    store32(header + 4, size);
    store32(header + 8, sizeCheck(header + 4));
    if (CError* e = write(header, sizeof header))
        return passError(e);

    COutputZipStream zip;
    if (CError* e = zip.open(*this, kZlibLevel))
        return passError(e);
    if (size > 0)
    {
        if (CError* e = zip.write(data.data(), size))
            return passError(e);
    }
    return passError(zip.close());
}

CError* CInputStream::readCompressedData(CByteBuffer& out, uint32_t expectedTag)
{
    out.setSize(0);
    uint8_t header[12];
    if (CError* e = read(header, 4))
        return passError(e);
    const uint32_t tag = load32(header);
    if (tag != expectedTag)
        return raiseError(
            "@zunstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading "
            "compressed data (expected %1, read %2).",
            {signed32(expectedTag), signed32(tag)});
    if (CError* e = read(header + 4, 8))
        return passError(e);
    const uint32_t size = load32(header + 4);
    const uint32_t stored = load32(header + 8);
    const uint32_t computed = sizeCheck(header + 4);
    if (stored != computed)
        return raiseError(
            "@zunstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading "
            "compressed data (expected %1, read %2).",
            {signed32(stored), signed32(computed)});
    if (size > kMaxZlibBlockBytes)
        return raiseError(
            "@zunstr_CInputStream_readCompressedData_TooLarge Compressed data of %1 bytes exceeds the "
            "limit of %2 bytes.",
            {CString(int64_t(size)), CString(int64_t(kMaxZlibBlockBytes))});
    uint64_t remaining = 0;
    if (getRemaining(remaining) && size / kMaxDeflateRatio > remaining)
        return raiseError(
            "@zunstr_CInputStream_readCompressedData_BeyondEnd Compressed data of %1 bytes cannot come "
            "from the %2 bytes left in the stream.",
            {CString(int64_t(size)), CString(int64_t(remaining))});

    CInputZipStream zip;
    CError* e = zip.open(*this);
    if (!e)
        e = readGrowing(zip, out, size);
    // Whether zlib meets the stream's Adler-32 while filling the count depends on
    // how the source cuts its bytes, so the end is always read and checked.
    if (!e)
        e = zip.readEnd();
    if (!e)
        e = zip.close();
    if (e)
    {
        out.setSize(0);
        return passError(e);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// LZKQ blocks

CError* COutputStream::writeCompressedDataLZKQ(const CByteBuffer& data, uint32_t tag)
{
    const uint32_t size = uint32_t(std::max(data.size(), 0));
    if (size > kLZKQMaxBlockBytes)
        return raiseError(
            "@zunstr_COutputStream_writeCompressedDataLZKQ_TooLarge Compressed data of %1 bytes exceeds "
            "the limit of %2 bytes.",
            {signed32(size), signed32(kLZKQMaxBlockBytes)});
    const int64_t bound = lzkqCompressBound(size);
    CByteBuffer packed{int(bound)};
    int32_t packedSize = 0;
    if (size > 0)
    {
        packedSize = lzkqCompress(data.data(), int32_t(size), packed.data(), bound);
        if (packedSize <= 0)
            return raiseError(
                "@zunstr_COutputStream_writeCompressedDataLZKQ_Compress Unable to compress %1 bytes "
                "(error %2).",
                {signed32(size), CString(int(packedSize))});
    }
    uint8_t header[kLZKQBlockHeaderSize];
    lzkqWriteBlockHeader(header, tag, size, uint32_t(packedSize));
    if (CError* e = write(header, sizeof header))
        return passError(e);
    if (packedSize > 0)
    {
        if (CError* e = write(packed.data(), uint32_t(packedSize)))
            return passError(e);
    }
    return nullptr;
}

CError* CInputStream::readCompressedDataLZKQ(CByteBuffer& out, uint32_t expectedTag)
{
    out.setSize(0);
    uint8_t bytes[kLZKQBlockHeaderSize];
    if (CError* e = read(bytes, 4))
        return passError(e);
    if (load32(bytes) != expectedTag)
        return raiseError(
            "@zunstr_CInputStream_readCompressedDataLZKQ_InvalidData Invalid ID encountered when "
            "reading compressed data (expected %1, read %2).",
            {signed32(expectedTag), signed32(load32(bytes))});
    if (CError* e = read(bytes + 4, kLZKQBlockHeaderSize - 4))
        return passError(e);

    // Only a stream that can tell how many bytes it holds is decoded in place, so
    // that the decoder never runs past the data it was given.
    uint64_t remaining = 0;
    const bool sized = getRemaining(remaining);
    CLZKQBlockHeader header;
    switch (lzkqReadBlockHeader(bytes, expectedTag, sized ? int64_t(remaining) : -1, header))
    {
    case ELZKQBlockStatus::kOk: break;
    case ELZKQBlockStatus::kBadTag:
        return raiseError(
            "@zunstr_CInputStream_readCompressedDataLZKQ_InvalidData Invalid ID encountered when "
            "reading compressed data (expected %1, read %2).",
            {signed32(expectedTag), signed32(header.tag)});
    case ELZKQBlockStatus::kBadCheck:
        return raiseError(
            "@zunstr_CInputStream_readCompressedDataLZKQ_HeadCRC Invalid CRC encountered when reading "
            "compressed data (expected %1, read %2).",
            {signed32(header.storedCheck), signed32(header.computedCheck)});
    case ELZKQBlockStatus::kBadSize:
        if (header.unpackedSize > kLZKQMaxBlockBytes || header.packedSize > kLZKQMaxBlockBytes)
            return raiseError(
                "@zunstr_CInputStream_readCompressedDataLZKQ_TooLarge Compressed data sizes %1 and %2 "
                "exceed the limit of %3 bytes.",
                {CString(int64_t(header.unpackedSize)), CString(int64_t(header.packedSize)),
                 CString(int64_t(kLZKQMaxBlockBytes))});
        if ((header.unpackedSize == 0) != (header.packedSize == 0))
            return raiseError(
                "@zunstr_CInputStream_readCompressedDataLZKQ_InvalidData2 Invalid uncompressed data "
                "(expected %1 bytes, read %2).",
                {signed32(header.unpackedSize), CString(0)});
        return raiseError(
            "@zunstr_CInputStream_readCompressedDataLZKQ_BeyondEnd Packed data of %1 bytes exceeds the "
            "%2 bytes left in the stream.",
            {CString(int64_t(header.packedSize)), CString(int64_t(remaining))});
    }
    if (header.unpackedSize == 0)
        return nullptr;

    const uint8_t* inPlace = sized ? getDataPtr() : nullptr;
    CByteBuffer scratch;
    if (!inPlace)
    {
        if (CError* e = readGrowing(*this, scratch, header.packedSize))
            return passError(e);
    }
    const uint8_t* packed = inPlace ? inPlace : scratch.data();

    // The header check has refused everything that lzkqDecompress would, so the
    // decoder of the format is called directly for the count of bytes it produced.
    out.setSize(int(header.unpackedSize));
    uint32_t produced = 0;
    const int format = packed[0] >> 4;
    const int32_t result =
        format == 3
            ? lzkqDecompress3(packed, int32_t(header.packedSize), out.data(), header.unpackedSize, produced)
        : format == 2
            ? lzkqDecompress2(packed, int32_t(header.packedSize), out.data(), header.unpackedSize, produced)
            : int32_t(kLZKQBadFormat);
    if (result != int32_t(header.unpackedSize))
    {
        out.setSize(0);
        return raiseError(
            "@zunstr_CInputStream_readCompressedDataLZKQ_InvalidData2 Invalid uncompressed data "
            "(expected %1 bytes, read %2).",
            {signed32(header.unpackedSize), signed32(produced)});
    }
    if (inPlace)
    {
        if (CError* e = skip(int32_t(header.packedSize)))
        {
            out.setSize(0);
            return passError(e);
        }
    }
    return nullptr;
}

} // namespace zun
