#include "Plugin/CAudioChannelRouting.h"
#include "Audio/Processes/CRouteTable.h"

#include "RoutingFixture.h"

#include <limits>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// The layouts of the common configurations, as given

struct CLayoutCase
{
    const char* label;
    int nA;
    int nB;
    int n;
    std::vector<double> in, out, grouping, sidechain, mute;
    std::vector<std::string> names;
    const char* group0;
};

const CLayoutCase kLayoutCases[] = {
    {"StereoNoSidechain",
     2,
     0,
     16,
     {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"I1", "I2"},
     "STEREO"},
    {"StereoWithStereoSidechain",
     2,
     2,
     16,
     {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7},
     {2, 3, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"I1", "I2", "S1", "S2"},
     "STEREO"},
    {"StereoWithMonoSidechain",
     2,
     1,
     16,
     {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7},
     {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"I1", "I2", "S1"},
     "STEREO"},
    {"MonoOnFourChannels",
     1,
     0,
     4,
     {1, 0, 0, 0},
     {1, 0, 0, 0},
     {0, 0, 1, 1},
     {0, 1, 2, 3},
     {0, 0, 0, 0},
     {"I1"},
     "MONO"},
    // Only one of the two sidechain inputs fits: it feeds both main channels.
    {"SidechainCutByTheChannelCount",
     3,
     2,
     4,
     {1, 2, 3, 4},
     {1, 2, 3, 0},
     {0, 0, 0, 0},
     {3, 3, 3, 3},
     {0, 0, 0, 1},
     {"I1", "I2", "I3", "S1", "S2"},
     "MULTI"},
    // Main inputs fill every channel: no room for a sidechain run.
    {"NoRoomForTheSidechain",
     4,
     2,
     4,
     {1, 2, 3, 4},
     {1, 2, 3, 4},
     {0, 0, 0, 0},
     {0, 1, 2, 3},
     {0, 0, 0, 0},
     {"I1", "I2", "I3", "I4", "S1", "S2"},
     "MULTI"},
};

class RoutingLayoutTest : public RoutingTest, public testing::WithParamInterface<CLayoutCase>
{
};

TEST_P(RoutingLayoutTest, ForcedRebuildWritesTheAutomaticLayout)
{
    const CLayoutCase& c = GetParam();
    initRouting(c.n);
    configure(c.nA, c.nB);
    EXPECT_EQ(numbers("in-routing", c.n), c.in);
    EXPECT_EQ(numbers("out-routing", c.n), c.out);
    EXPECT_EQ(numbers("grouping", c.n), c.grouping);
    EXPECT_EQ(numbers("sidechain", c.n), c.sidechain);
    EXPECT_EQ(numbers("sidechain-mute", c.n), c.mute);
    EXPECT_EQ(texts("in-channel-names", int(c.names.size())), c.names);
    const std::vector<std::string> groups = {c.group0, "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};
    EXPECT_EQ(texts("group-names", 8), groups);
    // The model used by the other tests agrees with the given layouts.
    EXPECT_EQ(differs(CExpectedLayout::of(c.nA, c.nB, true, c.n), c.n), "");
    EXPECT_TRUE(routing.isRoutingConfigured());
}

INSTANTIATE_TEST_SUITE_P(Configurations, RoutingLayoutTest, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<CLayoutCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Recognition of an automatic layout across configurations

struct CConfigCase
{
    int n;
    int nA;
    int nB;
};

std::vector<CConfigCase> configCases()
{
    std::vector<CConfigCase> out;
    for (int n : {16, 5})
        for (int nA = 1; nA <= 16; ++nA)
            for (int nB : {0, 1, 2})
                out.push_back({n, nA, nB});
    return out;
}

class RoutingRecognitionTest : public RoutingTest, public testing::WithParamInterface<CConfigCase>
{
};

// Every layout the rebuild writes is recognised as automatic by the next one,
// which rewrites it for another configuration, and back again.
TEST_P(RoutingRecognitionTest, RebuiltLayoutStaysAutomaticAcrossConfigurations)
{
    const CConfigCase& c = GetParam();
    initRouting(c.n);
    configure(c.nA, c.nB);
    EXPECT_EQ(differs(CExpectedLayout::of(c.nA, c.nB, true, c.n), c.n), "");
    const int otherA = c.nA % 3 + 1; // 1..3, with a sidechain of the other size
    const int otherB = 2 - c.nB % 2;
    configure(otherA, otherB);
    EXPECT_EQ(differs(CExpectedLayout::of(otherA, otherB, true, c.n), c.n), "");
    configure(c.nA, c.nB);
    EXPECT_EQ(differs(CExpectedLayout::of(c.nA, c.nB, true, c.n), c.n), "");
    // The same configuration again changes nothing at all.
    const std::vector<std::string> before = ioSnapshot();
    configure(c.nA, c.nB);
    EXPECT_EQ(ioSnapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoutingRecognitionTest, testing::ValuesIn(configCases()),
                         [](const testing::TestParamInfo<CConfigCase>& info)
                         {
                             return "N" + std::to_string(info.param.n) + "_In" +
                                    std::to_string(info.param.nA) + "_Sc" + std::to_string(info.param.nB);
                         });

// ---------------------------------------------------------------------------
// The graph's routers on the written layout: the input router ("in-routing",
// counted from 1) makes the internal channels, the sidechain router ("sidechain",
// counted from 0) gives each of them its detector source in its own group.

class RoutingSidechainSourceTest : public RoutingTest, public testing::WithParamInterface<CConfigCase>
{
protected:
    // "code:group<-source" for every internal channel, as the graph routes them.
    std::string routed()
    {
        CAudioParam* in = io("in-routing");
        CAudioParam* grouping = io("grouping");
        CAudioParam* sidechain = io("sidechain");
        CAudioParamLock a(in), b(grouping), c(sidechain);
        std::vector<uint32_t> host;
        for (uint32_t k = 0; k < 20; ++k)
            host.push_back(k);
        CRouteTable inRouter;
        inRouter.build(false, &in->values, &grouping->values, host.data(), int(host.size()));
        std::vector<uint32_t> internal;
        for (int i = 0; i < inRouter.count(); ++i)
            internal.push_back(inRouter.route(i).code);
        CRouteTable keys;
        keys.build(true, &sidechain->values, &grouping->values, internal.data(), int(internal.size()), 0);
        std::string out;
        for (int i = 0; i < inRouter.count(); ++i)
        {
            const CRoute& r = inRouter.route(i);
            out += std::to_string(r.code) + ":" + std::to_string(r.group) + "<-";
            for (int k = 0; k < keys.count(); ++k)
                if (keys.route(k).code == r.code && keys.route(k).group == r.group)
                    out += std::to_string(internal[keys.route(k).inputs[0]]);
            out += " ";
        }
        return out;
    }
    // The same from the model: every channel with a host input, its group and source.
    static std::string expected(const CExpectedLayout& l, const std::vector<double>& sidechain)
    {
        std::string out;
        for (size_t c = 0; c < l.in.size(); ++c)
            if (l.in[c] != 0)
                out += std::to_string(c) + ":" + std::to_string(int(l.grouping[c])) + "<-" +
                       std::to_string(int(sidechain[c])) + " ";
        return out;
    }
};

TEST_P(RoutingSidechainSourceTest, EveryChannelHearsTheModelsSourceInItsOwnGroup)
{
    const CConfigCase& c = GetParam();
    initRouting(c.n);
    configure(c.nA, c.nB);
    const CExpectedLayout model = CExpectedLayout::of(c.nA, c.nB, true, c.n);
    EXPECT_EQ(routed(), expected(model, model.sidechain));
    // Channel 0 as the source of every channel (the stored map counts from 0).
    const std::vector<double> zero(size_t(c.n), 0.0);
    setNumbers("sidechain", zero);
    EXPECT_EQ(routed(), expected(model, zero));
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoutingSidechainSourceTest, testing::ValuesIn(configCases()),
                         [](const testing::TestParamInfo<CConfigCase>& info)
                         {
                             return "N" + std::to_string(info.param.n) + "_In" +
                                    std::to_string(info.param.nA) + "_Sc" + std::to_string(info.param.nB);
                         });

// ---------------------------------------------------------------------------
// Customised routings are kept

class RoutingEditTest : public RoutingTest, public testing::WithParamInterface<int>
{
public:
    struct CEdit
    {
        const char* label;
        void (*edit)(RoutingEditTest&);
        bool keeps;
    };
    static const CEdit kEdits[];
    void groupName(int element, const char* t) { setText("group-names", element, t); }
};

const RoutingEditTest::CEdit RoutingEditTest::kEdits[] = {
    // Names of the first group that count as automatic, and some that do not.
    {"FirstGroup1", [](RoutingEditTest& t) { t.groupName(0, "1"); }, false},
    {"FirstGroupG1", [](RoutingEditTest& t) { t.groupName(0, "G1"); }, false},
    {"FirstGroupGDash1", [](RoutingEditTest& t) { t.groupName(0, "G-1"); }, false},
    {"FirstGroupMono", [](RoutingEditTest& t) { t.groupName(0, "MONO"); }, false},
    {"FirstGroupAllCh", [](RoutingEditTest& t) { t.groupName(0, "ALL CH"); }, false},
    {"FirstGroupMulti", [](RoutingEditTest& t) { t.groupName(0, "MULTI"); }, false},
    {"FirstGroupOwnName", [](RoutingEditTest& t) { t.groupName(0, "Vocals"); }, true},
    {"FirstGroupOtherCase", [](RoutingEditTest& t) { t.groupName(0, "Stereo"); }, true},
    {"FirstGroupEmpty", [](RoutingEditTest& t) { t.groupName(0, ""); }, true},
    {"FourthGroup4", [](RoutingEditTest& t) { t.groupName(3, "4"); }, false},
    {"FourthGroupG4", [](RoutingEditTest& t) { t.groupName(3, "G4"); }, false},
    {"FourthGroupWrongNumber", [](RoutingEditTest& t) { t.groupName(3, "G-5"); }, true},
    {"FourthGroupOwnName", [](RoutingEditTest& t) { t.groupName(3, "Drums"); }, true},
    {"LastGroupLowerCase", [](RoutingEditTest& t) { t.groupName(7, "g-8"); }, true},
    // Mid/side pairs anywhere in the channels.
    {"MsPairsFirst", [](RoutingEditTest& t) { t.setNumber("ms-pairs", 0, 1); }, true},
    {"MsPairsLast", [](RoutingEditTest& t) { t.setNumber("ms-pairs", 15, 2); }, true},
    {"MsPairsBeyondTheChannels", [](RoutingEditTest& t) { t.setNumber("ms-pairs", 16, 2); }, false},
    // The maps themselves.
    {"InputsSwapped",
     [](RoutingEditTest& t) {
         t.setNumbers("in-routing", {2, 1, 3, 4});
     },
     true},
    {"OutputOfSidechainChannel", [](RoutingEditTest& t) { t.setNumber("out-routing", 2, 3); }, true},
    {"OutputMoved", [](RoutingEditTest& t) { t.setNumber("out-routing", 1, 1); }, true},
    {"ExtraInputAfterGap", [](RoutingEditTest& t) { t.setNumber("in-routing", 6, 7); }, true},
    {"RegroupedRoutedChannel", [](RoutingEditTest& t) { t.setNumber("grouping", 1, 1); }, true},
    {"RegroupedFreeChannel", [](RoutingEditTest& t) { t.setNumber("grouping", 9, 0); }, true},
    // The sidechain.
    {"SidechainRunSplit",
     [](RoutingEditTest& t) {
         t.setNumbers("sidechain-mute", {0, 0, 1, 0, 1});
     },
     true},
    {"SidechainSourceChanged", [](RoutingEditTest& t) { t.setNumber("sidechain", 1, 2); }, true},
    {"SidechainOfRunChanged", [](RoutingEditTest& t) { t.setNumber("sidechain", 3, 2); }, true},
    // A fifth input routed after the sidechain run: the run is no longer last.
    {"SidechainRunNotLast",
     [](RoutingEditTest& t)
     {
         t.setNumber("in-routing", 4, 5);
         t.setNumber("out-routing", 4, 5);
         t.setNumber("grouping", 4, 0);
     },
     true},
    {"SidechainBeyondRunFree", [](RoutingEditTest& t) { t.setNumber("sidechain", 9, 4); }, false},
};

// The routing a user customised survives the next configuration change; values
// that still make an automatic layout are rewritten for it.
TEST_P(RoutingEditTest, CustomisedRoutingIsKept)
{
    const CEdit& e = kEdits[GetParam()];
    initRouting();
    configure(2, 2);
    e.edit(*this);
    const std::vector<std::string> edited = ioSnapshot();
    configure(1, 0);
    if (e.keeps)
        EXPECT_EQ(ioSnapshot(), edited);
    else
        EXPECT_EQ(differs(CExpectedLayout::of(1, 0, true, 16), 16), "");
}

INSTANTIATE_TEST_SUITE_P(Edits, RoutingEditTest,
                         testing::Range(0, int(sizeof(RoutingEditTest::kEdits) /
                                               sizeof(RoutingEditTest::kEdits[0]))),
                         [](const testing::TestParamInfo<int>& info)
                         { return RoutingEditTest::kEdits[info.param].label; });

// ---------------------------------------------------------------------------
// Missing elements and odd values

struct CValueCase
{
    const char* label;
    int n;             // internal channels
    const char* param; // the parameter whose group 0 becomes values
    std::vector<double> values;
    bool automatic; // rewritten for the next configuration
};

// Values set on top of the automatic stereo layout (no sidechain) before the host
// switches to three inputs.
const CValueCase kValueCases[] = {
    // Missing elements read as: routing 0, grouping -1, ms-pairs -1, sidechain -1,
    // sidechain-mute 0.
    {"InRoutingShort", 16, "in-routing", {1, 2}, true},
    // No inputs routed while outputs still are: not a layout of ours.
    {"InRoutingEmpty", 16, "in-routing", {}, false},
    {"OutRoutingShort", 16, "out-routing", {1, 2}, true},
    {"GroupingShort", 16, "grouping", {0, 0, 1}, false},
    {"GroupingShortButEnoughForTheChannels", 3, "grouping", {0, 0, 1}, true},
    {"GroupingEmptyOnRoutedChannels", 2, "grouping", {}, false},
    {"MsPairsShort", 16, "ms-pairs", {0, 0}, false},
    {"MsPairsLong", 16, "ms-pairs", std::vector<double>(40, 0.0), true},
    {"SidechainShort", 16, "sidechain", {0, 1}, false},
    {"SidechainMuteEmpty", 16, "sidechain-mute", {}, true},
    // Rounding half away from zero.
    {"RoundedToTheLayout", 16, "in-routing", {0.5, 2.4999, 0.4999, -0.4999}, true},
    {"RoundedAwayFromIt", 16, "in-routing", {1.5, 2}, false},
    {"NegativeHalfIsNotZero", 16, "ms-pairs", {-0.5}, false},
    {"GroupingRounded", 4, "grouping", {-0.49, 0.49, 0.5, 1.4}, true},
    // Values no channel or group can have.
    {"NaNRouting", 16, "in-routing", {1, kNaN}, false},
    {"NaNAfterTheRouted", 16, "in-routing", {1, 2, kNaN}, false},
    {"InfiniteRouting", 16, "out-routing", {1, 2, kInf}, false},
    {"HugeRouting", 16, "in-routing", {1, 2, 1e300}, false},
    {"HugeNegativeGrouping", 16, "grouping", {0, 0, -1e300}, false},
    {"NaNMsPair", 16, "ms-pairs", {kNaN}, false},
    {"NaNSidechainMute", 16, "sidechain-mute", {0, 0, kNaN}, false},
    {"HugeSidechain", 16, "sidechain", {0, 1, 2, 4294967298.0}, false},
    {"IntegerWrapSidechain", 16, "sidechain", {0, 1, 2, 3, 4294967300.0}, false},
    {"ValuesBeyondTheChannels", 4, "in-routing", {1, 2, 0, 0, 9, kNaN, -1e300}, true},
};

class RoutingValueTest : public RoutingTest, public testing::WithParamInterface<CValueCase>
{
};

TEST_P(RoutingValueTest, ValuesAreReadWithDefaultsAndRounded)
{
    const CValueCase& c = GetParam();
    initRouting(c.n);
    configure(2, 0);
    setNumbers(c.param, c.values);
    const std::vector<std::string> edited = ioSnapshot();
    // A layout that grows gives a chosen routing's unnamed host channels a way
    // through; the same layout applied again leaves the values as they were read.
    configure(c.automatic ? 3 : 2, 0);
    if (c.automatic)
        EXPECT_EQ(differs(CExpectedLayout::of(3, 0, true, c.n), c.n), "");
    else
        EXPECT_EQ(ioSnapshot(), edited);
}

INSTANTIATE_TEST_SUITE_P(Values, RoutingValueTest, testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<CValueCase>& info) { return info.param.label; });

// Missing group names read as the parameter's own defaults; a missing group-names
// default then reads as an empty name, which is not automatic.
TEST_F(RoutingTest, MissingGroupNamesReadAsTheirDefaults)
{
    initRouting();
    configure(2, 0);
    CAudioParam* names = io("group-names");
    CAudioParamData items;
    const std::vector<double> ids = {double(items.addString(CString("MULTI")))};
    CAudioParamChange c = RegistryTest::numbers(0, 0, ids, true);
    c.setFormat(names->values.format());
    c.items = &items;
    CAudioParamChangeContext context;
    names->applyChange(c, nullptr, context);
    ASSERT_EQ(names->values.elementCount(0), 1);
    configure(1, 0);
    EXPECT_EQ(differs(CExpectedLayout::of(1, 0, true, 16), 16), "");
}

// ---------------------------------------------------------------------------
// When rebuilds act

TEST_F(RoutingTest, UnforcedRebuildWaitsForTheFirstConfiguration)
{
    initRouting();
    setLabels(6, 0);
    const std::vector<std::string> before = ioSnapshot();
    CAudioParamChangeContext context;
    routing.updateRouting(context);
    rebuild(false);
    EXPECT_EQ(ioSnapshot(), before);
    EXPECT_FALSE(routing.isRoutingConfigured());
    configure(2, 0);
    EXPECT_TRUE(routing.isRoutingConfigured());
    // From now on an update applies the host's labels too.
    setLabels(6, 0);
    routing.updateRouting(context);
    EXPECT_EQ(differs(CExpectedLayout::of(6, 0, true, 16), 16), "");
}

TEST_F(RoutingTest, NoLabelsChangeNothing)
{
    initRouting();
    const std::vector<std::string> before = ioSnapshot();
    configure(0, 2);
    EXPECT_EQ(ioSnapshot(), before);
    EXPECT_TRUE(routing.isRoutingConfigured());
}

TEST_F(RoutingTest, SidechainLabelsWithoutTheFlagMakeNoSidechainRun)
{
    initRouting();
    configure(2, 2, false);
    EXPECT_EQ(differs(CExpectedLayout::of(2, 2, false, 16), 16), "");
    EXPECT_EQ(numbers("sidechain-mute"), std::vector<double>(16, 0.0));
}

// A sidechain run is only automatic while the host's labels are known; once it
// takes the sidechain away, the run goes with it.
TEST_F(RoutingTest, SidechainRunFollowsTheHost)
{
    initRouting();
    configure(2, 2);
    configure(2, 0);
    EXPECT_EQ(differs(CExpectedLayout::of(2, 0, true, 16), 16), "");
    configure(2, 2);
    routing.setChannelLabels(CObjArray<CString>(), CObjArray<CString>(), false);
    setLabels(2, 0, false);
    const std::vector<std::string> before = ioSnapshot();
    rebuild(true);
    EXPECT_EQ(ioSnapshot(), before);
}

TEST_F(RoutingTest, WithoutRoutingNothingIsTakenOrWritten)
{
    initRouting(16, false, true, true);
    EXPECT_EQ(routing.inRoutingParam(), nullptr);
    EXPECT_EQ(routing.msPairsParam(), nullptr);
    EXPECT_FALSE(routing.useMidSide());
    EXPECT_NE(routing.sidechainParam(), nullptr);
    const std::vector<std::string> before = ioSnapshot();
    configure(6, 2);
    EXPECT_EQ(ioSnapshot(), before);
}

// Without mid/side the pairs are neither locked nor read; without a sidechain the
// sidechain parameters are left alone and its channels are ordinary inputs.
TEST_F(RoutingTest, FlagsDecideWhichParametersTakePart)
{
    initRouting(16, true, false, false);
    EXPECT_EQ(routing.msPairsParam(), nullptr);
    EXPECT_EQ(routing.sidechainParam(), nullptr);
    setNumber("ms-pairs", 0, 3);
    setNumbers("sidechain", {5, 5});
    const std::vector<double> sidechain = numbers("sidechain");
    configure(2, 2);
    EXPECT_EQ(numbers("in-routing", 5), (std::vector<double>{1, 2, 3, 4, 0}));
    EXPECT_EQ(numbers("out-routing", 5), (std::vector<double>{1, 2, 3, 4, 0}));
    EXPECT_EQ(numbers("sidechain"), sidechain);
}

// Parameters that hold no values or the wrong kind stop the rebuild.
TEST_F(RoutingTest, ParametersWithoutValuesStopTheRebuild)
{
    SharedTreeFixture::TearDown();
    SharedTreeFixture::SetUp();
    ASSERT_EQ(errorText(loadShared(kRoutingDefinitions)), "");
    CObject* o = nullptr;
    ASSERT_EQ(errorText(addObject(o, "audio:audio-env", "env", {})), "");
    ASSERT_EQ(errorText(addObject(o, "audio:param-collector", "pc", {{"env", "env"}})), "");
    pc = objectAs<CAudioParamCollector>(o);
    ASSERT_EQ(errorText(addObject(o, "test:param-undo", "undo", {{"param-collector", "pc"}})), "");
    undo = objectAs<CAudioParamUndo>(o);
    initRouting();
    // Nothing bound: the parameters exist (made by init) but hold no values.
    EXPECT_NE(routing.groupNamesParam(), nullptr);
    configure(2, 2);
    EXPECT_FALSE(io("in-routing")->values.isFormatted());
    // Group names bound to a numeric definition: still nothing.
    for (const char* n : kRoutingParams)
        io(n)->setDef(ioDef(std::string(n) == "group-names" ? "grouping" : n), nullptr, m_immediate);
    const std::vector<std::string> before = ioSnapshot();
    configure(6, 0);
    EXPECT_EQ(ioSnapshot(), before);
}

// Each parameter changes once, from the routing's sender, as one change of group 0.
TEST_F(RoutingTest, EachParameterChangesOnceFromTheSender)
{
    initRouting();
    configure(2, 0);
    CUpdateLog logs[8];
    for (int k = 0; k < 8; ++k)
        logs[k].setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(io(kRoutingParams[k]))));
    CAudioParamChangeContext context;
    setLabels(2, 2);
    const int sender = 0;
    routing.rebuildRouting(true, &sender, context);
    for (int k = 0; k < 8; ++k)
    {
        const bool isMsPairs = std::string(kRoutingParams[k]) == "ms-pairs"; // never written
        const int elements = k == 0 ? 4 : k == 1 ? 8 : 16;
        using CShape = std::vector<std::pair<int, int>>;
        const CShape expected = isMsPairs ? CShape() : CShape{{0, elements}};
        EXPECT_EQ(logs[k].changes, expected) << kRoutingParams[k];
        for (const void* s : logs[k].senders)
            EXPECT_EQ(s, &sender);
        logs[k].setNotifier(nullptr, 0);
    }
}

// The context reaches every change: an undo entry given to the rebuild records
// them all, and undoing it restores the earlier layout.
TEST_F(RoutingTest, ContextCarriesTheUndoEntry)
{
    initRouting();
    configure(2, 0);
    const std::vector<std::string> before = ioSnapshot();
    auto* entry = new CAudioParamUndoData;
    entry->name = "Rebuild";
    CAudioParamChangeContext context{entry, nullptr, false};
    setLabels(1, 1);
    routing.rebuildRouting(true, this, context);
    EXPECT_EQ(entry->groupRecordCount(), 7);
    undo->push(entry);
    undo->setPosition(0, false);
    EXPECT_EQ(ioSnapshot(), before);
    undo->setPosition(1, false);
    EXPECT_EQ(differs(CExpectedLayout::of(1, 1, true, 16), 16), "");
}

// ---------------------------------------------------------------------------
// Channel label import

TEST_F(RoutingTest, ImportCopiesTheLabelsAsOneUndoEntry)
{
    initRouting();
    setLabels(3, 1);
    setText("in-channel-names", 1, "Mine");
    const std::vector<std::string> before = texts("in-channel-names", 16);
    undo->clearHistory();
    routing.importChannelLabels(undo);
    EXPECT_EQ(texts("in-channel-names", 4), (std::vector<std::string>{"I1", "I2", "I3", "S1"}));
    EXPECT_EQ(history(), (std::vector<std::string>{"Channel label import"}));
    // The names beyond the host's channels stay.
    EXPECT_EQ(texts("in-channel-names", 16)[5], before[5]);
    undo->setPosition(0, false);
    EXPECT_EQ(texts("in-channel-names", 16), before);
    undo->setPosition(1, false);
    EXPECT_EQ(texts("in-channel-names", 4), (std::vector<std::string>{"I1", "I2", "I3", "S1"}));
}

TEST_F(RoutingTest, ImportOfEqualLabelsMakesNoUndoEntry)
{
    initRouting();
    setLabels(2, 1);
    routing.importChannelLabels(undo);
    undo->clearHistory();
    CUpdateLog log;
    log.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(io("in-channel-names"))));
    routing.importChannelLabels(undo);
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(log.changes.empty());
    log.setNotifier(nullptr, 0);
}

struct CImportCase
{
    const char* label;
    int nA;
    int nB;
    std::vector<double> storedIds; // group 0 of the names as ids of "I1".."I4","S1" (1..5), or empty
    bool changes;
};

const CImportCase kImportCases[] = {
    {"NoLabels", 0, 0, {}, false},
    {"OnlySidechainLabels", 0, 1, {5}, false},
    {"SidechainLabelDiffers", 0, 1, {1}, true},
    {"FewerStoredThanLabels", 2, 0, {1}, true},
    {"MoreStoredThanLabels", 1, 0, {1, 2, 3}, false},
    {"OrderMatters", 2, 0, {2, 1}, true},
    {"SidechainAfterMain", 2, 1, {1, 2, 5}, false},
};

class RoutingImportTest : public RoutingTest, public testing::WithParamInterface<CImportCase>
{
};

TEST_P(RoutingImportTest, OnlyDifferentNamesAreImported)
{
    const CImportCase& c = GetParam();
    initRouting();
    CAudioParam* names = io("in-channel-names");
    CAudioParamData items;
    for (const char* t : {"I1", "I2", "I3", "I4", "S1"})
        items.addString(CString(t));
    CAudioParamChange change = RegistryTest::numbers(0, 0, c.storedIds, true);
    change.setFormat(names->values.format());
    change.items = &items;
    CAudioParamChangeContext context;
    names->applyChange(change, nullptr, context);
    setLabels(c.nA, c.nB);
    undo->clearHistory();
    const std::vector<std::string> before = ioSnapshot();
    routing.importChannelLabels(undo);
    EXPECT_EQ(history().size(), c.changes ? 1u : 0u);
    EXPECT_EQ(ioSnapshot() != before, c.changes);
}

INSTANTIATE_TEST_SUITE_P(Imports, RoutingImportTest, testing::ValuesIn(kImportCases),
                         [](const testing::TestParamInfo<CImportCase>& info) { return info.param.label; });

TEST_F(RoutingTest, ImportWithoutUndoHistoryStillImports)
{
    initRouting();
    setLabels(1, 0);
    routing.importChannelLabels(nullptr);
    EXPECT_EQ(texts("in-channel-names", 1), (std::vector<std::string>{"I1"}));
    EXPECT_TRUE(history().empty());
}

// ---------------------------------------------------------------------------
// The master registry fits the routing after it applied a program or preset

class RoutingRegistryTest : public RoutingTest
{
public:
    void SetUp() override
    {
        RoutingTest::SetUp();
        initRouting();
        configure(2, 0);
    }
    void TearDown() override
    {
        if (master)
            master->setRoutingProvider(nullptr);
        RoutingTest::TearDown();
    }
    void start(const std::string& file = "")
    {
        master = routingMaster(file);
        ASSERT_NE(master, nullptr);
        master->setRoutingProvider(&provider);
        provider.calls = 0; // start-up applied program 0
    }
    CAudioParamRegistry* master = nullptr;
    CRoutingProvider provider{routing};
};

// A stereo preset on a host that now has six inputs: its automatic layout is
// refitted inside the preset's own undo entry.
TEST_F(RoutingRegistryTest, AutomaticPresetIsRefittedWithinItsUndoEntry)
{
    start();
    const Bytes preset = presetBytes("qv:Stereo");
    configure(6, 0);
    const std::vector<std::string> sixInputs = ioSnapshot();
    setLabels(4, 2);
    undo->clearHistory();
    CMemoryReader in(preset.data(), int32_t(preset.size()));
    ASSERT_EQ(errorText(master->activatePreset(in, false, -1)), "");
    EXPECT_EQ(provider.calls, 1);
    EXPECT_EQ(differs(CExpectedLayout::of(4, 2, true, 16), 16), "");
    EXPECT_EQ(history(), (std::vector<std::string>{"Preset activate"}));
    undo->setPosition(0, false);
    EXPECT_EQ(ioSnapshot(), sixInputs);
}

TEST_F(RoutingRegistryTest, CustomPresetKeepsItsRouting)
{
    start();
    setNumbers("in-routing", {2, 1});
    const Bytes preset = presetBytes("qv:Swapped");
    const std::vector<std::string> custom = ioSnapshot();
    configure(2, 0); // kept: the routing is custom
    setNumbers("in-routing", {1, 2});
    configure(6, 0);
    CMemoryReader in(preset.data(), int32_t(preset.size()));
    ASSERT_EQ(errorText(master->activatePreset(in, false, -1)), "");
    // The custom routing is kept; the four host channels it names neither way
    // pass through channels of their own, in a group it does not use.
    std::vector<std::string> want = custom;
    want[2] = "1:2,1,3,4,5,6,0,0,0,0,0,0,0,0,0,0,";
    want[3] = "1:1,2,3,4,5,6,0,0,0,0,0,0,0,0,0,0,";
    want[4] = "1:0,0,1,1,1,1,3,3,4,4,5,5,6,6,7,7,";
    EXPECT_EQ(ioSnapshot(), want);
}

// A custom routing kept while the host's layout grows: the channels it names
// stay; the new host channels pass through channels of their own, in a group
// the routing does not use, as after a preset.
TEST_F(RoutingRegistryTest, CustomRoutingKeepsNewHostChannelsSoundingWhenTheLayoutGrows)
{
    start();
    configure(2, 0);
    setNumbers("in-routing", {2, 1});
    const std::vector<std::string> custom = ioSnapshot();
    configure(4, 0);
    std::vector<std::string> want = custom;
    want[0] = ioSnapshot()[0]; // the host's labels
    want[2] = "1:2,1,3,4,0,0,0,0,0,0,0,0,0,0,0,0,";
    want[3] = "1:1,2,3,4,0,0,0,0,0,0,0,0,0,0,0,0,";
    want[4] = "1:0,0,1,1,2,2,3,3,4,4,5,5,6,6,7,7,";
    EXPECT_EQ(ioSnapshot(), want);
}

TEST_F(RoutingRegistryTest, ProgramSwitchFitsTheRouting)
{
    // Two programs holding the automatic stereo layout.
    CAudioPresetBank bank;
    bank.name = "Factory";
    bank.presets.add(routingPreset("qv:P0"));
    bank.presets.add(routingPreset("qv:P1"));
    const std::string file = m_folder.file("f.cbf");
    ASSERT_EQ(errorText(bank.saveToFile(CString(file.c_str()))), "");
    start(file);
    configure(3, 0);
    master->setCurrentProgram(1, nullptr);
    const int calls = provider.calls;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(differs(CExpectedLayout::of(3, 0, true, 16), 16), "");
    master->setCurrentProgram(0, nullptr);
    EXPECT_EQ(provider.calls, calls + 1);
    EXPECT_EQ(differs(CExpectedLayout::of(3, 0, true, 16), 16), "");
}

TEST_F(RoutingRegistryTest, MasterResetFitsTheDefaults)
{
    start();
    configure(5, 1);
    setText("group-names", 0, "Mine");
    undo->clearHistory();
    master->activateDefaultPreset();
    EXPECT_EQ(differs(CExpectedLayout::of(5, 1, true, 16), 16), "");
    EXPECT_EQ(history(), (std::vector<std::string>{"Master reset"}));
}

// Preset values no channel can have reach the parameters clamped; the routing
// then counts as the user's own and nothing reads out of range.
TEST_F(RoutingRegistryTest, OddPresetValuesAreClamped)
{
    start();
    setNumbers("in-routing", {1, 2, 1e300, -7, 0.5});
    setNumbers("sidechain", {-1e300, 99999999999.0});
    setNumbers("sidechain-mute", {1, 0, 1});
    setNumbers("grouping", std::vector<double>(3000, 1e9));
    setNumbers("ms-pairs", {-1e300});
    const Bytes preset = presetBytes("qv:Odd");
    configure(2, 0);
    configure(1, 1);
    CMemoryReader in(preset.data(), int32_t(preset.size()));
    ASSERT_EQ(errorText(master->activatePreset(in, false, -1)), "");
    EXPECT_EQ(provider.calls, 1);
    const std::vector<std::string> loaded = ioSnapshot();
    configure(1, 1);
    EXPECT_EQ(ioSnapshot(), loaded);
    EXPECT_EQ(numbers("in-routing")[2], 32.0); // clamped to the definition's range
}

// A preset that stores a NaN or an infinity is damaged: it is refused whole and
// the routing stays as it was.
TEST_F(RoutingRegistryTest, NonFinitePresetValuesRefuseThePreset)
{
    start();
    setNumbers("in-routing", {1, kNaN, 2});
    setNumbers("sidechain", {kInf});
    const Bytes preset = presetBytes("qv:NonFinite");
    setNumbers("in-routing", {1, 2});
    setNumbers("sidechain", {0});
    configure(2, 0);
    const std::vector<std::string> before = ioSnapshot();
    const int callsBefore = provider.calls;
    CMemoryReader in(preset.data(), int32_t(preset.size()));
    EXPECT_NE(errorText(master->activatePreset(in, false, -1)).find("not a finite number"),
              std::string::npos);
    EXPECT_EQ(provider.calls, callsBefore);
    EXPECT_EQ(ioSnapshot(), before);
    EXPECT_EQ(numbers("in-routing")[1], 2.0);
}

TEST_F(RoutingRegistryTest, WithoutProviderThePresetKeepsItsLayout)
{
    start();
    master->setRoutingProvider(nullptr);
    const Bytes preset = presetBytes("qv:Stereo");
    const std::vector<std::string> stereo = ioSnapshot();
    configure(6, 0);
    CMemoryReader in(preset.data(), int32_t(preset.size()));
    ASSERT_EQ(errorText(master->activatePreset(in, false, -1)), "");
    EXPECT_EQ(provider.calls, 0);
    EXPECT_EQ(ioSnapshot(), stereo);
}

} // namespace
