// The level-meter base with real listeners: summary texts (surround weights,
// "-inf"), the output format and its check, the per-channel value list,
// threshold lines, freeze and group change.
#include "AnalysisModelsFixture.h"

#include "UI/Controls/Analysis/CLevelMeterBase.h"
#include "UI/Params/CValueList.h"

#include <cmath>

using namespace zun;
using namespace modeltest;

namespace
{

using Attrs = std::vector<std::pair<std::string, std::string>>;

// The fixture's shared state is the parent view and the meter last built under it. SetUp creates
// the objects that the meter's attributes refer to, then each test calls make() with its own
// attributes, and listener() and attr() read from the result.
class MeterBaseTest : public ModelsTest
{
protected:
    // The selector comes before any meter because make() refers to it as ui.selector, and its
    // group-index of 0 is the current group in every test. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override
    {
        ModelsTest::SetUp();
        makeExchange("30");
        ASSERT_EQ(buildUi({"ui:param-group-selector",
                           "selector",
                           {{"interface-client", "ui.interface-client"}, {"group-index", "0"}},
                           {}}),
                  "");
        ASSERT_EQ(buildUi({"test:palette", "palette", {}, {}}), "");
        ASSERT_EQ(buildUi({"ui:view", "top", {{"is-root-view", "true"}}, {}}, &top), "");
    }

    // Returns the build's error text, empty on success, so a test can check for a refusal as well
    // as for a working meter. The listener is a child of the same node, because init refuses a
    // meter without one.
    std::string make(const Attrs& extra, std::vector<Node> params = {}, bool withListener = true,
                     const Attrs& listenerExtra = {})
    {
        Attrs attrs = {{"combo-mode", "max"},
                       {"combo-mode-peak", "max"},
                       {"group-selector", "ui.selector"},
                       {"out-format", "%.2f"}};
        // An attribute that is already in the defaults has its value overwritten and others are
        // appended, so no name occurs twice. Passing out-format "%.1f", for example, replaces
        // "%.2f" in place.
        for (const auto& a : extra)
        {
            bool replaced = false;
            for (auto& have : attrs)
                if (have.first == a.first)
                    have.second = a.second, replaced = true;
            if (!replaced)
                attrs.push_back(a);
        }
        Node node{"ui:level-meter-base", "meter", attrs, std::move(params)};
        if (withListener)
        {
            // The viz-name has to equal the name that the tests give meterFrame(), or no frame
            // would reach this listener.
            Attrs la = {{"viz-name", "lvl"}, {"group-selector", "ui.selector"}};
            for (const auto& a : listenerExtra)
                la.push_back(a);
            node.children.push_back({"ui:level-meter-listener", "l", la, {}});
        }
        CObject* made = nullptr;
        const std::string e = build(top, node, &made);
        // The cast gives null when nothing was built, so a test that expects a refusal may look
        // only at the returned text.
        meter = dynamic_cast<CLevelMeterBase*>(made);
        return e;
    }
    // Dereferences meter, so it is valid only after a make() that succeeded.
    CLevelMeterListener* listener()
    {
        return dynamic_cast<CLevelMeterListener*>(meter->findChild(CString("l")));
    }
    // The list is later reached as "ui." plus its name. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    CValueList* list(const char* name, std::vector<const char*> items)
    {
        CObject* made = nullptr;
        EXPECT_EQ(buildUi({"ui:value-list-manual", name, {}, {}}, &made), "");
        CObjArray<CString> texts;
        for (const char* t : items)
            texts.add(CString(t));
        EXPECT_EQ(errorText(static_cast<CValueList*>(made)->setValues(texts)), "");
        return static_cast<CValueList*>(made);
    }
    std::string attr(const char* name) { return str(meter->getAttrString(name)); }
    std::vector<std::string> items(CValueList* l)
    {
        std::vector<std::string> out;
        for (int i = 0; i < l->count(); ++i)
            out.push_back(str(l->values()[i]));
        return out;
    }

    CObject* top = nullptr;
    CLevelMeterBase* meter = nullptr;
};

// The names decide the weights: LFE is dropped and Ls and Rs count 1.41 times in the mean square,
// while the divisor is the four channels that remain.
TEST_F(MeterBaseTest, SurroundSummarySkipsLfeAndWeightsTheRears)
{
    list("routing", {"1", "2", "3", "4", "5"});
    list("names", {"L", "R", "LFE", "Ls", "Rs"});
    ASSERT_EQ(make({{"combo-mode", "rms"},
                    {"is-surround-combo", "true"},
                    {"use-channel-routing", "true"},
                    {"audio-channels-list", "ui.routing"},
                    {"audio-channels-names", "ui.names"},
                    {"out-format", "%.6f"}}),
              "");
    // The order follows the names list, so the full-scale 1.0 belongs to LFE and would dominate
    // both results if it were counted.
    const double levels[] = {0.5, 0.4, 1.0, 0.25, 0.2};
    for (uint32_t c = 0; c < 5; ++c)
        meterFrame("lvl", c, 0, 0, 1.0, levels[c], levels[c] * 1.5);
    // The squares add up to 0.25 + 0.16 + 0.088125 + 0.0564 = 0.554525. A quarter of that is
    // 0.13863, whose root is about 0.3723, or -8.58 dB.
    const double mean = (0.25 + 0.16 + 1.41 * 0.0625 + 1.41 * 0.04) / 4.0;
    EXPECT_NEAR(meter->sumValue, 20.0 * std::log10(std::sqrt(mean) + 1e-15), 1e-9);
    // The peaks are 1.5 times the levels: 0.75, 0.6, 1.5, 0.375 and 0.3. Without LFE's 1.5 the
    // largest is L's 0.75, about -2.5 dB.
    EXPECT_NEAR(meter->sumPeak, 20.0 * std::log10(0.75 + 1e-15), 1e-9) << "the largest peak, LFE's left out";
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.6f", meter->sumValue);
    EXPECT_EQ(attr("sum-value"), expected);
}

// No frame arrives, so updateSummary() is called by hand. The 1e-15 added before the logarithm
// turns a sum of zero into about -300 dB instead of an infinity, and only the text says "-inf".
TEST_F(MeterBaseTest, SummaryOfNoChannelIsMinusInfinity)
{
    ASSERT_EQ(make({}), "");
    ASSERT_EQ(errorText(meter->updateSummary()), "");
    EXPECT_EQ(meter->sumValue, 20.0 * std::log10(1e-15));
    EXPECT_EQ(attr("sum-peak"), "-inf");
    EXPECT_EQ(attr("sum-value"), "-inf");
}

// Raw data skips the conversion to dB: the average is (0.5 + 0.25) / 2 = 0.375, and the peak keeps
// the default "max" mode and takes 0.75. These values are exact in binary, so the comparison needs
// no tolerance.
TEST_F(MeterBaseTest, RawSummaryStaysLinear)
{
    ASSERT_EQ(make({{"is-raw-data", "true"}, {"combo-mode", "avg"}, {"out-format", "%.3f"}}), "");
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.5);
    meterFrame("lvl", 1, 0, 0, 1.0, 0.25, 0.75);
    EXPECT_DOUBLE_EQ(meter->sumValue, 0.375);
    EXPECT_EQ(attr("sum-peak"), "0.750");
}

struct FormatCase
{
    const char* format;
    double value;
    const char* text;
};

class FormatTest : public MeterBaseTest, public testing::WithParamInterface<FormatCase>
{
};

// The text is that of printf with two exceptions, both in the table below: a negative value that
// rounds to zero loses its minus sign, and a value far enough down becomes "-inf".
TEST_P(FormatTest, FormatValuePrintsAsPrintf)
{
    const FormatCase& c = GetParam();
    ASSERT_EQ(make({{"out-format", c.format}}), "");
    EXPECT_EQ(str(meter->formatValue(c.value)), c.text) << c.format << " " << c.value;
}

// printf alone would give "-0.0" for -0.04. The pair -222.2 and -222.0 encloses the limit for
// "-inf". 2.25 is an exact tie and rounds to the even 2.2, which the width of 5 pads with two
// blanks. With a width of 99 the digits stand at the far right, so the cut leaves blanks only.
INSTANTIATE_TEST_SUITE_P(Values, FormatTest,
                         testing::ValuesIn(std::vector<FormatCase>{
                             {"%0.1f", -0.04, "0.0"},
                             {"%0.1f", -222.2, "-inf"},
                             {"%0.1f", -222.0, "-222.0"},
                             {"%0.1f", -0.06, "-0.1"},
                             {"%+.2e", 1234.5, "+1.23e+03"},
                             {"%g dB", 3.5, "3.5 dB"},
                             {"%% %5.1F", 2.25, "%   2.2"},
                             {"%-8.3G|", 0.5, "0.5     |"},
                             {"%99.1f", 1.0, "                               "}, // cut at 31 characters
                         }));

struct BadFormatCase
{
    const char* format;
};

class BadFormatTest : public MeterBaseTest, public testing::WithParamInterface<BadFormatCase>
{
};

// The format must consume exactly one double, since printf with any other argument list is
// undefined. The check happens in init, so a bad format shows up as a build error.
TEST_P(BadFormatTest, InitRefusesFormatsThatAreNotOneFloatingConversion)
{
    const std::string e = make({{"out-format", GetParam().format}});
    EXPECT_NE(e.find("Invalid output format"), std::string::npos) << GetParam().format << ": " << e;
}

// The cases cover wrong types, a second conversion, a width taken from an argument, a length
// modifier, a missing conversion letter and no conversion at all. The last two have three digits
// in the width or precision, whereas the two-digit width 99 is accepted above.
INSTANTIATE_TEST_SUITE_P(Formats, BadFormatTest,
                         testing::ValuesIn(std::vector<BadFormatCase>{{"%s"},
                                                                      {"%d"},
                                                                      {"%f %f"},
                                                                      {"%.1f%n"},
                                                                      {"%*f"},
                                                                      {"%lf"},
                                                                      {"%.1"},
                                                                      {"value"},
                                                                      {"%%"},
                                                                      {"%123f"},
                                                                      {"%.123f"}}));

TEST_F(MeterBaseTest, ValueListFallsBackToAChannelOfTheSameGroup)
{
    CValueList* out = list("out", {});
    ASSERT_EQ(make({{"out-value-list", "ui.out"}, {"out-format", "%.1f"}, {"is-raw-data", "true"}}), "");
    ASSERT_EQ(build(listener(), {"ui:value-list-manual", "group-per-channel-values", {}, {}}), "");
    CObjArray<CString> groups;
    for (const char* t : {"0", "0", "1"})
        groups.add(CString(t));
    ASSERT_EQ(errorText(static_cast<CValueList*>(listener()->findChild(CString("group-per-channel-values")))
                            ->setValues(groups)),
              "");
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.9);
    // A frame for channel 3 alone raises the count to four, which leaves channels 1 and 2 without
    // data. 0.25 prints as "0.2" because the tie rounds to even.
    meterFrame("lvl", 3, 0, 0, 1.0, 0.25, 0.3); // four channels; channel 3 has no group entry
    EXPECT_EQ(items(out), (std::vector<std::string>{"0.5", "0.5", "", "0.2"}))
        << "channel 1 borrows channel 0; channel 2's group has no data";
}

// Lines are numbered by the order in which groups appear in the list, not by the group's own
// number. For 1, -1, 0 the first line is group 1 and the second is group 0.
TEST_F(MeterBaseTest, ThresholdLinesFollowTheGroupsAndTheEnableParameter)
{
    ASSERT_EQ(
        make({{"threshold-bridge", "thr"}, {"is-threshold-inverse", "true"}},
             {simpleParam("ui-param-threshold", "-12.5"), simpleParam("ui-param-threshold-enabled", "1")}),
        "");
    ASSERT_EQ(build(listener(), {"ui:value-list-manual", "group-per-channel-values", {}, {}}), "");
    CObjArray<CString> groups;
    for (const char* t : {"1", "-1", "0"})
        groups.add(CString(t));
    ASSERT_EQ(errorText(static_cast<CValueList*>(listener()->findChild(CString("group-per-channel-values")))
                            ->setValues(groups)),
              "");
    ASSERT_EQ(meter->thresholds.count(), 2) << "the -1 entry gets no line";
    // The inverse flag flips the sign of the parameter, so -12.5 is stored as 12.5, and both lines
    // share the one parameter.
    EXPECT_EQ(meter->thresholds.find(0)->value, 12.5);
    EXPECT_EQ(meter->thresholds.find(1)->value, 12.5);
    EXPECT_EQ(meter->currentThreshold, 1u) << "group 0 is the second line";
    // Switching the parameter off removes the lines themselves instead of hiding them.
    setSimple(meter, "ui-param-threshold-enabled", "0");
    EXPECT_EQ(meter->thresholds.count(), 0);
}

// The threshold and a valid group are both present, so the missing threshold-bridge attribute is
// the only reason for having no line.
TEST_F(MeterBaseTest, WithoutAThresholdBridgeNoLinesExist)
{
    ASSERT_EQ(make({}, {simpleParam("ui-param-threshold", "-6")}), "");
    ASSERT_EQ(build(listener(), {"ui:value-list-manual", "group-per-channel-values", {}, {}}), "");
    CObjArray<CString> groups;
    groups.add(CString("0"));
    ASSERT_EQ(errorText(static_cast<CValueList*>(listener()->findChild(CString("group-per-channel-values")))
                            ->setValues(groups)),
              "");
    EXPECT_EQ(meter->thresholds.count(), 0);
}

TEST_F(MeterBaseTest, AcceptSingleBandDefaultsToZero)
{
    ASSERT_EQ(make({}), "");
    EXPECT_EQ(meter->bandIndex, 0);
    ASSERT_EQ(errorText(meter->setAttr(CString("accept-single-band"), CString("3"), true)), "");
    EXPECT_EQ(meter->bandIndex, 3);
    // Text that is no number raises no error and replaces the earlier 3 with 0.
    ASSERT_EQ(errorText(meter->setAttr(CString("accept-single-band"), CString("x"), true)), "");
    EXPECT_EQ(meter->bandIndex, 0);
}

// The state argument works against the event's name: "true" releases the listener, while "false"
// or no state at all holds it.
TEST_F(MeterBaseTest, FreezeHoldsAndAGroupChangeReleases)
{
    ASSERT_EQ(make({}), "");
    CObject* button = nullptr;
    ASSERT_EQ(buildUi({"core:object", "button", {{"is-active", "1"}}, {}}, &button), "");
    CAttrMap args;
    args["source"].setText("ui.button");
    ASSERT_EQ(errorText(meter->runEvent(CString("freeze"), args)), "");
    EXPECT_TRUE(listener()->isHeld()) << "no state: hold";
    // A held listener drops the frame completely, so not even its channel count grows.
    meterFrame("lvl", 0, 0, 0, 1.0, 0.5, 0.5);
    EXPECT_EQ(listener()->channelCount(), 0);

    args["state"].setText("true");
    ASSERT_EQ(errorText(meter->runEvent(CString("freeze"), args)), "");
    EXPECT_FALSE(listener()->isHeld());
    args["state"].setText("false");
    ASSERT_EQ(errorText(meter->runEvent(CString("freeze"), args)), "");
    EXPECT_TRUE(listener()->isHeld());

    // The group change carries no arguments, so the meter must have kept the source from the
    // freeze event to be able to reset that button's is-active.
    ASSERT_EQ(errorText(meter->runEvent(CString("group-change"))), "");
    EXPECT_FALSE(listener()->isHeld());
    EXPECT_EQ(button->getAttrInt("is-active"), 0);
}

TEST_F(MeterBaseTest, ShowAllChannelsParameterUnlessAlwaysShown)
{
    ASSERT_EQ(make({}, {simpleParam("ui-param-show-all-channels", "1")}), "");
    EXPECT_TRUE(meter->showAllChannels);
    // 0.4 counts as off, so being different from zero is not enough to show all channels.
    setSimple(meter, "ui-param-show-all-channels", "0.4");
    EXPECT_FALSE(meter->showAllChannels);
    // The second make() reuses the name "meter" under the same view and overwrites the pointer, so
    // the first meter has to go before that.
    meter->release();
    ASSERT_EQ(
        make({{"is-always-show-all-channels", "true"}}, {simpleParam("ui-param-show-all-channels", "0")}),
        "");
    EXPECT_TRUE(meter->showAllChannels);
}

// The size is the number of items in the parameter, not its value: a plain parameter of 5 has one
// item and gives one channel, or one fixed band on a multiband meter. No frame is sent, so the
// count comes from the parameter alone.
TEST_F(MeterBaseTest, CorrFreqsCountSizesTheListeners)
{
    ASSERT_EQ(make({}, {simpleParam("ui-param-corr-freqs", "5")}), "");
    EXPECT_EQ(listener()->channelCount(), 1) << "a plain parameter has one item";
    meter->release();
    ASSERT_EQ(make({{"is-multiband-display", "true"}}, {simpleParam("ui-param-corr-freqs", "5")}), "");
    EXPECT_EQ(listener()->bandCount(), 1);
    EXPECT_TRUE(listener()->isBandCountFixed());
}

TEST_F(MeterBaseTest, AtLeastOneListenerIsRequired)
{
    EXPECT_NE(make({}, {}, false).find("At least one listener object is required."), std::string::npos);
}

} // namespace
