/*
 * Checks how a recorded parameter change takes in a later change, and how lists of such records
 * are merged or joined. Small helpers build number changes and read a record's elements back as a
 * vector, so each test compares plain numbers. A table drives the range rules for one record;
 * separate tests cover formats, ownership of values and items, and the order of records in a list.
 * Values mostly encode their origin, so a wrong merge shows which side an element came from.
 */
#include "Audio/Params/CAudioParamChangeRecord.h"

#include "ParamTestSupport.h"

#include <ostream>

using namespace zun;
using namespace zuntest;

namespace
{

// The change only points into the given vector, so that vector must outlive every use of the
// change. An empty vector gives count 0 and a null pointer.
CAudioParamChange numbers(int group, int start, const std::vector<double>& values, bool endsList = false)
{
    CAudioParamChange c;
    c.group = group;
    c.start = start;
    c.count = int(values.size());
    c.endsList = endsList;
    c.valuesPerElement = 1;
    c.values = values.empty() ? nullptr : values.data();
    return c;
}

// Both ends are included: 2 to 4 with base 100 gives 102, 103, 104. An end below the start gives
// an empty vector.
std::vector<double> ofRange(int from, int to, double base)
{
    std::vector<double> v;
    for (int e = from; e <= to; ++e)
        v.push_back(base + e);
    return v;
}

// With count 0 the values pointer is not read.
std::vector<double> valuesOf(const CAudioParamChangeRecord& r)
{
    return r.count > 0 ? std::vector<double>(r.values, r.values + r.count * r.valuesPerElement)
                       : std::vector<double>{};
}

// The last three fields are the state expected after the merge call; for a refused merge they
// repeat the record as it was.
struct MergeCase
{
    const char* name;
    int recordStart, recordEnd;
    int changeStart, changeEnd; // end < start: an empty change
    bool endsList;
    bool merged;
    int start;
    std::vector<double> values; // record 100 + e, change 200 + e
    bool endsAfter;
};

std::ostream& operator<<(std::ostream& os, const MergeCase& c)
{
    return os << c.name;
}

// Ranges that overlap or touch merge, while a gap refuses: 2..4 and 7..8 leave 5 and 6 without a
// value. A change that ends the list cuts off everything behind it, so 4..5 into 0..9 keeps 100 to
// 103, adds 204 and 205 and drops 6..9. For the same reason 0..0 merges with 4..5 despite the gap.
const MergeCase kMergeCases[] = {
    {"touching behind", 2, 4, 5, 6, false, true, 2, {102, 103, 104, 205, 206}, false},
    {"gap behind", 2, 4, 7, 8, false, false, 2, {102, 103, 104}, false},
    {"touching before", 3, 5, 1, 2, false, true, 1, {201, 202, 103, 104, 105}, false},
    {"gap before", 3, 5, 0, 1, false, false, 3, {103, 104, 105}, false},
    {"covers the record", 2, 3, 0, 6, false, true, 0, {200, 201, 202, 203, 204, 205, 206}, false},
    {"inside, ends the list", 0, 9, 4, 5, true, true, 0, {100, 101, 102, 103, 204, 205}, true},
    {"before, ends the list", 4, 5, 0, 0, true, true, 0, {200}, true},
    {"inside", 2, 4, 3, 3, false, true, 2, {102, 203, 104}, false},
    {"overlaps the start", 3, 5, 2, 4, false, true, 2, {202, 203, 204, 105}, false},
    {"overlaps the end", 3, 5, 5, 7, false, true, 3, {103, 104, 205, 206, 207}, false},
    {"same range", 3, 5, 3, 5, false, true, 3, {203, 204, 205}, false},
};

class ChangeRecordMergeTest : public testing::TestWithParam<MergeCase>
{
};

TEST_P(ChangeRecordMergeTest, FollowsTheRules)
{
    const MergeCase& c = GetParam();
    const std::vector<double> rv = ofRange(c.recordStart, c.recordEnd, 100);
    CAudioParamChangeRecord r(nullptr, numbers(0, c.recordStart, rv));
    const std::vector<double> cv = ofRange(c.changeStart, c.changeEnd, 200);
    EXPECT_EQ(r.merge(numbers(0, c.changeStart, cv, c.endsList)), c.merged);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(valuesOf(r), c.values);
    EXPECT_EQ(r.endsList, c.endsAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeRecordMergeTest, testing::ValuesIn(kMergeCases));

// The change starts at 1 and overlaps the record's 0..1, so the ranges alone would allow a merge.
// Each round alters a fresh copy, which leaves one format difference at a time to cause the
// refusal.
TEST(ChangeRecordTest, DifferentFormatsNeverMerge)
{
    const std::vector<double> v = {1, 2};
    CAudioParamChangeRecord r(nullptr, numbers(0, 0, v));
    CAudioParamChange c = numbers(0, 1, v);
    for (int field = 0; field < 4; ++field)
    {
        CAudioParamChange d = c;
        if (field == 0)
        {
            // One element of two values still covers just the two numbers in the vector.
            d.valuesPerElement = 2;
            d.count = 1;
        }
        if (field == 1)
            d.dataType = 1;
        if (field == 2)
            d.singleGroup = true;
        if (field == 3)
            d.singleElement = true;
        EXPECT_FALSE(r.merge(d)) << field;
    }
    EXPECT_EQ(valuesOf(r), v);
}

TEST(ChangeRecordTest, KeepsItsOwnCopiesOfValuesAndItems)
{
    auto* source = new CAudioParamData;
    auto* values = new std::vector<double>;
    for (const char* t : {"a", "b", "c"})
        values->push_back(source->addString(CString(t)));
    CAudioParamChange c;
    c.count = 3;
    c.valuesPerElement = 1;
    c.dataType = 1;
    c.values = values->data();
    c.items = source;
    CAudioParamChangeRecord r(nullptr, c);
    // A later change overwrites elements 1 and 2.
    auto* later = new CAudioParamData;
    auto* laterValues = new std::vector<double>{double(later->addString(CString("B"))),
                                                double(later->addString(CString("D")))};
    // The change keeps its text format and now replaces "b" and "c". Its ids belong to the second
    // item data, so the merge has to bring those texts into the record's own items.
    c.start = 1;
    c.count = 2;
    c.values = laterValues->data();
    c.items = later;
    EXPECT_TRUE(r.merge(c));
    // Freed sources: the record still reads its own copies (the sanitizer sees any use).
    delete source;
    delete values;
    delete later;
    delete laterValues;
    std::vector<std::string> texts;
    for (double id : valuesOf(r))
        texts.push_back(str(r.ownItems.getString(int32_t(id))));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "B", "D"}));
    EXPECT_EQ(r.ownItems.count(), 3); // the overwritten items are gone
}

TEST(ChangeListTest, MergeIntoListFindsTheLastRecordOfTheGroup)
{
    // The parameters are mere addresses used to tell records apart; there is no parameter object
    // behind them to read.
    int paramA = 0, paramB = 0;
    auto* a = reinterpret_cast<CAudioParam*>(&paramA);
    auto* b = reinterpret_cast<CAudioParam*>(&paramB);
    CAudioParamChangeList list;
    const std::vector<double> v = {1, 2};
    list.append(new CAudioParamChangeRecord(a, numbers(0, 0, v)));
    list.append(new CAudioParamChangeRecord(b, numbers(0, 0, v)));
    // The record of the other parameter lies behind and is passed over; 2..3 touches 0..1, giving
    // four elements.
    EXPECT_TRUE(CAudioParamChangeRecord::mergeIntoList(list, a, numbers(0, 2, v)));
    EXPECT_EQ(list.first->count, 4);
    EXPECT_FALSE(CAudioParamChangeRecord::mergeIntoList(list, a, numbers(1, 0, v)));
    EXPECT_FALSE(CAudioParamChangeRecord::mergeIntoList(list, a, numbers(9999, 0, v)));
    // An all-groups record hides the earlier ones.
    list.append(new CAudioParamChangeRecord(a, numbers(9999, 0, v)));
    // By range 2..3 would fit the first record, but merging there would move it ahead of the
    // all-groups change that came before it.
    EXPECT_FALSE(CAudioParamChangeRecord::mergeIntoList(list, a, numbers(0, 2, v)));
    CAudioParamChangeRecord::freeList(list);
}

TEST(ChangeListTest, MergeListAndAppendList)
{
    int paramA = 0;
    auto* a = reinterpret_cast<CAudioParam*>(&paramA);
    const std::vector<double> v = {1, 2};
    CAudioParamChangeList pending, batch;
    pending.append(new CAudioParamChangeRecord(a, numbers(0, 0, v)));
    batch.append(new CAudioParamChangeRecord(a, numbers(0, 2, v)));    // merges
    batch.append(new CAudioParamChangeRecord(a, numbers(0, 9, v)));    // gap: appended
    batch.append(new CAudioParamChangeRecord(a, numbers(9999, 0, v))); // appended, hides the rest
    batch.append(new CAudioParamChangeRecord(a, numbers(0, 4, v)));    // appended
    // Records are taken in batch order: 2..3 extends 0..1 to four elements, 9..10 leaves a gap,
    // and the final 4..5 must stay behind the all-groups record.
    pending.mergeList(batch);
    EXPECT_TRUE(batch.isEmpty());
    std::vector<std::pair<int, int>> shape;
    for (auto* r = pending.first; r; r = r->next)
        shape.emplace_back(r->group, r->count);
    EXPECT_EQ(shape, (std::vector<std::pair<int, int>>{{0, 4}, {0, 2}, {9999, 2}, {0, 2}}));

    // Element 6 touches the last pending record, 4..5, so a merge would be possible; a last start
    // of 6 proves that appending keeps records separate.
    batch.append(new CAudioParamChangeRecord(a, numbers(0, 6, v)));
    pending.appendList(batch);
    EXPECT_TRUE(batch.isEmpty());
    EXPECT_EQ(pending.last->start, 6);
    CAudioParamChangeRecord::freeList(pending);
}

} // namespace
