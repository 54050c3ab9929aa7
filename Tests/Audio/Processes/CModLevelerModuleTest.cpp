/*
 * Drives CModLevelerModule directly, with constant or short inputs, and checks sample values,
 * output count and buffer sharing. The harness points the module's inputs at its own slots and
 * forces one reinit; each run then fills the slots, processes one sub-block, copies the outputs
 * and releases the buffers. Parameters reach the module through storages bound by id, and a
 * changed value is followed by a change call before the results are checked.
 */
#include "ModuleHarness.h"

#include "Audio/Processes/CModLevelerModule.h"

#include <cmath>

using namespace zun;
using zuntest::ModuleHarness;
using zuntest::setValue;
using zuntest::storage;

namespace
{

// A whole-terminal stand-in: the module sees two (or more) input channels.
class LevelerHarness : public ModuleHarness
{
public:
    void outputLayoutChanged() override { ++layoutChanges; }

    // At most 4 channels, the size of slots. The inputs are wired after attach, so the change with
    // reinit raised lets the module set itself up for the new count; clearing the flag makes later
    // changes ordinary ones.
    void attachWhole(CAudioModule& m, int channels)
    {
        attach(m);
        for (int k = 0; k < channels; ++k)
        {
            slots[k].channelCode = uint32_t(k);
            m.inputs[k] = &slots[k];
        }
        m.inputCount = uint32_t(channels);
        m.outputCount = channels;
        m.reinit = 1;
        change(m);
        m.reinit = 0;
    }
    // Runs one sub-block; returns every output.
    std::vector<std::vector<double>> runWhole(CAudioModule& m, const std::vector<std::vector<double>>& x)
    {
        for (size_t k = 0; k < x.size(); ++k)
            slots[k].buffer = fresh(x[k]);
        m.blockLength = uint32_t(x[0].size());
        m.process();
        std::vector<std::vector<double>> y;
        shared.clear();
        // Copy and compare come before the releases. A shared buffer is released twice, here as
        // output and below as input, so a passed-through output needs a reference of its own.
        for (int k = 0; k < m.outputCount; ++k)
        {
            y.emplace_back(m.outputs[k].buffer, m.outputs[k].buffer + x[0].size());
            shared.push_back(m.outputs[k].buffer == slots[k].buffer);
            CAudioBufferPool::release(m.outputs[k].buffer);
        }
        for (size_t k = 0; k < x.size(); ++k)
            CAudioBufferPool::release(slots[k].buffer);
        return y;
    }

    CAudioInputSlot slots[4];
    std::vector<bool> shared;
    int layoutChanges = 0;
};

struct LevelerCase
{
    double useMin, blend, link, powerIn, powerOut;
    // The expected outputs for inputs a = 0.5, b = -0.25 (per sample).
    std::vector<double> want;
};

const double kA = 0.5, kB = -0.25;
// The mean keeps signs: (0.5 - 0.25) / 2 = 0.125. The mean square is 0.3125 / 2 = 0.15625.
const double kMax = 0.5, kMean = 0.125, kMeanSq = (0.25 + 0.0625) / 2;

// The length of want is also the expected output count: full link leaves one output. Half blend
// gives 0.5 + (0.125 - 0.5) * 0.5 = 0.3125; half link moves b to -0.25 + 0.75 * 0.5 = 0.125.
const LevelerCase kCases[] = {
    {0, 0, 0, 0, 0, {kA, kB}},
    {0, 0, 0, 0, 1, {kA * kA, kB* kB}},
    {0, 0, 1, 0, 0, {kMax}},
    {1, 0, 1, 0, 0, {kB}},
    {0, 0.5, 1, 0, 0, {kMax + (kMean - kMax) * 0.5}},
    {0, 1, 1, 1, 0, {std::sqrt(kMeanSq)}},
    {0, 1, 1, 1, 1, {kMeanSq}},
    {0, 0, 0.5, 0, 0, {kA + (kMax - kA) * 0.5, kB + (kMax - kB) * 0.5}},
    {0, 0, 1, 2, 0, {kMax}}, // D = 2 combines as D = 0 would and converts nothing
};

class LevelerTest : public testing::TestWithParam<LevelerCase>
{
};

TEST_P(LevelerTest, SharedSignalAndLinkGiveTheExpectedOutputs)
{
    const LevelerCase& c = GetParam();
    LevelerHarness h;
    auto p0 = storage({c.useMin}), p1 = storage({c.blend}), p2 = storage({c.link}), p3 = storage({c.powerIn}),
         p4 = storage({c.powerOut});
    h.bound = {{0, p0.get()}, {1, p1.get()}, {2, p2.get()}, {3, p3.get()}, {4, p4.get()}};
    CModLevelerModule m;
    h.attachWhole(m, 2);
    ASSERT_EQ(m.outputCount, int32_t(c.want.size()));
    const auto y = h.runWhole(m, {std::vector<double>(8, kA), std::vector<double>(8, kB)});
    for (size_t k = 0; k < c.want.size(); ++k)
        for (double v : y[k])
            EXPECT_NEAR(v, c.want[k], 1e-15) << "output " << k;
    if (c.link == 0 && c.powerOut == 0)
    {
        EXPECT_TRUE(h.shared[0] && h.shared[1]); // no link: the input buffers themselves
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelerTest, testing::ValuesIn(kCases));

TEST(LevelerModuleTest, FullLinkChangesTheOutputLayoutBothWays)
{
    LevelerHarness h;
    auto link = storage({0.5});
    h.bound = {{2, link.get()}};
    CModLevelerModule m;
    h.attachWhole(m, 3);
    EXPECT_EQ(m.outputCount, 3);
    // Counted from here, so notifications during attaching don't matter.
    const int before = h.layoutChanges;
    setValue(*link, 1.0);
    h.change(m);
    EXPECT_EQ(m.outputCount, 1);
    EXPECT_EQ(h.layoutChanges, before + 1);
    setValue(*link, 0.5);
    h.change(m);
    EXPECT_EQ(m.outputCount, 3);
    EXPECT_EQ(h.layoutChanges, before + 2);
}

// One channel's maximum and mean are both the sample itself, so the shared buffer is the stronger
// check.
TEST(LevelerModuleTest, SingleChannelIsNeverCombined)
{
    LevelerHarness h;
    auto link = storage({0.7}), blend = storage({0.3});
    h.bound = {{1, blend.get()}, {2, link.get()}};
    CModLevelerModule m;
    h.attachWhole(m, 1);
    const auto y = h.runWhole(m, {{0.1, -0.2, 0.3}});
    EXPECT_EQ(y[0], (std::vector<double>{0.1, -0.2, 0.3}));
    EXPECT_TRUE(h.shared[0]);
}

} // namespace
