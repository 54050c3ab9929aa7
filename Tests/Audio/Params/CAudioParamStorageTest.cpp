/*
 * Exercises the container that keeps a parameter's values as doubles, arranged in groups of
 * elements: applying changes, falling back to defaults on reads, parsing default texts, and saving
 * and loading data sets. In the string and raw formats a value is an id into the storage's own
 * item list, so tests of those formats also watch the item count. Small helpers build change
 * records and read groups back, and tables supply the cases for changes, default texts and
 * corrupted data. The load tests compare saved bytes from before and after, because a refused load
 * must leave the target as it was.
 */
#include "Audio/Params/CAudioParamStorage.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "ParamTestSupport.h"

#include <cstring>
#include <ostream>
#include <random>

using namespace zun;
using namespace zuntest;

namespace
{

using Bytes = std::vector<uint8_t>;

// The size is the number of doubles in one element: under numeric(2) the values {1, 2, 3, 4} are
// two elements of two positions.
CAudioParamFormat numeric(int size, bool singleGroup = false, bool singleElement = false)
{
    return CAudioParamFormat{size, CAudioParamFormat::kNumeric, singleGroup, singleElement};
}
// String and raw elements hold a single double each, the id of an item; the text or bytes
// themselves sit in the item list.
const CAudioParamFormat kStringFormat{1, CAudioParamFormat::kString, false, false};
const CAudioParamFormat kRawFormat{1, CAudioParamFormat::kRaw, false, false};

// The record only points at the values and items, so both must live until setValues returns; a
// braced list written inside the same call expression does. The element count is values divided by
// size, so four values at size 2 give a count of 2, and size must not be zero.
CAudioParamChange change(int group, int start, const std::vector<double>& values, int size = 1,
                         bool endsList = false, const CAudioParamData* items = nullptr,
                         uint32_t dataType = CAudioParamFormat::kNumeric)
{
    CAudioParamChange c;
    c.group = group;
    c.start = start;
    c.count = int(values.size()) / size;
    c.endsList = endsList;
    c.valuesPerElement = size;
    c.dataType = dataType;
    // data() of an empty vector need not be null, so an empty change gets an explicit null to go
    // with its count of 0.
    c.values = values.empty() ? nullptr : values.data();
    c.items = items;
    return c;
}

// elementCount counts elements, not doubles, hence the multiplication. A null from groupValues
// becomes an empty vector, which lets tests compare an empty group like any other.
std::vector<double> group(const CAudioParamStorage& s, int g)
{
    const double* v = s.groupValues(g);
    const int n = s.elementCount(g) * s.valuesPerElement();
    return v ? std::vector<double>(v, v + n) : std::vector<double>{};
}

// The ids are stored as doubles and are cast back before the lookup in the storage's own list, so
// a wrong copy of an item shows up as a wrong text.
std::vector<std::string> texts(const CAudioParamStorage& s, int g)
{
    std::vector<std::string> out;
    for (double id : group(s, g))
        out.push_back(str(s.items().getString(int32_t(id))));
    return out;
}

// With the default of -1 all groups are written; any other index writes that one group.
Bytes save(const CAudioParamStorage& s, int g = -1)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(s.save(out, g), nullptr);
    return bytesOf(out);
}

// Hands the error back instead of asserting, as callers test both accepted and refused data.
CError* load(CAudioParamStorage& s, const Bytes& b)
{
    CMemoryReader reader(b.data(), int32_t(b.size()));
    return s.load(reader);
}

// A storage with format and defaults {10, 20, 30} (element size 1).
void withDefaults(CAudioParamStorage& s)
{
    s.reset(numeric(1));
    const double d[] = {10, 20, 30};
    s.setDefaults(d, 3, nullptr);
}

// ---------------------------------------------------------------------------
// Changes

struct SetValuesCase
{
    const char* name;
    std::vector<double> before; // group 0 before the change
    int start;
    std::vector<double> values;
    bool endsList;
    std::vector<double> after;
};

// googletest prints a failing row through this operator; without it the row would appear as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const SetValuesCase& c)
{
    return os << c.name;
}

// Missing elements take the default of their own index, and the first default once the index
// passes the end. With defaults {10, 20, 30}, writing 9 at 5 over {1, 2} fills index 2 with 30 and
// indexes 3 and 4 with 10. A change that ends the list cuts everything after its last element,
// even when it has none: an empty one at 1 leaves a single element.
const SetValuesCase kSetValuesCases[] = {
    {"replace inside", {1, 2, 3, 4}, 1, {7, 8}, false, {1, 7, 8, 4}},
    {"extend at the end", {1, 2}, 2, {5}, false, {1, 2, 5}},
    {"overlap the end", {1, 2, 3}, 2, {5, 6}, false, {1, 2, 5, 6}},
    {"gap takes defaults", {1, 2}, 5, {9}, false, {1, 2, 30, 10, 10, 9}},
    {"gap from empty", {}, 2, {9}, false, {10, 20, 9}},
    {"ends the list", {1, 2, 3, 4}, 0, {7}, true, {7}},
    {"ends after a gap", {1}, 2, {9}, true, {1, 20, 9}},
    {"ends the list longer", {1, 2}, 1, {7, 8, 9}, true, {1, 7, 8, 9}},
    {"empty change ending", {1, 2, 3}, 1, {}, true, {1}},
    {"empty change", {1, 2, 3}, 1, {}, false, {1, 2, 3}},
};

class StorageSetValuesTest : public testing::TestWithParam<SetValuesCase>
{
};

TEST_P(StorageSetValuesTest, AppliesTheChange)
{
    const SetValuesCase& c = GetParam();
    CAudioParamStorage s;
    withDefaults(s);
    // An empty "before" writes nothing, so that row starts without a group 0 instead of with an
    // empty one.
    if (!c.before.empty())
        s.setValues(change(0, 0, c.before));
    s.setValues(change(0, c.start, c.values, 1, c.endsList));
    EXPECT_EQ(group(s, 0), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, StorageSetValuesTest, testing::ValuesIn(kSetValuesCases));

TEST(StorageTest, ChangesOfAnotherFormatOrShapeAreIgnored)
{
    CAudioParamStorage s;
    const std::vector<double> one = {1};
    s.setValues(change(0, 0, one)); // no format yet
    EXPECT_EQ(s.groupCount(), 0);
    withDefaults(s);
    // Writing group 1 also brings an empty group 0 into being, so the count is 2. The checks at
    // the end rely on this state to show that nothing further was written.
    s.setValues(change(1, 0, one));
    EXPECT_EQ(s.groupCount(), 2);
    // One mismatch per change: element size 2 against 1, another data type, a negative group, a
    // negative start, and a group index that is too high. The last must not grow the group count
    // either.
    for (CAudioParamChange c : {change(0, 0, {1, 2}, 2), change(0, 0, one, 1, false, nullptr, 1),
                                change(-1, 0, one), change(0, -2, one), change(5000, 0, one)})
        s.setValues(c);
    // The single-group flag belongs to the format too, so a change that carries it does not fit a
    // storage formatted without it.
    CAudioParamChange flagged = change(0, 0, one);
    flagged.singleGroup = true;
    s.setValues(flagged);
    EXPECT_EQ(s.groupCount(), 2);
    EXPECT_TRUE(group(s, 0).empty());
    EXPECT_EQ(group(s, 1), one);
}

// Such a change brings its own format, so it works on a storage that has none. Four values at size
// 2 become two elements, {1, 2} and {3, 4}, which serve as group 0 and as the defaults. Group 7
// does not exist, so reading its element 1 at position 1 gives the 4 from the defaults.
TEST(StorageTest, AllGroupsChangeSetsFormatDefaultsAndGroupZero)
{
    CAudioParamStorage s;
    const std::vector<double> values = {1, 2, 3, 4};
    s.setValues(change(CAudioParamChange::kAllGroups, 0, values, 2));
    EXPECT_TRUE(s.isFormatted());
    EXPECT_EQ(s.format(), numeric(2));
    EXPECT_EQ(s.groupCount(), 1);
    EXPECT_EQ(group(s, 0), values);
    // Every group reads those values through the defaults.
    EXPECT_EQ(s.getValue(7, 1, 1, -1), 4);
    EXPECT_EQ(s.getValue(7, 9, 0, -1), 1);  // beyond the defaults: the first default element
    EXPECT_EQ(s.getValue(0, 0, 2, -1), -1); // no such position
}

// The caller's fallback comes back while there is neither a stored value nor a default: first
// without a format, then with a format but no contents.
TEST(StorageTest, LookupRule)
{
    CAudioParamStorage s;
    EXPECT_EQ(s.getValue(0, 0, 0, -5), -5);
    s.reset(numeric(1, true, true));
    EXPECT_EQ(s.getValue(0, 0, 0, -5), -5);
    const std::vector<double> v = {3, 4};
    CAudioParamChange c = change(0, 0, v);
    // The flags must match those given to reset, or the change would be ignored. Two values are
    // stored so that a read of element 1 returning 3 and not 4 proves the index was brought down
    // to 0.
    c.singleGroup = c.singleElement = true;
    s.setValues(c);
    EXPECT_EQ(s.getValue(6, 1, 0, -5), 3); // single group and element read (0, 0)
}

TEST(StorageTest, StringItemsAreCopiedAndReleased)
{
    CAudioParamData source;
    std::vector<double> ids;
    for (const char* t : {"a", "b", "c", "d"})
        ids.push_back(source.addString(CString(t)));
    CAudioParamStorage s;
    s.reset(kStringFormat);
    // The last argument is the string data type, which has to agree with the format. The ids in
    // the change refer to the source's list, and the storage makes its own items from them.
    s.setValues(change(0, 0, ids, 1, false, &source, 1));
    EXPECT_EQ(texts(s, 0), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(s.items().count(), 4);
    // The storage owns copies: the source may go.
    source.clear();
    EXPECT_EQ(texts(s, 0)[2], "c");
    // A replacing change of one element removes the items of the three dropped.
    CAudioParamData other;
    const std::vector<double> one = {double(other.addString(CString("z")))};
    s.setValues(change(0, 0, one, 1, true, &other, 1));
    EXPECT_EQ(texts(s, 0), (std::vector<std::string>{"z"}));
    EXPECT_EQ(s.items().count(), 1);
    // Dropping the groups must release the one item still in use.
    s.setGroupCount(0);
    EXPECT_EQ(s.items().count(), 0);
}

// ---------------------------------------------------------------------------
// Default texts

class StorageDefaultsTest : public SharedTreeFixture
{
protected:
    // The converters have to be loaded before format() runs, because it refers to them by the
    // names "real" and "text".
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        CError* e = loadShared(R"(<shared><audio:cvt-real _name="real" decimals="2"/>
                                   <audio:cvt-text _name="text"/></shared>)");
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    // Prepares a definition with one converter name and one range of -100 to 100 per position. The
    // names are parsed last, once the lists have an entry for each position of the element.
    void format(CAudioParamInfo& info, int size, int dataType)
    {
        info.elementSize = size;
        info.dataType = dataType;
        for (int p = 0; p < size; ++p)
        {
            info.converterNames.add(dataType ? "text" : "real");
            info.minValues.add(-100);
            info.maxValues.add(100);
        }
        CError* e = info.parseConverterNames();
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
};

// A row with an error text expects a refusal, and its groups are not looked at. The error is a
// part to be found in the message, not the whole of it.
struct DefaultsCase
{
    const char* text;
    int size;
    std::vector<std::vector<double>> groups;
    const char* error; // empty: accepted
};

std::ostream& operator<<(std::ostream& os, const DefaultsCase& c)
{
    return os << "'" << c.text << "' size " << c.size;
}

// In numeric texts a semicolon separates groups, a comma elements and a blank the positions of an
// element. "1 2,3 4" at size 2 is therefore one group of two elements, while "1,2 3" fails because
// its first element has no value for position 1.
const DefaultsCase kDefaultsCases[] = {
    {"0.5;1", 1, {{0.5}, {1}}, ""},
    {"1 2,3 4", 2, {{1, 2, 3, 4}}, ""},
    {"1,2 3", 2, {}, "Not enough default elements at pos 1."},
    {"1 2 3", 2, {}, "Default values parsing error."},
    {"1,2,3;4", 1, {{1, 2, 3}, {4}}, ""},
    {"500", 1, {{100}}, ""}, // limited to the converter's range
    {"1,x", 1, {}, "Default values parsing error."},
    {"1;", 1, {}, "Default values parsing error."}, // an empty token goes to the converter
    {"", 1, {}, "Default values parsing error."},
    {"1 2;", 2, {}, "Default values parsing error."},
    {"1 2 ", 2, {}, "Default values parsing error."},
};

class StorageDefaultsTableTest : public StorageDefaultsTest, public testing::WithParamInterface<DefaultsCase>
{
};

TEST_P(StorageDefaultsTableTest, ParsesTheText)
{
    const DefaultsCase& c = GetParam();
    CAudioParamInfo info;
    format(info, c.size, 0);
    CAudioParamStorage s;
    const std::string text = errorText(s.parseDefValues(CString(c.text), info));
    if (*c.error)
    {
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
        return;
    }
    ASSERT_EQ(text, "");
    // This must stop the test on a mismatch, since the loop below indexes the expected groups by
    // the actual count.
    ASSERT_EQ(s.groupCount(), int(c.groups.size()));
    for (int g = 0; g < s.groupCount(); ++g)
        EXPECT_EQ(group(s, g), c.groups[size_t(g)]);
    // The first group doubles as the defaults. defaultValueCount counts doubles, not elements: "1
    // 2,3 4" at size 2 gives 4.
    EXPECT_EQ(std::vector<double>(s.defaultValues(), s.defaultValues() + s.defaultValueCount()), c.groups[0]);
}

INSTANTIATE_TEST_SUITE_P(Table, StorageDefaultsTableTest, testing::ValuesIn(kDefaultsCases));

// With the text converter a blank is part of the text and does not split it. An empty token is
// accepted as well, so the trailing comma adds an empty second element to group 1, where the
// numeric converter refuses "1;".
TEST_F(StorageDefaultsTest, TextsKeepTheirBlanks)
{
    CAudioParamInfo info;
    format(info, 1, 1);
    CAudioParamStorage s;
    ASSERT_EQ(errorText(s.parseDefValues(CString("Left in;Right out,"), info)), "");
    EXPECT_EQ(texts(s, 0), (std::vector<std::string>{"Left in"}));
    EXPECT_EQ(texts(s, 1), (std::vector<std::string>{"Right out", ""}));
}

TEST_F(StorageDefaultsTest, AssignFromTakesTheDefaultGroups)
{
    CAudioParamInfo info;
    format(info, 1, 0);
    ASSERT_EQ(errorText(info.defaults.parseDefValues(CString("1,2,3;4,5"), info)), "");
    CAudioParamStorage s;
    s.assignFrom(info);
    EXPECT_EQ(group(s, 0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(group(s, 1), (std::vector<double>{4, 5}));
    // Restricted to group 1, element 0: only the 4 is taken and its neighbour 5 is left out. Group
    // 0 still exists but is empty, so a read of its element 2 falls back to the default 3.
    s.assignFrom(info, 1, 0);
    EXPECT_EQ(s.groupCount(), 2);
    EXPECT_TRUE(group(s, 0).empty());
    EXPECT_EQ(group(s, 1), (std::vector<double>{4}));
    EXPECT_EQ(s.getValue(0, 2, 0, -1), 3); // the defaults of group 0 stand in
}

TEST_F(StorageDefaultsTest, ClampsToEachPositionsRange)
{
    CAudioParamInfo info;
    format(info, 2, 0);
    info.minValues[1] = 5;
    info.maxValues[1] = -5; // either order
    CAudioParamStorage s;
    s.reset(info.format());
    // Three elements of two positions. Position 0 is held to -100..100 and position 1 to -5..5, so
    // (-500, 7) becomes (-100, 5) and (50, -7) becomes (50, -5). NaN has no order against the
    // limits and stays NaN.
    const std::vector<double> v = {-500, 7, 50, -7, std::nan(""), 0};
    s.setValues(change(0, 0, v, 2));
    s.clampValues(info);
    const std::vector<double> after = group(s, 0);
    EXPECT_EQ(after[0], -100);
    EXPECT_EQ(after[1], 5);
    EXPECT_EQ(after[2], 50);
    EXPECT_EQ(after[3], -5);
    EXPECT_TRUE(std::isnan(after[4]));
    EXPECT_EQ(after[5], 0);
}

// ---------------------------------------------------------------------------
// Data sets

void fillRandom(CAudioParamStorage& s, std::mt19937& random, const CAudioParamFormat& f)
{
    s.reset(f);
    // Gives 0 to 4 groups of 0 to 11 elements, so empty storages and empty groups occur among the
    // random contents.
    const int groups = int(random() % 5);
    for (int g = 0; g < groups; ++g)
    {
        const int elements = int(random() % 12);
        std::vector<double> values;
        CAudioParamData items;
        for (int i = 0; i < elements * f.valuesPerElement; ++i)
        {
            if (f.dataType == CAudioParamFormat::kString)
            {
                // Lengths run from 0 to 39, so empty texts are covered too.
                std::string text(random() % 40, 'a');
                for (char& ch : text)
                    ch = char('a' + random() % 26);
                values.push_back(items.addString(CString(text.c_str())));
            }
            else if (f.dataType == CAudioParamFormat::kRaw)
            {
                CByteBuffer bytes(int(random() % 200));
                for (int k = 0; k < bytes.size(); ++k)
                    bytes.data()[k] = uint8_t(random());
                values.push_back(items.addRaw(bytes));
            }
            else
            {
                // Any bit pattern, NaN payloads and infinities included.
                uint64_t bits = uint64_t(random()) << 32 | random();
                double d;
                std::memcpy(&d, &bits, 8);
                values.push_back(d);
            }
        }
        // The item list lives for one pass of the loop only, which works because the storage
        // copies the items. Ending the list makes the group hold exactly these elements.
        s.setValues(change(g, 0, values, f.valuesPerElement, true, &items, f.dataType));
    }
}

// The fixed seed makes a failure repeatable. The 200 rounds cycle through four formats, 50 rounds
// each.
TEST(StorageDataSetTest, RoundTripIsBitExact)
{
    std::mt19937 random(0x1234u);
    const CAudioParamFormat formats[] = {numeric(1), numeric(3), kStringFormat, kRawFormat};
    for (int round = 0; round < 200; ++round)
    {
        const CAudioParamFormat& f = formats[round % 4];
        CAudioParamStorage a;
        fillRandom(a, random, f);
        const Bytes bytes = save(a);
        CAudioParamStorage b;
        fillRandom(b, random, f); // loaded over other contents
        ASSERT_EQ(errorText(load(b, bytes)), "");
        ASSERT_EQ(b.groupCount(), a.groupCount());
        for (int g = 0; g < a.groupCount(); ++g)
        {
            ASSERT_EQ(b.elementCount(g), a.elementCount(g));
            if (f.hasItems())
            {
                for (int e = 0; e < a.elementCount(g); ++e)
                {
                    // Ids are resolved in their own storage and the items compared by their saved
                    // bytes, as the two storages may number the same item differently.
                    const auto* x = a.items().find(int32_t(a.groupValues(g)[e]));
                    const auto* y = b.items().find(int32_t(b.groupValues(g)[e]));
                    ASSERT_TRUE(x && y);
                    CWriteSeqBuffer xb, yb;
                    ASSERT_EQ(x->save(xb), nullptr);
                    ASSERT_EQ(y->save(yb), nullptr);
                    EXPECT_EQ(bytesOf(xb), bytesOf(yb));
                }
            }
            else if (a.elementCount(g) > 0)
            {
                // Compared as bytes because NaN is unequal to itself and an ordinary comparison
                // would also treat 0 and -0 as the same.
                EXPECT_EQ(std::memcmp(a.groupValues(g), b.groupValues(g),
                                      size_t(a.elementCount(g) * f.valuesPerElement) * 8),
                          0);
            }
        }
        // Saving again gives the same bytes (the items are renumbered alike).
        EXPECT_EQ(save(b), bytes);
        // No item is left behind by the replaced groups.
        if (f.hasItems())
        {
            int elements = 0;
            for (int g = 0; g < b.groupCount(); ++g)
                elements += b.elementCount(g);
            EXPECT_EQ(b.items().count(), elements);
        }
    }
}

// Ids in the data set depend on position, not on the ids held in memory. The first change stores
// copies under ids 1 and 2; the second replaces element 0 with a new copy, id 3, and drops id 1.
// The elements then hold 3 and 2 but are saved as 1 and 2.
TEST(StorageDataSetTest, ItemsAreRenumberedOnSave)
{
    CAudioParamStorage s;
    s.reset(kStringFormat);
    CAudioParamData source;
    for (int i = 0; i < 12; ++i)
        source.addString(CString(("t" + std::to_string(i + 1)).c_str()));
    s.setValues(change(0, 0, {7, 12}, 1, false, &source, 1));
    s.setValues(change(0, 0, {12}, 1, false, &source, 1)); // ids in the storage are now 2 and 3
    const Bytes b = save(s);
    // version, size, type, 1 group, then the list: 2 items with ids 1 and 2.
    ASSERT_GE(b.size(), 24u);
    // The head is four 32-bit fields, 16 bytes. The item count follows at 16 and the first item's
    // id at 20.
    EXPECT_EQ(b[16], 2);
    EXPECT_EQ(b[20], 1);
    CAudioParamStorage back;
    back.reset(kStringFormat);
    ASSERT_EQ(errorText(load(back, b)), "");
    EXPECT_EQ(texts(back, 0), (std::vector<std::string>{"t12", "t12"}));
    // The tail: element count 2, ids 1 and 2.
    const Bytes tail(b.end() - 12, b.end());
    // Ids take four bytes each in the data set, although they are doubles in memory, so the last
    // group's count and two ids fill 12 bytes.
    EXPECT_EQ(tail, (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
}

// A group saved alone does not keep its index: group 2 loads as group 0, and the target ends with
// one group. Asking for group 7, which does not exist, saves one empty group, so loading it clears
// the values while the defaults remain.
TEST(StorageDataSetTest, SingleGroupSaveAndFormatMismatch)
{
    CAudioParamStorage s;
    withDefaults(s);
    s.setValues(change(0, 0, {1, 2}));
    s.setValues(change(2, 0, {5}));
    const Bytes one = save(s, 2);
    const Bytes missing = save(s, 7);
    CAudioParamStorage t;
    withDefaults(t);
    ASSERT_EQ(errorText(load(t, one)), "");
    EXPECT_EQ(t.groupCount(), 1);
    EXPECT_EQ(group(t, 0), (std::vector<double>{5}));
    ASSERT_EQ(errorText(load(t, missing)), "");
    EXPECT_EQ(t.groupCount(), 1);
    EXPECT_EQ(t.elementCount(0), 0);
    EXPECT_EQ(t.defaultValueCount(), 3); // defaults stay

    CAudioParamStorage wide;
    wide.reset(numeric(2));
    wide.setValues(change(0, 0, {1, 2}, 2));
    // The data set is well formed but has two values per element where the target has one. The
    // load must be refused with both formats in the message and leave group 0 untouched.
    const std::string text = errorText(load(s, save(wide)));
    EXPECT_NE(text.find("Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."),
              std::string::npos)
        << text;
    EXPECT_EQ(group(s, 0), (std::vector<double>{1, 2}));
}

// A written data set with each structural field in turn made invalid.
struct CorruptionCase
{
    const char* name;
    CAudioParamFormat format;
    int offset; // of the u32 to replace; negative counts from the end
    uint32_t value;
};

std::ostream& operator<<(std::ostream& os, const CorruptionCase& c)
{
    return os << c.name << " = " << c.value;
}

// The sets: numeric size 2 with groups of 2 and 1 elements; string with one group
// of 2 items "ab" and "cd".
const CorruptionCase kCorruptions[] = {
    {"version", numeric(2), 0, 2},
    {"version", numeric(2), 0, 0},
    {"element size", numeric(2), 4, 1},
    {"element size", numeric(2), 4, 0xFFFFFFFF},
    {"data type", numeric(2), 8, 1},
    {"group count", numeric(2), 12, 3},
    {"group count", numeric(2), 12, 0x80000000},
    {"group count", numeric(2), 12, 0xFFFFFFFF},
    {"group count", numeric(2), 12, 5000},
    {"element count", numeric(2), 16, 3},
    {"element count", numeric(2), 16, 0x7FFFFFFF},
    {"element count", numeric(2), 16, 0xFFFFFFFF},
    {"element count", numeric(2), 16, 0x10000000},
    {"last element count", numeric(2), 52, 2},
    {"data type", kStringFormat, 8, 2},
    {"item count", kStringFormat, 16, 3},
    {"item type", kStringFormat, 24, 3},
    {"item type", kStringFormat, 24, 2},
    {"item length", kStringFormat, 28, 100},
    {"item length", kStringFormat, 28, 0xFFFFFFFF},
    {"item length", kStringFormat, 28, 61441},
    {"element count", kStringFormat, -12, 3},
    {"element count", kStringFormat, -12, 0xFFFFFFFE},
    {"id", kStringFormat, -8, 9},
    {"id", kStringFormat, -4, 0},
    {"id", kStringFormat, -4, 0xFFFFFFFF},
};

class StorageCorruptionTest : public testing::TestWithParam<CorruptionCase>
{
protected:
    // The offsets in kCorruptions depend on this content. In the numeric set the first element
    // count is at 16, four doubles fill 20 to 51 and the second count is at 52. In the string set
    // the element count and two ids are the last 12 bytes. Adding or removing groups or elements
    // here means updating the table.
    static void fill(CAudioParamStorage& s, const CAudioParamFormat& f, const char* a, const char* b)
    {
        s.reset(f);
        if (f.hasItems())
        {
            CAudioParamData items;
            const std::vector<double> ids = {double(items.addString(CString(a))),
                                             double(items.addString(CString(b)))};
            s.setValues(change(0, 0, ids, 1, false, &items, f.dataType));
        }
        else
        {
            s.setValues(change(0, 0, {1, 2, 3, 4}, 2));
            s.setValues(change(1, 0, {5, 6}, 2));
        }
    }
};

// Overwrites one field of a valid data set and loads it into a filled target, so a failure points
// to the check for that field. In the string format the target's texts differ from the source's,
// which makes even a partly applied load visible.
TEST_P(StorageCorruptionTest, IsRefusedAndLeavesTheValues)
{
    const CorruptionCase& c = GetParam();
    CAudioParamStorage source;
    fill(source, c.format, "ab", "cd");
    Bytes b = save(source);
    // An offset of -12 in a set of n bytes means position n - 12. The assertion below keeps the
    // four-byte overwrite within the buffer.
    const size_t at = c.offset >= 0 ? size_t(c.offset) : b.size() - size_t(-c.offset);
    ASSERT_LE(at + 4, b.size());
    // Fields are stored with the low byte first: 5000, or 0x1388, is written as 88 13 00 00.
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(c.value >> (8 * i));

    CAudioParamStorage target;
    fill(target, c.format, "old1", "old2");
    const Bytes before = save(target);
    EXPECT_NE(errorText(load(target, b)), "");
    EXPECT_EQ(save(target), before);
    // The item list is counted directly as well, so that items read before the refusal cannot stay
    // behind unnoticed.
    EXPECT_EQ(target.items().count(), c.format.hasItems() ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StorageCorruptionTest, testing::ValuesIn(kCorruptions));

// Cuts a valid data set at each length from 0 to one byte short of the whole, so the end of input
// falls at every point of the layout. The whole set is left out because it would load.
TEST(StorageDataSetTest, EveryTruncationIsRefusedAndLeavesTheValues)
{
    for (const CAudioParamFormat& f : {numeric(2), kStringFormat, kRawFormat})
    {
        std::mt19937 random(7);
        CAudioParamStorage source;
        // Draws again until there are at least two groups, so that some cuts fall after a complete
        // group has been read. The generator moves on with each try, which gives new contents.
        do
            fillRandom(source, random, f);
        while (source.groupCount() < 2);
        const Bytes full = save(source);
        CAudioParamStorage target;
        fillRandom(target, random, f);
        const Bytes before = save(target);
        for (size_t n = 0; n < full.size(); ++n)
        {
            const Bytes cut(full.begin(), full.begin() + long(n));
            EXPECT_NE(errorText(load(target, cut)), "") << n;
        }
        // One comparison covers all the cuts, as they ran in turn against the same target and a
        // change left by one of them would still show here.
        EXPECT_EQ(save(target), before);
    }
}

} // namespace
