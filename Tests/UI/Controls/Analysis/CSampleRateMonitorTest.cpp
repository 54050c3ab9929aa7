// The sample-rate monitor on the real interface client: the oversampled rate by
// the quality parameters, and one "update" per real change.
#include "AnalysisModelsFixture.h"

#include "UI/Controls/Analysis/CSampleRateMonitor.h"

using namespace zun;
using namespace modeltest;

namespace
{

// One row of the table: both quality parameters as the text the controls receive, and the factor
// by which the filter rate must exceed the client's rate. Text allows values such as 2.5 that are
// not whole steps.
struct QualityCase
{
    const char* quality;
    const char* hostQuality;
    double factor;
};

// TEST_F below uses this fixture too. GetParam may be called only from TEST_P bodies, since a
// plain test has no parameter set.
class SampleRateQualityTest : public ModelsTest, public testing::WithParamInterface<QualityCase>
{
};

TEST_P(SampleRateQualityTest, FilterRateIsTheRateTimesTheOversamplingFactor)
{
    const QualityCase& c = GetParam();
    // The rate is reported before the monitor is built, so the monitor has to pick it up from the
    // client when it is made, not from a later change.
    reportRate(48000.0);
    CObject* made = nullptr;
    ASSERT_EQ(
        buildUi({"ui:sample-rate-monitor",
                 "rate",
                 {{"interface-client", "ui.interface-client"}},
                 {simpleParam("quality-param", c.quality), simpleParam("host-quality-param", c.hostQuality)}},
                &made),
        "");
    auto* monitor = dynamic_cast<CSampleRateMonitor*>(made);
    ASSERT_NE(monitor, nullptr);
    // Exact comparison works here: the factors are powers of two, so the products have no rounding
    // error.
    EXPECT_EQ(monitor->sampleRate, 48000.0);
    EXPECT_EQ(monitor->filterSampleRate, 48000.0 * c.factor)
        << "quality " << c.quality << " host " << c.hostQuality;
}

// A negative host exponent overrides the chosen quality: 3 with -1 gives 2^1 = 2, not 4. A
// positive one matters only for quality 0, so 4 with 7 stays at 8. Quality 2.5 rounds to 3 and
// gives 4, while 1.49 rounds to 1.
INSTANTIATE_TEST_SUITE_P(Qualities, SampleRateQualityTest,
                         testing::ValuesIn(std::vector<QualityCase>{
                             {"0", "0", 1.0},   // automatic, host exponent 0
                             {"1", "0", 1.0},   // 1X
                             {"2", "0", 2.0},   // 2X
                             {"3", "0", 4.0},   // 4X
                             {"4", "7", 8.0},   // 8X; the host exponent is not used
                             {"0", "2", 4.0},   // automatic: 2^h
                             {"3", "-1", 2.0},  // a negative host exponent: s = |h|
                             {"0", "-3", 8.0},  // likewise in the automatic case
                             {"2.5", "0", 4.0}, // rounded half away from zero
                             {"1.49", "0", 1.0},
                         }));

// Quality 4 alone would mean a factor of 8, but without the host parameter no factor is applied
// and both rates stay equal.
TEST_F(SampleRateQualityTest, OnlyOneQualityParameterLeavesTheRate)
{
    CObject* made = nullptr;
    ASSERT_EQ(buildUi({"ui:sample-rate-monitor",
                       "rate",
                       {{"interface-client", "ui.interface-client"}},
                       {simpleParam("quality-param", "4")}},
                      &made),
              "");
    auto* monitor = dynamic_cast<CSampleRateMonitor*>(made);
    EXPECT_EQ(monitor->sampleRate, 44100.0) << "the client's rate before the audio side reported one";
    EXPECT_EQ(monitor->filterSampleRate, 44100.0);
}

TEST_F(ModelsTest, UpdateIsSentOncePerRealChange)
{
    // The counter is attached before the monitor exists; otherwise the update sent while building
    // would be missed.
    CCounter* updates = countEvents("ui.rate", "update");
    CObject* made = nullptr;
    ASSERT_EQ(buildUi({"ui:sample-rate-monitor",
                       "rate",
                       {{"interface-client", "ui.interface-client"}},
                       {simpleParam("quality-param", "1"), simpleParam("host-quality-param", "0")}},
                      &made),
              "");
    auto* monitor = dynamic_cast<CSampleRateMonitor*>(made);
    EXPECT_EQ(updates->count, 1) << "the first computation always publishes";
    reportRate(44100.0);
    EXPECT_EQ(updates->count, 1) << "the same rate again";
    reportRate(96000.0);
    EXPECT_EQ(updates->count, 2);
    EXPECT_EQ(monitor->filterSampleRate, 96000.0);
    // Quality 3 means 4X, so 96000 becomes 384000 with the client's rate unchanged.
    setSimple(made, "quality-param", "3");
    EXPECT_EQ(updates->count, 3);
    EXPECT_EQ(monitor->filterSampleRate, 384000.0);
    setSimple(made, "quality-param", "3.2");
    EXPECT_EQ(updates->count, 3) << "rounds to the same factor";
    // The 5 has no effect yet but is remembered: when the quality drops to 0 below, the factor
    // becomes 2^5 = 32.
    setSimple(made, "host-quality-param", "5");
    EXPECT_EQ(updates->count, 3) << "the host exponent counts only in the automatic case";
    setSimple(made, "quality-param", "0");
    EXPECT_EQ(updates->count, 4);
    EXPECT_EQ(monitor->filterSampleRate, 96000.0 * 32.0);
}

TEST_F(ModelsTest, UnresolvedClientKeepsTheLastRatesAndSendsNothing)
{
    CCounter* updates = countEvents("ui.rate", "update");
    CObject* made = nullptr;
    // A client name that resolves to nothing is no build error; the monitor is made and waits.
    ASSERT_EQ(buildUi({"ui:sample-rate-monitor", "rate", {{"interface-client", "ui.nowhere"}}, {}}, &made),
              "");
    auto* monitor = dynamic_cast<CSampleRateMonitor*>(made);
    EXPECT_EQ(monitor->sampleRate, -1.0) << "never published: not known";
    EXPECT_EQ(monitor->filterSampleRate, -1.0);
    EXPECT_EQ(updates->count, 0);

    // The count of 1 further down covers both steps, the new client name and the direct call, so
    // together they may publish only once.
    ASSERT_EQ(errorText(made->setAttr(CString("interface-client"), CString("ui.interface-client"), true)),
              "");
    EXPECT_EQ(errorText(monitor->onSampleRateChange()), "");
    EXPECT_EQ(monitor->sampleRate, 44100.0);
    EXPECT_EQ(updates->count, 1);
    // Losing the client must not reset the rates to -1: whoever reads them goes on with the last
    // known value.
    ASSERT_EQ(errorText(made->setAttr(CString("interface-client"), CString("ui.gone"), true)), "");
    EXPECT_EQ(errorText(monitor->onSampleRateChange()), "");
    EXPECT_EQ(monitor->sampleRate, 44100.0) << "kept";
    EXPECT_EQ(updates->count, 1);
}

} // namespace
