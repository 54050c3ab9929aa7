// LZKQ decoders on arbitrary bytes and on damaged packed data, and the round trip
// of the input through the compressor, also into output areas too short for it
// (the input chooses how short), where it must refuse exactly when the packed data
// does not fit. Every output area is a heap block of the exact size, so that the
// sanitizers see any write past it.
#include "Core/Streams/LZKQCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace zun;

namespace
{

void decodeAll(const std::vector<uint8_t>& packed, uint32_t unpacked)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[unpacked == 0 ? 1 : unpacked]);
    const uint8_t* data = packed.empty() ? nullptr : packed.data();
    const int32_t size = int32_t(packed.size());
    uint32_t produced = 0;
    const int32_t r3 = lzkqDecompress3(data, size, out.get(), unpacked, produced);
    if (produced > unpacked || (r3 >= 0 && uint32_t(r3) != unpacked) || r3 < kLZKQIncomplete)
        std::abort();
    const int32_t r2 = lzkqDecompress2(data, size, out.get(), unpacked, produced);
    if (produced > unpacked || (r2 >= 0 && uint32_t(r2) != unpacked) || r2 < kLZKQIncomplete)
        std::abort();
    const int32_t r = lzkqDecompress(data, size, out.get(), int32_t(unpacked));
    if (r >= 0 && uint32_t(r) != unpacked)
        std::abort();
}

} // namespace

// Valid packed data behind its output size, so that mutations start deep inside the
// decoders: text, pixels, a short repeat pattern and a format-2 stream.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    std::vector<std::vector<uint8_t>> inputs(3);
    const char* const words[] = {"gain ", "band ", "filter ", "the ", "shelf ", "curve "};
    for (uint32_t i = 0; inputs[0].size() < 3000; i = i * 1103515245u + 12345u)
        inputs[0].insert(inputs[0].end(), words[(i >> 16) % 6],
                         words[(i >> 16) % 6] + std::strlen(words[(i >> 16) % 6]));
    for (uint32_t i = 0; i < 4000; ++i)
        inputs[1].push_back(uint8_t(i % 4 == 3 ? 255 : (i / 4) % 97 + (i % 4) * 40));
    for (uint32_t i = 0; i < 500; ++i)
        inputs[2].push_back(uint8_t(i % 11));
    for (const auto& input : inputs)
    {
        std::vector<uint8_t> seed(2 + size_t(lzkqCompressBound(int64_t(input.size()))));
        const int32_t n =
            lzkqCompress(input.data(), int32_t(input.size()), seed.data() + 2, int64_t(seed.size() - 2));
        seed[0] = uint8_t(input.size());
        seed[1] = uint8_t(input.size() >> 8);
        seed.resize(2 + size_t(n > 0 ? n : 0));
        add(seed.data(), seed.size());
    }
    // Format 2: a run of 4, 18 bytes from 4 back, then a run of 60; 82 bytes.
    std::vector<uint8_t> legacy = {82, 0, 0x24, 0x04, 'a', 'b', 'c', 'd', 0x5F, 0x00, 0x00, 0x2C};
    legacy.resize(legacy.size() + 60, 0x33);
    add(legacy.data(), legacy.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    // Raw: two bytes of output size, then the packed data.
    if (size >= 2)
        decodeAll(std::vector<uint8_t>(data + 2, data + size), uint32_t(data[0] | data[1] << 8));

    if (size >= kLZKQBlockHeaderSize)
    {
        CLZKQBlockHeader header;
        uint32_t tag;
        std::memcpy(&tag, data, 4);
        (void)lzkqReadBlockHeader(data, tag, int64_t(size - kLZKQBlockHeaderSize), header);
    }

    // Round trip.
    const int64_t bound = lzkqCompressBound(int64_t(size));
    std::vector<uint8_t> packed(static_cast<size_t>(bound));
    const int32_t n = lzkqCompress(data, int32_t(size), packed.data(), int64_t(packed.size()));
    if (n < 0 || int64_t(n) > bound)
        std::abort();
    packed.resize(size_t(n));
    if (size > 0)
    {
        // Mostly just short of the packed size, where the last writes overrun.
        const int64_t shortBy = data[0] < 160 ? 1 + data[0] % 24 : int64_t(n) * (data[0] - 159) / 96;
        const int64_t capacity = std::max<int64_t>(0, int64_t(n) - shortBy + (data[size - 1] & 1));
        std::unique_ptr<uint8_t[]> area(new uint8_t[size_t(capacity)]);
        const int32_t m = lzkqCompress(data, int32_t(size), area.get(), capacity);
        if (m != (n <= capacity ? n : kLZKQOutputOverrun) ||
            (m > 0 && std::memcmp(area.get(), packed.data(), size_t(m)) != 0))
            std::abort();
    }
    if (size > 0)
    {
        std::vector<uint8_t> out(size);
        if (lzkqDecompress(packed.data(), n, out.data(), int32_t(size)) != int32_t(size) ||
            std::memcmp(out.data(), data, size) != 0)
            std::abort();
    }

    // The packed data damaged where the input says: decoding must still stay inside.
    if (n > 1 && size >= 8)
    {
        std::vector<uint8_t> bad(packed);
        for (size_t i = 0; i + 1 < 8; i += 2)
            bad[1 + data[i] * 257u % (bad.size() - 1)] ^= data[i + 1];
        decodeAll(bad, uint32_t(size));
        decodeAll(bad, uint32_t(size) + data[0] % 7);
        bad.resize(bad.size() - 1 - data[2] % (bad.size() - 1));
        decodeAll(bad, uint32_t(size));
    }
    return 0;
}
