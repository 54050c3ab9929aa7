// Arbitrary bytes through the stream readers: the input is both a script of
// operations (its first bytes) and the data they read. Every string that reads
// back must write and read again unchanged, but for the code points that UTF-8
// cannot carry (surrogates, values above 0x10FFFF), which the writer leaves out.
#include "FuzzSupport.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CString.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using zunfuzz::CBlindReader;
using zunfuzz::check;

namespace
{

void roundTrip(const zun::CString& s)
{
    zun::CWriteSeqBuffer out;
    check(out.writeString(s) == nullptr);
    zun::CByteBuffer bytes;
    out.getData(bytes);
    zun::CMemoryReader in(bytes.data(), bytes.size());
    zun::CString back;
    check(in.readString(back) == nullptr);
    int at = 0;
    for (int i = 0; i < s.length(); ++i)
    {
        const uint32_t c = s.charAt(i);
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            continue;
        check(at < back.length() && back.charAt(at) == c);
        ++at;
    }
    check(at == back.length());
}

// Runs operations chosen by the script on the stream until one fails or the
// script ends.
void run(zun::CInputStream& in, const uint8_t* script, size_t scriptSize, bool positioned)
{
    for (size_t i = 0; i < scriptSize; ++i)
    {
        zun::CError* e = nullptr;
        const uint8_t op = script[i];
        switch (op % 6)
        {
        case 0:
        {
            zun::CString s;
            e = in.readString(s);
            check(e || s.length() <= int(zun::CInputStream::kMaxStringBytes));
            if (!e)
                roundTrip(s);
            break;
        }
        case 1:
        {
            zun::CByteBuffer b;
            e = in.readData(b);
            break;
        }
        case 2:
        {
            zun::CString s;
            e = in.readFixedString(uint32_t(op >> 3), s);
            break;
        }
        case 3: e = in.skip(int32_t(op) - 100); break;
        case 4:
        {
            uint8_t buffer[64];
            uint32_t count = op >> 2;
            e = in.readAvailable(buffer, count);
            check(e || count <= uint32_t(op >> 2));
            break;
        }
        default:
            if (positioned)
            {
                auto& reader = static_cast<zun::CMemoryReader&>(in);
                e = reader.setPosition(int64_t(op) - 128);
            }
            break;
        }
        if (e)
        {
            zun::deleteError(e);
            return;
        }
    }
}

} // namespace

// Well-formed records for the replay driver to start from and mutate: a script
// that reads strings and blocks, then what it reads.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    // string, block, string, fixed string of 80 >> 3 = 10 bytes, block, then an
    // available read of 16 >> 2 = 4 bytes at the end.
    const uint8_t script[] = {0, 1, 0, 80, 1, 16};
    zun::CWriteSeqBuffer body;
    const uint8_t header = uint8_t(sizeof script);
    check(body.write(&header, 1) == nullptr && body.write(script, sizeof script) == nullptr);
    check(body.writeString(zun::CString("caf\xE9 text")) == nullptr);
    zun::CByteBuffer block(70);
    std::memset(block.data(), 0xA5, 70);
    check(body.writeData(block) == nullptr);
    const uint32_t wide[] = {0x4E2D, 0x1F600, 'x', 0};
    zun::CWriteSeqBuffer encoded;
    check(encoded.writeUTF8(wide, false) == nullptr);
    const uint32_t count = uint32_t(encoded.getSize());
    check(body.write(&count, 4) == nullptr && encoded.writeTo(body) == nullptr);
    check(body.write("fixed\0pad", 10) == nullptr);
    zun::CByteBuffer empty;
    check(body.writeData(empty) == nullptr);
    zun::CByteBuffer bytes;
    body.getData(bytes);
    add(bytes.data(), size_t(bytes.size()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t scriptSize = size > 0 ? data[0] % 16 : 0;
    if (size < 1 + scriptSize || size > 0x7FFFFFFF)
        return 0;
    const uint8_t* script = data + 1;
    const uint8_t* body = data + 1 + scriptSize;
    const size_t bodySize = size - 1 - scriptSize;

    zun::CMemoryReaderStatic memory(body, int32_t(bodySize));
    run(memory, script, scriptSize, true);
    int64_t position = -1;
    check(memory.getPosition(position) == nullptr && position >= 0 && uint64_t(position) <= bodySize);

    CBlindReader blind(body, bodySize);
    run(blind, script, scriptSize, false);
    CBlindReader whole(body, bodySize, CBlindReader::kWholeCountOnly);
    run(whole, script, scriptSize, false);
    return 0;
}
