/*
 * Checks that the memory reader never steps outside its ten-byte array, whether by reading,
 * skipping or seeking. Each test builds its own reader, moves it, and then compares the returned
 * error text and the position. The shared rule is that a refused step leaves the position where it
 * was, so the same reader can be asked again. Two parameterised suites run tables of counts and
 * seek targets through that rule.
 */
#include "Core/Streams/CMemoryReader.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CMemoryReader;
using zun::CMemoryReaderStatic;

const Bytes kData{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Starts from -1, which no caller expects, so a call that succeeds without storing a position
// still shows up as a mismatch.
int64_t positionOf(CMemoryReader& reader)
{
    int64_t position = -1;
    EXPECT_EQ(reader.getPosition(position), nullptr);
    return position;
}

TEST(MemoryReaderTest, ReadOfTheRemainingBytesThenOneMore)
{
    CMemoryReader reader(kData.data(), 10);
    uint8_t buffer[16] = {};
    ASSERT_EQ(reader.skip(4), nullptr);
    ASSERT_EQ(reader.read(buffer, 6), nullptr);
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(kData.begin() + 4, kData.end()));
    EXPECT_EQ(positionOf(reader), 10);
    EXPECT_EQ(takeError(reader.read(buffer, 1)).message,
              "Premature end of memory resource while reading (pos 10, count 1, size 10).");
    EXPECT_EQ(positionOf(reader), 10);
    // A count of 0 at the very end does not pass the end, so it succeeds where a count of 1 was
    // just refused.
    ASSERT_EQ(reader.read(buffer, 0), nullptr);
}

// Counts and positions that would wrap a 32-bit sum are refused like any other
// step past the end, and the position stays.
struct BoundsCase
{
    const char* name;
    int32_t start;
    uint32_t readCount;
    int32_t skipCount;
};

// From position 5, a count of 0xFFFFFFFF gives 4 in a 32-bit sum, which would look like a place
// inside the ten bytes. The negative skips show that moving backwards by skip is refused too, even
// where the target, 5 - 1 = 4, exists.
const BoundsCase kBoundsCases[] = {
    {"OneTooMany", 5, 6, 6},
    {"WrapsThirtyTwoBits", 5, 0xFFFFFFFFu, INT32_MAX},
    {"From2GB", 0, 0x80000000u, INT32_MIN},
    {"NegativeSkip", 5, 100, -1},
};

class MemoryBoundsTest : public testing::TestWithParam<BoundsCase>
{
};

TEST_P(MemoryBoundsTest, NeverPastTheEnd)
{
    const BoundsCase& c = GetParam();
    CMemoryReader reader(kData.data(), 10);
    ASSERT_EQ(reader.setPosition(c.start), nullptr);
    uint8_t buffer[16] = {};
    const ErrorInfo readError = takeError(reader.read(buffer, c.readCount));
    EXPECT_EQ(readError.message, "Premature end of memory resource while reading (pos " +
                                     std::to_string(c.start) + ", count " + std::to_string(c.readCount) +
                                     ", size 10).");
    // The skip runs on the same reader, so its message also proves that the refused read did not
    // move the position.
    const ErrorInfo skipError = takeError(reader.skip(c.skipCount));
    EXPECT_EQ(skipError.message, "Premature end of memory resource while skipping (pos " +
                                     std::to_string(c.start) + ", count " + std::to_string(c.skipCount) +
                                     ", size 10).");
    EXPECT_EQ(positionOf(reader), c.start);
}

INSTANTIATE_TEST_SUITE_P(Memory, MemoryBoundsTest, testing::ValuesIn(kBoundsCases),
                         [](const testing::TestParamInfo<BoundsCase>& info)
                         { return std::string(info.param.name); });

struct SeekCase
{
    int64_t position;
    bool ok;
};

class MemorySeekTest : public testing::TestWithParam<SeekCase>
{
};

TEST_P(MemorySeekTest, PositionsFromZeroToTheSize)
{
    CMemoryReader reader(kData.data(), 10);
    ASSERT_EQ(reader.setPosition(3), nullptr);
    const ErrorInfo e = takeError(reader.setPosition(GetParam().position));
    EXPECT_EQ(e.failed, !GetParam().ok);
    if (GetParam().ok)
    {
        EXPECT_EQ(positionOf(reader), GetParam().position);
    }
    else
    {
        EXPECT_EQ(e.message, "Positioning beyond memory resource end (newpos " +
                                 std::to_string(GetParam().position) + ", size 10).");
        EXPECT_EQ(positionOf(reader), 3);
    }
}

// 10 is allowed because the position just after the last byte is a valid place to stand; 11 is
// not. (1 << 32) + 5 would become 5 if it were cut to 32 bits and would then be accepted by
// mistake.
INSTANTIATE_TEST_SUITE_P(Memory, MemorySeekTest,
                         testing::Values(SeekCase{0, true}, SeekCase{10, true}, SeekCase{11, false},
                                         SeekCase{-1, false}, SeekCase{INT64_MIN, false},
                                         SeekCase{(int64_t(1) << 32) + 5, false}));

TEST(MemoryReaderTest, ReadAvailableLowersTheCount)
{
    CMemoryReader reader(kData.data(), 10);
    uint8_t buffer[100] = {};
    uint32_t count = 100;
    ASSERT_EQ(reader.readAvailable(buffer, count), nullptr);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(Bytes(buffer, buffer + 10), kData);
    count = 100;
    ASSERT_EQ(reader.readAvailable(buffer, count), nullptr);
    EXPECT_EQ(count, 0u);
    // The count is far larger than the buffer, which is harmless only because the reader is at its
    // end and has nothing left to copy.
    count = 0xFFFFFFFFu;
    ASSERT_EQ(reader.readAvailable(buffer, count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(MemoryReaderTest, OnlyTheStaticReaderOffersItsBytes)
{
    CMemoryReader plain(kData.data(), 10);
    EXPECT_EQ(plain.getDataPtr(), nullptr);

    CMemoryReaderStatic fixed(kData.data(), 10);
    EXPECT_EQ(fixed.getDataPtr(), kData.data());
    ASSERT_EQ(fixed.skip(9), nullptr);
    // The pointer follows the position: after skipping 9 bytes it points at the last one, and at
    // the end there is no byte to point at, so it is null. The size stays 10 throughout.
    EXPECT_EQ(fixed.getDataPtr(), kData.data() + 9);
    ASSERT_EQ(fixed.skip(1), nullptr);
    EXPECT_EQ(fixed.getDataPtr(), nullptr);
    int64_t size = 0;
    ASSERT_EQ(fixed.getSize(size), nullptr);
    EXPECT_EQ(size, 10);
}

TEST(MemoryReaderTest, NegativeSizeIsEmpty)
{
    // The pointer is valid, so only the size, taken as 0 instead of -5, can make the one-byte read
    // fail.
    CMemoryReader reader(kData.data(), -5);
    int64_t size = -1;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 0);
    uint8_t b = 0;
    EXPECT_TRUE(takeError(reader.read(&b, 1)).failed);
}

} // namespace
