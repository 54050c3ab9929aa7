/*
 * Checks UTF-8 in both directions: assignUtf8 decodes bytes into a CString, and CUTF8Buffer
 * encodes a CString into zero-terminated bytes. Tables of fixed vectors pin down the treatment of
 * malformed input, and a seeded random test encodes text, compares it with iconv's output and
 * decodes it again. The decoder is lenient and picks the width from the decoded characters. The
 * encoder leaves out surrogates and codes above 10FFFF, so the two are not exact inverses for such
 * codes.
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
// UTF-8

struct DecodeCase
{
    std::vector<uint8_t> bytes; // without the terminating 0
    std::u32string_view expected;
    // True once a decoded code reaches 0x100: E9 still fits in 8 bits, 20AC does not.
    bool expected32;
};

class CStringUtf8Decode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(CStringUtf8Decode, ZeroTerminatedBytes)
{
    const DecodeCase& c = GetParam();
    std::string text(c.bytes.begin(), c.bytes.end());
    // The target starts out wide and filled, so leftover characters or a width kept from the old
    // text would show.
    CString s = wide(U"\u0100 previous text that is long");
    s.assignUtf8(text.c_str());
    EXPECT_EQ(chars(s), c.expected);
    EXPECT_EQ(s.is32(), c.expected32);
    expectTerminated(s);
}

// Stray continuation bytes and the bytes F8 and FF are skipped, a sequence cut by the terminator
// is dropped, and C0 80 ends the text, losing the B after it. Following bytes give their low six
// bits unchecked: C3 29 is 3 * 64 + 0x29 = 0xE9, the same as C3 A9, and C1 81 is 1 * 64 + 1 =
// 0x41. D800 and 1FFFFF are kept as decoded; they are written with \x because universal character
// names cannot express them.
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
    // The literal is split before B because \x takes in all hex digits that follow. A is at offset
    // 0, the euro sign at 1 to 3, B at 4 and the last character at 5 and 6.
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
    // A null pointer gives an empty string even with a nonzero count.
    s.assignUtf8(nullptr, 5);
    EXPECT_EQ(s.length(), 0);

    // A zero byte inside the run ends the text although the count reaches past it.
    const char withZero[] = {'x', 0, 'y'};
    s.assignUtf8(withZero, 3);
    EXPECT_EQ(chars(s), U"x");
    // This array has no terminator, so the count alone must stop the decoder after FE.
    const char stray[] = {char(0x80), 'q', char(0xFE)};
    s.assignUtf8(stray, 3);
    EXPECT_EQ(chars(s), U"q");
}

TEST(CStringUtf8Decode, WidensAfterManyNarrowCharacters)
{
    // Seventy characters fit in 8 bits before the euro sign calls for 32, so the width depends on
    // a byte late in the input and the earlier characters must come out unchanged. The 113 bytes
    // give 70 + 1 + 40 = 111 characters.
    std::string text(70, 'n');
    text += "\xE2\x82\xAC";
    text += std::string(40, 'm');
    CString s;
    s.assignUtf8(text.c_str());
    ASSERT_EQ(s.length(), 111);
    EXPECT_TRUE(s.is32());
    std::u32string want(70, U'n');
    want += U'\u20ac';
    want.append(40, U'm');
    EXPECT_EQ(chars(s), want);
    expectTerminated(s);

    CString bounded;
    bounded.assignUtf8(text.data(), int(text.size()));
    EXPECT_TRUE(bounded == s);
}

TEST(CStringUtf8Decode, OwnBytesAsInput)
{
    // The constructor stores the bytes as they are, so c_str still holds UTF-8 and the decoder
    // reads from the very string it replaces. That input must stay readable until its last byte is
    // decoded.
    CString s("\xC3\xA9t\xC3\xA9 and some more text to leave the inline buffer");
    s.assignUtf8(s.c_str());
    EXPECT_EQ(chars(s), U"\u00e9t\u00e9 and some more text to leave the inline buffer");
    CString t("ab\xC3\xA9");
    t.assignUtf8(t.c_str() + 1, 3);
    EXPECT_EQ(chars(t), U"b\u00e9");
}

// The size of a buffer counts the terminator, so an empty string has size 1. The rows sit on both
// sides of the length limits: 7FF takes two bytes and 800 three, FFFF takes three and 10000 four.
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

// Surrogates and codes above 10FFFF vanish without a replacement character while their neighbours
// stay: a, DFFF, b encodes as 61 62. These literals break before b because it is a hex digit.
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
    // The temporary buffers live until the end of the full expression, so their pointers are still
    // valid during the comparison.
    EXPECT_STREQ(CUTF8Buffer(CString("plain")).c_str(), "plain");
    EXPECT_STREQ(CUTF8Buffer(CString(std::string(64, 'x').c_str())).c_str(), std::string(64, 'x').c_str());
}

// iconv from the C library as an independent codec.
std::string iconvConvert(const char* to, const char* from, const std::string& input)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // UTF-8 needs at most four bytes for one four-byte UTF-32 unit, so this is ample for the
    // conversion made here, and empty input still gets some room.
    std::string out(input.size() * 4 + 8, '\0');
    // iconv takes a non-const pointer and moves it forward, but does not write to the input text.
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    EXPECT_NE(rc, size_t(-1));
    iconv_close(cd);
    // iconv lowers outLeft by the bytes it wrote, so the difference is the length of the result.
    out.resize(out.size() - outLeft);
    return out;
}

TEST(CUTF8BufferEncode, RandomCodePointsRoundTripAndMatchIconv)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(kSeed + 6);
    for (int round = 0; round < 300; ++round)
    {
        std::u32string text;
        for (int i = int(rng() % 80); i > 0; --i)
        {
            uint32_t c = 0;
            // The ranges are 1 to 7F, 80 to FF, 100 to 7FF, 800 to FFFF and 10000 to 10FFFF, so
            // the encoded lengths one to four all occur. Zero is left out because it would end the
            // text on decoding.
            switch (rng() % 5)
            {
            case 0: c = 1 + rng() % 0x7F; break;
            case 1: c = 0x80 + rng() % 0x80; break;
            case 2: c = 0x100 + rng() % 0x700; break;
            case 3: c = 0x800 + rng() % 0xF800; break;
            default: c = 0x10000 + rng() % 0x100000; break;
            }
            // The encoder drops surrogates, so keeping them would break the round trip.
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xE000;
            text.push_back(char32_t(c));
        }
        bool fitsNarrow = true;
        for (char32_t c : text)
            fitsNarrow = fitsNarrow && c < 0x100;
        // Text of 8-bit codes is built in either width at random, since the encoded bytes must not
        // depend on the width.
        const bool is32 = !fitsNarrow || (rng() & 1);
        const CString source = make(text, is32);
        const CUTF8Buffer buffer(source);

        // Low byte first, as UTF-32LE requires. Naming the byte order also keeps a byte order mark
        // out of the conversion.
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
        // A wide source that holds 8-bit codes comes back narrow, and the == below must still hold
        // across the two widths.
        EXPECT_EQ(decoded.is32(), !fitsNarrow);
        EXPECT_TRUE(decoded == source);

        CString terminated;
        terminated.assignUtf8(expected.c_str());
        EXPECT_EQ(chars(terminated), text);
    }
}

} // namespace
