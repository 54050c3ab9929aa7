/*
 * Checks the compressed block format of the streams: a 16-byte header (tag, unpacked size, packed
 * size, check) followed by the packed bytes. Blocks come from writeCompressedDataLZKQ or by hand
 * from makeBlock, and are read back with readCompressedDataLZKQ through readers that hand out
 * their bytes in different ways. Successful reads go through expectReadsBack, which also reads a
 * marker placed after the block. Refused blocks come from a table that gives the expected message
 * and stop position. The last tests make the compressor's table allocation or the target stream
 * fail.
 */
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Streams/LZKQCodec.h"

#include "AllocationProbe.h"
#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace
{

using namespace zuntest;
using zun::CByteBuffer;
using zun::CMemoryReader;
using zun::CMemoryReaderStatic;

constexpr uint32_t kSeed = 0x1234u;
// In decimal this is 1263622732, which the WrongTag message in kRefusals spells out, so the two
// must change together.
constexpr uint32_t kTag = 0x4B515A4Cu;

// The 27 packed bytes that decode to "abcdefgh" eight times.
const Bytes kVector = {0x35, 0x08, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x95, 0x00, 0x1D, 0x04,
                       0x10, 0x08, 0x01, 0x09, 0x68, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};

Bytes eightRepeats()
{
    Bytes out;
    for (int i = 0; i < 8; ++i)
        for (char c = 'a'; c <= 'h'; ++c)
            out.push_back(uint8_t(c));
    return out;
}

// A block made by hand, the check from zlib's own adler32.
Bytes makeBlock(uint32_t tag, uint32_t unpacked, uint32_t packed, const Bytes& data)
{
    Bytes out;
    appendU32(out, tag);
    appendU32(out, unpacked);
    appendU32(out, packed);
    // The check starts at offset 4 and covers 8 bytes, the two sizes. The tag stays outside it, so
    // a block with a foreign tag still has a matching check.
    appendU32(out, uint32_t(adler32(adler32(0, Z_NULL, 0), out.data() + 4, 8)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

CByteBuffer toBuffer(const Bytes& bytes)
{
    CByteBuffer b(int(bytes.size()));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

Bytes toBytes(const CByteBuffer& b)
{
    return b.size() > 0 ? Bytes(b.data(), b.data() + b.size()) : Bytes();
}

enum class ReaderKind
{
    InPlace, // offers its memory: decoded where it lies
    Copying, // positioned, but copies the packed bytes out
    Blind,   // cannot tell its size
};

// Reads one block and then the text "end" that follows it, so that the reader
// must have consumed exactly the block.
void expectReadsBack(const Bytes& stream, const Bytes& expected, ReaderKind kind)
{
    // The three readers are built on the same bytes and the reference below picks one, so the rest
    // of the helper needs nothing but the CInputStream interface.
    CMemoryReaderStatic inPlace(stream.data(), int32_t(stream.size()));
    CMemoryReader copying(stream.data(), int32_t(stream.size()));
    CSequentialSource blind(stream);
    zun::CInputStream& in = kind == ReaderKind::InPlace   ? static_cast<zun::CInputStream&>(inPlace)
                            : kind == ReaderKind::Copying ? static_cast<zun::CInputStream&>(copying)
                                                          : static_cast<zun::CInputStream&>(blind);
    CByteBuffer out;
    // Comparing the message with an empty text, instead of testing a flag, makes a failure print
    // the reader's error. The assertion returns from this helper alone; the caller's loop goes on
    // with the next kind.
    ASSERT_EQ(takeError(in.readCompressedDataLZKQ(out, kTag)).message, "") << int(kind);
    EXPECT_EQ(toBytes(out), expected) << int(kind);
    zun::CString marker;
    ASSERT_FALSE(takeError(in.readString(marker)).failed) << int(kind);
    EXPECT_EQ(utf8Of(marker), "end") << int(kind);
}

constexpr ReaderKind kReaders[] = {ReaderKind::InPlace, ReaderKind::Copying, ReaderKind::Blind};

// The marker is written by writeString so that its bytes have the form readString expects. The
// block is taken by value and comes back with the marker appended.
Bytes withMarker(Bytes block)
{
    zun::CWriteSeqBuffer out;
    EXPECT_FALSE(takeError(out.writeString(zun::CString("end"))).failed);
    Bytes marker(size_t(out.getSize()));
    out.copyTo(marker.data());
    block.insert(block.end(), marker.begin(), marker.end());
    return block;
}

TEST(LZKQBlockTest, TheVectorDecodesThroughEveryKindOfReader)
{
    // The block takes 16 + 27 = 43 bytes, so the marker starts at byte 43.
    const Bytes stream = withMarker(makeBlock(kTag, 64, uint32_t(kVector.size()), kVector));
    for (ReaderKind kind : kReaders)
        expectReadsBack(stream, eightRepeats(), kind);
}

TEST(LZKQBlockTest, EmptyDataIsASixteenByteBlockWithTheKnownCheck)
{
    zun::CWriteSeqBuffer out;
    ASSERT_FALSE(takeError(out.writeCompressedDataLZKQ(CByteBuffer(), kTag)).failed);
    Bytes block(size_t(out.getSize()));
    out.copyTo(block.data());
    Bytes expected;
    appendU32(expected, kTag);
    // Both sizes are zero, and adler32 over eight zero bytes is 0x00080001: the low half stays 1
    // and the high half adds that 1 eight times. Stored low byte first, this reads 01 00 08 00.
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x08, 0x00});
    EXPECT_EQ(block, expected);
    for (ReaderKind kind : kReaders)
        expectReadsBack(withMarker(block), {}, kind);
}

/// \name Round trips of many sizes

enum class DataKind
{
    Random,
    Text,
    Image,
    Runs,
};

Bytes makeData(size_t size, DataKind kind)
{
    Bytes out(size);
    // The seed depends on the size, so a size that fails gives the same data when it is run again.
    std::mt19937 rng(kSeed + uint32_t(size));
    static const char* const kWords[] = {"band ", "gain ", "0.707 ", "shelf\n", "notch;", "quorvel "};
    size_t i = 0;
    while (i < size)
    {
        switch (kind)
        {
        case DataKind::Random: out[i++] = uint8_t(rng()); break;
        case DataKind::Text:
            // The word is cut where the size is reached, so nothing is written past the end of
            // out.
            for (const char* w = kWords[rng() % 6]; *w && i < size; ++w)
                out[i++] = uint8_t(*w);
            break;
        case DataKind::Image:
        {
            // Rows of premultiplied RGBA: a soft gradient with a little noise.
            const size_t pixel = i / 4;
            // Pixels lie in rows of 97: x goes from 0 to 96/97 along a row, and y grows by 1/50
            // from row to row.
            const double x = double(pixel % 97) / 97.0;
            const double y = double(pixel / 97) / 50.0;
            const uint8_t alpha = uint8_t(255.0 * (0.5 + 0.5 * std::sin(6.0 * x + y)));
            // Worked out anew for the four bytes of a pixel, so the colour bytes get separate
            // noise. The factor of 200 to 207 over 255 keeps the value from exceeding alpha, as
            // premultiplied colour needs: alpha 255 gives 200 to 207.
            const uint8_t value = uint8_t((alpha * (200 + rng() % 8)) / 255);
            out[i] = (i % 4 == 3) ? alpha : value;
            ++i;
            break;
        }
        case DataKind::Runs:
        {
            // There are just four byte values, so neighbouring runs of 1 to 40 bytes may share one
            // and join into a longer run.
            const uint8_t b = uint8_t(rng() % 4);
            for (size_t n = 1 + rng() % 40; n > 0 && i < size; --n)
                out[i++] = b;
            break;
        }
        }
    }
    return out;
}

class LZKQBlockRoundTripTest : public testing::TestWithParam<DataKind>
{
};

TEST_P(LZKQBlockRoundTripTest, SizesAroundTheCopyThresholdsComeBackFromEveryReader)
{
    // Size 0 is left out because the checks below expect packed bytes after the header; the empty
    // block has its own test.
    const size_t sizes[] = {1,  4,  5,  8,  9,  10, 15,  16,  17,  19,  20,   21,   25,
                            26, 63, 64, 65, 73, 74, 100, 127, 128, 129, 1000, 4096, 65539};
    for (size_t size : sizes)
    {
        const Bytes data = makeData(size, GetParam());
        zun::CWriteSeqBuffer out;
        ASSERT_FALSE(takeError(out.writeCompressedDataLZKQ(toBuffer(data), kTag)).failed) << size;
        Bytes block(size_t(out.getSize()));
        out.copyTo(block.data());

        // Also guards the subtraction of 16 and the access to block[16] below.
        ASSERT_GT(block.size(), 16u);
        Bytes header;
        appendU32(header, kTag);
        appendU32(header, uint32_t(size));
        // The packed size must be exactly what follows the 16 header bytes.
        appendU32(header, uint32_t(block.size() - 16));
        appendU32(header, uint32_t(adler32(adler32(0, Z_NULL, 0), block.data() + 4, 8)));
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 16), header) << size;
        EXPECT_EQ(block[16], 0x35) << size;
        EXPECT_LE(int64_t(block.size() - 16), zun::lzkqCompressBound(int64_t(size))) << size;

        const Bytes stream = withMarker(block);
        for (ReaderKind kind : kReaders)
            expectReadsBack(stream, data, kind);
    }
}

const DataKind kDataKinds[] = {DataKind::Random, DataKind::Text, DataKind::Image, DataKind::Runs};

std::string dataKindName(const testing::TestParamInfo<DataKind>& info)
{
    // Indexed by the enum's value, so the names must stand in the order in which DataKind declares
    // its members.
    static const char* const kNames[] = {"Random", "Text", "Image", "Runs"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Data, LZKQBlockRoundTripTest, testing::ValuesIn(kDataKinds), dataKindName);

TEST(LZKQBlockTest, LargeDataComesBackFromEveryReader)
{
    const Bytes data = makeData(3u << 20, DataKind::Image);
    zun::CWriteSeqBuffer out;
    ASSERT_FALSE(takeError(out.writeCompressedDataLZKQ(toBuffer(data), kTag)).failed);
    Bytes block(size_t(out.getSize()));
    out.copyTo(block.data());
    // The block's size includes its header, and it must still be smaller than the 3145728 bytes of
    // input.
    EXPECT_LT(block.size(), data.size());
    for (ReaderKind kind : kReaders)
        expectReadsBack(withMarker(block), data, kind);
}

/// \name Refused blocks

struct RefusalCase
{
    const char* name;
    std::function<Bytes()> make;
    const char* message; // the expected message, or its start
    int64_t consumed;    // where the reader stops, or -1 when it does not matter
};

// Claims the given sizes over the same 27 packed bytes. The check is computed from the claimed
// sizes, so it matches, and the read gets as far as judging the sizes or the data.
Bytes vectorBlock(uint32_t unpacked, uint32_t packed)
{
    return makeBlock(kTag, unpacked, packed, kVector);
}

// The stop positions show the order of reading: 4 after a wrong tag, which is judged before the
// rest of the header is consumed, and 16 when the check or the sizes are refused.
const RefusalCase kRefusals[] = {
    {"WrongTag", [] { return makeBlock(0, 64, 27, kVector); },
     "Invalid ID encountered when reading compressed data (expected 1263622732, read 0).", 4},
    {"CheckFlipped",
     []
     {
         // Bytes 12 to 15 hold the check, so this damages the check and leaves the sizes intact.
         Bytes b = vectorBlock(64, 27);
         b[13] ^= 0x01;
         return b;
     },
     "Invalid CRC encountered when reading compressed data (expected ", 16},
    {"SizeFlipped",
     []
     {
         // Byte 8 is the lowest of the packed size: 27 becomes 26, a plausible size that no longer
         // fits the stored check.
         Bytes b = vectorBlock(64, 27);
         b[8] ^= 0x01;
         return b;
     },
     "Invalid CRC encountered when reading compressed data (expected ", 16},
    {"PackedSizeBeyondTheData", [] { return vectorBlock(64, 28); },
     "Packed data of 28 bytes exceeds the 27 bytes left in the stream.", 16},
    {"PackedDataCut",
     []
     {
         // 30 bytes less the 16 of the header leave the 14 named in the message.
         Bytes b = vectorBlock(64, 27);
         b.resize(30);
         return b;
     },
     "Packed data of 27 bytes exceeds the 14 bytes left in the stream.", 16},
    {"UnpackedOneLarger", [] { return vectorBlock(65, 27); },
     "Invalid uncompressed data (expected 65 bytes, read ", -1},
    {"UnpackedOneSmaller", [] { return vectorBlock(63, 27); },
     "Invalid uncompressed data (expected 63 bytes, read ", -1},
    {"UnknownFormat",
     []
     {
         // The upper four bits of the first packed byte go from 3 to 4. The header stays valid, so
         // the failure comes from decoding.
         Bytes b = vectorBlock(64, 27);
         b[16] = 0x45;
         return b;
     },
     "Invalid uncompressed data (expected 64 bytes, read 0).", -1},
    {"PackedZeroForData", [] { return makeBlock(kTag, 64, 0, {}); },
     "Invalid uncompressed data (expected 64 bytes, read 0).", 16},
    {"DataForNothing", [] { return vectorBlock(0, 27); },
     "Invalid uncompressed data (expected 0 bytes, read 0).", 16},
    {"UnpackedAtTwoToThe31", [] { return vectorBlock(0x80000000u, 27); },
     "Compressed data sizes 2147483648 and 27 exceed the limit of 268435456 bytes.", 16},
    {"PackedAllOnes", [] { return vectorBlock(64, 0xFFFFFFFFu); },
     "Compressed data sizes 64 and 4294967295 exceed the limit of 268435456 bytes.", 16},
    {"HeaderCut",
     []
     {
         // Ten bytes end in the middle of the packed size, which takes bytes 8 to 11.
         Bytes b = vectorBlock(64, 27);
         b.resize(10);
         return b;
     },
     "Premature end of memory resource while reading", -1},
};

class LZKQBlockRefusalTest : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(LZKQBlockRefusalTest, GivesAnErrorChainAndAnEmptyBuffer)
{
    const RefusalCase& c = GetParam();
    const Bytes block = c.make();
    // The blind reader is left out: several messages name the bytes left in the stream, which it
    // cannot tell.
    for (ReaderKind kind : {ReaderKind::InPlace, ReaderKind::Copying})
    {
        CMemoryReaderStatic inPlace(block.data(), int32_t(block.size()));
        CMemoryReader copying(block.data(), int32_t(block.size()));
        CMemoryReader& in = kind == ReaderKind::InPlace ? inPlace : copying;
        // Starts with 100 bytes, so that a size of 0 afterwards proves that the failed read
        // emptied it.
        CByteBuffer out(100);
        const ErrorInfo error = takeError(in.readCompressedDataLZKQ(out, kTag));
        ASSERT_TRUE(error.failed) << int(kind);
        EXPECT_EQ(error.message.substr(0, std::strlen(c.message)), c.message) << int(kind);
        EXPECT_GE(error.lines, 2) << "a location line follows the message";
        EXPECT_EQ(out.size(), 0);
        if (c.consumed >= 0)
        {
            int64_t position = -1;
            ASSERT_FALSE(takeError(in.getPosition(position)).failed);
            EXPECT_EQ(position, c.consumed) << int(kind);
        }
    }
}

std::string refusalName(const testing::TestParamInfo<RefusalCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Headers, LZKQBlockRefusalTest, testing::ValuesIn(kRefusals), refusalName);

TEST(LZKQBlockTest, BlindReaderFailsOnCutPackedDataWithoutLargeAllocations)
{
    Bytes cut = vectorBlock(64, 27);
    // 26 of the 27 packed bytes remain, so the source runs dry inside the packed data.
    cut.resize(cut.size() - 1);
    CSequentialSource blind(cut);
    CByteBuffer out;
    EXPECT_EQ(takeError(blind.readCompressedDataLZKQ(out, kTag)).message, "End of test data.");
    EXPECT_EQ(out.size(), 0);

    // Skipping returns from the test, so the checks that need no hooks come first.
    if (!CAllocationProbe::available())
        GTEST_SKIP() << "needs the sanitizer runtime's allocation hooks";
    // Sizes within the limit that the few bytes present cannot back.
    CSequentialSource lying(makeBlock(kTag, 200u << 20, 200u << 20, kVector));
    // Both sizes claim 209715200 bytes, below the limit of 268435456, while 27 packed bytes
    // follow. No single allocation may reach 4 MiB, so the read must not reserve what the header
    // claims before the data has arrived.
    CAllocationProbe probe;
    EXPECT_TRUE(takeError(lying.readCompressedDataLZKQ(out, kTag)).failed);
    EXPECT_LT(probe.largestAllocation(), size_t(4u << 20));
}

/// \name Writing

TEST(LZKQBlockTest, CompressorWithoutItsTableIsAnErrorAndWritesNothing)
{
    const zun::LZKQTableAlloc previous = zun::lzkqSetTableAllocator([](size_t) -> void* { return nullptr; });
    CRecordingStream target;
    const ErrorInfo error =
        takeError(target.writeCompressedDataLZKQ(toBuffer(makeData(1000, DataKind::Text)), kTag));
    // Put back before the checks, since the setting outlives this test and would make later
    // compressions fail.
    zun::lzkqSetTableAllocator(previous);
    EXPECT_EQ(error.message, "Unable to compress 1000 bytes (error -7).");
    // Not even the header may go out before compression has succeeded.
    EXPECT_TRUE(target.bytes.empty());
}

TEST(LZKQBlockTest, FailingTargetEndsTheWriteWithItsError)
{
    // The failure is set to call 0 and then to call 1; both times the target's own message must
    // come through, with a location line added.
    for (int failAt : {0, 1})
    {
        CRecordingStream target;
        target.failAtCall = failAt;
        const ErrorInfo error =
            takeError(target.writeCompressedDataLZKQ(toBuffer(makeData(500, DataKind::Text)), kTag));
        EXPECT_EQ(error.message, "Injected write failure.") << failAt;
        EXPECT_GE(error.lines, 2);
    }
}

} // namespace
