/*
 * Checks how a route table turns a channel map and an optional grouping into routes, for both
 * kinds of router, and also how inputs are mixed and when group counts are published. Each test
 * builds storages from plain lists, passes them to build() with the codes of the existing input
 * channels, and compares the result as short strings. In an input router's map the position is the
 * input and the value the output it feeds; in an output router's map the position is the output
 * and the value its source. The preset tests chain the two, the first router's output codes
 * becoming the second one's input channels.
 */
#include "ModuleHarness.h"

#include "Audio/Processes/CRouteTable.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zun;

namespace
{

// Makes a numeric storage with one group holding the given values. An empty list still gives a
// formatted storage, which is a different case from a null or an unformatted one.
std::unique_ptr<CAudioParamStorage> elements(const std::vector<double>& values)
{
    auto s = std::make_unique<CAudioParamStorage>();
    const CAudioParamFormat format{1, CAudioParamFormat::kNumeric, false, false};
    s->reset(format);
    s->setGroupCount(1);
    CAudioParamChange change;
    change.group = 0;
    change.count = int32_t(values.size());
    change.setFormat(format);
    change.values = values.data();
    s->setValues(change);
    return s;
}

// "code:group<-inputs" per route in creation order, inputs as channel codes.
std::string describe(const CRouteTable& t, const std::vector<uint32_t>& codes)
{
    std::string s;
    for (int i = 0; i < t.count(); ++i)
    {
        const CRoute& r = t.route(i);
        if (!s.empty())
            s += " ";
        s += std::to_string(r.code) + ":" + std::to_string(r.group) + "<-";
        // A route stores positions in the channel list, not codes, so the caller must pass the
        // same list that build() was given. "0:0<-0,1" reads as output 0 in group 0, fed by
        // channels 0 and 1.
        for (int k = 0; k < r.inputCount; ++k)
            s += (k ? "," : "") + std::to_string(codes[r.inputs[k]]);
    }
    return s;
}

// Writes the channel count of each group in order, so "21000000" is two channels in group 0 and
// one in group 1. A count of 10 or more would take two characters and blur the positions.
std::string counts(const CRouteTable& t)
{
    std::string s;
    for (int g = 0; g < CRouteTable::kGroups; ++g)
        s += std::to_string(t.channelsInGroup(g));
    return s;
}

// The routing presets' first eight elements, fed with eight input channels (codes
// 0..7): the input router's outputs, their groups and counts, then the output
// router on the input router's output codes.
struct IOConfig
{
    const char* name;
    // The values in both routing maps count from 1, and 0 means not connected. Groups count from
    // 0.
    std::vector<double> inRouting, outRouting, grouping;
    const char* inRoutes;
    const char* inCounts;
    const char* outRoutes;
};

// Routes of an input router come in the order in which the inputs first name them: the swap map
// {2, 1} creates output 1 before output 0. Inputs that name the same output share one route, so
// {1, 1} gives "0:0<-0,1", while in an output router the same map gives two routes that read one
// channel.
const IOConfig kConfigs[] = {
    {"Stereo",
     {1, 2, 0, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     "0:0<-0 1:0<-1",
     "20000000",
     "0:0<-0 1:0<-1"},
    {"2.1 Stereo",
     {1, 2, 3, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 1, 1, 1, 1},
     "0:0<-0 1:0<-1 2:1<-2",
     "21000000",
     "0:0<-0 1:0<-1"},
    {"5.1 Surround (Multi)",
     {1, 2, 3, 4, 5, 6, 0, 0},
     {1, 2, 3, 4, 5, 6, 0, 0},
     {0, 0, 0, 0, 0, 0, 3, 3},
     "0:0<-0 1:0<-1 2:0<-2 3:0<-3 4:0<-4 5:0<-5",
     "60000000",
     "0:0<-0 1:0<-1 2:0<-2 3:0<-3 4:0<-4 5:0<-5"},
    {"5.1 Surround (Groups)",
     {1, 2, 3, 4, 5, 6, 0, 0},
     {1, 2, 3, 4, 5, 6, 0, 0},
     {0, 0, 1, 2, 3, 3, 3, 3},
     "0:0<-0 1:0<-1 2:1<-2 3:2<-3 4:3<-4 5:3<-5",
     "21120000",
     "0:0<-0 1:0<-1 2:1<-2 3:2<-3 4:3<-4 5:3<-5"},
    {"7.1 Surround (Multi)",
     {1, 2, 3, 4, 5, 6, 7, 8},
     {1, 2, 3, 4, 5, 6, 7, 8},
     {0, 0, 0, 0, 0, 0, 0, 0},
     "0:0<-0 1:0<-1 2:0<-2 3:0<-3 4:0<-4 5:0<-5 6:0<-6 7:0<-7",
     "80000000",
     "0:0<-0 1:0<-1 2:0<-2 3:0<-3 4:0<-4 5:0<-5 6:0<-6 7:0<-7"},
    {"7.1 Surround (Groups)",
     {1, 2, 3, 4, 5, 6, 7, 8},
     {1, 2, 3, 4, 5, 6, 7, 8},
     {0, 0, 1, 2, 3, 3, 4, 4},
     "0:0<-0 1:0<-1 2:1<-2 3:2<-3 4:3<-4 5:3<-5 6:4<-6 7:4<-7",
     "21122000",
     "0:0<-0 1:0<-1 2:1<-2 3:2<-3 4:3<-4 5:3<-5 6:4<-6 7:4<-7"},
    {"Dual Mono",
     {1, 2, 0, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0},
     {0, 1, 1, 1, 1, 1, 1, 1},
     "0:0<-0 1:1<-1",
     "11000000",
     "0:0<-0 1:1<-1"},
    {"Mid-Side Stereo",
     {1, 2, 0, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0},
     {0, 1, 1, 1, 1, 1, 1, 1},
     "0:0<-0 1:1<-1",
     "11000000",
     "0:0<-0 1:1<-1"},
    {"Mid-Side Linked",
     {1, 2, 0, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     "0:0<-0 1:0<-1",
     "20000000",
     "0:0<-0 1:0<-1"},
    {"Mono To Stereo",
     {1, 0, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     "0:0<-0",
     "10000000",
     "0:0<-0 1:0<-0"},
    {"Stereo Side-Chain",
     {1, 2, 3, 4, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     "0:0<-0 1:0<-1 2:1<-2 3:1<-3",
     "22000000",
     "0:0<-0 1:0<-1"},
    {"Mono Side-Chain",
     {1, 2, 0, 0, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     "0:0<-0 1:0<-1",
     "20000000",
     "0:0<-0"},
    {"Force Mono",
     {1, 0, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     "0:0<-0",
     "10000000",
     "0:0<-0 1:0<-0"},
    {"Stereo Swap",
     {2, 1, 0, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     "1:0<-0 0:0<-1",
     "20000000",
     "0:0<-0 1:0<-1"},
    {"Stereo To Mono",
     {1, 1, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     "0:0<-0,1",
     "10000000",
     "0:0<-0 1:0<-0"},
};

class RouterConfigTest : public testing::TestWithParam<IOConfig>
{
};

TEST_P(RouterConfigTest, RoutesAndGroupsFollowThePreset)
{
    const IOConfig& c = GetParam();
    auto in = elements(c.inRouting), out = elements(c.outRouting), grouping = elements(c.grouping);
    const std::vector<uint32_t> codes = {0, 1, 2, 3, 4, 5, 6, 7};
    CRouteTable inRouter;
    inRouter.build(false, in.get(), grouping.get(), codes.data(), 8);
    EXPECT_EQ(describe(inRouter, codes), c.inRoutes);
    EXPECT_EQ(counts(inRouter), c.inCounts);

    // The second router finds its sources by code, not by position. The swap preset leaves the
    // list {1, 0} here, and output 0 with map value 1 must still read code 0, which sits at
    // position 1.
    std::vector<uint32_t> internal;
    for (int i = 0; i < inRouter.count(); ++i)
        internal.push_back(inRouter.route(i).code);
    CRouteTable outRouter;
    outRouter.build(true, out.get(), grouping.get(), internal.data(), int(internal.size()));
    EXPECT_EQ(describe(outRouter, internal), c.outRoutes);
}

INSTANTIATE_TEST_SUITE_P(Presets, RouterConfigTest, testing::ValuesIn(kConfigs),
                         [](const testing::TestParamInfo<IOConfig>& info)
                         {
                             // Test names may hold only letters, digits and underscores, so
                             // everything else is dropped: "2.1 Stereo" becomes "21Stereo". Two
                             // presets must not end up with the same name after that.
                             std::string n;
                             // isalnum() is undefined for negative values, which a plain char can
                             // have.
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     n += *p;
                             return n;
                         });

// Maps counted from 0 (the sidechain sources): value v names channel v, a
// negative or NaN value none. The presets' "sidechain" columns on their
// internal channels, channel 0 as a source, and odd values.
struct ZeroBasedCase
{
    const char* name;
    bool isOutput;
    // An empty grouping stands for no grouping storage at all, not for an empty one.
    std::vector<double> map, grouping;
    std::vector<uint32_t> codes;
    const char* routes;
};

// Entries that name a channel outside the codes give no route: with channels 0 to 3, the map {2,
// 3, 2, 3, 4, 5, 6, 7} yields four. In the input router case the values are outputs, so 15 is the
// last one that exists and 16 is dropped.
const ZeroBasedCase kZeroBased[] = {
    {"StereoSideChainPreset",
     true,
     {2, 3, 2, 3, 4, 5, 6, 7},
     {0, 0, 1, 1, 2, 2, 3, 3},
     {0, 1, 2, 3},
     "0:0<-2 1:0<-3 2:1<-2 3:1<-3"},
    {"MonoSideChainPreset",
     true,
     {1, 1, 2, 3, 4, 5, 6, 7},
     {0, 0, 1, 1, 2, 2, 3, 3},
     {0, 1},
     "0:0<-1 1:0<-1"},
    {"IdentityOnTwoOne",
     true,
     {0, 1, 2, 3, 4, 5, 6, 7},
     {0, 0, 1, 1, 1, 1, 1, 1},
     {0, 1, 2},
     "0:0<-0 1:0<-1 2:1<-2"},
    {"ChannelZeroKeysEveryChannel",
     true,
     {0, 0, 0, 0},
     {0, 0, 1, 1},
     {0, 1, 2, 3},
     "0:0<-0 1:0<-0 2:1<-0 3:1<-0"},
    {"ChannelZeroInAnotherGroup", true, {1, 0}, {1, 0}, {0, 1}, "0:1<-1 1:0<-0"},
    // -1 and NaN name nothing; 1e300 and 16 name channels that do not exist;
    // 0.4 rounds to channel 0, 1.5 to channel 2.
    {"OddValues", true, {-1, std::nan(""), 1e300, -1e300, 0.4, 1.5, 16}, {}, {0, 1, 2}, "4:0<-0 5:0<-2"},
    {"InputRouter", false, {1, 0, -1, 15, 16, std::nan("")}, {}, {0, 1, 2, 3, 4, 5}, "1:0<-0 0:0<-1 15:0<-3"},
};

class ZeroBasedRouteTest : public testing::TestWithParam<ZeroBasedCase>
{
};

TEST_P(ZeroBasedRouteTest, ValuesNameChannelsFromZero)
{
    const ZeroBasedCase& c = GetParam();
    auto map = elements(c.map);
    auto grouping = elements(c.grouping);
    CRouteTable t;
    // The final 0 is the number that names the first channel; calls that leave it out count from
    // 1. Without a grouping storage every route belongs in group 0.
    t.build(c.isOutput, map.get(), c.grouping.empty() ? nullptr : grouping.get(), c.codes.data(),
            int(c.codes.size()), 0);
    EXPECT_EQ(describe(t, c.codes), c.routes);
}

INSTANTIATE_TEST_SUITE_P(Maps, ZeroBasedRouteTest, testing::ValuesIn(kZeroBased),
                         [](const testing::TestParamInfo<ZeroBasedCase>& info) { return info.param.name; });

// A map counted from 0 routes as the same map plus one counted from 1, in both
// directions, on random maps and channel sets (the stored maps keep their meaning).
TEST(RouteTableTest, ZeroBasedMapIsTheOneBasedMapShiftedByOne)
{
    // The fixed seed repeats the same 400 trials on every run, so a trial number in a failure
    // message is enough to find the case again.
    uint32_t seed = 12345;
    const auto next = [&](uint32_t n)
    {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the remainder is taken.
        return (seed >> 8) % n;
    };
    for (int trial = 0; trial < 400; ++trial)
    {
        // The length runs from 0 to 19, which covers the empty map as well as maps longer than the
        // router's 16 places.
        std::vector<double> zero(next(20)), one;
        // The cast to int has to come before the subtraction: in unsigned arithmetic 0 - 3 wraps
        // to 4294967293 instead of giving -3.
        for (double& v : zero)
            v = double(int(next(22)) - 3); // -3 .. 18
        for (double v : zero)
            one.push_back(v + 1);
        std::vector<uint32_t> codes;
        // Each code is kept with a chance of about two in three, so the list has gaps and
        // positions differ from codes.
        for (uint32_t c = 0; c < 18; ++c)
            if (next(3) != 0)
                codes.push_back(c);
        auto zeroMap = elements(zero), oneMap = elements(one);
        for (bool isOutput : {false, true})
        {
            CRouteTable a, b;
            a.build(isOutput, zeroMap.get(), nullptr, codes.data(), int(codes.size()), 0);
            b.build(isOutput, oneMap.get(), nullptr, codes.data(), int(codes.size()));
            // The string covers output codes, groups, inputs and route order, so equal strings
            // mean equal routing.
            ASSERT_EQ(describe(a, codes), describe(b, codes)) << trial << " output " << isOutput;
        }
    }
}

TEST(RouteTableTest, StereoHostOnTheSurroundPresetGetsTwoOutputs)
{
    auto in = elements({1, 2, 3, 4, 5, 6, 0, 0});
    const uint32_t codes[] = {0, 1};
    CRouteTable t;
    t.build(false, in.get(), nullptr, codes, 2);
    // The map has entries for six inputs, but only two channels exist, and an input that is not
    // there must not create an output.
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(counts(t), "20000000"); // no grouping storage: group 0
}

TEST(RouteTableTest, MissingOutputChannelLeavesNoGapInLaterCodes)
{
    auto out = elements({1, 5, 2}); // input code 4 does not exist
    const std::vector<uint32_t> codes = {0, 1};
    CRouteTable t;
    t.build(true, out.get(), nullptr, codes.data(), 2);
    // The code of an output is its position in the map, not its position among the routes, so the
    // second route still has code 2.
    EXPECT_EQ(describe(t, codes), "0:0<-0 2:0<-1");
}

TEST(RouteTableTest, NoRouteIsOneSilentChannelInGroupZero)
{
    const uint32_t codes[] = {0, 1};
    CRouteTable t;
    // There are input channels here but no map to route them. The group count then reports one
    // channel although count() is 0, so the two must not be taken for the same number.
    t.build(false, nullptr, nullptr, codes, 2);
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(counts(t), "10000000");
    // This storage never had reset() called on it, so it has no format to read values by.
    CAudioParamStorage unformatted;
    t.build(true, &unformatted, nullptr, codes, 2);
    EXPECT_EQ(t.count(), 0);
    auto empty = elements({});
    t.build(true, empty.get(), nullptr, codes, 2);
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(t.hasSilentOutput());
}

// With no input channel at all there is no routing to stand in for: no output,
// by either kind of router, whatever the map says.
TEST(RouteTableTest, NoInputChannelIsNoOutput)
{
    auto map = elements({1, 2, 3, 4});
    auto grouping = elements({3, 3, 3, 3});
    const uint32_t codes[] = {0};
    for (bool isOutput : {false, true})
    {
        SCOPED_TRACE(isOutput);
        CRouteTable t;
        t.build(isOutput, map.get(), grouping.get(), codes, 1);
        // Only channel 0 exists, and in either direction only the first map entry connects to it.
        EXPECT_EQ(counts(t), "00010000"); // one channel: one route, in group 3
        // Rebuilding the same table shows that the earlier route and its group count do not
        // survive.
        t.build(isOutput, map.get(), grouping.get(), codes, 0);
        EXPECT_EQ(t.count(), 0);
        EXPECT_FALSE(t.hasSilentOutput());
        EXPECT_EQ(counts(t), "00000000");
    }
}

TEST(RouteTableTest, GroupingOutsideTheEightGroupsIsClamped)
{
    auto in = elements({1, 2, 3, 4});
    // 1e300 does not fit in an int, and converting it would be undefined, so this value also
    // covers limiting before the conversion. Large values end in group 7, negative ones and NaN in
    // group 0.
    auto grouping = elements({8, -1, 1e300, std::nan("")});
    const std::vector<uint32_t> codes = {0, 1, 2, 3};
    CRouteTable t;
    t.build(false, in.get(), grouping.get(), codes.data(), 4);
    EXPECT_EQ(describe(t, codes), "0:7<-0 1:0<-1 2:7<-2 3:0<-3");
    EXPECT_EQ(counts(t), "20000002");
}

TEST(RouteTableTest, GroupingFallsBackToTheStorageDefault)
{
    auto in = elements({1, 2, 3});
    auto grouping = elements({2}); // element 0 only
    // Element 0 has a stored value, so its 2 wins over the default 0; elements 1 and 2 have none
    // and take 5 and 6.
    const double defaults[] = {0, 5, 6};
    grouping->setDefaults(defaults, 3, nullptr);
    const std::vector<uint32_t> codes = {0, 1, 2};
    CRouteTable t;
    t.build(false, in.get(), grouping.get(), codes.data(), 3);
    EXPECT_EQ(describe(t, codes), "0:2<-0 1:5<-1 2:6<-2");
}

TEST(RouteTableTest, TablesLargerThanTheRouterAreCutToItsSize)
{
    // An output router map of 20 entries: outputs 16.. have no place.
    std::vector<double> map(20, 1.0);
    auto out = elements(map);
    const uint32_t one[] = {0};
    CRouteTable t;
    t.build(true, out.get(), nullptr, one, 1);
    // All 20 entries name the one channel there is, so only the size of the table limits the
    // number of routes.
    EXPECT_EQ(t.count(), CRouteTable::kMaxRoutes);
    EXPECT_EQ(t.route(15).code, 15u);

    // Input router: an output number above 16 feeds nothing; 20 inputs on one
    // output keep the first 16, and the mean divides by what is kept.
    std::vector<double> in(20, 1.0);
    // Counted from 1, output 17 is code 16, one past the last. Input 3 therefore drops out, the
    // fourth slot holds input 4, and 19 inputs compete for 16 places.
    in[3] = 17;
    auto inMap = elements(in);
    std::vector<uint32_t> codes(20);
    for (uint32_t i = 0; i < 20; ++i)
        codes[i] = i;
    t.build(false, inMap.get(), nullptr, codes.data(), 20);
    ASSERT_EQ(t.count(), 1);
    EXPECT_EQ(t.route(0).inputCount, CRouteTable::kMaxInputs);
    EXPECT_EQ(t.route(0).inputs[3], 4u);
    // The divisor is the 16 inputs kept, not the 19 that asked, since the dropped ones add nothing
    // to the sum. 1/16 is exact in binary, so the comparison can be exact too.
    EXPECT_EQ(t.route(0).scale, 1.0 / 16);
}

TEST(RouteTableTest, MixIsTheMeanOfTheInputs)
{
    const double l[] = {1.0, 0.5, -1.0}, r[] = {0.0, 0.5, 1.0}, c[] = {0.3, 0.3, 0.3};
    const double* two[] = {l, r};
    double out[3];
    // The caller supplies the scale, normally 1 over the number of inputs. These samples and 0.5
    // are exact in binary, so the results can be compared for equality.
    CRouteTable::mix(two, 2, 0.5, out, 3);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.5);
    EXPECT_EQ(out[2], 0.0);
    const double* three[] = {l, r, c};
    CRouteTable::mix(three, 3, 1.0 / 3, out, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], (l[i] + r[i] + c[i]) / 3, 1e-16);
    // The buffer still holds about 0.433 from the mix before, so reading 0 shows that a mix
    // without inputs writes silence and does not leave the output untouched.
    CRouteTable::mix(nullptr, 0, 1.0, out, 3);
    EXPECT_EQ(out[0], 0.0);
}

TEST(RouteTableTest, CountsArePublishedOnlyWhenTheyChange)
{
    auto in = elements({1, 2});
    auto grouping = elements({0, 0});
    const uint32_t codes[] = {0, 1};
    CRouteTable t;
    // Remembers what was last reported from one build to the next. It has to outlive the rebuilds,
    // because a new one would report all eight groups again.
    CRouterChannelCounts published;
    std::vector<std::pair<int, int>> calls;
    const auto record = [&](int g, int n)
    {
        calls.emplace_back(g, n);
    };

    t.build(false, in.get(), grouping.get(), codes, 2);
    EXPECT_EQ(published.publish(t, record), 8); // the first update publishes all eight
    EXPECT_EQ(calls[0], std::make_pair(0, 2));
    EXPECT_EQ(calls[1], std::make_pair(1, 0));
    calls.clear();
    EXPECT_EQ(published.publish(t, record), 0);

    // Moving the second channel to group 3 changes two counts: group 0 falls from 2 to 1 and group
    // 3 rises from 0 to 1. The other six stay silent.
    auto moved = elements({0, 3});
    t.build(false, in.get(), moved.get(), codes, 2);
    EXPECT_EQ(published.publish(t, record), 2);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 1}, {3, 1}}));
    // After forget() nothing counts as reported, so all eight go out again although the table is
    // the same.
    published.forget();
    EXPECT_EQ(published.publish(t, record), 8);
}

} // namespace
