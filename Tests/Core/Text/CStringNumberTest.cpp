/*
 * Checks both directions between CString and numbers: text read as int, double or bool, and
 * integers or fixed-point values written as text. Tables of known cases feed parameterized tests;
 * a row holds the input, the expected result and, for the readers, whether ok should end up true.
 * Random tests then compare CString with the C and C++ library, using generators seeded from kSeed
 * plus an offset of their own. The int and double tables run on a narrow string and again on a
 * 32-bit one, because the width must not change the value read.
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
// Numbers

struct ToIntCase
{
    const char* text;
    int expected;
    bool ok;
};

// The body is empty because TestWithParam already supplies GetParam. Plain TESTs below reuse the
// name without using this fixture; GoogleTest lists the table's tests under "Cases/CStringToInt",
// so the two groups stay apart.
class CStringToInt : public ::testing::TestWithParam<ToIntCase>
{
};

TEST_P(CStringToInt, DecimalAndHexadecimal)
{
    const ToIntCase& c = GetParam();
    // Starts as the opposite of the expected flag, so a toInt that forgot to write ok would fail
    // here.
    bool ok = !c.ok;
    EXPECT_EQ(CString(c.text).toInt(-99, &ok), c.expected) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    // Leaving out the ok pointer must not change the result or the fallback of -99.
    EXPECT_EQ(CString(c.text).toInt(-99), c.expected);
    CString w;
    w.assignUtf8(c.text);
    // Forces 32-bit storage although the text is plain ASCII, so the wide reading path gets the
    // same rows.
    w.makeWide(w.length());
    EXPECT_EQ(w.toInt(-99), c.expected) << "32-bit " << c.text;
}

// Rejected text gives the caller's default, here -99. A leading zero does not mean octal: "012" is
// 12. Values wrap modulo 2^32 instead of failing, so "0xFFFFFFFF" reads as -1 and "4294967297",
// which is 2^32 + 1, as 1. A minus may stand before a hexadecimal prefix, but a plus sign, blanks
// and a prefix without digits are rejected.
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

// Writes a random value in one of four notations, works out the expected result with strtoll and
// compares. The rounds cycle through decimal, 0x, # and $.
TEST(CStringToInt, MatchesStrtolOnRandomValues)
{
    std::mt19937 rng(kSeed + 2);
    for (int round = 0; round < 3000; ++round)
    {
        const int32_t value = int32_t(rng());
        char text[32];
        // Negating in unsigned arithmetic also works for INT_MIN, whose magnitude 2147483648 does
        // not fit in an int32_t.
        const uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
        switch (round % 4)
        {
        case 0: std::snprintf(text, sizeof text, "%" PRId32, value); break;
        case 1: std::snprintf(text, sizeof text, "%s0x%" PRIx32, value < 0 ? "-" : "", magnitude); break;
        case 2: std::snprintf(text, sizeof text, "%s#%" PRIX32, value < 0 ? "-" : "", magnitude); break;
        // This form prints the bit pattern without a sign, so -1 becomes "$ffffffff" and toInt has
        // to wrap it back to a negative number.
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
        // strtoll does not know # or $, so these are stepped over by hand. The 0x prefix can stay,
        // as strtoll accepts it in base 16.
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
        // Going through uint32_t applies the same modulo 2^32 wrap that toInt must show:
        // 4294967295 from "$ffffffff" turns into -1.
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
    // Exact rows must match the compiler's literal to the last bit. The others may differ by up to
    // 4 units in the last place, which is what EXPECT_DOUBLE_EQ allows.
    if (c.exact)
    {
        EXPECT_EQ(value, c.expected) << c.text;
    }
    else
    {
        EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
    }
    // -0.0 == 0.0 is true, so the comparison above cannot see a lost sign. The rows "-" and "-0"
    // depend on this check.
    EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    CString w;
    w.assignUtf8(c.text);
    w.makeWide(w.length());
    EXPECT_DOUBLE_EQ(w.toDouble(), c.expected) << "32-bit " << c.text;
}

// Comma and point both separate the fraction. On bad text ok is false and the value is what was
// accepted so far: "1.5x" falls back to 1.0 because the fraction is dropped, while "1e5x" keeps
// its exponent and gives 100000. "1e-400" is valid text that underflows to 0. In "0.001e310" the
// power of ten alone exceeds the double range although the result, 1e307, does not.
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
    // The exponent is 2^32 + 1. If it wrapped to 32 bits it would be 1 and the result 10, so this
    // row shows that large exponents saturate. Overflow still counts as a successful reading.
    EXPECT_EQ(CString("1e4294967297").toDouble(&ok), HUGE_VAL);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CString("-1e99999999999").toDouble(), -HUGE_VAL);
    EXPECT_EQ(CString("1e-99999999999").toDouble(), 0.0);
    EXPECT_EQ(CString(std::string(400, '9').c_str()).toDouble(), HUGE_VAL);
    // Reading 400 fraction digits as one number and dividing by 10^400 would be infinity over
    // infinity, which is NaN. The result must stay near one third.
    const std::string longFraction = "0." + std::string(400, '3');
    const double third = CString(longFraction.c_str()).toDouble(&ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(third, 1.0 / 3.0, 1e-14);
}

// Builds an optional sign, 1 to 15 digits, an optional fraction of 1 to 15 digits and an optional
// exponent from -30 to 30. That stays far inside the double range, so neither overflow nor
// underflow blurs the comparison.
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
        {
            text += 'e';
            text += std::to_string(int(rng() % 61) - 30);
        }
        // strtod takes the point but not the comma in the default C locale, so the reference copy
        // is normalized while CString gets the text as built.
        std::string reference = text;
        for (char& ch : reference)
            if (ch == ',')
                ch = '.';
        const double expected = std::strtod(reference.c_str(), nullptr);
        bool ok = false;
        const double value = CString(text.c_str()).toDouble(&ok);
        EXPECT_TRUE(ok) << text;
        // The tolerance is relative to the expected value. For a text that means zero it shrinks
        // to 0, so the result must then be exactly zero.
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

// Numbers turn true from a magnitude of 0.5 upwards: 0.49 is false, 0.5 and -0.5 are true. Words
// must match in lower case. In the accepted rows the default is the opposite of the expected
// value, so returning the default would fail; in the rejected rows the two are equal.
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
    // The width counts the minus sign: -5 at width 3 gives "-05", with one padding zero.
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
    // Values that fit in an int go through the int constructor as well, which must give the same
    // text as the 64-bit one.
    if (c.value >= INT_MIN && c.value <= INT_MAX)
    {
        EXPECT_STREQ(CString(int(c.value), c.minWidth, c.radix).c_str(), c.expected);
    }
}

// Negative numbers are written as sign and magnitude in any radix, so INT_MIN in base 16 is
// "-80000000" and not a bit pattern. Radix 1 and 99 fall back to decimal.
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

// A requested width of 200 is cut to 129 characters, and the sign is part of them: 7 gets 128
// zeros in front, -7 a minus and 127 zeros.
TEST(CStringIntText, WidthIsClampedTo129)
{
    const CString s(7, 200, 10);
    EXPECT_EQ(s.length(), 129);
    EXPECT_EQ(std::string(s.c_str()), std::string(128, '0') + "7");
    EXPECT_EQ(s.capacity(), 130);
    const CString negative(int64_t(-7), 200, 10);
    std::string expected(129, '0');
    expected.front() = '-';
    expected.back() = '7';
    EXPECT_EQ(std::string(negative.c_str()), expected);
}

// std::to_chars in capitals, padded after the sign.
std::string referenceIntText(int64_t value, int minWidth, int radix)
{
    // The longest result is INT64_MIN in base 2, a minus and 64 digits, so 80 characters are
    // enough. to_chars writes no terminator, so the string is built from result.ptr.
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
        // The random shift spreads the values over short and long numbers; without it nearly all
        // would have close to the full digit count and padding would rarely matter. The shift
        // keeps the sign.
        const int64_t value64 = int64_t(rng()) >> (rng() % 64);
        EXPECT_EQ(std::string(CString(value64, minWidth, radix).c_str()),
                  referenceIntText(value64, minWidth, radix));
        const int value32 = int(int32_t(uint32_t(rng()))) >> (rng() % 32);
        EXPECT_EQ(std::string(CString(value32, minWidth, radix).c_str()),
                  referenceIntText(value32, minWidth, radix));
        // printf's zero flag also counts the sign in the width and pads behind it, which gives a
        // second reference independent of referenceIntText.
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
    // The bound is reached by INT64_MIN with 20 decimals: a minus, "0." and 20 digits make 23
    // characters.
    EXPECT_LE(s.length(), 23);
}

// The value is an integer scaled by 10^decimals. At least one digit stands before the point, so 5
// with 2 decimals is "0.05", and the sign survives a zero integer part, as in "-0.05". With 0
// decimals there is no point at all.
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
        // At least one decimal and at most six. The value below is multiplied by its sign before
        // the shift, so a negative number shrinks towards -1 and not to 0, and printf never has a
        // negative zero to print.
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

} // namespace
