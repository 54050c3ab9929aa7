/*
 * Tests what the stream base classes do with plain values, strings and byte blocks, from encoding
 * on the way out to refusing bad counts on the way in. A stored string or block is a little-endian
 * 32-bit byte count followed by its bytes. Input comes either from a memory reader, which knows
 * its size, or from a sequential source, which does not, because a count can be checked against
 * the remaining bytes only in the first case. Expected UTF-8 comes from iconv or is written out by
 * hand, so the encoder is not compared with itself.
 */
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CPosStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CByteBuffer;
using zun::CMemoryReader;
using zun::CString;
using zun::CWriteSeqBuffer;

constexpr uint32_t kSeed = 0x1234u;

// iconv from the C library as an independent UTF-8 encoder.
Bytes iconvUtf8(const char* from, const std::string& input)
{
    iconv_t cd = iconv_open("UTF-8", from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Four output bytes for each input byte are enough: a Latin-1 byte becomes at most two, and a
    // four-byte UTF-32 unit at most four.
    std::string out(input.size() * 4 + 16, '\0');
    // iconv takes a pointer to non-const char, although it does not change the input.
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &outLeft), size_t(-1));
    iconv_close(cd);
    // iconv has moved dst to just after the last byte it wrote, so the range leaves out the unused
    // padding.
    return Bytes(out.data(), dst);
}

Bytes referenceUtf8(const std::u32string& text, bool wide)
{
    std::string raw;
    for (const char32_t c : text)
    {
        // Narrow text keeps only the low byte of each character, so callers must pass values up to
        // 0xFF.
        if (!wide)
        {
            raw.push_back(char(uint8_t(c)));
            continue;
        }
        // iconv would stop with an error at such a value, so the reference must drop it before the
        // conversion.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            continue; // never written
        // Writes the lowest byte first to match the UTF-32LE name on any host: 0x20AC becomes AC
        // 20 00 00.
        for (int i = 0; i < 4; ++i)
            raw.push_back(char(uint8_t(uint32_t(c) >> (8 * i))));
    }
    return iconvUtf8(wide ? "UTF-32LE" : "ISO-8859-1", raw);
}

CString makeString(const std::u32string& text, bool wide)
{
    CString s;
    if (wide)
        s.makeWide(0);
    // The length is set before the loop because the characters are then stored straight into the
    // string's memory.
    s.setLength(int(text.size()), false);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (wide)
            s.data32()[i] = uint32_t(text[i]);
        else
            s.data8()[i] = char(uint8_t(text[i]));
    }
    return s;
}

// Compares by character value, so the result does not depend on whether the string is held narrow
// or wide.
std::u32string charsOf(const CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i)
        out.push_back(char32_t(s.charAt(i)));
    return out;
}

Bytes bytesOf(CWriteSeqBuffer& buffer)
{
    Bytes out(size_t(buffer.getSize()));
    buffer.copyTo(out.data());
    return out;
}

// ---------------------------------------------------------------------------
// Round trips: every item written by the output side reads back the same, both
// from memory (size known) and from a stream that cannot tell its size.

template <typename T>
void writeValue(CWriteSeqBuffer& out, T value)
{
    // The value is written as it lies in memory. Callers name T explicitly, because 0xA5 alone
    // would be an int and take more than one byte.
    ASSERT_EQ(out.write(&value, sizeof value), nullptr);
}

template <typename T>
T readValue(zun::CInputStream& in)
{
    T value{};
    EXPECT_EQ(in.read(&value, sizeof value), nullptr);
    return value;
}

struct RoundTripData
{
    // The flag says whether the string is built wide.
    std::vector<std::pair<std::u32string, bool>> strings;
    std::vector<Bytes> blocks;
};

RoundTripData makeRoundTripData()
{
    RoundTripData d;
    d.strings = {
        {U"", false},
        {U"plain ASCII", false},
        {std::u32string{0xE9, 0xFF, 0x80, 'x'}, false},
        {U"caf\u00E9 \u20AC \U0001F600 \uFFFD", true},
        {std::u32string(70, U'\u00E9'), false}, // more than the inline scratch
        {std::u32string(3000, U'\u4E2D'), true},
    };
    std::mt19937 rng(kSeed);
    // The large blocks need several reads from a source of unknown size: at 65536 bytes at most
    // for each read, 200000 bytes take at least four. The empty block covers a count with nothing
    // behind it.
    for (const size_t size : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(100000), size_t(200000)})
    {
        Bytes block(size);
        for (auto& b : block)
            b = uint8_t(rng());
        d.blocks.push_back(block);
    }
    return d;
}

// The items carry no type marks, so readAllAndCompare must ask for them in exactly this order and
// with the same types. A new item has to be added in both places.
void writeAll(CWriteSeqBuffer& out, const RoundTripData& d)
{
    writeValue<uint8_t>(out, 0xA5);
    writeValue<int16_t>(out, -12345);
    writeValue<uint32_t>(out, 0xDEADBEEF);
    writeValue<int64_t>(out, std::numeric_limits<int64_t>::min());
    writeValue<double>(out, -1.5e300);
    writeValue<float>(out, std::numeric_limits<float>::infinity());
    for (const auto& [text, wide] : d.strings)
        ASSERT_EQ(out.writeString(makeString(text, wide)), nullptr);
    for (const Bytes& block : d.blocks)
    {
        CByteBuffer buffer(int(block.size()));
        // An empty block may have no valid data pointer, so memcpy is not called for it.
        if (!block.empty())
            std::memcpy(buffer.data(), block.data(), block.size());
        ASSERT_EQ(out.writeData(buffer), nullptr);
    }
    // A fixed-length field: "name" and padding, cut at the first 0 on reading.
    const char fixed[8] = {'n', 'a', 'm', 'e', 0, 'z', 'z', 0};
    ASSERT_EQ(out.write(fixed, sizeof fixed), nullptr);
}

void readAllAndCompare(zun::CInputStream& in, const RoundTripData& d)
{
    EXPECT_EQ(readValue<uint8_t>(in), 0xA5);
    EXPECT_EQ(readValue<int16_t>(in), -12345);
    EXPECT_EQ(readValue<uint32_t>(in), 0xDEADBEEFu);
    EXPECT_EQ(readValue<int64_t>(in), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(readValue<double>(in), -1.5e300);
    EXPECT_TRUE(std::isinf(readValue<float>(in)));
    for (const auto& [text, wide] : d.strings)
    {
        CString s;
        ASSERT_EQ(in.readString(s), nullptr);
        EXPECT_EQ(charsOf(s), text);
    }
    for (const Bytes& block : d.blocks)
    {
        CByteBuffer buffer;
        ASSERT_EQ(in.readData(buffer), nullptr);
        ASSERT_EQ(size_t(buffer.size()), block.size());
        EXPECT_TRUE(block.empty() || std::memcmp(buffer.data(), block.data(), block.size()) == 0);
    }
    CString fixed;
    // Takes all eight bytes from the stream although only four are kept. The callers notice any
    // difference when they compare the final position with the total size.
    ASSERT_EQ(in.readFixedString(8, fixed), nullptr);
    EXPECT_EQ(utf8Of(fixed), "name");
    EXPECT_FALSE(fixed.is32());
}

TEST(StreamRoundTripTest, EveryItemReadsBackFromMemory)
{
    const RoundTripData d = makeRoundTripData();
    CWriteSeqBuffer out;
    writeAll(out, d);
    CByteBuffer bytes;
    out.getData(bytes);
    CMemoryReader in(bytes.data(), bytes.size());
    readAllAndCompare(in, d);
    int64_t position = 0;
    ASSERT_EQ(in.getPosition(position), nullptr);
    EXPECT_EQ(position, bytes.size());
}

TEST(StreamRoundTripTest, EveryItemReadsBackFromAStreamOfUnknownSize)
{
    const RoundTripData d = makeRoundTripData();
    CWriteSeqBuffer out;
    writeAll(out, d);
    CSequentialSource in(bytesOf(out));
    readAllAndCompare(in, d);
    // Every byte has been consumed, so no item read too little and left a remainder.
    EXPECT_EQ(in.at, in.bytes.size());
}

// ---------------------------------------------------------------------------
// Encodings

TEST(StreamEncodingTest, WideStringSkipsSurrogatesAndValuesBeyondUnicode)
{
    CRecordingStream out;
    ASSERT_EQ(out.writeString(makeString({0xE9, 0x20AC, 0x1F600, 0xD800, 0x110000}, true)), nullptr);
    // The count 9 is 2 + 3 + 4 bytes for the first three characters. The surrogate and the value
    // above 0x10FFFF add nothing, either to the bytes or to the count.
    EXPECT_EQ(out.bytes, (Bytes{9, 0, 0, 0, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}));
}

TEST(StreamEncodingTest, LatinOneByteBecomesTwoBytes)
{
    CRecordingStream out;
    ASSERT_EQ(out.writeString(makeString({0xE9}, false)), nullptr);
    // The stored count is of encoded bytes, so one character gives 2.
    EXPECT_EQ(out.bytes, (Bytes{2, 0, 0, 0, 0xC3, 0xA9}));
}

TEST(StreamEncodingTest, RandomTextsMatchIconv)
{
    std::mt19937 rng(kSeed);
    for (int round = 0; round < 200; ++round)
    {
        const bool wide = round % 2 == 1;
        std::u32string text(rng() % 300, U'a');
        for (auto& c : text)
        {
            const uint32_t pick = rng() % 4;
            // The four wide ranges match the UTF-8 lengths of one to four bytes: up to 0x7F,
            // 0x7FF, 0xFFFF and 0x10FFFF. The third also yields surrogates, which the stream and
            // the reference must both leave out. Narrow text uses 1 to 255.
            c = char32_t(!wide       ? 1 + rng() % 255
                         : pick == 0 ? 1 + rng() % 0x7F
                         : pick == 1 ? 0x80 + rng() % 0x780
                         : pick == 2 ? 0x800 + rng() % 0xF800
                                     : 0x10000 + rng() % 0x100000);
        }
        CRecordingStream out;
        ASSERT_EQ(out.writeString(makeString(text, wide)), nullptr);
        const Bytes expected = referenceUtf8(text, wide);
        Bytes withCount;
        // The count comes from the length of iconv's output, so a wrong count fails the test even
        // when the text bytes are right.
        appendU32(withCount, uint32_t(expected.size()));
        withCount.insert(withCount.end(), expected.begin(), expected.end());
        ASSERT_EQ(out.bytes, withCount) << "round " << round;
    }
}

// The default writeUTF8 stages 512 bytes and never splits a character; the
// terminator waits for room as well.
struct StageCase
{
    const char* name;
    std::u32string text;
    bool wide;
    bool terminator;
    // The expected size of each write call, in order.
    std::vector<uint32_t> calls;
};

std::u32string repeatThen(size_t n, std::u32string tail)
{
    std::u32string s(n, U'a');
    s += tail;
    return s;
}

// With 511 bytes staged, a two-byte character would end at 513, so 511 bytes go out first and the
// character follows whole. When it ends exactly at 512, as in 510 + 2, the stage goes out full and
// the terminator needs a call of its own. An empty text without terminator makes no call at all.
const StageCase kStageCases[] = {
    {"Narrow600", repeatThen(600, U""), false, false, {512, 88}},
    {"NarrowTwoByteAt511", repeatThen(511, {0xE9}), false, false, {511, 2}},
    {"NarrowFullThenTerminator", repeatThen(512, U""), false, true, {512, 1}},
    {"NarrowTwoByteEndsFullThenTerminator", repeatThen(510, {0xE9}), false, true, {512, 1}},
    {"WideFourByteAt509", repeatThen(509, {0x1F600}), true, false, {509, 4}},
    {"WideFourByteEndsFullThenTerminator", repeatThen(508, {0x1F600}), true, true, {512, 1}},
    {"WideOneByteAt512", repeatThen(512, U"b"), true, false, {512, 1}},
    {"Empty", U"", false, false, {}},
    {"EmptyWithTerminator", U"", true, true, {1}},
};

class StageTest : public testing::TestWithParam<StageCase>
{
};

TEST_P(StageTest, WritesWholeCharactersInPieces)
{
    const StageCase& c = GetParam();
    CRecordingStream out;
    const CString text = makeString(c.text, c.wide);
    // The pointer type selects the overload: 32-bit units for wide text, single bytes for narrow
    // text.
    zun::CError* e =
        c.wide ? out.writeUTF8(text.data32(), c.terminator) : out.writeUTF8(text.c_str(), c.terminator);
    ASSERT_EQ(e, nullptr);
    EXPECT_EQ(out.calls, c.calls);
    Bytes expected = referenceUtf8(c.text, c.wide);
    if (c.terminator)
        expected.push_back(0);
    EXPECT_EQ(out.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Stream, StageTest, testing::ValuesIn(kStageCases),
                         [](const testing::TestParamInfo<StageCase>& info)
                         { return std::string(info.param.name); });

TEST(StreamEncodingTest, WriteFailureOfTheStageIsReturned)
{
    CRecordingStream out;
    out.failAtCall = 0;
    const CString text = makeString(std::u32string(600, U'a'), false);
    const ErrorInfo e = takeError(out.writeUTF8(text.c_str(), false));
    EXPECT_TRUE(e.failed);
    EXPECT_EQ(e.message, "Injected write failure.");
    // The first piece of 512 fails, and the remaining 88 bytes are not tried.
    EXPECT_EQ(out.calls, (std::vector<uint32_t>{512}));
}

// ---------------------------------------------------------------------------
// Strings: the 61440-byte limit and stored counts that cannot be right

Bytes stringRecord(uint32_t count, size_t payload, uint8_t fill = 'a')
{
    // The count is independent of the payload, so a record can claim more than it holds. The fill
    // also covers the first four bytes until the count overwrites them.
    Bytes b(4 + payload, fill);
    for (size_t i = 0; i < 4; ++i)
        b[i] = uint8_t(count >> (8 * i));
    return b;
}

TEST(StreamStringTest, LengthAtTheLimitIsAccepted)
{
    const Bytes b = stringRecord(61440, 61440);
    CMemoryReader in(b.data(), int32_t(b.size()));
    CString s;
    ASSERT_EQ(in.readString(s), nullptr);
    EXPECT_EQ(s.length(), 61440);
    EXPECT_EQ(s.charAt(61439), uint32_t('a'));
}

TEST(StreamStringTest, LengthAboveTheLimitFailsAndReadsNothingMore)
{
    // The whole payload is present, so only the length limit can cause the refusal.
    const Bytes b = stringRecord(61441, 61441);
    CMemoryReader in(b.data(), int32_t(b.size()));
    // The old text must be gone after the failure, so a caller cannot mistake it for the string it
    // asked for.
    CString s("previous");
    const ErrorInfo e = takeError(in.readString(s));
    EXPECT_EQ(e.message, "String length 61441 too long in readString().");
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.is32());
    int64_t position = 0;
    ASSERT_EQ(in.getPosition(position), nullptr);
    // The count has been consumed but the payload has not, so the stream now stands at the first
    // payload byte.
    EXPECT_EQ(position, 4);
}

TEST(StreamStringTest, CountZeroGivesAnEmptyStringAndReadsNothingMore)
{
    Bytes b = stringRecord(0, 0);
    // A byte behind the record, so that reading too far would move the position instead of
    // failing.
    b.push_back('x');
    CMemoryReader in(b.data(), int32_t(b.size()));
    // Starts wide and filled, to show that a count of 0 resets both the contents and the width.
    CString s = makeString(U"\u4E2D", true);
    ASSERT_EQ(in.readString(s), nullptr);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.is32());
    int64_t position = 0;
    ASSERT_EQ(in.getPosition(position), nullptr);
    EXPECT_EQ(position, 4);
}

TEST(StreamStringTest, CountAboveWhatRemainsIsRefusedBeforeReading)
{
    const Bytes b = stringRecord(1000, 10);
    CMemoryReader in(b.data(), int32_t(b.size()));
    CString s;
    const ErrorInfo e = takeError(in.readString(s));
    EXPECT_EQ(e.message, "String length 1000 exceeds the 10 bytes left in the stream.");
    EXPECT_TRUE(s.isEmpty());
}

TEST(StreamStringTest, FixedStringLongerThanTheStreamIsRefused)
{
    const Bytes b(10, 'a');
    CMemoryReader in(b.data(), int32_t(b.size()));
    CString s;
    // The length limit is tested before the remaining bytes, so this value gets the "too long"
    // message, while 11 passes the limit and fails on the 10 bytes left. Neither refusal moves the
    // position, since all ten bytes can still be read afterwards.
    EXPECT_EQ(takeError(in.readFixedString(0xFFFFFFFFu, s)).message,
              "String length 4294967295 too long in readFixedString().");
    EXPECT_EQ(takeError(in.readFixedString(11, s)).message,
              "String length 11 exceeds the 10 bytes left in the stream.");
    ASSERT_EQ(in.readFixedString(10, s), nullptr);
    EXPECT_EQ(utf8Of(s), "aaaaaaaaaa");
}

// ---------------------------------------------------------------------------
// Byte blocks: stored sizes are refused before anything is allocated

TEST(StreamDataTest, SizeAbove2GBIsRefused)
{
    Bytes b;
    // 0x80000000 is the first size that no longer fits a signed 32-bit integer. The source cannot
    // tell its size, so the value itself has to be refused, with only the four count bytes read.
    appendU32(b, 0x80000000u);
    b.resize(100);
    CSequentialSource in(b);
    CByteBuffer out;
    EXPECT_EQ(takeError(in.readData(out)).message, "Data length 2147483648 too long in readData().");
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(in.at, 4u);
}

TEST(StreamDataTest, SizeAboveWhatRemainsIsRefused)
{
    Bytes b;
    // The largest size that passes the 2 GB check, so the refusal must come from comparing it with
    // the 14 - 4 = 10 bytes left.
    appendU32(b, 0x7FFFFFFFu);
    b.resize(14);
    CMemoryReader in(b.data(), int32_t(b.size()));
    CByteBuffer out;
    EXPECT_EQ(takeError(in.readData(out)).message,
              "Data length 2147483647 exceeds the 10 bytes left in the stream.");
    EXPECT_EQ(out.size(), 0);
}

TEST(StreamDataTest, ForgedSizeOnAStreamOfUnknownSizeReadsOnlyWhatArrives)
{
    Bytes b;
    appendU32(b, 0x7FFFFFFFu);
    b.resize(4 + 150000);
    CSequentialSource in(b);
    CByteBuffer out;
    const ErrorInfo e = takeError(in.readData(out));
    EXPECT_EQ(e.message, "End of test data.");
    // The claimed size cannot be checked here, so the data must be fetched in pieces. A forged
    // count then fails once the 150000 real bytes run out, instead of causing one huge read.
    EXPECT_LE(in.largestRead(), 65536u);
    // Pieces that did arrive are dropped, so a failed read leaves no partial block.
    EXPECT_EQ(out.size(), 0);
}

TEST(StreamDataTest, PreviousContentsAreReplaced)
{
    Bytes b;
    appendU32(b, 3);
    b.insert(b.end(), {7, 8, 9});
    CMemoryReader in(b.data(), int32_t(b.size()));
    // Starts with a larger block, to show that the new size replaces the old one and that three
    // bytes end up in the inline storage.
    CByteBuffer out(5000);
    ASSERT_EQ(in.readData(out), nullptr);
    ASSERT_EQ(out.size(), 3);
    EXPECT_TRUE(out.isInline());
    EXPECT_EQ(out.data()[2], 9);
}

// Every cut of a serialised record fails with a chain that holds the message and
// the locations it passed, and leaves the target empty.
class TruncatedInputTest : public testing::TestWithParam<bool>
{
};

TEST_P(TruncatedInputTest, EveryCutGivesAnErrorChain)
{
    CWriteSeqBuffer out;
    ASSERT_EQ(out.writeString(CString("a string of some length")), nullptr);
    CByteBuffer block(100);
    std::memset(block.data(), 0x5A, 100);
    ASSERT_EQ(out.writeData(block), nullptr);
    const Bytes full = bytesOf(out);

    // The string record takes 4 + 23 = 27 bytes and the block 4 + 100. Cuts from 0 to 26 fail in
    // readString, while from 27 on the string is complete and readData fails. The full length is
    // left out because it would succeed.
    for (size_t cut = 0; cut < full.size(); ++cut)
    {
        const Bytes part(full.begin(), full.begin() + std::ptrdiff_t(cut));
        CMemoryReader memory(part.data(), int32_t(part.size()));
        CSequentialSource sequential(part);
        // The cast gives both branches the common base type, so that one reference can stand for
        // either source.
        zun::CInputStream& in = GetParam() ? static_cast<zun::CInputStream&>(sequential) : memory;
        CString s;
        CByteBuffer data;
        zun::CError* e = in.readString(s);
        if (!e)
            e = in.readData(data);
        const ErrorInfo info = takeError(e);
        ASSERT_TRUE(info.failed) << "cut " << cut;
        // One line is the message, so at least one more must have been added on the way up.
        EXPECT_GE(info.lines, 2) << "cut " << cut;
        EXPECT_FALSE(info.message.empty());
        EXPECT_EQ(data.size(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Stream, TruncatedInputTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "UnknownSize" : "Memory"); });

// ---------------------------------------------------------------------------
// The default skip and the 2 GB accessors

TEST(StreamSkipTest, DefaultSkipReadsInPiecesOf32768)
{
    CSequentialSource in(Bytes(70000, 1));
    ASSERT_EQ(in.skip(0), nullptr);
    // Nothing is read for a negative count and no error is raised, unlike the memory reader's own
    // skip, which refuses it.
    ASSERT_EQ(in.skip(-5), nullptr);
    EXPECT_TRUE(in.calls.empty());
    ASSERT_EQ(in.skip(70000), nullptr);
    // Two full pieces make 65536, which leaves 70000 - 65536 = 4464 for the last read.
    EXPECT_EQ(in.calls, (std::vector<uint32_t>{32768, 32768, 4464}));
    EXPECT_EQ(in.at, 70000u);
}

TEST(StreamSkipTest, DefaultSkipPassesTheReadError)
{
    // The first piece of 32768 fits, but the second finds only 7232 bytes and fails.
    CSequentialSource in(Bytes(40000, 1));
    const ErrorInfo e = takeError(in.skip(70000));
    EXPECT_EQ(e.message, "End of test data.");
    EXPECT_GE(e.lines, 3);
}

// A positioned stream that only reports a position and size.
class CFakePosStream : public zun::CPosStream
{
public:
    zun::CError* getPosition(int64_t& position) override
    {
        position = value;
        return nullptr;
    }
    zun::CError* setPosition(int64_t) override { return nullptr; }
    zun::CError* getSize(int64_t& size) override
    {
        size = value;
        return nullptr;
    }
    // Serves as both position and size, so one case drives both accessors.
    int64_t value = 0;
};

struct IntCase
{
    int64_t value;
    bool ok;
};

class PosIntTest : public testing::TestWithParam<IntCase>
{
};

TEST_P(PosIntTest, RefusesEverythingFrom2GB)
{
    CFakePosStream s;
    s.value = GetParam().value;
    // 7 is a marker: after a refusal the size must still hold it, which shows that the output is
    // written only on success.
    uint32_t size = 7;
    uint32_t position = 7;
    const ErrorInfo sizeError = takeError(s.getSizeInt(size));
    const ErrorInfo positionError = takeError(s.getPositionInt(position));
    EXPECT_EQ(sizeError.failed, !GetParam().ok);
    EXPECT_EQ(positionError.failed, !GetParam().ok);
    if (GetParam().ok)
    {
        EXPECT_EQ(size, uint32_t(GetParam().value));
        EXPECT_EQ(position, uint32_t(GetParam().value));
    }
    else
    {
        EXPECT_EQ(sizeError.message, "The size of the stream is above allowed 2 GB.");
        EXPECT_EQ(size, 7u);
    }
}

// 2147483647 is the largest accepted value. Cut to 32 bits, 1 << 40 would become 0 and -1 would
// become 4294967295, so the check has to be made on the 64-bit value.
INSTANTIATE_TEST_SUITE_P(Stream, PosIntTest,
                         testing::Values(IntCase{0, true}, IntCase{2147483647, true},
                                         IntCase{2147483648, false}, IntCase{int64_t(1) << 40, false},
                                         IntCase{-1, false}));

} // namespace
