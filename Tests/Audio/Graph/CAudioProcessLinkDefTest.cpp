/*
 * Parses process links, bypass states and bypass ranges, then checks both the stored fields and
 * the answers computed from them. Links and bypass states are created as tree nodes through the
 * fixture's addObject, while ranges and link states are exercised directly. Three case tables
 * drive the parameterised tests, and separate tests cover a failed parse, a bypass state given no
 * value, and state changes. The evaluation tests read their numbers from parameter storages,
 * usually loaded by fill, which a record points to.
 */
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "GraphTestSupport.h"

#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// One link's attribute text, followed by the fields expected after parsing.
struct LinkCase
{
    const char* src;
    const char* stateId; // null: absent
    const char* bypass;
    const char* process;
    int32_t port;
    int32_t state;
    std::vector<int32_t> bypassIds;
};

// The tree fixture is combined with WithParamInterface so each case has both a tree and a
// parameter; the range tests need no tree and use TestWithParam alone.
class LinkDefTest : public GraphTreeFixture, public testing::WithParamInterface<LinkCase>
{
};

TEST_P(LinkDefTest, ParsesItsAttributes)
{
    const LinkCase& c = GetParam();
    std::vector<std::pair<const char*, const char*>> attrs = {{"src", c.src}, {"dst", "*"}};
    // A null leaves the attribute out, while an empty string is still passed, so the two can be
    // tested apart. Both end up as state -1.
    if (c.stateId)
        attrs.emplace_back("state-id", c.stateId);
    if (c.bypass)
        attrs.emplace_back("bypass-state-id", c.bypass);
    CObject* o = nullptr;
    CError* e = addObject(o, "audio:process-link", "l", attrs);
    ASSERT_EQ(e, nullptr) << errorText(e);
    const CAudioProcessLinkDef* link = objectAs<CAudioProcessLinkDef>(o);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(str(link->srcProcess), c.process);
    EXPECT_EQ(link->srcPort, c.port);
    EXPECT_EQ(str(link->dstProcess), "*");
    EXPECT_EQ(link->dstPort, 0);
    EXPECT_EQ(link->stateId, c.state);
    EXPECT_EQ(std::vector<int32_t>(link->bypassIds.begin(), link->bypassIds.end()), c.bypassIds);
}

// The port follows the slash, may be hexadecimal (0x10 is 16, #f is 15) and is 0 when absent.
// Unusable bypass entries are dropped without an error, so "3 x -1 7" leaves 3 and 7. A state of
// "abc" gives -1, and "-1" itself is accepted.
const LinkCase kLinks[] = {
    {"eq/1", nullptr, nullptr, "eq", 1, -1, {}},   {"eq", "abc", "3 x -1 7", "eq", 0, -1, {3, 7}},
    {"eq/0x10", "", "  12  ", "eq", 16, -1, {12}}, {"*/2", "4", "", "*", 2, 4, {}},
    {"a.b/#f", "-1", "0", "a.b", 15, -1, {0}},
};
INSTANTIATE_TEST_SUITE_P(Links, LinkDefTest, testing::ValuesIn(kLinks));

TEST_F(GraphTreeFixture, FailedStateIdIsNotKept)
{
    CObject* o = nullptr;
    CError* e = addObject(o, "audio:process-link", "l", {{"src", "2"}, {"dst", "-"}, {"state-id", "-4"}});
    EXPECT_NE(errorText(e).find("Invalid state identifier '-4' specified."), std::string::npos);
    const CAudioProcessLinkDef* link = objectAs<CAudioProcessLinkDef>(o);
    // The object is handed back even though addObject reported an error.
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->stateId, -1);
    EXPECT_EQ(str(link->dstProcess), "-"); // fields before the failure stay
}

struct RangeCase
{
    const char* text;
    bool valid;
    std::vector<double> inside;
    std::vector<double> outside;
};

// For rejected texts both value lists are empty, so only the return value and the range's own flag
// are checked, and they must agree.
class BypassRangeTest : public testing::TestWithParam<RangeCase>
{
};

TEST_P(BypassRangeTest, ParsesAndTests)
{
    const RangeCase& c = GetParam();
    CBypassRange r;
    EXPECT_EQ(CAudioProcessBypassStateDef::parseRange(r, CString(c.text)), c.valid);
    EXPECT_EQ(r.valid, c.valid);
    for (double v : c.inside)
        EXPECT_TRUE(r.contains(v)) << v;
    for (double v : c.outside)
        EXPECT_FALSE(r.contains(v)) << v;
}

// Bounds have a margin: [0;1] takes 1.004 but not 1.006, and an open 0 still excludes 0.004 but
// admits 0.006. A third number changes that margin: with 0.5, 2.2 is too close to the open 2 and
// 4.3 too far past the closed 4. It must be positive, and extreme magnitudes are refused.
const RangeCase kRanges[] = {
    {"[0;1]", true, {0.0, 0.5, 1.0, 1.004, -0.004}, {1.006, -0.006, 2.0}},
    {"(0;*]", true, {0.006, 1e9}, {0.0, 0.004, -1.0}},
    {"[*;*]", true, {-1e9, 0.0, 1e9}, {}},
    {"[0;1)", true, {0.0, 0.99}, {1.0}},
    {"( 2 ; 4 ; 0.5 ]", true, {2.5, 4.0}, {2.0, 2.2, 4.3}},
    {"[1;0]", false, {}, {}},
    {"[0;1", false, {}, {}},
    {"[0]", false, {}, {}},
    {"{0;1}", false, {}, {}},
    {"[0;1;2;3]", false, {}, {}},
    {"[a;1]", false, {}, {}},
    {"[0;b]", false, {}, {}},
    {"[0;1;x]", false, {}, {}},
    {"[0;1;0]", false, {}, {}},
    {"[0;1;-0.5]", false, {}, {}},
    {"[0;1e300]", false, {}, {}},
    {"[*;5;1e-300]", false, {}, {}},
};
INSTANTIATE_TEST_SUITE_P(Ranges, BypassRangeTest, testing::ValuesIn(kRanges));

// One numeric value per element, in group 0, as a bound parameter holds it.
void fill(CAudioParamStorage& s, std::vector<double> values)
{
    s.reset(CAudioParamFormat{1, CAudioParamFormat::kNumeric, false, false});
    s.setDefaults(values.data(), int(values.size()), nullptr);
}

struct BypassCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> attrs;
    double a;
    double b;
    bool holds;
};

class BypassStateTest : public GraphTreeFixture, public testing::WithParamInterface<BypassCase>
{
};

TEST_P(BypassStateTest, Evaluates)
{
    const BypassCase& c = GetParam();
    CObject* o = nullptr;
    CError* e = addObject(o, "audio:process-bypass-state", "b", c.attrs);
    ASSERT_EQ(e, nullptr) << errorText(e);
    const CAudioProcessBypassStateDef* def = objectAs<CAudioProcessBypassStateDef>(o);
    CAudioParamStorage first;
    CAudioParamStorage second;
    // Element 1 carries the values under test; element 0 the opposite answer's.
    fill(first, {-777.0, c.a});
    fill(second, {-777.0, c.b});
    // The record holds plain pointers to the two local storages, so they must outlive the
    // evaluation. The second is passed even when the case has no and-param.
    const CAudioProcessBypassStateDef::CRecord record{def, 0, &first, &second};
    EXPECT_EQ(CAudioProcessBypassStateDef::isBypassed(record, 1), c.holds);
}

// Inversion applies to the combined result, not to each condition. With 1 matching 1 but 2.5 not
// matching 5, the pair fails and the inverted answer is true. A single value also has a margin:
// 2.1 matches 2, 2.11 does not.
const BypassCase kBypass[] = {
    {"ValueLow", {{"param", "p"}, {"value", "2"}}, 1.9, 0, true},
    {"ValueHigh", {{"param", "p"}, {"value", "2"}}, 2.1, 0, true},
    {"ValueOutside", {{"param", "p"}, {"value", "2"}}, 2.11, 0, false},
    {"Range", {{"param", "p"}, {"range", "[0;1]"}}, 1.004, 0, true},
    {"RangeOutside", {{"param", "p"}, {"range", "[0;1]"}}, 1.006, 0, false},
    {"Inverted", {{"param", "p"}, {"value", "1"}, {"is-inverted", "true"}}, 1, 0, false},
    {"Both", {{"param", "p"}, {"value", "1"}, {"and-param", "q"}, {"and-range", "[2;3]"}}, 1, 2.5, true},
    {"SecondFails", {{"param", "p"}, {"value", "1"}, {"and-param", "q"}, {"and-value", "5"}}, 1, 2.5, false},
    {"InvertedEitherFails",
     {{"param", "p"}, {"value", "1"}, {"and-param", "q"}, {"and-value", "5"}, {"is-inverted", "1"}},
     1,
     2.5,
     true},
    {"InvertedBothHold",
     {{"param", "p"}, {"value", "1"}, {"and-param", "q"}, {"and-value", "5"}, {"is-inverted", "1"}},
     1,
     5,
     false},
};
// The case name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(States, BypassStateTest, testing::ValuesIn(kBypass),
                         [](const testing::TestParamInfo<BypassCase>& i) { return i.param.name; });

TEST_F(GraphTreeFixture, BypassStateWithoutValuesUsesZero)
{
    CObject* o = nullptr;
    CError* e = addObject(o, "audio:process-bypass-state", "b", {{"param", "p"}});
    ASSERT_EQ(e, nullptr) << errorText(e);
    const CAudioProcessBypassStateDef* def = objectAs<CAudioProcessBypassStateDef>(o);
    EXPECT_EQ(def->id, 0);
    CAudioParamStorage unformatted;
    // A null second storage is fine here because the definition has no and-param.
    const CAudioProcessBypassStateDef::CRecord record{def, 0, &unformatted, nullptr};
    EXPECT_TRUE(CAudioProcessBypassStateDef::isBypassed(record, 0)); // 0.0 against value 0
}

TEST(LinkStateTest, EvaluateRoundsAndReportsChanges)
{
    CAudioParamStorage s;
    const CAudioProcessLinkStateDef::CRecord none{};
    CAudioProcessLinkStateDef::CRecord record = none;
    record.value = &s;
    EXPECT_TRUE(CAudioProcessLinkStateDef::evaluate(record)); // no values: -99999
    EXPECT_EQ(record.state, -99999);
    fill(s, {2.5});
    EXPECT_TRUE(CAudioProcessLinkStateDef::evaluate(record));
    EXPECT_EQ(record.state, 3);
    // The storage still holds 2.5, so the state stays 3 and no change is reported.
    EXPECT_FALSE(CAudioProcessLinkStateDef::evaluate(record));
    fill(s, {-2.5});
    EXPECT_TRUE(CAudioProcessLinkStateDef::evaluate(record));
    EXPECT_EQ(record.state, -3);
}

} // namespace
