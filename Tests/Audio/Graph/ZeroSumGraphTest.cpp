// A sum leaves out the gain modules' marked zeros only while another arrival is
// there: with every arrival zeros, the channel still arrives (a key of zeros is
// silence, a missing key is none). Against the plain sum of the gains' products.
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Audio/Params/CAudioParam.h"
#include "ModuleTestSupport.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace zun;
using namespace zuntest;

namespace
{

// Two gains of the input, summed in a node.
const char* const kTwoBranches = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="6"/>
  </core:object>
  <core:object _name="audio">
    <audio:process-def _name="modMain">
      <audio:param _name="ga" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="10" def-values="0"/>
      <audio:param _name="gb" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="10" def-values="0"/>
      <audio:modGain _name="a">
        <audio:param-alloc _name="a0" param-name="level" index="0"/>
        <audio:param-remap _name="r" orig="level" new="^ga"/>
      </audio:modGain>
      <audio:modGain _name="b">
        <audio:param-alloc _name="a0" param-name="level" index="0"/>
        <audio:param-remap _name="r" orig="level" new="^gb"/>
      </audio:modGain>
      <audio:modNode _name="sum"/>
      <audio:process-link _name="l-a" src="*" dst="a"/>
      <audio:process-link _name="l-b" src="*" dst="b"/>
      <audio:process-link _name="l-a-sum" src="a" dst="sum"/>
      <audio:process-link _name="l-b-sum" src="b" dst="sum"/>
      <audio:process-link _name="l-out" src="sum" dst="*"/>
    </audio:process-def>
  </core:object>
</shared>)";

// One pair of gains for the two branches; the expected output is x * ga + x * gb for every sample.
struct BranchCase
{
    const char* name;
    double ga, gb;
    bool badSamples; // an infinity at 13, a NaN at 70
};

// Covers zeros on both branches, on either one and on neither. With both at zero the sum has
// nothing but zeros to pass on, and with one at zero the other branch has to come through
// unchanged.
const BranchCase kBranchCases[] = {
    {"BothZero", 0, 0, false},
    {"ZeroAndUnit", 0, 1, false},
    {"UnitAndZero", 1, 0, false},
    {"ZeroAndHalf", 0, 0.5, false},
    {"NoZero", 0.5, 0.25, false},
    {"BothZeroNonFinite", 0, 0, true},
    {"ZeroAndUnitNonFinite", 0, 1, true},
};

class ZeroSumGraphTest : public ProcessFixture, public testing::WithParamInterface<BranchCase>
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreatorsOnce();
    }
};

TEST_P(ZeroSumGraphTest, SumIsThePlainSumAndAlwaysArrives)
{
    const BranchCase& c = GetParam();
    CError* e = loadShared(kTwoBranches);
    ASSERT_EQ(e, nullptr) << errorText(e);
    CString mainName("plugin.modMain");
    CAudioProcessBase* main = nullptr;
    e = find<CAudioProcessDefBase>("audio.modMain")
            ->createInstance(&main, &mainName, &context, 0, 0, pool, false, false);
    ASSERT_EQ(e, nullptr) << errorText(e);
    // Both changes are queued and then delivered together before the first block, so no block runs
    // with the declared defaults in a case that sets other gains.
    collector->getParam(CString("plugin.modMain.ga"))->setValue(0, nullptr, nullptr, c.ga);
    collector->getParam(CString("plugin.modMain.gb"))->setValue(0, nullptr, nullptr, c.gb);
    deliverChanges();
    std::unique_ptr<TestSink> sink(make<TestSink>("plugin.modOutput"));
    main->addInputLink(sink.get(), 0, 0);
    CAudioChannelFormat* input = main->addInputRecord(0, 0);
    const CAudioChannelRecord mono[] = {{0, 0, 0}};
    input->assign(mono, 1, 44100);
    std::vector<double> x(100);
    // Every fifth sample is lowered by 0.5, which makes x[0] equal -0.5. The input has both signs,
    // so a gain of zero yields negative zeros as well as positive ones.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * std::sin(0.37 * double(i)) - (i % 5 == 0 ? 0.5 : 0.0);
    // Zero times infinity is NaN, and so is zero times NaN. With gains 0 and 1 sample 13 becomes
    // NaN + infinity, which is NaN, so a branch at zero gain can't be left out of the sum when its
    // input isn't finite.
    if (c.badSamples)
    {
        x[13] = std::numeric_limits<double>::infinity();
        x[70] = std::numeric_limits<double>::quiet_NaN();
    }
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE(block);
        auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(x.size() * 8)));
        // The block is a copy, so x stays intact as the basis for the expected values in all three
        // rounds.
        std::memcpy(b, x.data(), x.size() * 8);
        input->descs[0].buffer = b;
        input->sampleCount = uint32_t(x.size());
        main->process();
        sink->process();
        // The sink refills seen on every call, with one entry per channel and null where no buffer
        // came. The pointer is only compared with null, as the sink has already released the
        // buffer behind it.
        ASSERT_EQ(sink->seen.size(), 1u);
        EXPECT_NE(sink->seen[0], nullptr) << "the channel did not arrive";
        ASSERT_EQ(sink->out.size(), 1u);
        // out grows only when a buffer arrives, so the length has to reach 100, 200 and then 300.
        // A skipped block would also put the index below out of step.
        ASSERT_EQ(sink->out[0].size(), x.size() * size_t(block + 1));
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Every gain is zero or a power of two, so the products are exact and only the sum
            // rounds. The graph has to do the same single rounding, which allows an exact
            // comparison.
            const double want = x[i] * c.ga + x[i] * c.gb;
            const double got = sink->out[0][x.size() * size_t(block) + i];
            // NaN compares unequal to itself, so it needs its own check; EXPECT_EQ would fail even
            // when both values are NaN.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << i;
            else
                EXPECT_EQ(got, want) << i; // a zero's sign may differ, its value not
        }
    }
    // The sink is still alive here, so the link to it is taken down from both ends before main is
    // deleted.
    main->unlink();
    delete main;
}

INSTANTIATE_TEST_SUITE_P(Gains, ZeroSumGraphTest, testing::ValuesIn(kBranchCases),
                         [](const testing::TestParamInfo<BranchCase>& info) { return info.param.name; });

} // namespace
