#include "Core/Text/CString.h"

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

using zun::CObjArray;
using zun::CString;
using zun::CUTF8Buffer;

constexpr uint32_t kSeed = 0x1234u;

// 8-bit string holding the given codes (each at most 255).
CString narrow(std::u32string_view text)
{
    CString s;
    s.setLength(int(text.size()), false);
    for (size_t i = 0; i < text.size(); ++i)
    {
        EXPECT_LT(uint32_t(text[i]), 0x100u) << "not an 8-bit character";
        s.data8()[i] = char(uint8_t(text[i]));
    }
    return s;
}

// 32-bit string holding the given code points, whatever their values.
CString wide(std::u32string_view text)
{
    CString s;
    s.makeWide(0);
    s.setLength(int(text.size()), false);
    for (size_t i = 0; i < text.size(); ++i)
        s.data32()[i] = uint32_t(text[i]);
    return s;
}

CString make(std::u32string_view text, bool is32)
{
    return is32 ? wide(text) : narrow(text);
}

std::u32string chars(const CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i)
        out.push_back(char32_t(s.charAt(i)));
    return out;
}

// The terminator must always follow the last character.
void expectTerminated(const CString& s)
{
    EXPECT_EQ(s.charAt(s.length()), 0u);
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

std::string printable(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text)
    {
        if (c >= 32 && c < 127)
            out.push_back(char(c));
        else
        {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u%X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Storage

TEST(CStringStorage, DefaultIsEmptyNarrowInline)
{
    const CString s;
    EXPECT_EQ(s.length(), 0);
    EXPECT_FALSE(s.is32());
    EXPECT_TRUE(s.isInline());
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(zun::g_emptyString.length(), 0);
    EXPECT_FALSE(zun::g_emptyString.is32());
    EXPECT_TRUE(zun::g_emptyString.isInline());
}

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
    ASSERT_FALSE(s.isInline());
    ASSERT_EQ(s.capacity(), c.fromCapacity);

    s.setLength(c.toLength, true);
    EXPECT_EQ(s.capacity(), c.toCapacity);
    EXPECT_EQ(s.length(), c.toLength);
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
    s.makeWide(1000);
    EXPECT_TRUE(s.is32());
    EXPECT_EQ(chars(s), U"abcde");
    expectTerminated(s);
}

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

TEST(CStringConcat, AppendingToItselfDoublesTheText)
{
    CString s(std::string(20, 'a').c_str());
    s.append(s);
    EXPECT_EQ(std::string(s.c_str()), std::string(40, 'a'));
    s.append(s.c_str() + 38);
    EXPECT_EQ(std::string(s.c_str()), std::string(42, 'a'));
    CString w = wide(U"\u0101\u0102\u0103");
    w.appendMid(w, 1, -1);
    EXPECT_EQ(chars(w), U"\u0101\u0102\u0103\u0102\u0103");
    CString t("hello world, long enough for a heap block");
    t = t.c_str() + 6;
    EXPECT_STREQ(t.c_str(), "world, long enough for a heap block");
}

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

// ---------------------------------------------------------------------------
// Comparison and search

struct CompareCase
{
    std::u32string_view a;
    bool a32;
    std::u32string_view b;
    bool b32;
    int expected;
};

class CStringCompare : public ::testing::TestWithParam<CompareCase>
{
};

TEST_P(CStringCompare, OrdersByCharacterCode)
{
    const CompareCase& c = GetParam();
    const CString a = make(c.a, c.a32);
    const CString b = make(c.b, c.b32);
    EXPECT_EQ(sign(CString::compare(a, b)), c.expected);
    EXPECT_EQ(sign(CString::compare(b, a)), -c.expected);
    EXPECT_EQ(a == b, c.expected == 0);
    EXPECT_EQ(a != b, c.expected != 0);
    EXPECT_EQ(a < b, c.expected < 0);
}

INSTANTIATE_TEST_SUITE_P(Pairs, CStringCompare,
                         ::testing::ValuesIn(std::vector<CompareCase>{
                             {U"abc", false, U"abd", false, -1},
                             {U"ab", false, U"abc", false, -1},
                             {U"abc", false, U"abc", true, 0},
                             {U"B", false, U"a", false, -1},
                             {U"", false, U"", true, 0},
                             {U"", false, U"a", false, -1},
                             {U"\u00e9", false, U"z", false, 1},
                             {U"\u00e9", false, U"\u0100", true, -1},
                             {U"ab\u00ff", false, U"ab\u0100", true, -1},
                             {U"\u4e00x", true, U"\u4e00", true, 1},
                             {U"\U0001F600", true, U"\uffff", true, 1},
                             {U"abc", true, U"abd", false, -1},
                             {std::u32string_view(U"a\0b", 3), false, U"a", false, 1},
                         }));

TEST(CStringCompare, AgainstACStringAsBytes)
{
    EXPECT_EQ(CString::compare(CString("abc"), "abc"), 0);
    EXPECT_LT(CString::compare(CString("ab"), "abc"), 0);
    EXPECT_GT(CString::compare(CString("b"), "abc"), 0);
    EXPECT_LT(CString::compare("B", CString("a")), 0);
    EXPECT_EQ(CString::compare(wide(U"\u00e9t\u00e9"), "\xe9t\xe9"), 0);
    EXPECT_GT(CString::compare(wide(U"\u0100"), "\xff"), 0);
    EXPECT_LT(CString::compare(CString("\x7f"), "\x80"), 0);
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE("x" == CString("x"));
    EXPECT_TRUE(CString("x") != "y");
    EXPECT_EQ(CString::compare(CString(), nullptr), 0);
}

TEST(CStringCompare, MatchesStdU32StringOrderOnRandomTexts)
{
    std::mt19937 rng(kSeed);
    const char32_t alphabet[] = {U'a', U'b', U'B', U'\u00e9', U'\u00ff', U'\u0100', U'\u20ac', U'\U0001F600'};
    const auto randomText = [&](bool allowWide)
    {
        std::u32string t;
        const int n = int(rng() % 6);
        for (int i = 0; i < n; ++i)
            t.push_back(alphabet[rng() % (allowWide ? 8 : 5)]);
        return t;
    };
    for (int round = 0; round < 2000; ++round)
    {
        const bool aWide = rng() & 1;
        const bool bWide = rng() & 1;
        const std::u32string a = randomText(aWide);
        const std::u32string b = randomText(bWide);
        const int expected = sign(a.compare(b));
        EXPECT_EQ(sign(CString::compare(make(a, aWide), make(b, bWide))), expected)
            << printable(a) << " vs " << printable(b);
    }
}

struct FindCase
{
    std::u32string_view text;
    bool text32;
    std::u32string_view needle;
    bool needle32;
    int start;
    int expected;
};

class CStringFind : public ::testing::TestWithParam<FindCase>
{
};

TEST_P(CStringFind, FirstOccurrenceFromStart)
{
    const FindCase& c = GetParam();
    EXPECT_EQ(make(c.text, c.text32).find(make(c.needle, c.needle32), c.start), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringFind,
                         ::testing::ValuesIn(std::vector<FindCase>{
                             {U"abc", false, U"", false, 0, -1},
                             {U"", false, U"a", false, 0, -1},
                             {U"a;b;c", false, U";", false, 2, 3},
                             {U"a;b;c", false, U";", false, 0, 1},
                             {U"a;b;c", false, U";", false, 4, -1},
                             {U"a;b;c", false, U";", false, 5, -1},
                             {U"abcabc", false, U"bc", false, 2, 4},
                             {U"abc", false, U"abcd", false, 0, -1},
                             {U"x\u20acy\u20ac", true, U"\u20ac", true, 2, 3},
                             {U"x\u20acyz", true, U"yz", false, 0, 2},
                             {U"xyz", false, U"yz", true, 0, 1},
                             {U"xyz", false, U"z\u0100", true, 0, -1},
                             {U"ab\u00e9ab\u00e9", false, U"b\u00e9", true, 2, 4},
                         }));

TEST(CStringFind, MatchesStdU32StringFindOnRandomTexts)
{
    std::mt19937 rng(kSeed + 1);
    const char32_t alphabet[] = {U'a', U'b', U'\u00e9', U'\u0100', U'\u20ac'};
    for (int round = 0; round < 2000; ++round)
    {
        const bool hayWide = rng() & 1;
        const bool needleWide = rng() & 1;
        std::u32string hay;
        std::u32string needle;
        for (int i = int(rng() % 12); i > 0; --i)
            hay.push_back(alphabet[rng() % (hayWide ? 5 : 3)]);
        for (int i = 1 + int(rng() % 3); i > 0; --i)
            needle.push_back(alphabet[rng() % (needleWide ? 5 : 3)]);
        const int start = int(rng() % 13);
        size_t expected = start < int(hay.size()) ? hay.find(needle, size_t(start)) : std::u32string::npos;
        EXPECT_EQ(make(hay, hayWide).find(make(needle, needleWide), start),
                  expected == std::u32string::npos ? -1 : int(expected))
            << printable(hay) << " / " << printable(needle) << " @" << start;
    }
}

// ---------------------------------------------------------------------------
// Splitting

struct SplitCase
{
    std::u32string_view text;
    bool is32;
    char32_t separator;
    bool skipEmpty;
    std::vector<std::u32string_view> parts;
};

class CStringSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(CStringSplit, CutsAtEverySeparator)
{
    const SplitCase& c = GetParam();
    CObjArray<CString> list;
    list.add("stale");
    make(c.text, c.is32).split(list, uint32_t(c.separator), c.skipEmpty, true);
    ASSERT_EQ(list.count(), int(c.parts.size()));
    for (int i = 0; i < list.count(); ++i)
    {
        EXPECT_EQ(chars(list[i]), c.parts[size_t(i)]) << "part " << i;
        if (list[i].isEmpty())
        {
            EXPECT_FALSE(list[i].is32());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringSplit,
                         ::testing::ValuesIn(std::vector<SplitCase>{
                             {U"a;b", false, U';', false, {U"a", U"b"}},
                             {U"a;;b", false, U';', false, {U"a", U"", U"b"}},
                             {U"a;;b", false, U';', true, {U"a", U"b"}},
                             {U"a;", false, U';', false, {U"a", U""}},
                             {U"a;", false, U';', true, {U"a"}},
                             {U";", false, U';', false, {U"", U""}},
                             {U";;", false, U';', true, {}},
                             {U"", false, U';', false, {}},
                             {U"abc", false, U';', false, {U"abc"}},
                             {U";a", false, U';', false, {U"", U"a"}},
                             {U"a\u00ffb", false, U'\u01ff', false, {U"a\u00ffb"}},
                             {U"x\u20acy\u20ac", true, U'\u20ac', false, {U"x", U"y", U""}},
                             {U"one two  three", false, U' ', true, {U"one", U"two", U"three"}},
                         }));

TEST(CStringSplit, AppendsWithoutClearFirst)
{
    CObjArray<CString> list;
    list.add("kept");
    CString("a,b").split(list, ',', false, false);
    ASSERT_EQ(list.count(), 3);
    EXPECT_TRUE(list[0] == "kept");
    EXPECT_TRUE(list[1] == "a");
    EXPECT_TRUE(list[2] == "b");
}

struct ColonCase
{
    const char* text;
    const char* prefix;
    const char* rest;
};

class CStringSplitAtColon : public ::testing::TestWithParam<ColonCase>
{
};

TEST_P(CStringSplitAtColon, CutsAtTheFirstColon)
{
    const ColonCase& c = GetParam();
    CString prefix("old prefix");
    CString rest("old rest");
    CString(c.text).splitAtColon(prefix, rest);
    EXPECT_STREQ(prefix.c_str(), c.prefix);
    EXPECT_STREQ(rest.c_str(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringSplitAtColon,
                         ::testing::ValuesIn(std::vector<ColonCase>{
                             {"ui:knob", "ui", "knob"},
                             {"shared::x.y", "shared", ":x.y"},
                             {"plain", "", "plain"},
                             {"", "", ""},
                             {":rest", "", "rest"},
                             {"head:", "head", ""},
                         }));

TEST(CStringSplitAtColon, OutputMayBeTheSourceItself)
{
    CString s("audio:modGain");
    CString prefix;
    s.splitAtColon(prefix, s);
    EXPECT_STREQ(prefix.c_str(), "audio");
    EXPECT_STREQ(s.c_str(), "modGain");
}

// ---------------------------------------------------------------------------
// Transformation

struct TrimCase
{
    std::u32string_view text;
    bool is32;
    std::u32string_view expected;
};

class CStringTrimmed : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(CStringTrimmed, DropsTabLineFeedReturnAndSpace)
{
    const TrimCase& c = GetParam();
    EXPECT_EQ(chars(make(c.text, c.is32).trimmed()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringTrimmed,
                         ::testing::ValuesIn(std::vector<TrimCase>{
                             {U"\t x \r\n", false, U"x"},
                             {U"   ", false, U""},
                             {U"", false, U""},
                             {U"a b", false, U"a b"},
                             {U"\v a \f", false, U"\v a \f"},
                             {U"\u00a0a\u00a0", false, U"\u00a0a\u00a0"},
                             {U"  \u20ac \n", true, U"\u20ac"},
                         }));

TEST(CStringTransform, ToLowerKeepsWidthAndHighCodes)
{
    const CString lower = CString("MiXeD 09 \xc9").toLower();
    EXPECT_FALSE(lower.is32());
    EXPECT_STREQ(lower.c_str(), "mixed 09 \xc9");
    const CString wideLower = wide(U"AB\u0100Z\u00c9").toLower();
    EXPECT_TRUE(wideLower.is32());
    EXPECT_EQ(chars(wideLower), U"ab\u0100z\u00c9");
    // Case-insensitive order: compare of the lowered copies.
    EXPECT_LT(CString::compare(CString("apple").toLower(), CString("Banana").toLower()), 0);
}

TEST(CStringTransform, ToNarrowCutsToTheLowByte)
{
    const CString n = wide(U"a\u0141\u00e9\U0001F600").toNarrow();
    EXPECT_FALSE(n.is32());
    EXPECT_EQ(chars(n), (std::u32string{U'a', U'A', U'\u00e9', U'\0'}));
    const CString same = CString("plain").toNarrow();
    EXPECT_STREQ(same.c_str(), "plain");
}

TEST(CStringTransform, ReplaceCharInBothWidths)
{
    EXPECT_STREQ(CString("a.b.c").replaceChar('.', '/').c_str(), "a/b/c");
    EXPECT_STREQ(CString("x\xe9y").replaceChar('\xe9', 'e').c_str(), "xey");
    const CString w = wide(U"\u00e9\u0100\u00e9").replaceChar('\xe9', '_');
    EXPECT_TRUE(w.is32());
    EXPECT_EQ(chars(w), U"_\u0100_");
}

struct ReplacedCase
{
    std::u32string_view text;
    bool is32;
    std::u32string_view what;
    std::u32string_view with;
    bool with32;
    std::u32string_view expected;
};

class CStringReplaced : public ::testing::TestWithParam<ReplacedCase>
{
};

TEST_P(CStringReplaced, LeftToRightWithoutOverlap)
{
    const ReplacedCase& c = GetParam();
    const CString source = make(c.text, c.is32);
    const CString result = source.replaced(make(c.what, false), make(c.with, c.with32));
    EXPECT_EQ(chars(result), c.expected);
    EXPECT_EQ(chars(source), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringReplaced,
                         ::testing::ValuesIn(std::vector<ReplacedCase>{
                             {U"a.b.c", false, U".", U"::", false, U"a::b::c"},
                             {U"aaaa", false, U"aa", U"b", false, U"bb"},
                             {U"aaa", false, U"aa", U"x", false, U"xa"},
                             {U"abc", false, U"", U"x", false, U"abc"},
                             {U"abc", false, U"z", U"x", false, U"abc"},
                             {U"abc", false, U"abc", U"", false, U""},
                             {U"%1 of %1", false, U"%1", U"\u20ac", true, U"\u20ac of \u20ac"},
                             {U"\u20ac-\u20ac", true, U"-", U"+", false, U"\u20ac+\u20ac"},
                         }));

struct ReplaceCase
{
    const char* text;
    int pos;
    int count;
    const char* other;
    const char* expected;
};

class CStringReplace : public ::testing::TestWithParam<ReplaceCase>
{
};

TEST_P(CStringReplace, InPlace)
{
    const ReplaceCase& c = GetParam();
    CString s(c.text);
    s.replace(c.pos, c.count, CString(c.other));
    EXPECT_STREQ(s.c_str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringReplace,
                         ::testing::ValuesIn(std::vector<ReplaceCase>{
                             {"hello world", 6, 5, "there", "hello there"},
                             {"hello", 1, 3, "", "ho"},
                             {"hello", 0, 0, ">", ">hello"},
                             {"hello", 5, 2, "!", "hello!"},
                             {"hello", 9, 0, "!", "hello!"},
                             {"hello", 3, 99, "p!", "help!"},
                             {"abc", 1, 1, "a much longer middle part than before",
                              "aa much longer middle part than beforec"},
                         }));

TEST(CStringReplace, WidensForAWideInsertAndAcceptsItself)
{
    CString s("a-c");
    s.replace(1, 1, wide(U"\u2192"));
    EXPECT_TRUE(s.is32());
    EXPECT_EQ(chars(s), U"a\u2192c");
    CString t("xy");
    t.replace(1, 0, t);
    EXPECT_STREQ(t.c_str(), "xxyy");
}

// ---------------------------------------------------------------------------
// Numbers

struct ToIntCase
{
    const char* text;
    int expected;
    bool ok;
};

class CStringToInt : public ::testing::TestWithParam<ToIntCase>
{
};

TEST_P(CStringToInt, DecimalAndHexadecimal)
{
    const ToIntCase& c = GetParam();
    bool ok = !c.ok;
    EXPECT_EQ(CString(c.text).toInt(-99, &ok), c.expected) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(CString(c.text).toInt(-99), c.expected);
    CString w;
    w.assignUtf8(c.text);
    w.makeWide(w.length());
    EXPECT_EQ(w.toInt(-99), c.expected) << "32-bit " << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringToInt,
                         ::testing::ValuesIn(std::vector<ToIntCase>{
                             {"0", 0, true},
                             {"-0", 0, true},
                             {"42", 42, true},
                             {"012", 12, true},
                             {"-17", -17, true},
                             {"-0x10", -16, true},
                             {"-#10", -16, true},
                             {"0X1f", 31, true},
                             {"$10", 16, true},
                             {"#ff", 255, true},
                             {"0xFFFFFFFF", -1, true},
                             {"2147483647", 2147483647, true},
                             {"-2147483648", INT_MIN, true},
                             {"4294967297", 1, true},
                             {"", -99, false},
                             {"-", -99, false},
                             {"0x", -99, false},
                             {"#", -99, false},
                             {"$", -99, false},
                             {"-#", -99, false},
                             {"+5", -99, false},
                             {" 5", -99, false},
                             {"5 ", -99, false},
                             {"12a", -99, false},
                             {"0xg", -99, false},
                             {"1.5", -99, false},
                             {"--1", -99, false},
                         }));

TEST(CStringToInt, MatchesStrtolOnRandomValues)
{
    std::mt19937 rng(kSeed + 2);
    for (int round = 0; round < 3000; ++round)
    {
        const int32_t value = int32_t(rng());
        char text[32];
        const uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
        switch (round % 4)
        {
        case 0: std::snprintf(text, sizeof text, "%" PRId32, value); break;
        case 1: std::snprintf(text, sizeof text, "%s0x%" PRIx32, value < 0 ? "-" : "", magnitude); break;
        case 2: std::snprintf(text, sizeof text, "%s#%" PRIX32, value < 0 ? "-" : "", magnitude); break;
        default: std::snprintf(text, sizeof text, "$%" PRIx32, uint32_t(value)); break;
        }
        const char* digits = text;
        int base = 10;
        bool negative = false;
        if (*digits == '-')
        {
            negative = true;
            ++digits;
        }
        if (digits[0] == '#' || digits[0] == '$')
        {
            ++digits;
            base = 16;
        }
        else if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        {
            base = 16;
        }
        const long long reference = std::strtoll(digits, nullptr, base);
        const int32_t expected = int32_t(uint32_t(negative ? -reference : reference));
        bool ok = false;
        EXPECT_EQ(CString(text).toInt(0, &ok), expected) << text;
        EXPECT_TRUE(ok) << text;
    }
}

struct ToDoubleCase
{
    const char* text;
    double expected;
    bool ok;
    bool exact = true; // the reading rounds once, like the literal
};

class CStringToDouble : public ::testing::TestWithParam<ToDoubleCase>
{
};

TEST_P(CStringToDouble, SeparatorAndExponent)
{
    const ToDoubleCase& c = GetParam();
    bool ok = !c.ok;
    const double value = CString(c.text).toDouble(&ok);
    if (c.exact)
    {
        EXPECT_EQ(value, c.expected) << c.text;
    }
    else
    {
        EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
    }
    EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    CString w;
    w.assignUtf8(c.text);
    w.makeWide(w.length());
    EXPECT_DOUBLE_EQ(w.toDouble(), c.expected) << "32-bit " << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringToDouble,
                         ::testing::ValuesIn(std::vector<ToDoubleCase>{
                             {"0", 0.0, true},
                             {"12", 12.0, true},
                             {"+3", 3.0, true},
                             {"1,5", 1.5, true},
                             {"1.25", 1.25, true},
                             {".5", 0.5, true},
                             {"-2.5e2", -250.0, true},
                             {"1e3", 1000.0, true},
                             {"1E-3", 0.001, true},
                             {"2.5e+1", 25.0, true},
                             {"12.", 12.0, false},
                             {"1.e5", 1.0, false},
                             {"1e", 1.0, false},
                             {"1e+", 1.0, false},
                             {"e5", 0.0, false},
                             {"-", -0.0, false},
                             {"-0", -0.0, true},
                             {"", 0.0, false},
                             {"12x", 12.0, false},
                             {"1.5x", 1.0, false},
                             {"1e5x", 100000.0, false},
                             {"1ex", 1.0, false},
                             {".", 0.0, false},
                             {" 1", 0.0, false},
                             {"1.5.5", 1.0, false},
                             {"0e400", 0.0, true},
                             {"1e-400", 0.0, true},
                             {"0.001e310", 1e307, true, false},
                             {"1e-310", 1e-310, true, false},
                             {"0.5", 0.5, true},
                             {"0.1", 0.1, true},
                             {"0,3", 0.3, true},
                             {"123.456", 123.456, true},
                             {"1e22", 1e22, true},
                             {"1e23", 1e23, true, false},
                             {"25e-1", 2.5, true},
                             {"1.7976931348623157e308", 1.7976931348623157e308, true, false},
                         }));

TEST(CStringToDouble, OutOfRangeTextGivesInfinityOrZeroNotNaN)
{
    bool ok = false;
    EXPECT_EQ(CString("1e4294967297").toDouble(&ok), HUGE_VAL);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CString("-1e99999999999").toDouble(), -HUGE_VAL);
    EXPECT_EQ(CString("1e-99999999999").toDouble(), 0.0);
    EXPECT_EQ(CString(std::string(400, '9').c_str()).toDouble(), HUGE_VAL);
    const std::string longFraction = "0." + std::string(400, '3');
    const double third = CString(longFraction.c_str()).toDouble(&ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(third, 1.0 / 3.0, 1e-14);
}

TEST(CStringToDouble, MatchesStrtodOnRandomTexts)
{
    std::mt19937 rng(kSeed + 3);
    for (int round = 0; round < 3000; ++round)
    {
        std::string text;
        if (rng() % 3 == 0)
            text += (rng() & 1) ? '-' : '+';
        for (int i = 1 + int(rng() % 15); i > 0; --i)
            text += char('0' + rng() % 10);
        if (rng() & 1)
        {
            text += (rng() & 1) ? '.' : ',';
            for (int i = 1 + int(rng() % 15); i > 0; --i)
                text += char('0' + rng() % 10);
        }
        if (rng() % 3 == 0)
            text += "e" + std::to_string(int(rng() % 61) - 30);
        std::string reference = text;
        for (char& ch : reference)
            if (ch == ',')
                ch = '.';
        const double expected = std::strtod(reference.c_str(), nullptr);
        bool ok = false;
        const double value = CString(text.c_str()).toDouble(&ok);
        EXPECT_TRUE(ok) << text;
        EXPECT_NEAR(value, expected, std::fabs(expected) * 1e-14) << text;
    }
}

struct ToBoolCase
{
    const char* text;
    bool def;
    bool expected;
    bool ok;
};

class CStringToBool : public ::testing::TestWithParam<ToBoolCase>
{
};

TEST_P(CStringToBool, WordsDigitsAndNumbers)
{
    const ToBoolCase& c = GetParam();
    bool ok = !c.ok;
    EXPECT_EQ(CString(c.text).toBool(c.def, &ok), c.expected) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringToBool,
                         ::testing::ValuesIn(std::vector<ToBoolCase>{
                             {"0", true, false, true},
                             {"1", false, true, true},
                             {"false", true, false, true},
                             {"true", false, true, true},
                             {"0.49", true, false, true},
                             {"0.4", true, false, true},
                             {"0.5", false, true, true},
                             {"-0.5", false, true, true},
                             {"-1", false, true, true},
                             {"2e1", false, true, true},
                             {"TRUE", true, true, false},
                             {"True", false, false, false},
                             {"yes", true, true, false},
                             {" true", false, false, false},
                             {"", true, true, false},
                         }));

// ---------------------------------------------------------------------------
// Number text

struct IntTextCase
{
    int64_t value;
    int minWidth;
    int radix;
    const char* expected;
};

class CStringIntText : public ::testing::TestWithParam<IntTextCase>
{
};

TEST_P(CStringIntText, KnownTexts)
{
    const IntTextCase& c = GetParam();
    const CString text64(c.value, c.minWidth, c.radix);
    EXPECT_STREQ(text64.c_str(), c.expected);
    EXPECT_FALSE(text64.is32());
    if (c.value >= INT_MIN && c.value <= INT_MAX)
    {
        EXPECT_STREQ(CString(int(c.value), c.minWidth, c.radix).c_str(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringIntText,
                         ::testing::ValuesIn(std::vector<IntTextCase>{
                             {5, 3, 10, "005"},
                             {-5, 3, 10, "-05"},
                             {255, 0, 16, "FF"},
                             {0, 2, 10, "00"},
                             {0, 0, 10, "0"},
                             {-7, 1, 10, "-7"},
                             {-7, 2, 10, "-7"},
                             {-7, 3, 10, "-07"},
                             {35, 0, 36, "Z"},
                             {5, 0, 2, "101"},
                             {INT_MIN, 0, 10, "-2147483648"},
                             {INT_MIN, 0, 16, "-80000000"},
                             {INT64_MIN, 0, 10, "-9223372036854775808"},
                             {INT64_MAX, 0, 16, "7FFFFFFFFFFFFFFF"},
                             {42, 0, 1, "42"},
                             {42, 0, 99, "42"},
                         }));

TEST(CStringIntText, WidthIsClampedTo129)
{
    const CString s(7, 200, 10);
    EXPECT_EQ(s.length(), 129);
    EXPECT_EQ(std::string(s.c_str()), std::string(128, '0') + "7");
    EXPECT_EQ(s.capacity(), 130);
    const CString negative(int64_t(-7), 200, 10);
    EXPECT_EQ(std::string(negative.c_str()), "-" + std::string(127, '0') + "7");
}

// std::to_chars in capitals, padded after the sign.
std::string referenceIntText(int64_t value, int minWidth, int radix)
{
    char buf[80];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, radix);
    std::string text(buf, result.ptr);
    for (char& ch : text)
        ch = char(std::toupper(uint8_t(ch)));
    const size_t signs = value < 0 ? 1 : 0;
    if (int(text.size()) < minWidth)
        text.insert(signs, size_t(minWidth) - text.size(), '0');
    return text;
}

TEST(CStringIntText, MatchesToCharsOnRandomValues)
{
    std::mt19937_64 rng(kSeed + 4);
    const int radices[] = {2, 8, 10, 16, 36};
    for (int round = 0; round < 3000; ++round)
    {
        const int radix = radices[round % 5];
        const int minWidth = int(rng() % 24);
        const int64_t value64 = int64_t(rng()) >> (rng() % 64);
        EXPECT_EQ(std::string(CString(value64, minWidth, radix).c_str()),
                  referenceIntText(value64, minWidth, radix));
        const int value32 = int(int32_t(uint32_t(rng()))) >> (rng() % 32);
        EXPECT_EQ(std::string(CString(value32, minWidth, radix).c_str()),
                  referenceIntText(value32, minWidth, radix));
        if (radix == 10)
        {
            char printed[40];
            std::snprintf(printed, sizeof printed, "%0*d", minWidth, value32);
            EXPECT_STREQ(CString(value32, minWidth, 10).c_str(), printed);
        }
    }
}

struct FixedCase
{
    int64_t value;
    int decimals;
    const char* expected;
};

class CStringFixedPoint : public ::testing::TestWithParam<FixedCase>
{
};

TEST_P(CStringFixedPoint, KnownTexts)
{
    const FixedCase& c = GetParam();
    const CString s = CString::fromFixedPoint(c.value, c.decimals);
    EXPECT_STREQ(s.c_str(), c.expected);
    EXPECT_LE(s.length(), 23);
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringFixedPoint,
                         ::testing::ValuesIn(std::vector<FixedCase>{
                             {12345, 2, "123.45"},
                             {45, 2, "0.45"},
                             {5, 2, "0.05"},
                             {0, 2, "0.00"},
                             {-5, 2, "-0.05"},
                             {5, 1, "0.5"},
                             {-5, 3, "-0.005"},
                             {100, 2, "1.00"},
                             {-12345, 2, "-123.45"},
                             {INT64_MIN, 2, "-92233720368547758.08"},
                             {INT64_MIN, 20, "-0.09223372036854775808"},
                             {INT64_MAX, 20, "0.09223372036854775807"},
                             {7, 0, "7"},
                         }));

TEST(CStringFixedPoint, MatchesPrintfOnRandomValues)
{
    std::mt19937_64 rng(kSeed + 5);
    for (int round = 0; round < 3000; ++round)
    {
        const int decimals = 1 + int(rng() % 6);
        // Below 2^40 the long double quotient rounds back to the exact decimals.
        const int64_t value = int64_t(rng() % (uint64_t(1) << 40)) * ((rng() & 1) ? -1 : 1) >> (rng() % 40);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.*Lf", decimals,
                      static_cast<long double>(value) / std::pow(10.0L, decimals));
        EXPECT_STREQ(CString::fromFixedPoint(value, decimals).c_str(), expected)
            << value << " / " << decimals;
    }
}

// ---------------------------------------------------------------------------
// UTF-8

struct DecodeCase
{
    std::vector<uint8_t> bytes; // without the terminating 0
    std::u32string_view expected;
    bool expected32;
};

class CStringUtf8Decode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(CStringUtf8Decode, ZeroTerminatedBytes)
{
    const DecodeCase& c = GetParam();
    std::string text(c.bytes.begin(), c.bytes.end());
    CString s = wide(U"\u0100 previous text that is long");
    s.assignUtf8(text.c_str());
    EXPECT_EQ(chars(s), c.expected);
    EXPECT_EQ(s.is32(), c.expected32);
    expectTerminated(s);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CStringUtf8Decode,
                         ::testing::ValuesIn(std::vector<DecodeCase>{
                             {{}, U"", false},
                             {{0x41, 0x42}, U"AB", false},
                             {{0xC3, 0xA9}, U"\u00e9", false},
                             {{0xE2, 0x82, 0xAC}, U"\u20ac", true},
                             {{0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600", true},
                             {{0x41, 0x80, 0x42}, U"AB", false},
                             {{0x41, 0xC0, 0x80, 0x42}, U"A", false},
                             {{0x41, 0xE2, 0x82}, U"A", false},
                             {{0x41, 0xF0, 0x9F}, U"A", false},
                             {{0x41, 0xC3}, U"A", false},
                             {{0xF8, 0x41, 0xFF, 0xBF, 0x42}, U"AB", false},
                             {{0xED, 0xA0, 0x80}, U"\xD800", true},
                             {{0xC1, 0x81}, U"A", false},      // overlong, stored as decoded
                             {{0xC3, 0x29}, U"\u00e9", false}, // following byte not checked
                             {{0xF7, 0xBF, 0xBF, 0xBF}, U"\x1FFFFF", true},
                             {{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x62}, U"a\u00e9\u20acb", true},
                         }));

TEST(CStringUtf8Decode, BoundedRunStopsAtItsEnd)
{
    const char bytes[] = "A\xE2\x82\xAC"
                         "B\xC3\xA9";
    CString s;
    s.assignUtf8(bytes, 1);
    EXPECT_EQ(chars(s), U"A");
    s.assignUtf8(bytes, 3); // sequence cut by the end of the run
    EXPECT_EQ(chars(s), U"A");
    EXPECT_FALSE(s.is32());
    s.assignUtf8(bytes, 5);
    EXPECT_EQ(chars(s), U"A\u20acB");
    EXPECT_TRUE(s.is32());
    s.assignUtf8(bytes, 7);
    EXPECT_EQ(chars(s), U"A\u20acB\u00e9");
    s.assignUtf8(bytes, 0);
    EXPECT_EQ(s.length(), 0);
    EXPECT_FALSE(s.is32());
    s.assignUtf8(nullptr, 5);
    EXPECT_EQ(s.length(), 0);

    const char withZero[] = {'x', 0, 'y'};
    s.assignUtf8(withZero, 3);
    EXPECT_EQ(chars(s), U"x");
    const char stray[] = {char(0x80), 'q', char(0xFE)};
    s.assignUtf8(stray, 3);
    EXPECT_EQ(chars(s), U"q");
}

TEST(CStringUtf8Decode, WidensAfterManyNarrowCharacters)
{
    std::string text(70, 'n');
    text += "\xE2\x82\xAC";
    text += std::string(40, 'm');
    CString s;
    s.assignUtf8(text.c_str());
    ASSERT_EQ(s.length(), 111);
    EXPECT_TRUE(s.is32());
    EXPECT_EQ(chars(s), std::u32string(70, U'n') + U"\u20ac" + std::u32string(40, U'm'));
    expectTerminated(s);

    CString bounded;
    bounded.assignUtf8(text.data(), int(text.size()));
    EXPECT_TRUE(bounded == s);
}

TEST(CStringUtf8Decode, OwnBytesAsInput)
{
    CString s("\xC3\xA9t\xC3\xA9 and some more text to leave the inline buffer");
    s.assignUtf8(s.c_str());
    EXPECT_EQ(chars(s), U"\u00e9t\u00e9 and some more text to leave the inline buffer");
    CString t("ab\xC3\xA9");
    t.assignUtf8(t.c_str() + 1, 3);
    EXPECT_EQ(chars(t), U"b\u00e9");
}

struct EncodeCase
{
    std::u32string_view text;
    bool is32;
    std::vector<uint8_t> bytes; // the terminating 0 included
};

class CUTF8BufferEncode : public ::testing::TestWithParam<EncodeCase>
{
};

TEST_P(CUTF8BufferEncode, KnownVectors)
{
    const EncodeCase& c = GetParam();
    const CUTF8Buffer buffer(make(c.text, c.is32));
    ASSERT_EQ(buffer.size(), int(c.bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CUTF8BufferEncode,
                         ::testing::ValuesIn(std::vector<EncodeCase>{
                             {U"", false, {0x00}},
                             {U"Az", false, {0x41, 0x7A, 0x00}},
                             {U"\u00e9", false, {0xC3, 0xA9, 0x00}},
                             {U"\u00ff\u0080", false, {0xC3, 0xBF, 0xC2, 0x80, 0x00}},
                             {U"\u07ff", true, {0xDF, 0xBF, 0x00}},
                             {U"\u0800", true, {0xE0, 0xA0, 0x80, 0x00}},
                             {U"\u20ac", true, {0xE2, 0x82, 0xAC, 0x00}},
                             {U"\uffff", true, {0xEF, 0xBF, 0xBF, 0x00}},
                             {U"\U00010000", true, {0xF0, 0x90, 0x80, 0x80, 0x00}},
                             {U"\U0010FFFF", true, {0xF4, 0x8F, 0xBF, 0xBF, 0x00}},
                             {U"\xD800", true, {0x00}},
                             {U"a\xDFFF"
                              U"b",
                              true,
                              {0x61, 0x62, 0x00}},
                             {U"a\x110000"
                              U"b",
                              true,
                              {0x61, 0x62, 0x00}},
                         }));

TEST(CUTF8BufferEncode, GrowsPastTheInlineBytes)
{
    // 100 two-byte characters start from a 100-byte size and must grow.
    const CString text = narrow(std::u32string(100, U'\u00e9'));
    const CUTF8Buffer buffer(text);
    ASSERT_EQ(buffer.size(), 201);
    for (int i = 0; i < 200; i += 2)
    {
        ASSERT_EQ(buffer.data()[i], 0xC3);
        ASSERT_EQ(buffer.data()[i + 1], 0xA9);
    }
    EXPECT_EQ(buffer.data()[200], 0);
    EXPECT_STREQ(CUTF8Buffer(CString("plain")).c_str(), "plain");
    EXPECT_STREQ(CUTF8Buffer(CString(std::string(64, 'x').c_str())).c_str(), std::string(64, 'x').c_str());
}

// iconv from the C library as an independent codec.
std::string iconvConvert(const char* to, const char* from, const std::string& input)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(input.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    EXPECT_NE(rc, size_t(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

TEST(CUTF8BufferEncode, RandomCodePointsRoundTripAndMatchIconv)
{
    std::mt19937 rng(kSeed + 6);
    for (int round = 0; round < 300; ++round)
    {
        std::u32string text;
        for (int i = int(rng() % 80); i > 0; --i)
        {
            uint32_t c = 0;
            switch (rng() % 5)
            {
            case 0: c = 1 + rng() % 0x7F; break;
            case 1: c = 0x80 + rng() % 0x80; break;
            case 2: c = 0x100 + rng() % 0x700; break;
            case 3: c = 0x800 + rng() % 0xF800; break;
            default: c = 0x10000 + rng() % 0x100000; break;
            }
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xE000;
            text.push_back(char32_t(c));
        }
        bool fitsNarrow = true;
        for (char32_t c : text)
            fitsNarrow = fitsNarrow && c < 0x100;
        const bool is32 = !fitsNarrow || (rng() & 1);
        const CString source = make(text, is32);
        const CUTF8Buffer buffer(source);

        std::string utf32;
        for (char32_t c : text)
            for (int b = 0; b < 4; ++b)
                utf32.push_back(char((uint32_t(c) >> (8 * b)) & 0xFF));
        const std::string expected = iconvConvert("UTF-8", "UTF-32LE", utf32);
        ASSERT_EQ(buffer.size(), int(expected.size()) + 1);
        EXPECT_EQ(std::string(buffer.c_str(), size_t(buffer.size() - 1)), expected);
        EXPECT_EQ(buffer.data()[buffer.size() - 1], 0);

        CString decoded;
        decoded.assignUtf8(buffer.c_str(), buffer.size() - 1);
        EXPECT_EQ(chars(decoded), text);
        EXPECT_EQ(decoded.is32(), !fitsNarrow);
        EXPECT_TRUE(decoded == source);

        CString terminated;
        terminated.assignUtf8(expected.c_str());
        EXPECT_EQ(chars(terminated), text);
    }
}

} // namespace
