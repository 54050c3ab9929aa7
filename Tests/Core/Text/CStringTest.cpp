/*
 * Checks how a string stores its text, inline or on the heap and in 8-bit or 32-bit characters,
 * and how copying, moving, appending, concatenating and cutting affect that. The parameterized
 * suites build operands with make from code points and a width flag, then read them back through
 * chars, so one comparison serves both widths. Capacities are byte counts that include the
 * terminator, and they are compared where the text is expected on the heap. The tests do not
 * depend on one another's order.
 */
#include "Core/Text/CString.h"
#include "CStringTestUtil.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CObjArray;
using zun::CString;
using zun::CUTF8Buffer;

// ---------------------------------------------------------------------------
// Storage

TEST(CStringStorage, DefaultIsEmptyNarrowInline)
{
    const CString s;
    EXPECT_EQ(s.length(), 0);
    EXPECT_FALSE(s.is32());
    EXPECT_TRUE(s.isInline());
    EXPECT_STREQ(s.c_str(), "");
    // An earlier write to this global would show up here as a length, width or storage unlike that
    // of a default string.
    EXPECT_EQ(zun::g_emptyString.length(), 0);
    EXPECT_FALSE(zun::g_emptyString.is32());
    EXPECT_TRUE(zun::g_emptyString.isInline());
}

// The inline space holds 27 bytes, terminator included: 26 narrow characters need 26 + 1 = 27 and
// fit, 27 need 28 and do not. Wide text takes four bytes per character and four for the
// terminator, so 5 characters need (5 + 1) * 4 = 24 and stay inline, while 6 need 28 and go to the
// heap.
struct BoundaryCase
{
    int length;
    bool is32;
    bool inlineExpected;
    int capacity; // when on the heap
};

class CStringBoundary : public ::testing::TestWithParam<BoundaryCase>
{
};

TEST_P(CStringBoundary, CopyTakesExactlyTheBytesNeeded)
{
    const BoundaryCase& c = GetParam();
    std::u32string text;
    // Wide text starts at 0x400, so a character cut down to 8 bits would not compare equal.
    for (int i = 0; i < c.length; ++i)
        text.push_back(c.is32 ? char32_t(0x400 + i) : char32_t('a' + i % 26));
    const CString source = make(text, c.is32);
    const CString copy(source);
    EXPECT_EQ(copy.is32(), c.is32);
    EXPECT_EQ(copy.isInline(), c.inlineExpected);
    if (!c.inlineExpected)
    {
        EXPECT_EQ(copy.capacity(), c.capacity);
    }
    EXPECT_EQ(chars(copy), text);
    expectTerminated(copy);

    CString assigned;
    assigned = source;
    EXPECT_EQ(assigned.isInline(), c.inlineExpected);
    EXPECT_EQ(chars(assigned), text);

    // The const char* constructor yields 8-bit text, so the wide cases have no counterpart here.
    if (!c.is32)
    {
        const std::string bytes(text.begin(), text.end());
        const CString fromC(bytes.c_str());
        EXPECT_EQ(fromC.isInline(), c.inlineExpected);
        if (!c.inlineExpected)
        {
            EXPECT_EQ(fromC.capacity(), c.capacity);
        }
        EXPECT_STREQ(fromC.c_str(), bytes.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, CStringBoundary,
                         ::testing::ValuesIn(std::vector<BoundaryCase>{
                             {0, false, true, 0},
                             {26, false, true, 0},
                             {27, false, false, 28},
                             {99, false, false, 100},
                             {0, true, true, 0},
                             {5, true, true, 0},
                             {6, true, false, 28},
                             {9, true, false, 40},
                         }));

// A heap block that is too small is replaced by one of the needed size plus a quarter of the old
// capacity plus 8, reckoned in characters of the string's width. Narrow 99 to 150 gives 151 + 100
// / 4 + 8 = 184 bytes. For wide 9 to 20 the old 40 bytes are 10 characters, a quarter rounds down
// to 2, and the result is 84 + 2 * 4 + 8 * 4 = 124 bytes.
struct GrowthCase
{
    int fromLength;
    bool is32;
    int fromCapacity;
    int toLength;
    int toCapacity;
};

class CStringGrowth : public ::testing::TestWithParam<GrowthCase>
{
};

TEST_P(CStringGrowth, AddsAQuarterAndAConstant)
{
    const GrowthCase& c = GetParam();
    std::u32string text;
    for (int i = 0; i < c.fromLength; ++i)
        text.push_back(c.is32 ? char32_t(0x1000 + i) : char32_t('A' + i % 26));
    CString s(make(text, c.is32));
    // Text that leaves the inline space gets an exact block instead, so the growth rule shows only
    // from a string already on the heap.
    ASSERT_FALSE(s.isInline());
    ASSERT_EQ(s.capacity(), c.fromCapacity);

    s.setLength(c.toLength, true);
    EXPECT_EQ(s.capacity(), c.toCapacity);
    EXPECT_EQ(s.length(), c.toLength);
    // Passing true to setLength keeps the old text. The characters added behind it have no defined
    // value to check, so the comparison stops at the old length.
    EXPECT_EQ(chars(s.mid(0, c.fromLength)), text);
    expectTerminated(s);
}

INSTANTIATE_TEST_SUITE_P(Widths, CStringGrowth,
                         ::testing::ValuesIn(std::vector<GrowthCase>{
                             {99, false, 100, 150, 151 + 25 + 8},
                             {99, false, 100, 100, 101 + 25 + 8},
                             {9, true, 40, 20, 84 + 8 + 32},
                             {27, true, 112, 40, 164 + 28 + 32},
                         }));

TEST(CStringStorage, HeapBlockIsKeptAndNeverShrinks)
{
    CString s(std::string(40, 'x').c_str());
    ASSERT_EQ(s.capacity(), 41);
    // Three characters would fit inline, yet the 41-byte block stays, so going back to 40 needs no
    // allocation.
    s.setLength(3, true);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), 41);
    EXPECT_STREQ(s.c_str(), "xxx");
    s.setLength(40, false); // fits: no new block
    EXPECT_EQ(s.capacity(), 41);
    s = "short";
    EXPECT_FALSE(s.isInline());
    EXPECT_STREQ(s.c_str(), "short");
    s.clear();
    EXPECT_EQ(s.length(), 0);
    EXPECT_FALSE(s.isInline());
    EXPECT_STREQ(s.c_str(), "");
}

// The first heap block is exact: 30 narrow characters give 31 bytes and 8 wide ones (8 + 1) * 4 =
// 36, without the extra added when a heap block grows.
TEST(CStringStorage, InlineTextMovesOutWithItsContents)
{
    CString s("abc");
    s.setLength(30, true);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), 31);
    EXPECT_EQ(std::string(s.c_str(), 3), "abc");
    expectTerminated(s);

    CString w = wide(U"\u0100\u0101");
    ASSERT_TRUE(w.isInline());
    w.setLength(8, true);
    EXPECT_EQ(w.capacity(), 36);
    EXPECT_EQ(w.charAt(0), 0x100u);
    EXPECT_EQ(w.charAt(1), 0x101u);
    expectTerminated(w);
}

// Widening needs (length + 1) * 4 bytes. 26 characters are inline as bytes but need 108 when wide,
// and 60 start in a 61-byte block that cannot hold 244. The new block is exact in both cases, with
// no quarter added.
struct WidenCase
{
    int length;
    bool inlineAfter;
    int capacityAfter;
};

class CStringMakeWide : public ::testing::TestWithParam<WidenCase>
{
};

TEST_P(CStringMakeWide, ConvertsInPlaceOrIntoAnExactBlock)
{
    const WidenCase& c = GetParam();
    std::u32string text;
    for (int i = 0; i < c.length; ++i)
        text.push_back(char32_t(0x80 + i)); // bytes above 127 must not sign-extend
    CString s = narrow(text);
    // Widening within the same storage makes four-byte characters overlap bytes still to be read.
    // The codes in the text are distinct, so a wrong order of conversion would show.
    s.makeWide(s.length());
    EXPECT_TRUE(s.is32());
    EXPECT_EQ(s.isInline(), c.inlineAfter);
    if (!c.inlineAfter)
    {
        EXPECT_EQ(s.capacity(), c.capacityAfter);
    }
    EXPECT_EQ(chars(s), text);
    expectTerminated(s);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CStringMakeWide,
                         ::testing::ValuesIn(std::vector<WidenCase>{
                             {0, true, 0},
                             {5, true, 0},
                             {6, false, 28},
                             {26, false, 108},
                             {60, false, 244},
                         }));

TEST(CStringStorage, MakeWideKeepsALargeEnoughBlock)
{
    CString s(std::string(30, 'q').c_str());
    // This leaves a block of 201 + 31 / 4 + 8 = 216 bytes. Thirty wide characters need 31 * 4 =
    // 124, so makeWide can work inside it.
    s.setLength(200, true);
    const int capacity = s.capacity();
    s.setLength(30, true);
    s.makeWide(30);
    EXPECT_EQ(s.capacity(), capacity);
    EXPECT_EQ(chars(s), std::u32string(30, U'q'));
}

TEST(CStringStorage, MakeWideNeverWritesPastTheText)
{
    CString s("abcde");
    // The argument is far larger than the text. The length must stay 5 and the terminator must
    // follow the fifth character.
    s.makeWide(1000);
    EXPECT_TRUE(s.is32());
    EXPECT_EQ(chars(s), U"abcde");
    expectTerminated(s);
}

// A heap block changes owner by pointer, so its address survives the move and the source becomes
// an empty inline string. Inline text lies inside the object and has no block to hand over, so its
// characters and width are copied.
TEST(CStringStorage, MoveStealsHeapBlocksAndCopiesInlineText)
{
    CString heap(std::string(50, 'h').c_str());
    const char* block = heap.c_str();
    CString moved(std::move(heap));
    EXPECT_EQ(moved.c_str(), block);
    EXPECT_EQ(moved.length(), 50);
    EXPECT_EQ(heap.length(), 0);
    EXPECT_TRUE(heap.isInline());
    EXPECT_STREQ(heap.c_str(), "");

    CString small = wide(U"\u4e2d\u6587");
    CString movedSmall(std::move(small));
    EXPECT_TRUE(movedSmall.isInline());
    EXPECT_TRUE(movedSmall.is32());
    EXPECT_EQ(chars(movedSmall), U"\u4e2d\u6587");

    // The target owns a block of its own here, which move assignment has to replace with the other
    // one.
    CString target(std::string(40, 't').c_str());
    target = std::move(moved);
    EXPECT_EQ(target.c_str(), block);
    EXPECT_EQ(moved.length(), 0);
    target = std::move(movedSmall);
    EXPECT_EQ(chars(target), U"\u4e2d\u6587");

    CObjArray<CString> list;
    list.add("one");
    list.add(CString("two"));
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(list[1] == "two");
}

// ---------------------------------------------------------------------------
// Widths

TEST(CStringWidth, AssignmentTakesTheSourceWidth)
{
    // Assignment replaces the width along with the text, even if the new characters would fit the
    // old width: wide "ab" makes s wide, and a literal makes it 8-bit again.
    CString s("plain");
    s = wide(U"ab");
    EXPECT_TRUE(s.is32());
    EXPECT_EQ(chars(s), U"ab");
    s = narrow(U"cd");
    EXPECT_FALSE(s.is32());
    EXPECT_STREQ(s.c_str(), "cd");
    s = wide(U"\u20ac");
    s = "bytes";
    EXPECT_FALSE(s.is32());
    EXPECT_STREQ(s.c_str(), "bytes");
}

// The result is wide when either operand is, whatever the characters: an empty narrow string plus
// wide "xyz" is wide. The row of 25 and 10 narrow characters needs 36 bytes, so it leaves the
// inline space during the append.
struct AppendCase
{
    std::u32string_view left;
    bool left32;
    std::u32string_view right;
    bool right32;
    bool result32;
};

class CStringAppend : public ::testing::TestWithParam<AppendCase>
{
};

TEST_P(CStringAppend, FollowsTheWidthRules)
{
    const AppendCase& c = GetParam();
    const CString a = make(c.left, c.left32);
    const CString b = make(c.right, c.right32);
    std::u32string expected(c.left);
    expected += c.right;

    CString s(a);
    s.append(b);
    EXPECT_EQ(s.is32(), c.result32);
    EXPECT_EQ(chars(s), expected);
    expectTerminated(s);

    const CString sum = a + b;
    EXPECT_EQ(sum.is32(), c.result32);
    EXPECT_EQ(chars(sum), expected);

    CString part(a);
    // The arguments are a start and a count, so this adds the second and third characters of b.
    // The right operands are not empty, which keeps substr(1, 2) from throwing.
    part.appendMid(b, 1, 2);
    EXPECT_EQ(chars(part), std::u32string(c.left) + std::u32string(c.right.substr(1, 2)));
}

INSTANTIATE_TEST_SUITE_P(Pairs, CStringAppend,
                         ::testing::ValuesIn(std::vector<AppendCase>{
                             {U"abc", false, U"d\u00e9f", false, false},
                             {U"abc", false, U"def", true, true},
                             {U"\u0100bc", true, U"d\u00fff", false, true},
                             {U"abc", true, U"\U0001F600de", true, true},
                             {U"", false, U"xyz", true, true},
                             {U"0123456789012345678901234", false, U"0123456789", false, false},
                             {U"abcd", true, U"0123456789012345678901234567890123456789", false, true},
                         }));

// A const char* operand gives one character per byte, without UTF-8 decoding: the byte E9 becomes
// U+00E9 and must not sign-extend where char is signed.
TEST(CStringConcat, CStringOperandsAreBytes)
{
    EXPECT_STREQ((CString("ab") + "cd").c_str(), "abcd");
    const CString left = "x/" + CString("y");
    EXPECT_FALSE(left.is32());
    EXPECT_STREQ(left.c_str(), "x/y");
    const CString w = wide(U"\u03a9") + "\xe9!";
    EXPECT_TRUE(w.is32());
    EXPECT_EQ(chars(w), U"\u03a9\u00e9!");
    const CString w2 = "\xe9" + wide(U"\u03a9");
    EXPECT_TRUE(w2.is32());
    EXPECT_EQ(chars(w2), U"\u00e9\u03a9");

    CString s("path");
    s.appendChar('/');
    s.appendChar('.');
    EXPECT_STREQ(s.c_str(), "path/.");
    CString ws = wide(U"\u0100");
    ws.appendChar('/');
    EXPECT_EQ(chars(ws), U"\u0100/");
}

// The source lies inside the string being changed, so its old text must stay readable until it is
// copied. Twenty characters become 40 and move to a 41-byte block; adding the two from offset 38
// needs 43 bytes, so the block is replaced while the source pointer still aims at the old one.
TEST(CStringConcat, AppendingToItselfDoublesTheText)
{
    CString s(std::string(20, 'a').c_str());
    s.append(s);
    EXPECT_EQ(std::string(s.c_str()), std::string(40, 'a'));
    s.append(s.c_str() + 38);
    EXPECT_EQ(std::string(s.c_str()), std::string(42, 'a'));
    CString w = wide(U"\u0101\u0102\u0103");
    // A count of -1 reaches to the end as it was before the append, so two characters are added
    // and the length becomes 5.
    w.appendMid(w, 1, -1);
    EXPECT_EQ(chars(w), U"\u0101\u0102\u0103\u0102\u0103");
    CString t("hello world, long enough for a heap block");
    // Source and destination overlap in one block, so no character may be overwritten before it is
    // read.
    t = t.c_str() + 6;
    EXPECT_STREQ(t.c_str(), "world, long enough for a heap block");
}

// A count of -1 reaches to the end, -5 gives nothing, and a count past the end is cut to what is
// left. A negative start is taken as 0 without shortening the count: (-3, 2) on "abc" gives "ab".
struct MidCase
{
    std::u32string_view text;
    bool is32;
    int start;
    int count;
    std::u32string_view expected;
    bool expected32;
};

class CStringMid : public ::testing::TestWithParam<MidCase>
{
};

// A nonempty cut keeps the source width even if its characters fit in a byte, as with "abc" from
// wide text. An empty result is 8-bit, even from a wide source.
TEST_P(CStringMid, CutsAndKeepsTheSourceWidth)
{
    const MidCase& c = GetParam();
    const CString m = make(c.text, c.is32).mid(c.start, c.count);
    EXPECT_EQ(chars(m), c.expected);
    EXPECT_EQ(m.is32(), c.expected32);
    expectTerminated(m);
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringMid,
                         ::testing::ValuesIn(std::vector<MidCase>{
                             {U"abcdef", false, 1, 3, U"bcd", false},
                             {U"abcdef", false, 2, -1, U"cdef", false},
                             {U"abcdef", false, 4, 10, U"ef", false},
                             {U"abcdef", false, 6, -1, U"", false},
                             {U"abcdef", false, 2, 0, U"", false},
                             {U"abcdef", false, 2, -5, U"", false},
                             {U"abc\u0100ef", true, 0, 3, U"abc", true},
                             {U"abc\u0100ef", true, 3, -1, U"\u0100ef", true},
                             {U"abc\u0100ef", true, 6, -1, U"", false},
                             {U"abc", false, -3, 2, U"ab", false},
                         }));

} // namespace
