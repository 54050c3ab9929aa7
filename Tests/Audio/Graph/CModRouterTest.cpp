/*
 * Builds a small process document around a router element, feeds it known sine channels in blocks
 * of 64 samples and compares what reaches a sink with values worked out in the test. Routing goes
 * in as parameter changes, which are applied through the collector and then delivered before the
 * block that should see them. In each round the input buffers are filled first, then the main
 * process runs, then the sink. One suite checks a table of fixed routings, the other checks the
 * exact sample at which a changed map takes over.
 */
#include "Audio/Graph/CModRouter.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "ModuleTestSupport.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// Depends on channel and absolute sample index alone, so expected output can be recomputed later
// instead of recorded. Frequency, phase and offset all vary with k, which makes a swapped channel
// show: input(0, 0) is 0, input(1, 0) is about 0.941.
double input(int k, int n)
{
    return std::sin(0.21 * (k + 1) * n + k) + 0.1 * k;
}

struct RouterCase
{
    const char* name;
    bool isOutput;
    // Values are one-based and 0 means no route. Without isOutput, entry i names the output that
    // input i goes to; with isOutput, entry i names the input that output i takes. So {1, 1} mixes
    // two inputs into one output in the first form, and copies one input to two outputs in the
    // second.
    std::vector<double> map;
    std::vector<double> grouping;
    int inputs;
    // Per output channel: its code, group and the input positions it averages
    // (none: silence).
    struct Out
    {
        // Zero-based, so a map value of 2 corresponds to code 1.
        int32_t code;
        uint32_t group;
        std::vector<int> from;
    };
    // Order is free because the test looks outputs up by code, but the size must equal the channel
    // count at the sink.
    std::vector<Out> outputs;
};

// In StereoToMono both inputs land on code 0 and are averaged: sample 0 is (0 + 0.941) / 2, about
// 0.471.
const RouterCase kCases[] = {
    {"Stereo", false, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, 2, {{0, 0, {0}}, {1, 0, {1}}}},
    {"StereoSwap", false, {2, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, 2, {{1, 0, {0}}, {0, 0, {1}}}},
    {"StereoToMono", false, {1, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, 2, {{0, 0, {0, 1}}}},
    {"DualMonoGroups", false, {1, 2}, {0, 1, 1, 1, 1, 1, 1, 1}, 2, {{0, 0, {0}}, {1, 1, {1}}}},
    {"MonoToStereoOut",
     true,
     {1, 1, 0, 0, 0, 0, 0, 0},
     {0, 0, 1, 1, 2, 2, 3, 3},
     1,
     {{0, 0, {0}}, {1, 0, {0}}}},
    {"FourInputsTwoGroups",
     false,
     {1, 2, 3, 4},
     {0, 0, 1, 1},
     4,
     {{0, 0, {0}}, {1, 0, {1}}, {2, 1, {2}}, {3, 1, {3}}}},
    {"NoRouteIsOneSilentChannel", false, {0, 0}, {0, 0}, 2, {{0, 0, {}}}},
    // No channel arrives (a branch cut off before the router): nothing to route
    // and no silent channel made up in its place.
    {"NoInputIsNoChannel", false, {1, 2}, {0, 0}, 0, {}},
    {"NoInputIsNoChannelOut", true, {1, 2}, {0, 0}, 0, {}},
    // Grouping values outside 0..7 are clamped.
    {"GroupsClamped", false, {1, 2}, {-4, 12}, 2, {{0, 0, {0}}, {1, 7, {1}}}},
};

class RouterGraphTest : public ProcessFixture, public testing::WithParamInterface<RouterCase>
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreatorsOnce();
    }
};

TEST_P(RouterGraphTest, OutputsFollowTheMap)
{
    const RouterCase& c = GetParam();
    // The two parameters live on the container, and the remaps bind the router's allocs to them
    // through "^map" and "^grouping". Their range of -100 to 100 lets the -4 and 12 of
    // GroupsClamped through, so the clamping to 0..7 is left to the router.
    const std::string xml =
        std::string("<shared><core:object _name=\"cvt\"><audio:cvt-real _name=\"real\" decimals=\"6\"/>"
                    "</core:object><core:object _name=\"audio\">"
                    "<audio:process-def _name=\"modMain\" is-auto-links=\"1\">"
                    "<audio:param _name=\"map\" element-size=\"1\" is-storable=\"true\" "
                    "converter=\"shared::cvt.real\" min-values=\"-100\" max-values=\"100\" def-values=\"0\"/>"
                    "<audio:param _name=\"grouping\" element-size=\"1\" is-storable=\"true\" "
                    "converter=\"shared::cvt.real\" min-values=\"-100\" max-values=\"100\" def-values=\"0\"/>"
                    "<audio:modRouter _name=\"router\" is-output=\"") +
        (c.isOutput ? "1" : "0") +
        "\">"
        "<audio:param-alloc _name=\"a0\" param-name=\"map\" index=\"0\"/>"
        "<audio:param-alloc _name=\"a1\" param-name=\"grouping\" index=\"1\"/>"
        "<audio:param-remap _name=\"r0\" orig=\"map\" new=\"^map\"/>"
        "<audio:param-remap _name=\"r1\" orig=\"grouping\" new=\"^grouping\"/>"
        "</audio:modRouter></audio:process-def></core:object></shared>";
    CError* e = loadShared(xml);
    ASSERT_EQ(e, nullptr) << errorText(e);
    CString mainName("plugin.modMain");
    // Declared before the owner of main, so it is destroyed after it: main is unlinked while the
    // sink still exists.
    std::unique_ptr<TestSink> sink(make<TestSink>("plugin.sink"));
    CAudioProcessBase* main = nullptr;
    e = find<CAudioProcessDefBase>("audio.modMain")
            ->createInstance(&main, &mainName, &context, 0, 0, pool, false, false);
    ASSERT_EQ(e, nullptr) << errorText(e);
    // Unlinking comes before deletion, and as a deleter it also runs when a failed ASSERT leaves
    // the test early.
    const auto unlinkAndDelete = [](CAudioProcessBase* p)
    {
        p->unlink();
        delete p;
    };
    std::unique_ptr<CAudioProcessBase, decltype(unlinkAndDelete)> owned(main, unlinkAndDelete);
    const auto store = [this](const char* name, const std::vector<double>& values)
    {
        CAudioParamChange change;
        const CAudioParamFormat format{1, CAudioParamFormat::kNumeric, false, false};
        change.group = 0;
        change.count = int32_t(values.size());
        change.setFormat(format);
        // The change holds a bare pointer into the caller's vector, which must therefore outlive
        // the applyChange call.
        change.values = values.data();
        CAudioParamChangeContext none;
        collector->getParam(CString(name))->applyChange(change, nullptr, none);
    };
    store("plugin.modMain.map", c.map);
    store("plugin.modMain.grouping", c.grouping);
    // One delivery after both stores, so map and grouping are in place before the first block.
    deliverChanges();
    main->addInputLink(sink.get(), 0, 0);
    CAudioChannelFormat* in = main->addInputRecord(0, 0);
    std::vector<CAudioChannelRecord> records;
    for (int k = 0; k < c.inputs; ++k)
        records.push_back({k, 0, 3});
    in->assign(records.data(), uint32_t(records.size()), 48000);
    constexpr int kBlock = 64;
    for (int block = 0; block < 2; ++block)
    {
        for (int k = 0; k < c.inputs; ++k)
        {
            // 64 doubles of 8 bytes, 512 bytes in all, acquired anew for each channel and block.
            auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, kBlock * 8));
            // The block offset keeps the signal continuous: block 1 starts at n = 64.
            for (int i = 0; i < kBlock; ++i)
                b[i] = input(k, block * kBlock + i);
            in->descs[k].buffer = b;
        }
        in->sampleCount = kBlock;
        main->process();
        sink->process();
    }
    CAudioProcessPort* port = sink->port0();
    // Catches surplus channels as well as lost ones. With no inputs both sides are 0 and the loop
    // below has nothing to check.
    ASSERT_EQ(port->channelCount, uint32_t(c.outputs.size()));
    for (size_t o = 0; o < c.outputs.size(); ++o)
    {
        // The sink holds its channels in code order.
        int k = -1;
        for (uint32_t s = 0; s < port->channelCount; ++s)
            if (port->slots[s].code == c.outputs[o].code)
                k = int(s);
        ASSERT_GE(k, 0) << "no output with code " << c.outputs[o].code;
        EXPECT_EQ(port->slots[k].group, c.outputs[o].group) << o;
        EXPECT_EQ(port->slots[k].latency, 3) << o;
        ASSERT_EQ(sink->out[size_t(k)].size(), size_t(2 * kBlock));
        for (int n = 0; n < 2 * kBlock; ++n)
        {
            double want = 0.0;
            for (int from : c.outputs[o].from)
                want += input(from, n);
            // A silent output has no sources, so it skips the division and is compared with 0.
            if (!c.outputs[o].from.empty())
                want /= double(c.outputs[o].from.size());
            // The tolerance leaves room for rounding in the sum and the average.
            ASSERT_NEAR(sink->out[size_t(k)][size_t(n)], want, 1e-15) << "output " << o << " sample " << n;
        }
    }
}

// With "hold-length" a routing change while audio flows keeps the old routing
// until the first sub-block that starts that long after the one it came in
// (0.01 s: 480 samples at 48 kHz, so the eighth block of 64 after the change
// routes anew); before audio flows it takes effect at once.
class RouterHoldTest : public ProcessFixture
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreatorsOnce();
    }
};

TEST_F(RouterHoldTest, AChangeWhileAudioFlowsWaitsTheHoldThenRoutesAnew)
{
    for (const bool flowing : {true, false})
    {
        SCOPED_TRACE(flowing ? "audio flowing" : "before audio flows");
        CAudioEnv env;
        // Audio counts as flowing once audioTime has passed silentPassEnd: 1.0 against 0.5 in the
        // first round, 0.0 against 1.0 in the second.
        env.audioTime = flowing ? 1.0 : 0.0;
        env.silentPassEnd = flowing ? 0.5 : 1.0;
        // The context points at a local of this loop pass, so the pointer is cleared before the
        // pass ends.
        context.env = &env;
        const std::string xml =
            "<shared><core:object _name=\"cvt\"><audio:cvt-real _name=\"real\" decimals=\"6\"/>"
            "</core:object><core:object _name=\"audio\">"
            "<audio:process-def _name=\"modMain\" is-auto-links=\"1\">"
            "<audio:param _name=\"map\" element-size=\"1\" is-storable=\"true\" "
            "converter=\"shared::cvt.real\" min-values=\"-100\" max-values=\"100\" def-values=\"0\"/>"
            "<audio:modRouter _name=\"router\" hold-length=\"0.01\">"
            "<audio:param-alloc _name=\"a0\" param-name=\"map\" index=\"0\"/>"
            "<audio:param-remap _name=\"r0\" orig=\"map\" new=\"^map\"/>"
            "</audio:modRouter></audio:process-def></core:object></shared>";
        CError* e = loadShared(xml);
        ASSERT_EQ(e, nullptr) << errorText(e);
        CString mainName("plugin.modMain");
        std::unique_ptr<TestSink> sink(make<TestSink>("plugin.sink"));
        CAudioProcessBase* main = nullptr;
        e = find<CAudioProcessDefBase>("audio.modMain")
                ->createInstance(&main, &mainName, &context, 0, 0, pool, false, false);
        ASSERT_EQ(e, nullptr) << errorText(e);
        const auto store = [this](const std::vector<double>& values)
        {
            CAudioParamChange change;
            const CAudioParamFormat format{1, CAudioParamFormat::kNumeric, false, false};
            change.group = 0;
            change.count = int32_t(values.size());
            change.setFormat(format);
            change.values = values.data();
            CAudioParamChangeContext none;
            collector->getParam(CString("plugin.modMain.map"))->applyChange(change, nullptr, none);
            deliverChanges();
        };
        store({1, 2});
        main->addInputLink(sink.get(), 0, 0);
        CAudioChannelFormat* in = main->addInputRecord(0, 0);
        const CAudioChannelRecord records[2] = {{0, 0, 0}, {1, 0, 0}};
        in->assign(records, 2, 48000);
        // 14 blocks give 896 samples. The later switch falls at 640, which leaves four blocks to
        // prove the new routing.
        constexpr int kBlock = 64, kBefore = 2, kAfter = 12;
        for (int block = 0; block < kBefore + kAfter; ++block)
        {
            // Stored ahead of the block's processing, so without a hold the new map already
            // applies from sample 128.
            if (block == kBefore)
                store({2, 1});
            for (int k = 0; k < 2; ++k)
            {
                auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, kBlock * 8));
                for (int i = 0; i < kBlock; ++i)
                    b[i] = input(k, block * kBlock + i);
                in->descs[k].buffer = b;
            }
            in->sampleCount = kBlock;
            main->process();
            sink->process();
        }
        // 480 samples are 7.5 blocks, so the switch waits for the eighth boundary: 128 + 512 =
        // 640. Without the hold it is 128.
        const int switchAt = kBefore * kBlock + (flowing ? 8 * kBlock : 0);
        CAudioProcessPort* port = sink->port0();
        ASSERT_EQ(port->channelCount, 2u);
        for (uint32_t s = 0; s < 2; ++s)
        {
            const int code = port->slots[s].code;
            ASSERT_EQ(sink->out[s].size(), size_t((kBefore + kAfter) * kBlock));
            // Equality is exact because each output has a single source and nothing is averaged.
            // After the switch, code 0 carries input 1 and code 1 carries input 0.
            for (int n = 0; n < (kBefore + kAfter) * kBlock; ++n)
                ASSERT_EQ(sink->out[s][size_t(n)], input(n < switchAt ? code : 1 - code, n))
                    << "output " << code << " sample " << n;
        }
        // Main goes before the sink it is linked to, and the environment pointer is cleared before
        // the fixture is torn down. Setting the fixture up again gives the next round a fresh tree
        // for the same names and leaves one set-up for the framework's final TearDown.
        main->unlink();
        delete main;
        sink.reset();
        context.env = nullptr;
        ProcessFixture::TearDown();
        ProcessFixture::SetUp();
    }
}

// The case name becomes the test's suffix, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Presets, RouterGraphTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RouterCase>& i)
                         { return std::string(i.param.name); });

} // namespace
