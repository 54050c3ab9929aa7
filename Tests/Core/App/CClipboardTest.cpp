/*
 * Checks how text travels between CString and the clipboard. Writing replaces the contents with
 * one item in UTF-8; reading picks a text flavour and decodes it as UTF-8, as UTF-16 or byte by
 * byte. Both directions go through the back end set by setClipboardBackend, so each test installs
 * its own before the first call and removes it afterwards. One back end keeps real data, the other
 * fails on request to show what the callers do with errors.
 */
#include "Core/App/CClipboard.h"

#include "Platform/CClipboardBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zun;
using namespace zun::platform;

namespace
{

// Each test gets a clipboard of its own, so nothing leaks between tests.
class ClipboardTest : public testing::Test
{
protected:
    void SetUp() override { setClipboardBackend(&board); }
    void TearDown() override { setClipboardBackend(nullptr); }

    // A failed ASSERT leaves only this helper; the calling test carries on.
    void put(int item, const char* flavour, const std::vector<uint8_t>& data)
    {
        ASSERT_TRUE(board.putFlavour(item, flavour, data.data(), data.size()));
    }
    // Copies the units in the machine's own byte order, two bytes each: 'x' becomes 78 00 on a
    // little-endian machine.
    static std::vector<uint8_t> utf16(const std::vector<uint16_t>& units)
    {
        std::vector<uint8_t> bytes(units.size() * 2);
        // data() of an empty vector may be null, which memcpy must not be given even for zero
        // bytes.
        if (!units.empty())
            std::memcpy(bytes.data(), units.data(), bytes.size());
        return bytes;
    }
    static std::vector<uint8_t> bytes(const std::string& s)
    {
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    // Lists whole code points, so texts compare equal whether they are stored in 8 or 32 bits.
    static std::vector<uint32_t> codes(const CString& s)
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < s.length(); ++i)
            out.push_back(s.charAt(i));
        return out;
    }
    CString read()
    {
        // The old text shows up in the result if a read returns without touching its argument.
        CString text("left over");
        getClipboardText(text);
        return text;
    }

    CLocalClipboard board;
};

TEST_F(ClipboardTest, RoundTripKeepsEveryCharacter)
{
    CString text;
    // Covers UTF-8 sequences of one, two, three and four bytes. The blank after each escape also
    // ends it: \x80 followed directly by 'e' would be read as one longer hex number.
    text.assignUtf8("Gain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end"); // é € U+1F600
    setClipboardText(text);
    int count = 0;
    ASSERT_TRUE(board.itemCount(count));
    EXPECT_EQ(count, 1);
    std::vector<std::string> flavours;
    ASSERT_TRUE(board.itemFlavours(0, flavours));
    EXPECT_EQ(flavours, std::vector<std::string>{kFlavourUtf8Text});
    std::vector<uint8_t> data;
    ASSERT_TRUE(board.flavourData(0, kFlavourUtf8Text, data));
    EXPECT_EQ(data, bytes("Gain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end")); // no terminating 0
    const CString back = read();
    EXPECT_EQ(codes(back), codes(text));
    EXPECT_TRUE(back.is32());
}

TEST_F(ClipboardTest, WritingReplacesEverythingThere)
{
    put(0, "image/png", {1, 2, 3});
    put(1, kFlavourUtf16Text, utf16({'x'}));
    setClipboardText(CString());
    int count = 0;
    ASSERT_TRUE(board.itemCount(count));
    EXPECT_EQ(count, 1);
    // The byte put in beforehand proves that an empty flavour really empties the vector.
    std::vector<uint8_t> data{9};
    ASSERT_TRUE(board.flavourData(0, kFlavourUtf8Text, data));
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(read().isEmpty());
}

TEST_F(ClipboardTest, NoTextGivesAnEmptyText)
{
    EXPECT_TRUE(read().isEmpty());
    put(0, "image/png", {0x89, 'P', 'N', 'G'});
    EXPECT_TRUE(read().isEmpty());
}

// One input for the UTF-16 reader. The expected values are code points, and wide tells whether the
// result needs 32-bit storage, which starts above 0xFF: 0xE9 stays narrow, 0x20AC does not.
struct Utf16Case
{
    const char* what;
    std::vector<uint16_t> units;
    bool oddByte;
    std::vector<uint32_t> expected;
    bool wide;
};

class ClipboardUtf16Test : public ClipboardTest, public testing::WithParamInterface<Utf16Case>
{
};

TEST_P(ClipboardUtf16Test, DecodesUnitsAndCombinesSurrogatePairs)
{
    // The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A surrogate without its
    // partner stays as it is, and a single byte left at the end is dropped.
    std::vector<uint8_t> data = utf16(GetParam().units);
    if (GetParam().oddByte)
        data.push_back(0x41);
    put(0, kFlavourUtf16Text, data);
    const CString text = read();
    EXPECT_EQ(codes(text), GetParam().expected);
    EXPECT_EQ(text.is32(), GetParam().wide);
}

// Pairs from the UTF-16 definition: U+1F600 is D83D DE00, U+10FFFF is DBFF DFFF.
const Utf16Case kUtf16Cases[] = {
    {"latin1", {'a', 0xE9}, false, {'a', 0xE9}, false},
    {"euro", {0x20AC}, false, {0x20AC}, true},
    {"pair", {'a', 0xD83D, 0xDE00, 'b'}, false, {'a', 0x1F600, 'b'}, true},
    {"last", {0xDBFF, 0xDFFF}, false, {0x10FFFF}, true},
    {"first", {0xD800, 0xDC00}, false, {0x10000}, true},
    {"lone high", {0xD83D, 'x'}, false, {0xD83D, 'x'}, true},
    {"lone low", {0xDE00, 0xD83D}, false, {0xDE00, 0xD83D}, true},
    {"odd byte", {'o', 'k'}, true, {'o', 'k'}, false},
    {"empty", {}, false, {}, false},
};
// Test names may hold only letters, digits and underscores, so "lone high" becomes "lone_high".
INSTANTIATE_TEST_SUITE_P(Units, ClipboardUtf16Test, testing::ValuesIn(kUtf16Cases),
                         [](const testing::TestParamInfo<Utf16Case>& info)
                         {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 c = c == ' ' ? '_' : c;
                             return name;
                         });

TEST_F(ClipboardTest, Utf8CutInsideASequenceEndsBeforeIt)
{
    // E2 82 are the first two bytes of a three-byte character.
    put(0, kFlavourUtf8Text, bytes("ab\xE2\x82"));
    EXPECT_EQ(codes(read()), (std::vector<uint32_t>{'a', 'b'}));
}

TEST_F(ClipboardTest, OtherPlainTextIsReadByteByByte)
{
    // 0xFF cannot occur in UTF-8, so getting it back shows that these bytes are not decoded as
    // UTF-8.
    put(0, "text/plain;charset=iso-8859-1", {'c', 0xE9, 0xFF});
    const CString text = read();
    EXPECT_EQ(codes(text), (std::vector<uint32_t>{'c', 0xE9, 0xFF}));
    EXPECT_FALSE(text.is32());
}

TEST_F(ClipboardTest, FirstTextFlavourOfTheFirstItemWithOneWins)
{
    // Item 0 offers no text and is passed over. Item 1 decides, with the UTF-8 flavour that was
    // put first, and item 2 plays no part.
    put(0, "image/png", {1});
    put(1, kFlavourUtf8Text, bytes("utf8"));
    put(1, kFlavourUtf16Text, utf16({'u', '1', '6'}));
    put(2, kFlavourUtf16Text, utf16({'n', 'o'}));
    EXPECT_EQ(codes(read()), (std::vector<uint32_t>{'u', 't', 'f', '8'}));
}

// A back end whose every call fails leaves the text empty and writes nothing.
class BrokenClipboard : public CClipboardBackend
{
public:
    // Sets a usable count even when it reports failure, so a caller that ignores the result would
    // go on reading.
    bool itemCount(int& count) override
    {
        count = 1;
        return countWorks;
    }
    bool itemFlavours(int, std::vector<std::string>& f) override
    {
        f = {kFlavourUtf8Text};
        return false;
    }
    bool flavourData(int, std::string_view, std::vector<uint8_t>&) override { return false; }
    bool clear() override { return false; }
    bool putFlavour(int, std::string_view, const uint8_t*, size_t) override
    {
        ++puts;
        return false;
    }
    bool countWorks = true;
    int puts = 0;
};

TEST(ClipboardFailureTest, FailuresLeaveTheTextEmptyAndTheClipboardAlone)
{
    BrokenClipboard broken;
    setClipboardBackend(&broken);
    CString text("old");
    getClipboardText(text);
    EXPECT_TRUE(text.isEmpty());
    // The first read failed at the flavour list; this one fails a step earlier, at the item count.
    broken.countWorks = false;
    text = "old";
    getClipboardText(text);
    EXPECT_TRUE(text.isEmpty());
    // clear fails here, so the writer has to stop before it puts anything.
    setClipboardText(CString("new"));
    EXPECT_EQ(broken.puts, 0);
    setClipboardBackend(nullptr);
}

} // namespace
