/*
 * Tests compressed blocks, and the zip streams that do the compressing, against zlib called
 * directly. A block is a 12-byte header, holding a tag, the uncompressed size and the Adler-32 of
 * those four size bytes, followed by a zlib stream. Helpers make payloads from a fixed seed, write
 * blocks through the library or assemble them by hand with a chosen fault, and read them back from
 * memory or from a source that trickles. Returned errors go through takeError(), where an empty
 * message stands for success. The last tests drive the two zip streams directly, from open to
 * close.
 */
#include "Core/Streams/CZipStream.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "AllocationProbe.h"
#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <zlib.h>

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

/// \name Independent references: zlib called directly

uint32_t adlerOf(const uint8_t* p, size_t n)
{
    // The inner call with a null pointer returns the start value of Adler-32, which is 1; starting
    // from 0 would give a different sum.
    return uint32_t(adler32(adler32(0, Z_NULL, 0), p, uInt(n)));
}

Bytes deflateWithZlib(const Bytes& data, int level)
{
    // compress2() takes the room available in `size` and returns the length used there, hence the
    // resize afterwards.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// Inflates a whole zlib stream with zlib's inflate; the stream must end exactly
// at the end of the bytes, its own Adler-32 trailer checked by zlib.
Bytes inflateWithZlib(const uint8_t* p, size_t n, size_t expected)
{
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    // The extra byte gives surplus output somewhere to go, so a stream that holds too much cannot
    // pass as one of the expected length. It also keeps the output pointer valid when nothing is
    // expected.
    Bytes out(expected + 1);
    zs.next_in = const_cast<Bytef*>(p);
    zs.avail_in = uInt(n);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    // All input and enough room for the output are present, so a single Z_FINISH call must reach
    // the end of the stream.
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

uint32_t tagOf(const char* text)
{
    // The first character lands in the lowest byte: "aprs" gives 0x73727061, which is 1936879713
    // in decimal. Written low byte first, the number reads as the four letters again.
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// A block made from its parts: any size field, with a matching check.
Bytes makeBlock(uint32_t tag, uint32_t sizeField, const Bytes& zlibStream)
{
    Bytes out;
    appendU32(out, tag);
    appendU32(out, sizeField);
    // The sum covers the four size bytes just appended at offset 4. It is computed before
    // appendU32() can move the vector's storage, so the pointer is still valid. As the check fits
    // whatever size was given, a false size passes it and must be caught by a later step.
    appendU32(out, adlerOf(out.data() + 4, 4));
    out.insert(out.end(), zlibStream.begin(), zlibStream.end());
    return out;
}

enum class Kind
{
    Zeros,
    Random,
    Text,
};

// The generator restarts from kSeed on each call, so equal arguments give equal bytes, which lets
// a test build the same payload twice. Text strings random words together and cuts the last one to
// fit, so it compresses well; Random hardly compresses at all.
Bytes makePayload(size_t size, Kind kind)
{
    Bytes out(size);
    std::mt19937 rng(kSeed);
    static const char* const kWords[] = {"gain ", "band ", "freq=", "1.25;", "Q 0.7\n", "preset "};
    for (size_t i = 0; i < size;)
    {
        // The vector is created zero-filled, so nothing is left to do.
        if (kind == Kind::Zeros)
            break;
        if (kind == Kind::Random)
        {
            out[i++] = uint8_t(rng());
            continue;
        }
        for (const char* w = kWords[rng() % 6]; *w && i < size; ++w)
            out[i++] = uint8_t(*w);
    }
    return out;
}

CByteBuffer toBuffer(const Bytes& bytes)
{
    CByteBuffer b(int(bytes.size()));
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

Bytes toBytes(const CByteBuffer& b)
{
    return b.size() > 0 ? Bytes(b.data(), b.data() + b.size()) : Bytes();
}

// A source that cannot tell its size and hands out at most `step` bytes per
// readAvailable, recording the largest count it was asked for.
class CTrickleSource : public zun::CInputStream
{
public:
    CTrickleSource(Bytes data, uint32_t step)
        : bytes(std::move(data))
        , m_step(step)
    {
    }

    zun::CError* read(void* data, uint32_t count) override
    {
        largestAsked = std::max(largestAsked, count);
        // `at` never passes the end, so the subtraction cannot wrap. A read delivers its whole
        // count or fails without moving `at`.
        if (count > bytes.size() - at)
            return zun::raiseError("@zunstr_Test_read End of test data.");
        if (count > 0)
            std::memcpy(data, bytes.data() + at, count);
        at += count;
        return nullptr;
    }
    zun::CError* readAvailable(void* data, uint32_t& count) override
    {
        largestAsked = std::max(largestAsked, count);
        // With a step of 1000 and 300 bytes left, a request for 32768 returns 300. At the end the
        // count becomes 0 without an error, so the caller has to take zero as the end of the data.
        count = std::min<uint32_t>({count, m_step, uint32_t(bytes.size() - at)});
        return read(data, count);
    }

    Bytes bytes;
    size_t at = 0;
    uint32_t largestAsked = 0;

private:
    uint32_t m_step;
};

Bytes writeBlock(const Bytes& payload, uint32_t tag)
{
    zun::CWriteSeqBuffer out;
    EXPECT_EQ(takeError(out.writeCompressedData(toBuffer(payload), tag)).message, "");
    CByteBuffer bytes;
    out.getData(bytes);
    return toBytes(bytes);
}

/// \name Round trips of every tag

struct BlockCase
{
    const char* tag;
    size_t size;
    Kind kind;
};

// The sizes cover nothing, a single byte, exactly one 32768-byte piece, and payloads that need
// several pieces. Zeros give a short stream that grows to 3145728 bytes, while random data gives a
// stream at least as long as its payload.
const BlockCase kBlockCases[] = {
    {"aprs", 0, Kind::Zeros},
    {"abnk", 1, Kind::Random},
    {"alst", 256, Kind::Text},
    {"adat", 32768, Kind::Random},
    {"dstr", 100000, Kind::Text},
    {"aspc", 70001, Kind::Random},
    {"aprs", (1u << 20) + 4097, Kind::Text},
    {"abnk", 3u << 20, Kind::Zeros},
};

class ZlibBlockRoundTripTest : public testing::TestWithParam<BlockCase>
{
};

TEST_P(ZlibBlockRoundTripTest, WritesWhatZlibMakesAtLevelFiveAndReadsItBack)
{
    const BlockCase& c = GetParam();
    const Bytes payload = makePayload(c.size, c.kind);
    const uint32_t tag = tagOf(c.tag);
    const Bytes block = writeBlock(payload, tag);

    ASSERT_GE(block.size(), 12u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), c.tag);
    Bytes sizeField;
    appendU32(sizeField, uint32_t(c.size));
    EXPECT_EQ(Bytes(block.begin() + 4, block.begin() + 8), sizeField);
    Bytes check;
    appendU32(check, adlerOf(block.data() + 4, 4));
    EXPECT_EQ(Bytes(block.begin() + 8, block.begin() + 12), check);
    // Feeding deflate in pieces changes nothing in what it makes, so the stream is
    // byte for byte the one zlib makes from the whole payload at level 5.
    EXPECT_EQ(Bytes(block.begin() + 12, block.end()), deflateWithZlib(payload, 5));
    EXPECT_EQ(inflateWithZlib(block.data() + 12, block.size() - 12, c.size), payload);

    CMemoryReader memory(block.data(), int32_t(block.size()));
    CMemoryReaderStatic inPlace(block.data(), int32_t(block.size()));
    // At most 1000 bytes per call, so the input of the larger blocks runs out many times in the
    // middle of the stream.
    CTrickleSource trickle(block, 1000);
    for (zun::CInputStream* in : std::initializer_list<zun::CInputStream*>{&memory, &inPlace, &trickle})
    {
        CByteBuffer back;
        ASSERT_EQ(takeError(in->readCompressedData(back, tag)).message, "");
        EXPECT_EQ(toBytes(back), payload);
    }
    // Even for the 3 MiB payload no single request exceeds one buffer, so the size in the header
    // does not drive how much is asked for.
    EXPECT_LE(trickle.largestAsked, uint32_t(zun::CZipStream::kBufferBytes));
}

std::string blockCaseName(const testing::TestParamInfo<BlockCase>& info)
{
    // The size is part of the name because "aprs" and "abnk" occur twice and GoogleTest needs
    // unique names.
    return std::string(info.param.tag) + "_" + std::to_string(info.param.size);
}

INSTANTIATE_TEST_SUITE_P(Tags, ZlibBlockRoundTripTest, testing::ValuesIn(kBlockCases), blockCaseName);

TEST(ZlibBlockTest, SizeFieldsAndChecksOfEmptyAnd256BytePayloads)
{
    // For size 0 the check sums four zero bytes: the low half stays 1 and the high half adds that
    // 1 four times, giving 0x00040001, stored as 01 00 04 00.
    const Bytes empty = writeBlock({}, zun::blockTag("aprs"));
    EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 12),
              (Bytes{0x61, 0x70, 0x72, 0x73, 0, 0, 0, 0, 0x01, 0x00, 0x04, 0x00}));
    EXPECT_EQ(inflateWithZlib(empty.data() + 12, empty.size() - 12, 0), Bytes());

    // 256 is 0x100, so only the second size byte is set, which pins down the low-byte-first order.
    const Bytes block = writeBlock(makePayload(256, Kind::Random), zun::blockTag("adat"));
    const uint8_t size[4] = {0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(Bytes(block.begin() + 4, block.begin() + 8), Bytes(size, size + 4));
    Bytes check;
    appendU32(check, adlerOf(size, 4));
    EXPECT_EQ(Bytes(block.begin() + 8, block.begin() + 12), check);
    EXPECT_EQ(zun::blockTag("aprs"), 0x73727061u);
}

TEST(ZlibBlockTest, ReadsBlocksZlibMadeAtOtherLevelsWithBytesAfterThem)
{
    const Bytes payload = makePayload(50000, Kind::Text);
    for (int level : {0, 1, 9})
    {
        Bytes block = makeBlock(tagOf("dstr"), uint32_t(payload.size()), deflateWithZlib(payload, level));
        // More bytes than one 32768-byte piece follow the stream. The reader must finish at the
        // stream's own end and not take them for an error.
        block.insert(block.end(), 40000, 0xEE);
        CMemoryReader in(block.data(), int32_t(block.size()));
        CByteBuffer back;
        ASSERT_EQ(takeError(in.readCompressedData(back, tagOf("dstr"))).message, "") << level;
        EXPECT_EQ(toBytes(back), payload) << level;
    }
}

/// \name Damaged blocks

struct CorruptCase
{
    const char* name;
    std::function<Bytes()> make;
    const char* message;   // the expected message, or its start
    int64_t consumed = -1; // bytes the reader may take, when it must stop early
};

Bytes goodBlock()
{
    return writeBlock(makePayload(5000, Kind::Text), tagOf("aprs"));
}

Bytes flipped(Bytes b, size_t at, uint8_t bits)
{
    b[at] ^= bits;
    return b;
}

Bytes withSize(uint32_t size, size_t dataBytes = 64)
{
    // The announced size is independent of the real payload, and the header check still matches
    // it. With the default 64 random bytes, which do not shrink, the stream takes 2 + 5 + 64 + 4 =
    // 75 bytes, the number named in the last corrupt case.
    return makeBlock(tagOf("aprs"), size, deflateWithZlib(makePayload(dataBytes, Kind::Random), 5));
}

// A `consumed` of 4 means that the tag is refused before the size is read; 12 means that the
// header is refused before any of the zlib stream is taken. Messages ending in "(expected " stop
// short of the two sums. In SizeBitFlipped the size 5000 is 0x1388, and flipping 0x10 in its
// second byte turns it into 0x0388, or 904, which no longer fits the check.
const CorruptCase kCorruptCases[] = {
    {"WrongTag", [] { return writeBlock({}, tagOf("abnk")); },
     "Invalid ID encountered when reading compressed data "
     "(expected 1936879713, read 1802396257).",
     4},
    {"SizeBitFlipped", [] { return flipped(goodBlock(), 5, 0x10); },
     "Invalid CRC encountered when reading compressed data (expected ", 12},
    {"CheckBitFlipped", [] { return flipped(goodBlock(), 11, 0x80); },
     "Invalid CRC encountered when reading compressed data (expected ", 12},
    {"CutInTheHeader",
     []
     {
         // Nine bytes hold the tag, the size and only the first byte of the check.
         Bytes b = goodBlock();
         b.resize(9);
         return b;
     },
     "Premature end of memory resource while reading"},
    {"CutInTheZlibData",
     []
     {
         // The header stays whole here, so the failure comes from inflating.
         Bytes b = goodBlock();
         b.resize(b.size() / 2);
         return b;
     },
     "Premature end of file."},
    {"SizeOneLarger", [] { return withSize(65); }, "Premature end of file."},
    {"SizeOneSmaller", [] { return withSize(63); },
     "Compressed data holds more bytes than its size announces."},
    {"EndCut",
     []
     {
         // Only the last byte of the Adler-32 trailer is missing. All 64 data bytes are there, yet
         // the read must fail because the sum cannot be verified.
         Bytes b = withSize(64);
         b.resize(b.size() - 1);
         return b;
     },
     "Premature end of file."},
    {"DataChanged",
     [] { return flipped(makeBlock(tagOf("aprs"), 100, deflateWithZlib(Bytes(100, 7), 0)), 12 + 7, 1); },
     "zlib inflate error -3 (incorrect data check)."},
    {"InvalidBlockType",
     []
     {
         // Offsets 12 and 13 are the zlib header, so 14 is the first deflate byte. Its bit 0 marks
         // the last block and bits 1 and 2 hold the block type; setting both gives type 3, which
         // deflate does not allow.
         Bytes b = goodBlock();
         b[14] |= 0x06;
         return b;
     },
     "zlib inflate error -3 (invalid block type)."},
    {"BadZlibHeader", [] { return flipped(goodBlock(), 13, 0x01); },
     "zlib inflate error -3 (incorrect header check)."},
    {"SizeAtTwoToThe31", [] { return withSize(0x80000000u); },
     "Compressed data of 2147483648 bytes exceeds the limit of 268435456 bytes.", 12},
    {"SizeAllOnes", [] { return withSize(0xFFFFFFFFu); },
     "Compressed data of 4294967295 bytes exceeds the limit of 268435456 bytes.", 12},
    {"SizeAboveTheLimit", [] { return withSize(zun::CInputStream::kMaxZlibBlockBytes + 1); },
     "Compressed data of 268435457 bytes exceeds the limit of 268435456 bytes.", 12},
    {"SizeBeyondTheBytesLeft", [] { return withSize(200u << 20); },
     "Compressed data of 209715200 bytes cannot come from the 75 bytes left in the stream.", 12},
};

class ZlibBlockCorruptTest : public testing::TestWithParam<CorruptCase>
{
};

TEST_P(ZlibBlockCorruptTest, FailsWithAnErrorChainAndAnEmptyBuffer)
{
    const CorruptCase& c = GetParam();
    const Bytes block = c.make();
    CMemoryReader in(block.data(), int32_t(block.size()));
    // Starts with 100 bytes, so a size of 0 afterwards shows that the failed read emptied it.
    CByteBuffer out(100);
    const ErrorInfo error = takeError(in.readCompressedData(out, tagOf("aprs")));
    ASSERT_TRUE(error.failed);
    EXPECT_EQ(error.message.substr(0, std::strlen(c.message)), c.message);
    EXPECT_GE(error.lines, 2) << "a location line follows the message";
    EXPECT_EQ(out.size(), 0);
    if (c.consumed >= 0)
    {
        int64_t position = -1;
        ASSERT_EQ(takeError(in.getPosition(position)).message, "");
        EXPECT_EQ(position, c.consumed);
    }
}

std::string corruptCaseName(const testing::TestParamInfo<CorruptCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Damage, ZlibBlockCorruptTest, testing::ValuesIn(kCorruptCases), corruptCaseName);

// The offset skips the 12-byte block header, the 2-byte zlib header and the 5-byte header of the
// stored block, then goes 39990 bytes into the payload. The sum can fail only after all the data
// has been inflated, and the buffer must still come back empty.
TEST(ZlibBlockTest, ChangedDataFailsItsCheckHoweverTheSourceCutsIt)
{
    // A stored block (level 0), so that a changed byte still inflates and only
    // the stream's own Adler-32 can tell.
    const Bytes block =
        flipped(makeBlock(tagOf("alst"), 40000, deflateWithZlib(makePayload(40000, Kind::Text), 0)),
                12 + 2 + 5 + 39990, 0x20);
    // The steps move the cuts between input pieces from every byte to none but the reader's own,
    // and neither the message nor the empty result may depend on them.
    for (uint32_t step : {1u, 7u, 4096u, 39990u + 19u, 32768u})
    {
        CTrickleSource source(block, step);
        CByteBuffer out;
        EXPECT_EQ(takeError(source.readCompressedData(out, tagOf("alst"))).message,
                  "zlib inflate error -3 (incorrect data check).")
            << step;
        EXPECT_EQ(out.size(), 0);
    }
}

TEST(ZlibBlockTest, LyingSizesCostNoLargeAllocation)
{
    if (!CAllocationProbe::available())
        GTEST_SKIP() << "needs the sanitizer runtime's allocation hooks";
    // A source that cannot tell its size gets a size within the limit that its
    // few bytes cannot back; the buffer grows only as bytes arrive.
    CTrickleSource blind(withSize(250u << 20, 3000), 32768);
    // 250 << 20 is 262144000, just under the limit of 268435456, so the limit alone does not
    // refuse this size. Reading from `blind` moves only its position, so its bytes still hold the
    // whole block for this reader.
    CMemoryReader memory(blind.bytes.data(), int32_t(blind.bytes.size()));
    for (zun::CInputStream* in : std::initializer_list<zun::CInputStream*>{&blind, &memory})
    {
        CAllocationProbe probe;
        CByteBuffer out;
        EXPECT_TRUE(takeError(in->readCompressedData(out, tagOf("aprs"))).failed);
        // 4 MiB lies far above what the 3000 real bytes need and far below the 250 MiB announced.
        EXPECT_LT(probe.largestAllocation(), size_t(4u << 20));
    }
}

TEST(ZlibBlockTest, FailingTargetEndsTheWriteWithItsError)
{
    // Random data hardly shrinks, so 100000 bytes fill more than three pieces of 32768 and a call
    // with index 3 is sure to happen.
    const CByteBuffer payload = toBuffer(makePayload(100000, Kind::Random));
    for (int failAt : {0, 1, 3})
    {
        CRecordingStream target;
        target.failAtCall = failAt;
        const ErrorInfo error = takeError(target.writeCompressedData(payload, tagOf("aspc")));
        EXPECT_EQ(error.message, "Injected write failure.") << failAt;
        EXPECT_GE(error.lines, 2);
    }
}

/// \name The zip streams themselves

TEST(ZipStreamTest, UnopenedStreamsRefuseToReadAndWriteAndCloseQuietly)
{
    zun::CInputZipStream in;
    uint8_t byte = 0;
    EXPECT_EQ(takeError(in.read(&byte, 1)).message, "Input stream not specified.");
    EXPECT_FALSE(takeError(in.close()).failed);

    zun::COutputZipStream out;
    EXPECT_EQ(takeError(out.write(&byte, 1)).message, "Output stream not specified.");
    EXPECT_FALSE(takeError(out.close()).failed);
}

TEST(ZipStreamTest, DeflaterWritesFullPiecesAndTheRestOnClose)
{
    // The compressed stream is about as long as the payload, and 150000 / 32768 is more than 4, so
    // at least five writes reach the target.
    const Bytes payload = makePayload(150000, Kind::Random);
    CRecordingStream target;
    {
        zun::COutputZipStream zip;
        ASSERT_FALSE(takeError(zip.open(target, 5)).failed);
        // Odd-sized writes, so pieces fill across calls.
        for (size_t at = 0; at < payload.size(); at += 7777)
            ASSERT_FALSE(takeError(zip.write(payload.data() + at,
                                             uint32_t(std::min<size_t>(7777, payload.size() - at))))
                             .failed);
        // close() writes the last, shorter piece, so the target is complete only after it. The
        // enclosing scope then destroys the stream before the checks, so anything written on
        // destruction would show up in them too.
        ASSERT_FALSE(takeError(zip.close()).failed);
        EXPECT_FALSE(takeError(zip.close()).failed) << "a second close does nothing";
    }
    ASSERT_GE(target.calls.size(), 5u);
    for (size_t i = 0; i + 1 < target.calls.size(); ++i)
        EXPECT_EQ(target.calls[i], 32768u) << i;
    EXPECT_LE(target.calls.back(), 32768u);
    EXPECT_EQ(inflateWithZlib(target.bytes.data(), target.bytes.size(), payload.size()), payload);
}

TEST(ZipStreamTest, InflaterReadsInAnyPiecesFromASourceThatTrickles)
{
    const Bytes payload = makePayload(40000, Kind::Text);
    // Three bytes per call force the inflater to carry its state across many tiny inputs. The
    // reads below do not line up with them either: forty of 999 bytes, then one of 40.
    CTrickleSource source(deflateWithZlib(payload, 9), 3);
    zun::CInputZipStream zip;
    ASSERT_FALSE(takeError(zip.open(source)).failed);
    Bytes back(payload.size());
    for (size_t at = 0; at < back.size(); at += 999)
        ASSERT_FALSE(
            takeError(zip.read(back.data() + at, uint32_t(std::min<size_t>(999, back.size() - at)))).failed);
    EXPECT_EQ(back, payload);
    // The payload is used up at this point, so even one more byte is an error, while close() still
    // succeeds.
    uint8_t more = 0;
    EXPECT_EQ(takeError(zip.read(&more, 1)).message, "Premature end of file.");
    EXPECT_FALSE(takeError(zip.close()).failed);
}

TEST(ZipStreamTest, OpenPassesTheSourcesErrorAndLeavesTheStreamClosed)
{
    CSequentialSource empty(Bytes{});
    zun::CInputZipStream zip;
    // The default readAvailable reads the whole count, which an empty source fails.
    EXPECT_EQ(takeError(zip.open(empty)).message, "End of test data.");
    // After the failed open() the stream must act as if it had never been opened, not keep hold of
    // the source that failed.
    uint8_t byte = 0;
    EXPECT_EQ(takeError(zip.read(&byte, 1)).message, "Input stream not specified.");
}

} // namespace
