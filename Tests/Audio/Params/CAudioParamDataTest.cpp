/*
 * Checks a store of string and raw items keyed by integer id: its saved form, its handling of
 * malformed input and the way it hands out ids. The tests build the little-endian stream by hand
 * with putU32, feed it through loadBytes and compare what saveBytes or the getters give back. A
 * stream holds an item count, then for each item its id, type (1 string, 2 raw), byte length and
 * bytes. The last id is checked along with the items, because a new id is normally one above it.
 */
#include "Audio/Params/CAudioParamData.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "ParamTestSupport.h"

#include <cstring>

using namespace zun;
using namespace zuntest;

namespace
{

using Bytes = std::vector<uint8_t>;

void putU32(Bytes& b, uint32_t v)
{
    // Low byte first, whatever the byte order of the host: 0x0102 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

CError* loadBytes(CAudioParamData& set, const Bytes& bytes)
{
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return set.load(reader);
}

Bytes saveBytes(const CAudioParamData& set)
{
    CWriteSeqBuffer out;
    // Has to be a non-fatal check, since the fatal ASSERT macros compile only in functions that
    // return void.
    EXPECT_EQ(set.save(out), nullptr);
    return bytesOf(out);
}

TEST(ParamDataTest, WritesTheDocumentedForm)
{
    CAudioParamData set;
    EXPECT_EQ(set.addString(CString("abc")), 1);
    EXPECT_EQ(set.addEmptyRaw(), 2);
    CByteBuffer bytes(2);
    bytes.data()[0] = 0x10;
    bytes.data()[1] = 0x20;
    EXPECT_EQ(set.addRaw(bytes), 3);
    // Removal leaves a gap and renumbers nothing: the saved count is 2 and the ids are 1 and 3.
    set.removeItem(2);
    const Bytes expected = {2,   0,   0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0,    0,   'a',
                            'b', 'c', 3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0x10, 0x20};
    EXPECT_EQ(saveBytes(set), expected);
    CAudioParamData empty;
    EXPECT_EQ(saveBytes(empty), (Bytes{0, 0, 0, 0}));

    CAudioParamData back;
    ASSERT_EQ(loadBytes(back, expected), nullptr);
    EXPECT_EQ(str(back.getString(1)), "abc");
    EXPECT_EQ(back.getRaw(3).size(), 2);
    EXPECT_EQ(back.getRaw(3).data()[1], 0x20);
    EXPECT_EQ(back.lastId(), 3);
}

TEST(ParamDataTest, LoadTracksTheLargestIdAndKeepsLaterDuplicates)
{
    // Id 9 comes first, so the last id has to be a running maximum, not the id read last. Four
    // records give three items, because the second record for id 4 replaces the first.
    const std::pair<int32_t, std::string> items[] = {{9, "t9"}, {4, "first"}, {-7, "neg"}, {4, "second"}};
    Bytes b;
    putU32(b, 4);
    for (const auto& [id, text] : items)
    {
        putU32(b, uint32_t(id));
        putU32(b, 1);
        putU32(b, uint32_t(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    }
    CAudioParamData set;
    ASSERT_EQ(loadBytes(set, b), nullptr);
    EXPECT_EQ(set.lastId(), 9);
    EXPECT_EQ(set.count(), 3);
    EXPECT_EQ(str(set.getString(4)), "second");
    EXPECT_EQ(str(set.getString(-7)), "neg");
    EXPECT_EQ(set.addEmptyRaw(), 10);
}

TEST(ParamDataTest, EmptyAndNegativeCountsGiveAnEmptySet)
{
    // The last two counts are negative as signed 32-bit numbers. They load without error, and the
    // old item and its id must be gone just as with a count of 0.
    for (uint32_t count : {0u, 0x80000000u, 0xFFFFFFFFu})
    {
        CAudioParamData set;
        set.addString(CString("old"));
        Bytes b;
        putU32(b, count);
        EXPECT_EQ(loadBytes(set, b), nullptr);
        EXPECT_EQ(set.count(), 0);
        EXPECT_EQ(set.lastId(), 0);
    }
}

TEST(ParamDataTest, SingleBlankReadsAsEmpty)
{
    Bytes b;
    putU32(b, 2);
    for (auto [id, text] : {std::pair{1u, std::string(" ")}, std::pair{2u, std::string("  ")}})
    {
        putU32(b, id);
        putU32(b, 1);
        putU32(b, uint32_t(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    }
    CAudioParamData set;
    ASSERT_EQ(loadBytes(set, b), nullptr);
    EXPECT_EQ(str(set.getString(1)), "");
    EXPECT_EQ(str(set.getString(2)), "  ");
}

TEST(ParamDataTest, UnknownTypeStopsButKeepsEarlierItems)
{
    Bytes b;
    // The count promises three items but two follow. Loading stops at type 3, before the absent
    // third item could cause a different error.
    putU32(b, 3);
    putU32(b, 5);
    putU32(b, 2);
    putU32(b, 1);
    b.push_back(7);
    putU32(b, 6);
    putU32(b, 3);
    putU32(b, 0);
    CAudioParamData set;
    const std::string text = errorText(loadBytes(set, b));
    EXPECT_NE(text.find("Unknown data type 3 encountered"), std::string::npos) << text;
    EXPECT_EQ(set.getRaw(5).size(), 1);
    // The refused item still counts here: its id is recorded before its type is rejected.
    EXPECT_EQ(set.lastId(), 6);
}

// Lengths are checked against the bytes left before anything is allocated.
TEST(ParamDataTest, OversizedLengthsAreErrors)
{
    for (uint32_t type : {1u, 2u})
        for (uint32_t length : {5u, 61441u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        {
            Bytes b;
            putU32(b, 1);
            putU32(b, 1);
            putU32(b, type);
            putU32(b, length);
            // One byte follows the length, so 5 is already too long. The two largest lengths are
            // negative as signed 32-bit numbers and must be refused as well.
            b.push_back('x');
            CAudioParamData set;
            EXPECT_NE(errorText(loadBytes(set, b)), "") << type << " " << length;
        }
}

TEST(ParamDataTest, IdsNearTheTopDoNotOverflow)
{
    Bytes b;
    putU32(b, 2);
    for (uint32_t id : {1u, 0x7FFFFFFFu})
    {
        putU32(b, id);
        putU32(b, 2);
        putU32(b, 0);
    }
    CAudioParamData set;
    ASSERT_EQ(loadBytes(set, b), nullptr);
    EXPECT_EQ(set.lastId(), INT32_MAX);
    // The next ids are the lowest free positive ones, never a wrapped negative.
    EXPECT_EQ(set.addString(CString("a")), 2);
    EXPECT_EQ(set.addString(CString("b")), 3);
    EXPECT_EQ(set.copyItem(2, set), 4);
    EXPECT_EQ(str(set.getString(4)), "a");
    EXPECT_EQ(set.count(), 5);
}

TEST(ParamDataTest, ItemOperations)
{
    CAudioParamData set;
    const int32_t s = set.addString(CString("x"));
    const int32_t r = set.addEmptyRaw();
    set.removeItem(77);
    EXPECT_EQ(set.count(), 2);
    // Reading an item as the other type gives an empty value, neither an error nor a conversion.
    EXPECT_EQ(str(set.getString(r)), "");
    EXPECT_EQ(set.getRaw(s).size(), 0);
    // Compares addresses: an unknown id yields the one shared empty object, not a new one.
    EXPECT_EQ(&set.getRaw(99), &emptyRawData());
    // A copy within the same set.
    const int32_t c = set.copyItem(s, set);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(str(set.getString(c)), "x");
    // 0 reports that there was nothing to copy, and the count below shows that no item was added.
    EXPECT_EQ(set.copyItem(42, set), 0);
    EXPECT_EQ(set.count(), 3);

    for (int size : {10, 64, 65, 5000})
    {
        CByteBuffer bytes(size);
        std::memset(bytes.data(), 0x5A, size_t(size));
        const int32_t id = set.adoptRaw(bytes);
        EXPECT_EQ(bytes.size(), 0);
        ASSERT_EQ(set.getRaw(id).size(), size);
        EXPECT_EQ(set.getRaw(id).data()[size - 1], 0x5A);
    }
}

TEST(ParamDataTest, AssignKeepsTheLargerLastId)
{
    CAudioParamData a;
    a.addString(CString("1"));
    a.addString(CString("2"));
    a.addString(CString("3"));
    a.removeItem(3);
    CAudioParamData b;
    b.addEmptyRaw();
    // Replaces b's own item 1 but keeps the larger last id, 3 against 1. The next id is therefore
    // 4, and the removed id 3 is not handed out again.
    b.assign(a);
    EXPECT_EQ(b.lastId(), 3);
    EXPECT_EQ(b.count(), 2);
    EXPECT_EQ(str(b.getString(2)), "2");
    EXPECT_EQ(b.addEmptyRaw(), 4);
    // The copy is deep.
    a.clear();
    EXPECT_EQ(str(b.getString(1)), "1");
}

} // namespace
