/*
 * Checks how a CAttrValue stored in one form reads in the others, which converted forms it keeps,
 * and how maps of such values are searched and read as call arguments. A store sets the type and
 * the flags of the forms that are valid; a getter for another form converts and, where that
 * succeeds, marks the result as valid until the next store. The order of calls therefore matters
 * in the tests that look at flags, since a read can change them. The last tests use the same
 * conversions through CAttrMap and the argument readers.
 */
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CAttrArgs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using zun::CAttrMap;
using zun::CAttrValue;
using zun::CString;

namespace
{

std::string str(const CString& s)
{
    // The buffer owns the converted bytes and must live until the std::string has copied them. The
    // copy ends at the first zero byte.
    zun::CUTF8Buffer utf8(s);
    return std::string(reinterpret_cast<const char*>(utf8.data()));
}

// Text is stored as an int only if the number prints back as the same text: "12" is, but "007",
// "+5" and "-0" stay strings. The forms are parsed separately and may disagree: "0x10" gives int
// 16 but double 0 and so false, while "+5" gives double 5 and true but int 0.
struct TextCase
{
    const char* text;
    CAttrValue::Type type;
    bool asBool;
    int32_t asInt;
    double asDouble;
    const char* asString;
};

// Reads of texts stored with type detection, through every form.
const TextCase kTextCases[] = {
    {"12", CAttrValue::kInt, true, 12, 12.0, "12"},
    {"-7", CAttrValue::kInt, true, -7, -7.0, "-7"},
    {"0", CAttrValue::kInt, false, 0, 0.0, "0"},
    {"1", CAttrValue::kInt, true, 1, 1.0, "1"},
    {"007", CAttrValue::kString, true, 7, 7.0, "007"},
    {"0x10", CAttrValue::kString, false, 16, 0.0, "0x10"},
    {"#10", CAttrValue::kString, false, 16, 0.0, "#10"},
    {"$10", CAttrValue::kString, false, 16, 0.0, "$10"},
    {"+5", CAttrValue::kString, true, 0, 5.0, "+5"},
    {"-0", CAttrValue::kString, false, 0, -0.0, "-0"},
    {"true", CAttrValue::kBool, true, 1, 1.0, "true"},
    {"false", CAttrValue::kBool, false, 0, 0.0, "false"},
    {"0.7", CAttrValue::kString, true, 0, 0.7, "0.7"},
    {"abc", CAttrValue::kString, false, 0, 0.0, "abc"},
    {"", CAttrValue::kEmpty, false, 0, 0.0, ""},
};

class AttrTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(AttrTextTest, ReadsEveryForm)
{
    const TextCase& c = GetParam();
    CAttrValue v;
    v.setText(c.text);
    EXPECT_EQ(v.type(), c.type);
    // All forms are read from one value in turn, so a form cached by an earlier read must not feed
    // a later one: "0.7" reads as true, yet its int is still 0.
    EXPECT_EQ(v.getBool(), c.asBool);
    EXPECT_EQ(v.getInt(), c.asInt);
    // This comparison treats 0.0 and -0.0 as equal, so the "-0" row does not check the sign.
    EXPECT_DOUBLE_EQ(v.getDouble(), c.asDouble);
    EXPECT_EQ(str(v.getString()), c.asString);
}

INSTANTIATE_TEST_SUITE_P(Texts, AttrTextTest, testing::ValuesIn(kTextCases));

struct DoubleCase
{
    double value;
    bool asBool;
    int32_t asInt;
    const char* asString;
};

// In each row the bool is true exactly when the rounded int is not 0. NaN reads as 0, and 1e12 is
// held at the largest int32_t instead of wrapping. The text has four decimals, so it can lose
// digits: 0.00001 becomes "0.0000".
const DoubleCase kDoubleCases[] = {
    {2.5, true, 3, "2.5000"},
    {-2.5, true, -3, "-2.5000"},
    {0.49, false, 0, "0.4900"},
    {-0.5, true, -1, "-0.5000"},
    {1.5, true, 2, "1.5000"},
    {-0.25, false, 0, "-0.2500"},
    {1.23456, true, 1, "1.2346"},
    {0.00001, false, 0, "0.0000"},
    {440.0, true, 440, "440.0000"},
    {std::numeric_limits<double>::quiet_NaN(), false, 0, "0.0000"},
    {1e12, true, std::numeric_limits<int32_t>::max(), "1000000000000.0000"},
};

class AttrDoubleTest : public testing::TestWithParam<DoubleCase>
{
};

TEST_P(AttrDoubleTest, ConvertsWithRoundingHalfAwayFromZero)
{
    const DoubleCase& c = GetParam();
    CAttrValue v;
    v.setDouble(c.value);
    EXPECT_EQ(v.getBool(), c.asBool);
    EXPECT_EQ(v.getInt(), c.asInt);
    EXPECT_EQ(str(v.getString()), c.asString);
}

INSTANTIATE_TEST_SUITE_P(Doubles, AttrDoubleTest, testing::ValuesIn(kDoubleCases));

TEST(AttrValueTest, ConversionsAreCachedAndDroppedByTheNextStore)
{
    CAttrValue v;
    v.setInt(5);
    EXPECT_EQ(str(v.getString()), "5");
    EXPECT_TRUE(v.flags() & CAttrValue::kStringValid);
    // The int form was valid for 5; if its flag outlived this store, getInt would go on returning
    // the old number.
    v.setText("x");
    EXPECT_EQ(v.flags() & (CAttrValue::kIntValid | CAttrValue::kBoolValid), 0);
    EXPECT_EQ(v.getInt(), 0);
    EXPECT_FALSE(v.flags() & CAttrValue::kIntValid); // a failed conversion is not cached
}

// Unlike text that fails to convert, an empty value counts its fallback 0 as a valid int form, so
// the flag is set after the first read.
TEST(AttrValueTest, EmptyValueCachesItsFallbacks)
{
    CAttrValue v;
    v.setText("");
    EXPECT_EQ(v.flags(), 0);
    EXPECT_EQ(v.getInt(), 0);
    EXPECT_TRUE(v.flags() & CAttrValue::kIntValid);
}

TEST(AttrValueTest, PointersConvertToNothing)
{
    int target = 0;
    CAttrValue v;
    v.setPtr(&target);
    EXPECT_EQ(v.getPtr(), &target);
    EXPECT_FALSE(v.getBool());
    EXPECT_EQ(v.getInt(), 0);
    EXPECT_EQ(v.getDouble(), 0.0);
    EXPECT_EQ(v.getString().length(), 0);
    // The other direction gives nothing either: a number never turns into an address.
    CAttrValue number;
    number.setInt(3);
    EXPECT_EQ(number.getPtr(), nullptr);
}

TEST(AttrValueTest, StoresKeepTheSetterBookkeeping)
{
    CAttrValue v;
    v.setFlag(CAttrValue::kQueued, true);
    v.setFlag(CAttrValue::kSetterResolved, true);
    v.setText("12");
    // Text detected as an int leaves only the int form valid; the string form is made again from
    // the number when asked for.
    EXPECT_EQ(v.flags(), CAttrValue::kQueued | CAttrValue::kSetterResolved | CAttrValue::kIntValid);

    CAttrValue source;
    source.setText("0.5");
    (void)source.getDouble();
    CAttrValue copy;
    copy.setFlag(CAttrValue::kQueued, true);
    // Assignment takes the type and the valid forms of the source, including the double cached by
    // the read above, but the queue mark belongs to the destination and stays.
    copy = source;
    EXPECT_EQ(copy.type(), CAttrValue::kString);
    EXPECT_EQ(copy.flags(), CAttrValue::kQueued | CAttrValue::kStringValid | CAttrValue::kDoubleValid);
    EXPECT_EQ(copy.getDouble(), 0.5);
}

TEST(AttrMapTest, FindByCStringInsertsNothing)
{
    CAttrMap map;
    map["b"].setText("2");
    map["a"].setText("1");
    map[CString("ab")].setText("x");
    EXPECT_EQ(zun::findAttr(map, "a")->getInt(), 1);
    EXPECT_EQ(str(zun::findAttr(map, "ab")->getString()), "x");
    EXPECT_EQ(zun::findAttr(map, "missing"), nullptr);
    EXPECT_EQ(map.count(), 3);
    std::string order;
    for (auto& node : map)
        order += str(node.key) + ",";
    // Iteration goes by key, not by insertion, which was b, a, ab.
    EXPECT_EQ(order, "a,ab,b,");
}

// The readers of one argument: absent, empty, text and number forms, and
// that the text reader hands out the map's own string.
struct ArgIntCase
{
    const char* name;
    bool read;
    int32_t value; // out after the call; 77 = untouched
};

TEST(AttrArgsTest, ReadArgIntTakesNumbersAndTheirTexts)
{
    CAttrMap args;
    args["int"].setInt(-12);
    args["text"].setText("345");
    args["word"].setText("abc");
    // A stored double is refused rather than rounded, although getInt on the same value would give
    // 3.
    args["double"].setDouble(2.5);
    // Indexing alone creates an entry without a value, which tests "present but empty" apart from
    // "missing".
    args["empty"];
    const ArgIntCase cases[] = {
        {"int", true, -12},    {"text", true, 345},  {"word", false, 77},
        {"double", false, 77}, {"empty", false, 77}, {"missing", false, 77},
    };
    for (const ArgIntCase& c : cases)
    {
        // Set anew for each case, so a value written by an earlier one cannot pass as untouched.
        int32_t out = 77;
        EXPECT_EQ(zun::readArgInt(args, c.name, out), c.read) << c.name;
        EXPECT_EQ(out, c.value) << c.name;
    }
}

TEST(AttrArgsTest, ArgStringIsTheMapsOwnText)
{
    CAttrMap args;
    args["name"].setText("window-1");
    args["number"].setInt(7);
    // The reference points into the map, so it is good only while that entry lives and keeps its
    // value.
    const CString& name = zun::argString(args, "name");
    EXPECT_EQ(&name, &zun::findAttr(args, "name")->getString());
    EXPECT_EQ(str(name), "window-1");
    EXPECT_EQ(str(zun::argString(args, "number")), "7");
    // A missing name yields the shared empty string, so the caller gets a valid reference here
    // too.
    EXPECT_EQ(&zun::argString(args, "missing"), &zun::g_emptyString);
    EXPECT_EQ(str(zun::argText(args, "name")), "window-1");
    EXPECT_TRUE(zun::argText(args, "missing").isEmpty());
}

} // namespace
