#include "Audio/Params/CAudioParam.h"

#include "Audio/Params/CAudioParamUndoData.h"
#include "CollectorFixture.h"

#include <cstring>
#include <ostream>

using namespace zun;
using namespace zuntest;

namespace
{

using Bytes = std::vector<uint8_t>;

class ParamStateTest : public CollectorTest
{
protected:
    static Bytes bytesOfBuffer(const CByteBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }
    static CByteBuffer bufferOf(const Bytes& b)
    {
        CByteBuffer out(int(b.size()));
        if (!b.empty())
            std::memcpy(out.data(), b.data(), b.size());
        return out;
    }
    static Bytes state(CAudioParam* p, int group = -1)
    {
        CByteBuffer out;
        p->save(out, nullptr, group);
        return bytesOfBuffer(out);
    }
    // num: defaults group 0 = 1, 2, 3 and group 1 = 7; then groups 0..2 set.
    CAudioParam* filled(const char* name)
    {
        CAudioParam* p = bound(name, "num");
        CAudioParamChangeContext none;
        p->applyChange(numbers(0, 0, {10, 20}, true), nullptr, none);
        p->applyChange(numbers(1, 0, {30}, true), nullptr, none);
        p->applyChange(numbers(2, 0, {40, 50, 60}, true), nullptr, none);
        return p;
    }
};

TEST_F(ParamStateTest, SaveLoadRoundTripIsBitExact)
{
    CAudioParam* a = filled("a");
    const Bytes all = state(a);
    CAudioParam* b = bound("b", "num");
    CUpdateLog log;
    log.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(b)));
    CAudioParamChangeContext none;
    b->applyChange(numbers(3, 0, {1}, true), nullptr, none); // a fourth group the state lacks
    log.changes.clear();
    ASSERT_EQ(errorText(b->load(bufferOf(all), nullptr, false, none, -1, -1, false)), "");
    EXPECT_EQ(state(b), all);
    // Three groups announced with their values, the fourth emptied.
    EXPECT_EQ(log.changes, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}, {0, 3}, {0, 0}}));
    log.setNotifier(nullptr, 0);

    // One group saved and loaded into another.
    const Bytes two = state(a, 2);
    CAudioParam* c = bound("c", "num");
    ASSERT_EQ(errorText(c->load(bufferOf(two), nullptr, false, none, 1, -1, false)), "");
    EXPECT_EQ(group(c->values, 1), (std::vector<double>{40, 50, 60}));
    // Element 5 of group 1 from the first stored element; the gap takes defaults.
    ASSERT_EQ(errorText(c->load(bufferOf(two), nullptr, false, none, 1, 5, false)), "");
    EXPECT_EQ(group(c->values, 1), (std::vector<double>{40, 50, 60, 1, 1, 40}));
}

struct StateCorruption
{
    const char* name;
    int offset; // negative: from the end; -1000: truncate to the first `value` bytes
    uint32_t value;
};

std::ostream& operator<<(std::ostream& os, const StateCorruption& c)
{
    return os << c.name;
}

// The state of "a": name "defs.num" (4 + 8 bytes), then the data set at 12.
const StateCorruption kStateCorruptions[] = {
    {"name length", 0, 0xFFFFFFFF}, {"name length", 0, 1000},       {"version", 12, 7},
    {"element size", 16, 2},        {"data type", 20, 1},           {"group count", 24, 0x80000000},
    {"group count", 24, 9},         {"element count", 28, 5},       {"element count", 28, 0xFFFFFFFF},
    {"cut in the name", -1000, 6},  {"cut in the head", -1000, 20}, {"cut in a group", -1000, 40},
    {"cut at the end", -1000, 99},
};

class ParamStateCorruptionTest : public ParamStateTest, public testing::WithParamInterface<StateCorruption>
{
};

TEST_P(ParamStateCorruptionTest, LeavesTheValuesAndReportsAnError)
{
    const StateCorruption& c = GetParam();
    CAudioParam* a = filled("a");
    Bytes bytes = state(a);
    if (c.offset == -1000)
        bytes.resize(std::min<size_t>(c.value, bytes.size() - 1));
    else
        for (int i = 0; i < 4; ++i)
            bytes[size_t(c.offset + i)] = uint8_t(c.value >> (8 * i));
    CAudioParam* b = bound("b", "num");
    CAudioParamChangeContext none;
    b->applyChange(numbers(1, 0, {9, 8}, true), nullptr, none);
    const Bytes before = state(b);
    CAudioParamUndoData undo;
    CAudioParamChangeContext withUndo{&undo, nullptr, false};
    for (int group : {-1, 1, 9999})
    {
        EXPECT_NE(errorText(b->load(bufferOf(bytes), nullptr, false, withUndo, group, -1, false)), "")
            << group;
        EXPECT_NE(errorText(b->load(bufferOf(bytes), nullptr, true, withUndo, group, -1, false)), "")
            << group;
        EXPECT_EQ(state(b), before) << group;
    }
    EXPECT_EQ(undo.params().count(), 0); // nothing recorded for a load that failed
}

INSTANTIATE_TEST_SUITE_P(Table, ParamStateCorruptionTest, testing::ValuesIn(kStateCorruptions));

TEST_F(ParamStateTest, ResetReturnsToTheReferenceValues)
{
    CAudioParam* a = filled("a");
    CAudioParamChangeContext none;
    a->reset(-1, -1, nullptr, none, false);
    EXPECT_EQ(group(a->values, 0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(group(a->values, 1), (std::vector<double>{7}));
    EXPECT_EQ(a->values.elementCount(2), 0); // not in the reference: emptied

    // A loaded reference is what reset returns to; nobody is told of the load.
    CAudioParam* b = filled("b");
    const Bytes saved = state(b);
    CUpdateLog log;
    log.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(a)));
    ASSERT_EQ(errorText(a->load(bufferOf(saved), nullptr, true, none, -1, -1, false)), "");
    EXPECT_TRUE(log.changes.empty());
    log.setNotifier(nullptr, 0);
    a->reset(-1, -1, nullptr, none, false);
    EXPECT_EQ(state(a), saved);

    // One element: the missing ones before it are created with their defaults.
    a->applyChange(numbers(0, 0, {5, 6}, true), nullptr, none);
    a->reset(0, 4, nullptr, none, false);
    EXPECT_EQ(group(a->values, 0), (std::vector<double>{5, 6, 3, 1, 1}));
    a->reset(2, 1, nullptr, none, true); // useFirst: element 0 of group 0 of the reference
    EXPECT_EQ(group(a->values, 2), (std::vector<double>{40, 10, 60}));
    a->reset(7, -1, nullptr, none, false); // beyond the stored groups: nothing
    EXPECT_EQ(a->values.groupCount(), 3);
}

TEST_F(ParamStateTest, AssignDefaults)
{
    CAudioParam* a = filled("a");
    CAudioParamChangeContext none;
    a->assignDefaults(1, 3, false, nullptr, none);
    EXPECT_EQ(group(a->values, 1), (std::vector<double>{30, 2, 3, 1})); // the gap takes its own defaults
    a->assignDefaults(-1, -1, false, nullptr, none);
    EXPECT_EQ(group(a->values, 0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(a->values.elementCount(1), 0);
    EXPECT_EQ(a->values.elementCount(2), 0);
    a->assignDefaults(9999, 2, false, nullptr, none); // defaults hold 3 elements: logged, nothing changes
    EXPECT_EQ(a->values.defaultValueCount(), 3);
    a->assignDefaults(9999, 3, false, nullptr, none); // appends the definition's default (the first)
    EXPECT_EQ(group(a->values, 0), (std::vector<double>{1, 2, 3, 1}));
    a->assignDefaults(9999, 0, false, nullptr, none);
    EXPECT_EQ(group(a->values, 0), (std::vector<double>{1}));
    EXPECT_EQ(a->values.defaultValueCount(), 1);
}

} // namespace
