// Arbitrary bytes as a zlib block or an LZKQ block, read through a reader that
// decodes in place, one that copies and one that cannot tell its size. The first
// byte chooses the format, the expected tag (from a fixed list, never from the
// block, so that a block of another tag is refused) and the blind reader's step.
// The three must agree; a block that reads must write and read back unchanged.
#include "FuzzSupport.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

using zunfuzz::check;

namespace
{

class CBlindReader : public zun::CInputStream
{
public:
    CBlindReader(const uint8_t* data, size_t size, uint32_t step)
        : m_data(data)
        , m_size(size)
        , m_step(step)
    {
    }

    zun::CError* read(void* data, uint32_t count) override
    {
        if (count > m_size - m_at)
            return zun::raiseError("@zunstr_CBlindReader_read End of input.");
        if (count > 0)
            std::memcpy(data, m_data + m_at, count);
        m_at += count;
        return nullptr;
    }
    zun::CError* readAvailable(void* data, uint32_t& count) override
    {
        count = uint32_t(std::min<size_t>({count, m_step, m_size - m_at}));
        return read(data, count);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    uint32_t m_step;
};

// Hands out a few bytes per readAvailable, as a pipe would.
// The tags the product reads blocks with, and 0.
constexpr uint32_t kTags[4] = {zun::blockTag("aprs"), zun::blockTag("dstr"), zun::blockTag("adat"), 0};

bool readBlock(zun::CInputStream& in, bool lzkq, uint32_t tag, zun::CByteBuffer& out)
{
    zun::CError* e = lzkq ? in.readCompressedDataLZKQ(out, tag) : in.readCompressedData(out, tag);
    if (e)
    {
        check(out.size() == 0);
        zun::deleteError(e);
        return false;
    }
    return true;
}

bool sameBytes(const zun::CByteBuffer& a, const zun::CByteBuffer& b)
{
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

void addBlock(void (*add)(const uint8_t*, size_t), bool lzkq, const zun::CByteBuffer& payload, uint32_t tag)
{
    zun::CWriteSeqBuffer out;
    int index = 0;
    while (kTags[index] != tag)
        ++index;
    const uint8_t mode = uint8_t((lzkq ? 1 : 0) | index << 1);
    check(out.write(&mode, 1) == nullptr);
    check((lzkq ? out.writeCompressedDataLZKQ(payload, tag) : out.writeCompressedData(payload, tag)) ==
          nullptr);
    zun::CByteBuffer bytes;
    out.getData(bytes);
    add(bytes.data(), size_t(bytes.size()));
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    std::mt19937 rng(0x1234u);
    for (int size : {0, 1, 9, 16, 40, 300, 3000})
    {
        zun::CByteBuffer payload(size);
        for (int i = 0; i < size; ++i)
            payload.data()[i] = uint8_t(i % 7 == 0 ? rng() : i % 13);
        addBlock(add, false, payload, kTags[0]);
        addBlock(add, true, payload, kTags[3]);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > 0x7FFFFFFF)
        return 0;
    const bool lzkq = data[0] & 1;
    const uint32_t tag = kTags[(data[0] >> 1) & 3];
    const uint32_t step = 1 + (data[0] >> 3);
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;

    zun::CMemoryReaderStatic inPlace(body, int32_t(bodySize));
    zun::CMemoryReader copying(body, int32_t(bodySize));
    CBlindReader blind(body, bodySize, step);
    zun::CByteBuffer a, b, c;
    const bool okA = readBlock(inPlace, lzkq, tag, a);
    const bool okB = readBlock(copying, lzkq, tag, b);
    const bool okC = readBlock(blind, lzkq, tag, c);
    check(okA == okB && okB == okC);
    if (!okA)
        return 0;
    check(sameBytes(a, b) && sameBytes(b, c));

    zun::CWriteSeqBuffer out;
    check((lzkq ? out.writeCompressedDataLZKQ(a, tag) : out.writeCompressedData(a, tag)) == nullptr);
    zun::CByteBuffer written;
    out.getData(written);
    zun::CMemoryReader again(written.data(), written.size());
    zun::CByteBuffer back;
    check(readBlock(again, lzkq, tag, back) && sameBytes(a, back));
    return 0;
}
