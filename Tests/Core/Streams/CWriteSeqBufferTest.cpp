/*
 * Checks how a segmented write buffer spreads raw bytes and text over its segments, and that what
 * is read out equals what was written. Each test builds its own buffer, writes up to a chosen
 * segment boundary and compares segment counts, sizes and capacities with numbers worked out
 * beforehand. Bytes are mostly compared through contents(), which leaves the buffer as it was;
 * getData() empties it and so has to come last when several outputs are compared. The final test
 * checks a seeded random mix against a plain vector.
 */
#include "Core/Streams/CWriteSeqBuffer.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CByteBuffer;
using zun::CWriteSeqBuffer;

// Byte i is (i * 7 + seed) mod 256: with seed 0, index 36 gives 252 and index 37 wraps to 3. The
// run repeats only after 256 bytes and neighbouring bytes differ, so a lost or doubled byte shows
// up in a comparison.
Bytes pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + seed);
    return b;
}

Bytes contents(const CWriteSeqBuffer& buffer)
{
    // copyTo() gets only a pointer, so the vector must have its full size before the call.
    Bytes out(size_t(buffer.getSize()));
    buffer.copyTo(out.data());
    return out;
}

TEST(WriteSeqBufferTest, FirstKilobyteNeedsNoSegment)
{
    CWriteSeqBuffer buffer;
    const Bytes first = pattern(1024);
    ASSERT_EQ(buffer.write(first.data(), 1024), nullptr);
    EXPECT_EQ(buffer.segmentCount(), 1);
    EXPECT_EQ(buffer.getSize(), 1024);

    // The first segment is exactly full, so this single byte has to open the second one, which
    // gets 2048 bytes of capacity.
    const uint8_t one = 0x42;
    ASSERT_EQ(buffer.write(&one, 1), nullptr);
    ASSERT_EQ(buffer.segmentCount(), 2);
    EXPECT_EQ(buffer.currentCapacity(), 2048);
    EXPECT_EQ(buffer.segmentSize(0), 1024);
    EXPECT_EQ(buffer.segmentSize(1), 1);
    Bytes expected = first;
    expected.push_back(one);
    EXPECT_EQ(contents(buffer), expected);
}

TEST(WriteSeqBufferTest, LargeWriteGetsASegmentOfItsOwnSize)
{
    CWriteSeqBuffer buffer;
    const Bytes data = pattern(5000);
    ASSERT_EQ(buffer.write(data.data(), 5000), nullptr);
    // 1024 of the 5000 bytes fill the first segment and 3976 remain. That is more than the usual
    // 2048, so the new segment is made exactly that large and is full at once.
    ASSERT_EQ(buffer.segmentCount(), 2);
    EXPECT_EQ(buffer.segmentSize(0), 1024);
    EXPECT_EQ(buffer.segmentSize(1), 3976);
    EXPECT_EQ(buffer.currentCapacity(), 3976);

    // With both segments full, this byte opens a third. It falls back to 2048 bytes: one large
    // write does not raise the size of later segments.
    const uint8_t one = 1;
    ASSERT_EQ(buffer.write(&one, 1), nullptr);
    EXPECT_EQ(buffer.segmentCount(), 3);
    EXPECT_EQ(buffer.currentCapacity(), 2048);
}

TEST(WriteSeqBufferTest, SegmentsGrowAfterTheSixth)
{
    for (const bool text : {false, true})
    {
        CWriteSeqBuffer buffer;
        const Bytes chunk = pattern(2048);
        // 1024 bytes fill the first segment and each of the five 2048-byte writes fills one more.
        // Six segments are then full, so a single further byte, raw or text, must open the
        // seventh.
        ASSERT_EQ(buffer.write(chunk.data(), 1024), nullptr);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(buffer.write(chunk.data(), 2048), nullptr);
        ASSERT_EQ(buffer.segmentCount(), 6);
        EXPECT_EQ(buffer.currentCapacity(), 2048);
        zun::CError* e = text ? buffer.writeUTF8("x", false) : buffer.write("x", 1);
        ASSERT_EQ(e, nullptr);
        EXPECT_EQ(buffer.segmentCount(), 7);
        EXPECT_EQ(buffer.currentCapacity(), 32768);
    }
}

TEST(WriteSeqBufferTest, TextClosesASegmentShortOfItsEnd)
{
    CWriteSeqBuffer buffer;
    const std::string text(2000, 'q');
    ASSERT_EQ(buffer.writeUTF8(text.c_str(), false), nullptr);
    EXPECT_EQ(buffer.getSize(), 2000);
    ASSERT_EQ(buffer.segmentCount(), 2);
    // Text moves on at 1023 although another 'q' would fit in the byte left over; the other 977
    // characters go to the second segment.
    EXPECT_EQ(buffer.segmentSize(0), 1023);
    EXPECT_EQ(contents(buffer), Bytes(text.begin(), text.end()));
}

// A text whose last character fills the segment exactly still gets its
// terminator, in a new segment.
struct TerminatorCase
{
    const char* name;
    bool wide;
    // Count of one-byte characters before the last one, chosen so that the text ends at byte 1024:
    // 1022 + 2 for the narrow case, 1020 + 4 for the wide one.
    int prefix;
};

class SeqTerminatorTest : public testing::TestWithParam<TerminatorCase>
{
};

TEST_P(SeqTerminatorTest, TerminatorAfterAFullSegmentOpensANewOne)
{
    const TerminatorCase& c = GetParam();
    CWriteSeqBuffer buffer;
    Bytes expected(size_t(c.prefix), 'a');
    zun::CError* e;
    if (c.wide)
    {
        std::vector<uint32_t> text(size_t(c.prefix), 'a');
        text.push_back(0x1F600);
        text.push_back(0);
        e = buffer.writeUTF8(text.data(), true);
        expected.insert(expected.end(), {0xF0, 0x9F, 0x98, 0x80});
    }
    else
    {
        std::string text(size_t(c.prefix), 'a');
        // A narrow character is taken as a code point from 0 to 255, so 0xE9 is written as the two
        // bytes C3 A9, not copied as it is.
        text.push_back(char(0xE9));
        e = buffer.writeUTF8(text.c_str(), true);
        expected.insert(expected.end(), {0xC3, 0xA9});
    }
    ASSERT_EQ(e, nullptr);
    expected.push_back(0);
    EXPECT_EQ(buffer.segmentSize(0), 1024);
    EXPECT_EQ(buffer.segmentCount(), 2);
    EXPECT_EQ(contents(buffer), expected);
}

INSTANTIATE_TEST_SUITE_P(Seq, SeqTerminatorTest,
                         testing::Values(TerminatorCase{"Narrow", false, 1022},
                                         TerminatorCase{"Wide", true, 1020}),
                         [](const testing::TestParamInfo<TerminatorCase>& info)
                         { return std::string(info.param.name); });

TEST(WriteSeqBufferTest, GetDataMovesTheBytesAndEmptiesTheBuffer)
{
    CWriteSeqBuffer buffer;
    // Starts with a size of 10, so that a size of 0 afterwards shows getData() shrinking it.
    CByteBuffer out(10);
    buffer.getData(out);
    EXPECT_EQ(out.size(), 0);

    const Bytes data = pattern(50000, 3);
    ASSERT_EQ(buffer.write(data.data(), 20000), nullptr);
    ASSERT_EQ(buffer.write(data.data() + 20000, 30000), nullptr);
    buffer.getData(out);
    ASSERT_EQ(out.size(), 50000);
    EXPECT_EQ(Bytes(out.data(), out.data() + 50000), data);
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(buffer.segmentCount(), 1);

    ASSERT_EQ(buffer.write("again", 5), nullptr);
    EXPECT_EQ(contents(buffer), (Bytes{'a', 'g', 'a', 'i', 'n'}));
}

TEST(WriteSeqBufferTest, WriteToAnEmptyBufferMakesOneEmptyWrite)
{
    CWriteSeqBuffer buffer;
    CRecordingStream target;
    ASSERT_EQ(buffer.writeTo(target), nullptr);
    EXPECT_EQ(target.calls, (std::vector<uint32_t>{0}));
}

TEST(WriteSeqBufferTest, WriteToStopsAtTheFirstFailure)
{
    CWriteSeqBuffer buffer;
    const Bytes data = pattern(5000);
    // The three writes make three segments: 1024 bytes fill the first, 3000 get one of their own
    // size, and 976 open another. Calls count from 0, so the second one fails, and two recorded
    // calls prove that the third segment was not tried.
    ASSERT_EQ(buffer.write(data.data(), 1024), nullptr);
    ASSERT_EQ(buffer.write(data.data(), 3000), nullptr);
    ASSERT_EQ(buffer.write(data.data(), 976), nullptr);
    CRecordingStream target;
    target.failAtCall = 1;
    const ErrorInfo e = takeError(buffer.writeTo(target));
    EXPECT_EQ(e.message, "Injected write failure.");
    EXPECT_GE(e.lines, 3);
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST(WriteSeqBufferTest, WriteBeyond2GBIsRefusedWithoutTouchingTheData)
{
    CWriteSeqBuffer buffer;
    ASSERT_EQ(buffer.write("abc", 3), nullptr);
    const uint8_t small[1] = {0};
    // The count is checked before any byte is read from the source.
    EXPECT_TRUE(takeError(buffer.write(small, 0x80000000u)).failed);
    EXPECT_EQ(buffer.getSize(), 3);
    EXPECT_EQ(buffer.segmentCount(), 1);
}

TEST(WriteSeqBufferTest, ClearKeepsOnlyTheFirstSegment)
{
    CWriteSeqBuffer buffer;
    const Bytes data = pattern(9000);
    // Leaves a second segment of 7976 bytes, so a capacity of 1024 after clear() shows that the
    // first segment is the current one again.
    ASSERT_EQ(buffer.write(data.data(), 9000), nullptr);
    buffer.clear();
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(buffer.segmentCount(), 1);
    EXPECT_EQ(buffer.currentCapacity(), 1024);
}

// A seeded mix of writes and texts: every way of reading out gives the bytes of a
// plain vector that received the same writes.
TEST(WriteSeqBufferTest, RandomWritesMatchAPlainVector)
{
    std::mt19937 rng(0x1234u);
    for (int round = 0; round < 20; ++round)
    {
        CWriteSeqBuffer buffer;
        Bytes reference;
        const int steps = 1 + int(rng() % 60);
        for (int s = 0; s < steps; ++s)
        {
            const uint32_t kind = rng() % 3;
            if (kind == 0)
            {
                // About one write in three may reach 39999 bytes and the others stay below 300,
                // which mixes appends inside a segment with writes that overflow it.
                const size_t n = rng() % 3 == 0 ? rng() % 40000 : rng() % 300;
                const Bytes data = pattern(n, uint8_t(rng()));
                ASSERT_EQ(buffer.write(data.data(), uint32_t(n)), nullptr);
                reference.insert(reference.end(), data.begin(), data.end());
            }
            else if (kind == 1)
            {
                std::string text(rng() % 3000, 'a');
                // Zero is left out, as it would end the text early and make the reference longer
                // than the buffer.
                for (auto& c : text)
                    c = char(1 + rng() % 255);
                const bool terminator = rng() % 2 == 0;
                ASSERT_EQ(buffer.writeUTF8(text.c_str(), terminator), nullptr);
                for (const char c : text)
                {
                    uint8_t enc[2];
                    // The cast matters where char is signed: 0xE9 would otherwise become a
                    // negative number instead of code point 233.
                    const int n = zun::encodeUtf8(uint8_t(c), enc);
                    reference.insert(reference.end(), enc, enc + n);
                }
                if (terminator)
                    reference.push_back(0);
            }
            else
            {
                std::vector<uint32_t> text(rng() % 2000);
                // Values from 1 to 0x10FFFF need one to four bytes each. The reference uses the
                // library's own encodeUtf8(), so this compares how characters are split over
                // segments, not the encoding itself.
                for (auto& c : text)
                    c = 1 + rng() % 0x10FFFF;
                text.push_back(0);
                ASSERT_EQ(buffer.writeUTF8(text.data(), false), nullptr);
                for (size_t i = 0; i + 1 < text.size(); ++i)
                {
                    uint8_t enc[4];
                    const int n = zun::encodeUtf8(text[i], enc);
                    reference.insert(reference.end(), enc, enc + n);
                }
            }
        }
        ASSERT_EQ(size_t(buffer.getSize()), reference.size());
        ASSERT_EQ(contents(buffer), reference);
        CRecordingStream target;
        ASSERT_EQ(buffer.writeTo(target), nullptr);
        ASSERT_EQ(target.bytes, reference);
        CByteBuffer out;
        buffer.getData(out);
        ASSERT_EQ(Bytes(out.data(), out.data() + out.size()), reference);
    }
}

} // namespace
