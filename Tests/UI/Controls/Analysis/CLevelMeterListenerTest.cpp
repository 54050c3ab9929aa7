// Level-meter listeners under a recording owner: frames through the real
// visualisation exchange, channel and band bookkeeping, combination, expiry on
// the manual clock, hold and raw mode.
#include "AnalysisModelsFixture.h"

#include "UI/Params/CValueList.h"

#include <cmath>

using namespace zun;
using namespace modeltest;

namespace
{

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Meter frames are pushed through a real exchange to a listener named "l", and the tests compare
// the listener's arrays and counts with the text log its recording owner keeps. make() builds
// owner and listener together and must return "" before a test touches either pointer. Combination
// rules are checked directly on static functions, mode names on an owner without a listener.
// Expiry depends on two things the test drives itself: advancing the editor's clock and firing the
// "update-timer" event.
class ListenerTest : public ModelsTest
{
protected:
    void SetUp() override
    {
        ModelsTest::SetUp();
        makeExchange("30");
        // The selector sits at group 0, and make() binds the listener to it as ui.selector, so
        // frames sent with group 0 belong to the selected group by default.
        CObject* s = nullptr;
        ASSERT_EQ(buildUi({"ui:param-group-selector",
                           "selector",
                           {{"interface-client", "ui.interface-client"}, {"group-index", "0"}},
                           {}},
                          &s),
                  "");
        selector = s;
    }

    // An owner with one listener "l" of "lvl"; extra attributes for each.
    std::string make(const Attrs& ownerAttrs = {}, const Attrs& listenerAttrs = {},
                     std::vector<Node> ownerChildren = {})
    {
        // Defaults come first and the caller's attributes are appended, so passing combo-mode
        // again lists it twice and the later value counts: with "sum" appended after "max", two
        // channels of 0.5 and 0.25 combine to 0.75.
        Attrs oa = {{"combo-mode", "max"}, {"combo-mode-peak", "max"}};
        for (const auto& a : ownerAttrs)
            oa.push_back(a);
        Attrs la = {{"viz-name", "lvl"}, {"group-selector", "ui.selector"}};
        for (const auto& a : listenerAttrs)
            la.push_back(a);
        Node owner{"test:owner", "owner", oa, std::move(ownerChildren)};
        owner.children.push_back({"ui:level-meter-listener", "l", la, {}});
        CObject* made = nullptr;
        const std::string e = buildUi(owner, &made);
        // After a failed build the cast of a null object gives null, and the listener is then set
        // to null as well instead of keeping a pointer from an earlier call.
        this->owner = dynamic_cast<CRecordingOwner*>(made);
        listener = this->owner ? dynamic_cast<CLevelMeterListener*>(made->findChild(CString("l"))) : nullptr;
        // Construction may already report to the owner. The log is cleared here but the counters
        // are not, so a test interested in a counter's growth has to take its own baseline.
        if (this->owner)
            this->owner->log.clear();
        return e;
    }

    // Borrowed pointers into the UI tree. Once a test releases the owner, both owner and listener
    // dangle.
    CObject* selector = nullptr;
    CRecordingOwner* owner = nullptr;
    CLevelMeterListener* listener = nullptr;
};

// ---- Combination ----

struct ComboCase
{
    const char* mode;
    std::vector<double> xs;
    double expected;
    // The expected return value of combineValues: false for an empty input, which still writes 0.0
    // as its result.
    bool hasData;
};

class ComboTest : public testing::TestWithParam<ComboCase>
{
};

TEST_P(ComboTest, CombinesAsItsModeSays)
{
    const ComboCase& c = GetParam();
    const int32_t code = CLevelMeterListenerOwner::parseComboMode(CString(c.mode));
    // A negative code means an unknown mode name, so stop before it reaches combineValues.
    ASSERT_GE(code, 0) << c.mode;
    // A start value that no case expects. It shows that the output is written even when there is
    // nothing to combine.
    double out = 123.0;
    EXPECT_EQ(CLevelMeterListener::combineValues(c.xs.data(), int(c.xs.size()), code, out), c.hasData);
    EXPECT_NEAR(out, c.expected, 1e-12) << c.mode;
}

// Worked values: rms of 3 and 4 is the root of (9 + 16) / 2 = 12.5, and avg of 1, 2 and 6 is 9 / 3
// = 3. The search for a maximum starts at -1e15, so -3e15 cannot replace it.
INSTANTIATE_TEST_SUITE_P(Modes, ComboTest,
                         testing::ValuesIn(std::vector<ComboCase>{
                             {"sum", {1.0, 2.0, 4.5}, 7.5, true},
                             {"max", {-2000.0, -2500.0}, -2000.0, true},
                             {"max", {-3e15}, -1e15, true}, // the start value wins over anything below it
                             {"min", {0.3, -0.2, 0.1}, -0.2, true},
                             {"min", {}, 0.0, false},
                             {"avg", {1.0, 2.0, 6.0}, 3.0, true},
                             {"rms", {3.0, 4.0}, std::sqrt(12.5), true},
                             {"sum", {}, 0.0, false},
                         }));

struct ModeNameCase
{
    // A null name leaves the attribute out altogether, which is a different input from a misspelt
    // one but has to fail with the same message.
    const char* combo;
    const char* peak;
    const char* error; // "" for success
};

class ComboNameTest : public ListenerTest, public testing::WithParamInterface<ModeNameCase>
{
};

TEST_P(ComboNameTest, OwnerTakesOnlyTheFiveLowerCaseNames)
{
    const ModeNameCase& c = GetParam();
    // No listener is added, so the result depends on the owner's two modes alone. Neither mode has
    // a default: an owner without one of them does not build.
    Node node{"test:owner", "owner", {}, {}};
    if (c.combo)
        node.attrs.push_back({"combo-mode", c.combo});
    if (c.peak)
        node.attrs.push_back({"combo-mode-peak", c.peak});
    const std::string e = buildUi(node);
    if (*c.error == 0)
        EXPECT_EQ(e, "");
    else
        EXPECT_NE(e.find(c.error), std::string::npos) << e;
}

// Each failing row keeps the other mode valid, so the message shows which of the two attributes
// was rejected.
INSTANTIATE_TEST_SUITE_P(Names, ComboNameTest,
                         testing::ValuesIn(std::vector<ModeNameCase>{
                             {"rms", "min", ""},
                             {"avg", "sum", ""},
                             {"RMS", "max", "Invalid combo mode."},
                             {nullptr, "max", "Invalid combo mode."},
                             {"sum", "Max", "Invalid peak combo mode."},
                             {"sum", nullptr, "Invalid peak combo mode."},
                         }));

// ---- Frames ----

TEST_F(ListenerTest, FrameStoresChannelAndBandAndReportsBoth)
{
    ASSERT_EQ(make({{"combo-mode", "sum"}}), "");
    // After the name come channel, group, band, time, value and peak. Counts grow to the highest
    // index plus one: channel 1 makes two channels and band 2 makes three bands.
    meterFrame("lvl", 1, 0, 2, 5.0, 0.5, 0.8);
    EXPECT_EQ(listener->channelCount(), 2);
    EXPECT_EQ(listener->bandCount(), 3);
    EXPECT_EQ(owner->log, (std::vector<std::string>{"channel 0 1 5", "band 0 2 5"}));
    EXPECT_EQ(owner->summaries, 1);
    EXPECT_NEAR(listener->channelValue[1], 20.0 * std::log10(0.5 + 1e-15), 1e-9) << "dB for a dB owner";
    EXPECT_NEAR(listener->channelPeak[1], 20.0 * std::log10(0.8 + 1e-15), 1e-9);
    // The same figure the dB formula gives for a zero level: 20 * log10(0 + 1e-15) = -300. The
    // small offset keeps silence finite.
    EXPECT_EQ(listener->channelValue[0], -300.0) << "a channel without data";
    EXPECT_EQ(listener->bandValue[2], 0.5) << "bands stay linear";
    // A second channel joins band 2. Values follow the sum mode, 0.5 + 0.25, while peaks keep the
    // default peak mode, the larger of 0.8 and 0.3.
    meterFrame("lvl", 0, 0, 2, 6.0, 0.25, 0.3);
    double p = 0.0, v = 0.0;
    ASSERT_TRUE(listener->getBandPeakAndValue(2, &p, &v));
    EXPECT_DOUBLE_EQ(v, 0.75) << "sum over the channels";
    EXPECT_DOUBLE_EQ(p, 0.8) << "max of the peaks";
    // Band 0 lies within the count of three, but no frame has filled it, so there is nothing to
    // return.
    EXPECT_FALSE(listener->getBandPeakAndValue(0, &p, &v));
    meterFrame("other", 0, 0, 0, 7.0, 1.0, 1.0);
    EXPECT_EQ(owner->summaries, 2) << "another name is not taken";
}

TEST_F(ListenerTest, RawOwnerKeepsChannelValuesLinear)
{
    // This attribute belongs to the owner and turns off the dB conversion. Frames are still
    // stored, unlike with the listener's own is-raw-mode.
    ASSERT_EQ(make({{"raw", "true"}}), "");
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.75);
    EXPECT_EQ(listener->channelValue[0], 0.5);
    EXPECT_EQ(listener->channelPeak[0], 0.75);
}

TEST_F(ListenerTest, ChannelListMatchesOneCharacterNumbers)
{
    CObject* list = nullptr;
    ASSERT_EQ(buildUi({"ui:value-list-manual", "channels", {}, {}}, &list), "");
    CObject* labels = nullptr;
    ASSERT_EQ(buildUi({"ui:value-list-manual", "labels", {}, {}}, &labels), "");
    CObjArray<CString> items;
    // Channel c of a frame is looked up as the single character '1' + c, and the position of the
    // matching item becomes the stored channel. Here "2" is at 0, "10" at 1, "1" at 2 and ":" at
    // 3.
    for (const char* t : {"2", "10", "1", ":"})
        items.add(CString(t));
    // The list is filled before the listener is built, so the channel count is 4 before the first
    // frame arrives.
    ASSERT_EQ(errorText(static_cast<CValueList*>(list)->setValues(items)), "");
    ASSERT_EQ(make({{"use-channel-routing", "true"},
                    {"audio-channels-list", "ui.channels"},
                    {"audio-in-channel-labels", "ui.labels"}}),
              "");
    EXPECT_EQ(listener->channelCount(), 4) << "the list's item count";
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.5);
    EXPECT_EQ(owner->log.front(), "channel 0 2 1") << "channel 0 is the item \"1\"";
    owner->log.clear();
    meterFrame("lvl", 9, 0, 0, 2.0, 0.5, 0.5);
    EXPECT_EQ(owner->log.front(), "channel 0 3 2") << "channel 9 is ':' (0x3A), never \"10\"";
    owner->log.clear();
    // A channel without an item drops the whole frame: the log stays empty, so no band is reported
    // either.
    meterFrame("lvl", 4, 0, 0, 3.0, 0.5, 0.5);
    EXPECT_TRUE(owner->log.empty()) << "no item \"5\"";
    EXPECT_EQ(listener->channelCount(), 4);
}

TEST_F(ListenerTest, WithoutAListChannelsGrowToTheHighestSeen)
{
    ASSERT_EQ(make(), "");
    // Channel 5 needs six slots. The later frame for channel 2 fits inside them and does not
    // shrink the count.
    meterFrame("lvl", 5, 0, 0, 1.0, 0.5, 0.5);
    EXPECT_EQ(listener->channelCount(), 6);
    meterFrame("lvl", 2, 0, 0, 1.0, 0.5, 0.5);
    EXPECT_EQ(listener->channelCount(), 6);
}

TEST_F(ListenerTest, FramesBeyondTheAudioSidesLimitsAreDropped)
{
    ASSERT_EQ(make(), "");
    // 32 is the first channel index out of range. 0xFFFFFFFF is the harder input: as a signed
    // number it is -1, and adding one wraps to 0, so a careless comparison would accept it.
    meterFrame("lvl", 32, 0, 0, 1.0, 0.5, 0.5);
    meterFrame("lvl", 0xFFFFFFFFu, 0, 0, 1.0, 0.5, 0.5);
    meterFrame("lvl", 0, 0, uint32_t(CLevelMeterListener::kMaxBands), 1.0, 0.5, 0.5);
    meterFrame("lvl", 0, 0, 0xFFFFFFFFu, 1.0, 0.5, 0.5);
    // Two of the dropped frames had a valid channel and a bad band, yet the channel count is still
    // 0: both limits must hold before anything is stored.
    EXPECT_EQ(listener->channelCount(), 0);
    EXPECT_EQ(listener->bandCount(), 0);
    EXPECT_EQ(owner->summaries, 0);
    // The last valid index on both axes is accepted, which pins the limits from the other side.
    meterFrame("lvl", 31, 0, uint32_t(CLevelMeterListener::kMaxBands - 1), 1.0, 0.5, 0.5);
    EXPECT_EQ(listener->channelCount(), 32);
    EXPECT_EQ(listener->bandCount(), CLevelMeterListener::kMaxBands);
}

TEST_F(ListenerTest, SingleBandOwnerTakesOnlyItsBandAsBandZero)
{
    // The owner wants band 2 alone. Band 3 is dropped, and band 2 is stored at index 0, so one
    // band is enough.
    ASSERT_EQ(make({{"band-index", "2"}}), "");
    meterFrame("lvl", 0, 0, 3, 1.0, 0.5, 0.5);
    EXPECT_EQ(listener->bandCount(), 0);
    meterFrame("lvl", 0, 0, 2, 1.0, 0.5, 0.5);
    EXPECT_EQ(listener->bandCount(), 1);
    EXPECT_EQ(listener->bandValue[0], 0.5);
}

TEST_F(ListenerTest, FixedBandCountDropsHigherBandsUntilAReset)
{
    ASSERT_EQ(make(), "");
    // With the count fixed at four, valid bands are 0 to 3, and a frame for band 4 is dropped
    // instead of growing the array.
    listener->setBandCount(4, true);
    meterFrame("lvl", 0, 0, 4, 1.0, 0.5, 0.5);
    EXPECT_EQ(listener->bandCount(), 4);
    EXPECT_EQ(owner->summaries, 0);
    // The reset lifts the fixed flag but keeps four bands, so the same frame for band 4 is now
    // taken and raises the count to 5.
    listener->onVizInactive();
    EXPECT_EQ(listener->bandCount(), 4) << "the fixed count became the initial count";
    EXPECT_FALSE(listener->isBandCountFixed());
    meterFrame("lvl", 0, 0, 4, 1.0, 0.5, 0.5);
    EXPECT_EQ(listener->bandCount(), 5);
}

struct GroupCase
{
    const char* what;
    // showAll is set on the owner and ignoreAll on the listener, so a listener can opt out of what
    // its owner asks for.
    bool showAll;
    bool ignoreAll;
    uint32_t group;
    bool taken;
};

class ListenerGroupTest : public ListenerTest, public testing::WithParamInterface<GroupCase>
{
};

TEST_P(ListenerGroupTest, OtherGroupsAreTakenOnlyWhenTheOwnerShowsAllChannels)
{
    const GroupCase& c = GetParam();
    ASSERT_EQ(make({{"show-all-channels", c.showAll ? "true" : "false"}},
                   {{"is-ignore-all-channel-meters", c.ignoreAll ? "true" : "false"}}),
              "");
    // The selected group is 0. A frame is taken if its group is 0, or if the owner shows all
    // channels and the listener does not ignore that.
    meterFrame("lvl", 0, c.group, 0, 1.0, 0.5, 0.5);
    EXPECT_EQ(owner->summaries, c.taken ? 1 : 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Groups, ListenerGroupTest,
                         testing::ValuesIn(std::vector<GroupCase>{
                             {"selected group", false, false, 0, true},
                             {"selected group, ignoring all-channel meters", false, true, 0, true},
                             {"other group", false, false, 1, false},
                             {"other group, owner shows all", true, false, 1, true},
                             {"other group, shows all but ignored", true, true, 1, false},
                         }));

TEST_F(ListenerTest, MissingGroupSelectorCountsAsTheSelectedGroup)
{
    // A selector path that leads nowhere is no build error. With no selected group to compare
    // against, even a frame of group 5 passes.
    ASSERT_EQ(make({}, {{"group-selector", "ui.no-such-selector"}}), "");
    meterFrame("lvl", 0, 5, 0, 1.0, 0.5, 0.5);
    EXPECT_EQ(owner->summaries, 1);
}

TEST_F(ListenerTest, RawModeHandsFramesOverUnstored)
{
    ASSERT_EQ(make({}, {{"is-raw-mode", "true"}}), "");
    meterFrame("lvl", 1, 0, 3, 2.5, 0.25, 0.5);
    // The line carries channel 1, time 2.5, value 0.25 and peak 0.5. Nothing is stored, so the
    // band count stays 0 and no summary follows.
    EXPECT_EQ(owner->log, (std::vector<std::string>{"raw 0 1 2.5 0.25 0.5"}));
    EXPECT_EQ(listener->bandCount(), 0);
    EXPECT_EQ(owner->summaries, 0);
    // In raw mode a reset is passed on as one more raw call, with channel -1 and zeros in place of
    // a measurement.
    listener->onVizInactive();
    EXPECT_EQ(owner->log.back(), "raw 0 -1 0 0 0");
}

TEST_F(ListenerTest, HeldListenerIgnoresFramesAndReleaseClears)
{
    ASSERT_EQ(make(), "");
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.5);
    listener->setHold(true);
    // Band 1 would raise the count to 2 if the hold let the frame through.
    meterFrame("lvl", 0, 0, 1, 1.0, 0.5, 0.5);
    EXPECT_EQ(listener->bandCount(), 1);
    listener->onVizInactive();
    EXPECT_EQ(listener->bandHasData[0], 1) << "a held listener keeps its data";
    owner->log.clear();
    // Releasing the hold performs the reset that was refused while held. Index -1 in the log
    // stands for no particular channel or band.
    listener->setHold(false);
    EXPECT_EQ(listener->bandCount(), 0);
    EXPECT_EQ(owner->log, (std::vector<std::string>{"channel 0 -1 0", "band 0 -1 -1"}));
}

// ---- Expiry ----

TEST_F(ListenerTest, DataExpiresOnlyWhileTheAudioSideProcesses)
{
    ASSERT_EQ(make({}, {{"inactive-timeout", "0.5"}, {"interval-timer-tag", "meter-timer"}}), "");
    ASSERT_NE(listener->timer(), nullptr);
    // The timer takes its interval from the inactive timeout, so one attribute sets both.
    EXPECT_EQ(listener->timer()->getAttrDouble("interval"), 0.5);
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.5);
    meterFrame("lvl", 1, 0, 1, 1.0, 0.5, 0.5);
    owner->log.clear();

    // The clock moves by 2.0, four times the timeout, while the exchange is stopped; age alone
    // must not expire data.
    exchange->onStopViz();
    editor->advance(2.0);
    ASSERT_EQ(errorText(listener->runEvent(CString("update-timer"))), "");
    EXPECT_TRUE(owner->log.empty()) << "stopped: nothing expires";

    exchange->onStartViz();
    // At the next timer event channel 1 and band 1 are 0.4 old, below the 0.5 timeout, while
    // channel 0 and band 0 have gone at least 0.6 without a frame.
    editor->advance(0.2);
    meterFrame("lvl", 1, 0, 1, 2.0, 0.5, 0.5); // keeps channel 1 and band 1 alive
    owner->log.clear();
    editor->advance(0.4);
    ASSERT_EQ(errorText(listener->runEvent(CString("update-timer"))), "");
    // A partial expiry clears the flags without telling the owner, who hears of it once nothing is
    // live any more.
    EXPECT_EQ(listener->bandHasData[0], 0);
    EXPECT_EQ(listener->bandHasData[1], 1);
    EXPECT_EQ(listener->channelHasData[0], 0);
    EXPECT_EQ(listener->channelHasData[1], 1);
    EXPECT_TRUE(owner->log.empty()) << "something is still live";

    // Channel 1 and band 1 are now 0.6 old, past the timeout, and they were the last with data.
    editor->advance(0.2);
    const int summaries = owner->summaries;
    ASSERT_EQ(errorText(listener->runEvent(CString("update-timer"))), "");
    EXPECT_EQ(owner->log, (std::vector<std::string>{"band 0 -1 -1", "channel 0 -1 0", "band 0 -1 -1"}))
        << "the bands are told first, then the channels' full reset";
    EXPECT_EQ(owner->summaries, summaries + 2);
    EXPECT_EQ(listener->bandCount(), 0);
}

TEST_F(ListenerTest, GroupListMarksChannelsOfOtherGroupsWithoutData)
{
    ASSERT_EQ(make(), "");
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.5);
    meterFrame("lvl", 1, 0, 0, 1.0, 0.5, 0.5);
    owner->log.clear();
    CObject* values = nullptr;
    ASSERT_EQ(build(listener, {"ui:value-list-manual", "group-per-channel-values", {}, {}}, &values), "");
    // Building the list may already have triggered threshold updates, so the baseline is read just
    // before the values change.
    const int thresholds = owner->thresholdUpdates;
    CObjArray<CString> items;
    // Positions count accepted items, not list rows: "0" becomes entry 0, "x" and "-1" are
    // skipped, and "1" in the fourth row becomes entry 1.
    for (const char* t : {"0", "x", "-1", "1"})
        items.add(CString(t));
    ASSERT_EQ(errorText(static_cast<CValueList*>(values)->setValues(items)), "");
    ASSERT_EQ(listener->channelGroups.count(), 2) << "negative and non-numbers are skipped";
    EXPECT_EQ(listener->channelGroups[1], 1);
    EXPECT_GT(owner->thresholdUpdates, thresholds);
    EXPECT_EQ(listener->channelHasData[0], 1);
    EXPECT_EQ(listener->channelHasData[1], 0) << "position 1 is of group 1";
    // The list's change and the link's first sight of its target both re-read it.
    ASSERT_FALSE(owner->log.empty());
    // The number of reports is left open, so each line is compared. The check for an empty log
    // above keeps this loop from passing with nothing to look at.
    for (const std::string& line : owner->log)
        EXPECT_EQ(line, "band 0 -1 0");
}

TEST_F(ListenerTest, DetachedListenerLeavesTheExchange)
{
    ASSERT_EQ(make(), "");
    EXPECT_NE(exchange->findEntry(listener, CString("lvl")), nullptr);
    // Releasing the owner takes its child listener along, and the listener must withdraw its name
    // from the exchange on the way out.
    owner->release();
    EXPECT_EQ(exchange->listenerNameCount(), 0);
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.5); // would reach freed memory
}

TEST_F(ListenerTest, ListenerNeedsAVizNameAndAnOwner)
{
    // The owner's modes are valid, so the failure comes from the listener child and has to surface
    // in the result of building its parent.
    EXPECT_NE(buildUi({"test:owner",
                       "o",
                       {{"combo-mode", "sum"}, {"combo-mode-peak", "max"}},
                       {{"ui:level-meter-listener", "l", {{"group-selector", "ui.selector"}}, {}}}})
                  .find("Visual object name is not defined."),
              std::string::npos);
    // The viz-name is present here, which leaves the missing owner as the reason for the failure.
    EXPECT_NE(buildUi({"ui:level-meter-listener", "orphan", {{"viz-name", "lvl"}}, {}}).find("does not own"),
              std::string::npos);
}

} // namespace
