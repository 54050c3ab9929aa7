/*
 * Checks when the buffered output stream keeps bytes and when it hands them to its target. The
 * recording target logs the size of each call, so the tests see the moments at which the
 * 32768-byte buffer is emptied as well as the bytes. A stream must be opened before it is written
 * to, and flushed before it is opened on another target while bytes are waiting. Targets are
 * declared before the stream, because its destructor still writes what is left.
 */
#include "Core/Streams/COutputBufStream.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::COutputBufStream;

// The values repeat only every 256 bytes, so a small shift or a lost byte changes the comparison.
// A different seed keeps later data distinguishable from the prefill.
Bytes pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 13 + seed);
    return b;
}

// Opens the stream on target and puts fill bytes into it without a target call.
void prefill(COutputBufStream& stream, CRecordingStream& target, int fill)
{
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(stream.open(target), nullptr);
    const Bytes data = pattern(size_t(fill));
    if (fill > 0)
    {
        ASSERT_EQ(stream.write(data.data(), uint32_t(fill)), nullptr);
    }
    ASSERT_EQ(stream.getFill(), fill);
    // Holds only for a fill of at most 32768, since one byte more would already cause a target
    // call.
    ASSERT_TRUE(target.calls.empty());
}

TEST(OutputBufStreamTest, ExactlyFullBufferWaitsForTheNextByte)
{
    CRecordingStream target;
    COutputBufStream stream;
    prefill(stream, target, 32000);
    const Bytes more = pattern(769, 5);
    ASSERT_EQ(stream.write(more.data(), 768), nullptr);
    // 32000 + 768 is exactly 32768, yet the full buffer is kept until another byte needs room.
    EXPECT_EQ(stream.getFill(), 32768);
    EXPECT_TRUE(target.calls.empty());

    // This byte finds no room, so the full buffer goes out in one call and the byte becomes the
    // first one in the emptied buffer.
    ASSERT_EQ(stream.write(more.data() + 768, 1), nullptr);
    EXPECT_EQ(target.calls, (std::vector<uint32_t>{32768}));
    EXPECT_EQ(stream.getFill(), 1);
    ASSERT_EQ(stream.flush(), nullptr);
}

TEST(OutputBufStreamTest, LargeRestGoesStraightToTheTarget)
{
    CRecordingStream target;
    COutputBufStream stream;
    prefill(stream, target, 100);
    const Bytes data = pattern(70000, 9);
    ASSERT_EQ(stream.write(data.data(), 70000), nullptr);
    // The 100 waiting bytes are topped up with 32668 new ones to fill the buffer. The other 70000
    // - 32668 = 37332 bytes are more than a buffer holds and go out in a single call, so nothing
    // stays behind.
    EXPECT_EQ(target.calls, (std::vector<uint32_t>{32768, 37332}));
    EXPECT_EQ(stream.getFill(), 0);
    Bytes expected = pattern(100);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(target.bytes, expected);
}

TEST(OutputBufStreamTest, TextHandsTheBufferOnBeforeATwoByteCharacter)
{
    CRecordingStream target;
    COutputBufStream stream;
    prefill(stream, target, 32765);
    ASSERT_EQ(stream.writeUTF8("ab\xE9", true), nullptr);
    // After "ab" the fill is 32767 and one byte is free, but \xE9 takes two in UTF-8. The buffer
    // goes out one byte short so that the character stays whole; its two bytes and the terminator
    // make the new fill of 3.
    EXPECT_EQ(target.calls, (std::vector<uint32_t>{32767}));
    EXPECT_EQ(stream.getFill(), 3);
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(Bytes(target.bytes.end() - 3, target.bytes.end()), (Bytes{0xC3, 0xA9, 0x00}));
}

// A text whose last character ends exactly at the buffer's end: the terminator
// goes into the next buffer, never past this one.
struct FullCase
{
    const char* name;
    bool wide;
    int fill;
};

class BufTerminatorTest : public testing::TestWithParam<FullCase>
{
};

TEST_P(BufTerminatorTest, TerminatorAfterAnExactlyFullBuffer)
{
    const FullCase& c = GetParam();
    CRecordingStream target;
    COutputBufStream stream;
    prefill(stream, target, c.fill);
    Bytes expected = pattern(size_t(c.fill));
    if (c.wide)
    {
        // U+1F600 takes four bytes, so a fill of 32764 ends exactly at 32768. The narrow case gets
        // there with 32766 and a two-byte character.
        const uint32_t text[] = {0x1F600, 0};
        ASSERT_EQ(stream.writeUTF8(text, true), nullptr);
        expected.insert(expected.end(), {0xF0, 0x9F, 0x98, 0x80});
    }
    else
    {
        ASSERT_EQ(stream.writeUTF8("\xE9", true), nullptr);
        expected.insert(expected.end(), {0xC3, 0xA9});
    }
    expected.push_back(0);
    EXPECT_EQ(target.calls, (std::vector<uint32_t>{32768}));
    // The one byte left is the terminator, which had to wait for the emptied buffer.
    EXPECT_EQ(stream.getFill(), 1);
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(target.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Buf, BufTerminatorTest,
                         testing::Values(FullCase{"Narrow", false, 32766}, FullCase{"Wide", true, 32764}),
                         [](const testing::TestParamInfo<FullCase>& info)
                         { return std::string(info.param.name); });

TEST(OutputBufStreamTest, OpenRefusesUnflushedBytes)
{
    CRecordingStream first;
    CRecordingStream second;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(first), nullptr);
    ASSERT_EQ(stream.write("abc", 3), nullptr);
    EXPECT_EQ(takeError(stream.open(second)).message, "A previously opened stream was not flushed.");
    // The refused open leaves the stream attached to the first target, so this flush still
    // delivers "abc" there and clears the way for the second open.
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(first.bytes, (Bytes{'a', 'b', 'c'}));
    ASSERT_EQ(stream.open(second), nullptr);
    ASSERT_EQ(stream.write("d", 1), nullptr);
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(second.bytes, (Bytes{'d'}));
}

TEST(OutputBufStreamTest, FlushOfNothingMakesNoCall)
{
    CRecordingStream target;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(target), nullptr);
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_TRUE(target.calls.empty());
}

TEST(OutputBufStreamTest, WritingBeforeOpenFails)
{
    COutputBufStream stream;
    EXPECT_TRUE(takeError(stream.write("a", 1)).failed);
    EXPECT_TRUE(takeError(stream.writeUTF8("a", true)).failed);
}

TEST(OutputBufStreamTest, FailedFlushDropsTheBytes)
{
    CRecordingStream target;
    target.failAtCall = 0;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(target), nullptr);
    ASSERT_EQ(stream.write("abc", 3), nullptr);
    EXPECT_EQ(takeError(stream.flush()).message, "Injected write failure.");
    // The buffer is emptied even though the target refused the bytes. The second flush therefore
    // succeeds without a target call, and a caller must treat the first error as a loss of data,
    // not as something to retry.
    EXPECT_EQ(stream.getFill(), 0);
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(target.calls.size(), 1u);
}

TEST(OutputBufStreamTest, DestructorFlushes)
{
    CRecordingStream target;
    {
        // The inner scope ends the stream's life before the target is compared.
        COutputBufStream stream;
        ASSERT_EQ(stream.open(target), nullptr);
        ASSERT_EQ(stream.write("tail", 4), nullptr);
    }
    EXPECT_EQ(target.bytes, (Bytes{'t', 'a', 'i', 'l'}));
}

// A seeded mix of writes and texts reaches the target unchanged.
TEST(OutputBufStreamTest, RandomWritesReachTheTargetUnchanged)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(0x1234u);
    for (int round = 0; round < 20; ++round)
    {
        CRecordingStream target;
        Bytes reference;
        {
            COutputBufStream stream;
            ASSERT_EQ(stream.open(target), nullptr);
            for (int s = 0; s < 80; ++s)
            {
                const uint32_t kind = rng() % 3;
                if (kind == 0)
                {
                    // About one write in four may be up to 99999 bytes long, to reach the path for
                    // data larger than the buffer; the others mostly gather in it.
                    const size_t n = rng() % 4 == 0 ? rng() % 100000 : rng() % 500;
                    const Bytes data = pattern(n, uint8_t(rng()));
                    ASSERT_EQ(stream.write(data.data(), uint32_t(n)), nullptr);
                    reference.insert(reference.end(), data.begin(), data.end());
                }
                else if (kind == 1)
                {
                    std::string text(rng() % 5000, 'a');
                    // Zero is left out because it would end the text early.
                    for (auto& c : text)
                        c = char(1 + rng() % 255);
                    ASSERT_EQ(stream.writeUTF8(text.c_str(), true), nullptr);
                    for (const char c : text)
                    {
                        uint8_t enc[2];
                        // The reference uses the library's own encoder, so this test judges the
                        // buffering and not the encoding.
                        const int n = zun::encodeUtf8(uint8_t(c), enc);
                        reference.insert(reference.end(), enc, enc + n);
                    }
                    reference.push_back(0);
                }
                else
                {
                    std::vector<uint32_t> text(rng() % 3000);
                    // Surrogates can occur here. The reference takes as many bytes as encodeUtf8
                    // reports for them, and the stream has to agree.
                    for (auto& c : text)
                        c = 1 + rng() % 0x10FFFF;
                    // The zero only ends the input. No terminator is asked for, so the reference
                    // loop stops before it.
                    text.push_back(0);
                    ASSERT_EQ(stream.writeUTF8(text.data(), false), nullptr);
                    for (size_t i = 0; i + 1 < text.size(); ++i)
                    {
                        uint8_t enc[4];
                        const int n = zun::encodeUtf8(text[i], enc);
                        reference.insert(reference.end(), enc, enc + n);
                    }
                }
            }
            // Flushing here lets the test see an error, which the destructor could not return.
            ASSERT_EQ(stream.flush(), nullptr);
        }
        ASSERT_EQ(target.bytes, reference) << "round " << round;
    }
}

} // namespace
