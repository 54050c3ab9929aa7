/*
 * Checks how CString compares, searches, splits and transforms text, mostly with narrow and 32-bit
 * strings side by side. Tables give inputs as UTF-32 views with a width flag; make builds the
 * CString in that width and chars turns the result back for comparison. The recurring rule is that
 * characters are compared by their full code, so a 32-bit character must not match a byte that
 * merely equals its low 8 bits. Random comparison and search tests use std::u32string as the
 * reference. The replacement tests cover copies as well as changes in place.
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
// Comparison and search

struct CompareCase
{
    // The views point into string literals, which live as long as the program, so the table may
    // keep them without owning text.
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
    // Just the sign of compare is checked, so its magnitude is free to vary.
    EXPECT_EQ(sign(CString::compare(a, b)), c.expected);
    // Swapping the arguments must flip the sign, which also runs a mixed-width pair in the other
    // order.
    EXPECT_EQ(sign(CString::compare(b, a)), -c.expected);
    EXPECT_EQ(a == b, c.expected == 0);
    EXPECT_EQ(a != b, c.expected != 0);
    EXPECT_EQ(a < b, c.expected < 0);
}

// Bytes count as unsigned: U+00E9 sorts after "z", though as a signed char it would be -23. U+0100
// sorts after U+00FF, which a comparison of low bytes would reverse. U+1F600 comes after U+FFFF,
// unlike in UTF-16 unit order. The last row needs an explicit length, because the view would
// otherwise end at the embedded zero.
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

// A C string is taken as one character per byte, not as UTF-8: the byte E9 equals U+00E9. The
// operand may stand on either side.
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
    // A null C string counts as empty and does not crash the comparison.
    EXPECT_EQ(CString::compare(CString(), nullptr), 0);
}

TEST(CStringCompare, MatchesStdU32StringOrderOnRandomTexts)
{
    std::mt19937 rng(kSeed);
    // The first five characters fit in a byte and the last three do not. The index limit of 8 or 5
    // below relies on this order.
    const char32_t alphabet[] = {U'a', U'b', U'B', U'\u00e9', U'\u00ff', U'\u0100', U'\u20ac', U'\U0001F600'};
    const auto randomText = [&](bool allowWide)
    {
        std::u32string t;
        // Lengths from 0 to 5 over a small alphabet make equal texts and common prefixes likely.
        const int n = int(rng() % 6);
        for (int i = 0; i < n; ++i)
            t.push_back(alphabet[rng() % (allowWide ? 8 : 5)]);
        return t;
    };
    for (int round = 0; round < 2000; ++round)
    {
        // The two widths are drawn independently, so the four combinations of narrow and wide
        // occur. A wide string may still hold nothing but narrow characters, which lets equal
        // texts meet in different widths.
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

// An empty needle is not found, unlike with std::u32string, where it matches at the start
// position. A start equal to the length gives -1. Positions count characters from the beginning of
// the text, not from start: "bc" in "abcabc" from 2 is found at 4.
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
    // The three characters that fit in a byte come first, so a narrow string can draw from indexes
    // 0 to 2.
    const char32_t alphabet[] = {U'a', U'b', U'\u00e9', U'\u0100', U'\u20ac'};
    for (int round = 0; round < 2000; ++round)
    {
        const bool hayWide = rng() & 1;
        const bool needleWide = rng() & 1;
        std::u32string hay;
        std::u32string needle;
        for (int i = int(rng() % 12); i > 0; --i)
            hay.push_back(alphabet[rng() % (hayWide ? 5 : 3)]);
        // At least one character, because the two classes disagree on an empty needle.
        for (int i = 1 + int(rng() % 3); i > 0; --i)
            needle.push_back(alphabet[rng() % (needleWide ? 5 : 3)]);
        const int start = int(rng() % 13);
        // start runs up to 12 while the text has at most 11 characters, so starts at and past the
        // end occur. Those are expected to find nothing.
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
    // The old entry must be gone afterwards, since the last argument of split asks for the list to
    // be cleared first.
    list.add("stale");
    make(c.text, c.is32).split(list, uint32_t(c.separator), c.skipEmpty, true);
    // ASSERT ends the test on a wrong count, so the loop below cannot index past the expected
    // parts.
    ASSERT_EQ(list.count(), int(c.parts.size()));
    for (int i = 0; i < list.count(); ++i)
    {
        EXPECT_EQ(chars(list[i]), c.parts[size_t(i)]) << "part " << i;
        if (list[i].isEmpty())
        {
            // An empty part is narrow even when cut from 32-bit text, as with the last part of the
            // euro sign row.
            EXPECT_FALSE(list[i].is32());
        }
    }
}

// Without skipEmpty, n separators give n + 1 parts, so ";" yields two empty ones; empty text is
// the exception and yields none. The separator U+01FF must not match U+00FF in narrow text, though
// their low bytes are equal.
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

// With the last argument false the existing entry stays in front and the parts follow it.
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
    // Both outputs start filled, so a case that expects an empty result shows that the old text
    // was overwritten.
    CString prefix("old prefix");
    CString rest("old rest");
    CString(c.text).splitAtColon(prefix, rest);
    EXPECT_STREQ(prefix.c_str(), c.prefix);
    EXPECT_STREQ(rest.c_str(), c.rest);
}

// Without a colon the whole text goes to rest and prefix becomes empty. Later colons stay in rest,
// as in "shared::x.y", which leaves ":x.y".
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
    // The source is also the second output, so writing it must not spoil the text that either half
    // is taken from.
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

// Trimming stops at any other character: vertical tab, form feed and the no-break space U+00A0
// stay, as do spaces inside the text.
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

// Letters outside A to Z keep their code, so U+00C9 does not become U+00E9 in either width.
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

// Characters are cut, not rejected or replaced: U+0141 becomes 0x41, the letter A, and U+1F600
// becomes 0. That zero stays part of the text, so the result is compared through chars and not
// through c_str, which would seem to end there.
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
    // Where char is signed, this argument is negative. It still has to match the character with
    // code E9, here and in the 32-bit text below.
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
    // The searched text is built narrow for each row, while source and replacement vary in width.
    const CString result = source.replaced(make(c.what, false), make(c.with, c.with32));
    EXPECT_EQ(chars(result), c.expected);
    // replaced returns a new string, so the source must be unchanged.
    EXPECT_EQ(chars(source), c.text);
}

// The search goes on behind a match: "aaa" with "aa" replaced by "x" gives "xa". An empty search
// text changes nothing. A wide replacement in narrow text must come through uncut.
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

// A position past the end is moved to the end, so position 9 in "hello" appends. A count that is
// too large stops at the end: from 3 with count 99, "hel" remains and "p!" follows. Count 0
// inserts without removing. The last row makes the text far longer than it was, so the remaining
// "c" has to move.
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
    // The inserted text is the string being changed. The result is x, then the old "xy", then y,
    // so the insert must use the text as it was before the change.
    t.replace(1, 0, t);
    EXPECT_STREQ(t.c_str(), "xxyy");
}

struct ReplaceAllCase
{
    std::u32string_view text;
    bool is32;
    const char* pattern;
    const char* replacement;
    std::u32string_view expected;
};

class CStringReplaceAll : public ::testing::TestWithParam<ReplaceAllCase>
{
};

TEST_P(CStringReplaceAll, InPlaceAndNeverReplacesWhatItInserted)
{
    const ReplaceAllCase& c = GetParam();
    CString s = make(c.text, c.is32);
    // Pattern and replacement are C strings and may be null, unlike the CString arguments of
    // replaced.
    s.replaceAll(c.pattern, c.replacement);
    EXPECT_EQ(chars(s), c.expected);
    // In-place edits shift the end of the text, so the terminator is checked in addition to the
    // characters.
    expectTerminated(s);
}

// Inserted text is not searched again: "a" to "aa" turns "aaa" into six letters and stops. A null
// or empty pattern changes nothing, and a null replacement deletes the match. In 32-bit text the
// byte AC does not match U+20AC, nor E9 the character U+01E9, because the full code is compared.
INSTANTIATE_TEST_SUITE_P(Cases, CStringReplaceAll,
                         ::testing::ValuesIn(std::vector<ReplaceAllCase>{
                             {U"a/b*c?\"d\"", false, "/", " ", U"a b*c?\"d\""},
                             {U"aaa", false, "a", "aa", U"aaaaaa"},
                             {U"abab", false, "ab", "xaby", U"xabyxaby"},
                             {U"aaaa", false, "aa", "b", U"bb"},
                             {U"abc", false, "", "x", U"abc"},
                             {U"abc", false, nullptr, "x", U"abc"},
                             {U"abc", false, "b", nullptr, U"ac"},
                             {U"", false, "a", "b", U""},
                             {U"no match", false, "z", "y", U"no match"},
                             // 32-bit text: each character against the pattern's bytes.
                             {U"\u20ac/\u00e9/\u01e9", true, "/", "|", U"\u20ac|\u00e9|\u01e9"},
                             {U"\u00e9\u01e9\u00e9", true, "\xe9", "e", U"e\u01e9e"},
                             {U"\u20ac\u20ac", true, "\xac", "x", U"\u20ac\u20ac"},
                             {U"a\u0100a", true, "a", "aa", U"aa\u0100aa"},
                         }));

} // namespace
