/*
 * Checks how one undo entry copies a group's values around an edit and gives them back as changes.
 * The tests work on a bare CAudioParamStorage and call recordBefore, setValues and recordAfter in
 * that order, since the entry copies what the storage holds at the time of the call.
 * collectChanges then fills an array of replays, from the before-copies with false and from the
 * after-copies with true, ready for setValues.
 */
#include "Audio/Params/CAudioParamUndoData.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "ParamTestSupport.h"

using namespace zun;
using namespace zuntest;

namespace
{

// The change borrows the vector's memory, so the vector must outlive its use; a braced list in a
// setValues call lives to the end of that statement, which is long enough.
CAudioParamChange numericChange(int group, const std::vector<double>& values, bool endsList = true)
{
    CAudioParamChange c;
    c.group = group;
    c.count = int(values.size());
    c.endsList = endsList;
    c.valuesPerElement = 1;
    c.values = values.data();
    return c;
}

std::vector<double> valuesOf(const CAudioParamChange& c)
{
    return c.values ? std::vector<double>(c.values, c.values + c.count * c.valuesPerElement)
                    : std::vector<double>{};
}

TEST(ParamUndoDataTest, FirstBeforeAndLastAfterWin)
{
    CAudioParamStorage s;
    s.reset(CAudioParamFormat{1, 0, false, false});
    s.setValues(numericChange(0, {1, 2}));
    CAudioParamUndoData undo;
    const CString name("p");
    undo.recordBefore(name, 0, s, false);
    s.setValues(numericChange(0, {3}));
    undo.recordAfter(name, 0, s, false);
    undo.recordBefore(name, 0, s, false); // kept: the first copy
    s.setValues(numericChange(0, {4, 5, 6}));
    undo.recordAfter(name, 0, s, false);
    undo.recordAfter(CString("other"), 0, s, false); // no before-copy: nothing

    CArray<CAudioParamUndoData::CReplay> replay;
    undo.collectChanges(false, replay);
    ASSERT_EQ(replay.count(), 1);
    EXPECT_EQ(valuesOf(replay[0].change), (std::vector<double>{1, 2}));
    EXPECT_TRUE(replay[0].change.endsList);
    undo.collectChanges(true, replay);
    EXPECT_EQ(valuesOf(replay[0].change), (std::vector<double>{4, 5, 6}));

    // Applying the before-copy restores the group.
    s.setValues(replay[0].change);
    undo.collectChanges(false, replay);
    // The group goes from 4, 5, 6 back to 1, 2: the before-copy has endsList set, so the third
    // element is dropped too.
    s.setValues(replay[0].change);
    EXPECT_EQ(s.elementCount(0), 2);
    EXPECT_EQ(s.groupValues(0)[1], 2);
}

TEST(ParamUndoDataTest, AbsentGroupsAndItemCopies)
{
    CAudioParamStorage s;
    s.reset(CAudioParamFormat{1, 1, false, false});
    CAudioParamUndoData undo;
    // Group 3 does not exist yet; its before-copy replays below as count 0 with null values.
    undo.recordBefore(CString("t"), 3, s, true);
    CAudioParamData items;
    const std::vector<double> ids = {double(items.addString(CString("x"))),
                                     double(items.addString(CString("y")))};
    CAudioParamChange c;
    c.group = 3;
    c.count = 2;
    c.valuesPerElement = 1;
    c.dataType = 1;
    c.values = ids.data();
    c.items = &items;
    s.setValues(c);
    undo.recordAfter(CString("t"), 3, s, false);
    s.setGroupCount(0); // the storage's items go; the undo copies stay
    CArray<CAudioParamUndoData::CReplay> replay;
    undo.collectChanges(true, replay);
    ASSERT_EQ(replay.count(), 1);
    const CAudioParamChange& after = replay[0].change;
    ASSERT_EQ(after.count, 2);
    // The value is an id into the replay's own items, so it is looked up there and not in the
    // local items.
    EXPECT_EQ(str(after.items->getString(int32_t(after.values[1]))), "y");
    undo.collectChanges(false, replay);
    EXPECT_EQ(replay[0].change.count, 0);
    EXPECT_EQ(replay[0].change.values, nullptr);
}

TEST(ParamUndoDataTest, MergeNeedsTheSameParametersGroupsAndFormats)
{
    CAudioParamStorage s;
    s.reset(CAudioParamFormat{1, 0, false, false});
    s.setValues(numericChange(0, {1}));
    // Each call starts from the value the previous one left, so the three entries span 1 to 2, 2
    // to 3 and 3 to 4.
    auto entry = [&](double value, const char* name)
    {
        auto* u = new CAudioParamUndoData;
        u->recordBefore(CString(name), 0, s, false);
        s.setValues(numericChange(0, {value}));
        u->recordAfter(CString(name), 0, s, false);
        return u;
    };
    CAudioParamUndoData* older = entry(2, "p");
    CAudioParamUndoData* newer = entry(3, "p");
    CAudioParamUndoData* other = entry(4, "q");
    EXPECT_FALSE(CAudioParamUndoData::merge(*older, *other));
    // Merging keeps the older before-copy and takes the newer after-copy, which gives 1 to 3. The
    // newer entry stays with the caller, who deletes it below.
    EXPECT_TRUE(CAudioParamUndoData::merge(*older, *newer));
    CArray<CAudioParamUndoData::CReplay> replay;
    older->collectChanges(true, replay);
    EXPECT_EQ(valuesOf(replay[0].change), std::vector<double>{3});
    older->collectChanges(false, replay);
    EXPECT_EQ(valuesOf(replay[0].change), std::vector<double>{1});
    delete older;
    delete newer;
    delete other;
}

} // namespace
