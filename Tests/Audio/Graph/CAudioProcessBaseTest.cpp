#include "Audio/Graph/CAudioProcessBase.h"

#include "AllocationProbe.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <memory>

using namespace zun;
using namespace zuntest;

namespace
{

const char* const kDefs = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
  </core:object>
  <core:object _name="audio">
    <test:process-def _name="sum"/>
    <test:process-def _name="avg" input-combo-mode="avg"/>
    <test:process-def _name="max" input-combo-mode="max"/>
    <test:process-def _name="other" input-combo-mode="Max"/>
    <test:process-def _name="gained">
      <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="-24" max-values="24" def-values="1.5"/>
      <audio:param-alloc _name="a0" param-name="gain" index="0"/>
    </test:process-def>
  </core:object>
</shared>)";

class ProcessBaseTest : public ProcessFixture
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        CError* e = loadShared(kDefs);
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    void TearDown() override
    {
        for (auto& p : owned)
            p->unlink();
        owned.clear();
        ProcessFixture::TearDown();
    }
    template <typename T>
    T* add(const char* def = "audio.sum", const char* processName = "plugin.p")
    {
        T* p = make<T>(processName);
        p->definition = find<CAudioProcessDefBase>(def);
        owned.emplace_back(p);
        return p;
    }
    // A source with one channel of code `code`, latency `latency`, constant value v.
    TestSource* source(int32_t code, int32_t latency, double v, double rate = 48000)
    {
        auto* s = add<TestSource>();
        s->setChannels({CAudioChannelRecord{code, 0, latency}}, rate);
        s->signal = [v](int, uint64_t)
        {
            return v;
        };
        return s;
    }

    std::vector<std::unique_ptr<CAudioProcessBase>> owned;
};

TEST_F(ProcessBaseTest, SingleArrivalIsReadInPlace)
{
    TestSource* s = source(0, 0, 0.5);
    auto* sink = add<TestSink>();
    s->addInputLink(sink, 0, 0);
    s->process();
    double* produced = s->lastBuffers[0];
    sink->process();
    ASSERT_EQ(sink->seen.size(), 1u);
    EXPECT_EQ(sink->seen[0], produced); // the producer's buffer, not a copy
    EXPECT_EQ(sink->sampleRate, 48000);
    EXPECT_EQ(sink->formatUpdates, 1); // the first sub-block rebuilds
    s->process();
    sink->process();
    EXPECT_EQ(sink->formatUpdates, 1);
    EXPECT_EQ(sink->out[0].size(), 128u);
}

struct ComboCase
{
    const char* def;
    std::vector<double> values;
    double expected;
};

class CombineTest : public ProcessBaseTest, public testing::WithParamInterface<ComboCase>
{
};

TEST_P(CombineTest, ArrivalsOfOneChannelAreCombinedByMode)
{
    const ComboCase& c = GetParam();
    auto* sink = add<TestSink>(c.def);
    std::vector<TestSource*> sources;
    for (double v : c.values)
    {
        TestSource* s = source(0, 0, v);
        s->addInputLink(sink, 0, 0);
        sources.push_back(s);
    }
    for (int round = 0; round < 2; ++round)
    {
        for (TestSource* s : sources)
        {
            s->process();
            CAudioBufferPool::retain(s->lastBuffers[0]);
        }
        sink->process();
        for (size_t i = 0; i < sources.size(); ++i) // the inputs stay untouched
        {
            EXPECT_EQ(sources[i]->lastBuffers[0][5], c.values[i]);
            EXPECT_EQ(CAudioBufferPool::refCount(sources[i]->lastBuffers[0]), 1u);
            CAudioBufferPool::release(sources[i]->lastBuffers[0]);
        }
    }
    ASSERT_EQ(sink->out.size(), 1u);
    for (double y : sink->out[0])
        ASSERT_DOUBLE_EQ(y, c.expected);
    EXPECT_EQ(sink->port0()->slots[0].arrivals, int(c.values.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CombineTest,
    testing::Values(ComboCase{"audio.sum", {1, 2}, 3}, ComboCase{"audio.avg", {1, 2}, 1.5},
                    ComboCase{"audio.max", {1, -2}, 1}, ComboCase{"audio.other", {1, 2}, 3},
                    ComboCase{"audio.sum", {1, 2, 4, 8}, 15}, ComboCase{"audio.sum", {1, 2, 4, 8, 16}, 31},
                    ComboCase{"audio.avg", {1, 2, 4, 8, 16}, 6.2},
                    ComboCase{"audio.max", {1, 2, 40, 8, 16, -3, 7, 1, 2}, 40},
                    ComboCase{"audio.sum", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 45}));

TEST_F(ProcessBaseTest, LatenciesAreAlignedWithCompensationDelays)
{
    // Two paths with an impulse at the same sample of the producers' time; the
    // first path is 64 samples late already: the other one is delayed to match.
    auto* sink = add<TestSink>();
    auto* late = add<TestSource>();
    auto* early = add<TestSource>();
    late->setChannels({CAudioChannelRecord{0, 0, 64}}, 44100);
    early->setChannels({CAudioChannelRecord{1, 0, 0}}, 44100);
    late->signal = [](int, uint64_t n)
    {
        return n == 164 ? 1.0 : 0.0;
    }; // 100 + its latency
    early->signal = [](int, uint64_t n)
    {
        return n == 100 ? 1.0 : 0.0;
    };
    late->addInputLink(sink, 0, 0);
    early->addInputLink(sink, 0, 0);
    for (int i = 0; i < 8; ++i)
    {
        late->process();
        early->process();
        sink->process();
    }
    EXPECT_EQ(sink->inputLatency, 64);
    ASSERT_EQ(sink->delayList().count(), 1);
    ASSERT_EQ(sink->out.size(), 2u);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t n = 0; n < sink->out[size_t(ch)].size(); ++n)
            ASSERT_EQ(sink->out[size_t(ch)][n], n == 164 ? 1.0 : 0.0) << ch << " " << n;

    // The early path becomes 32 samples late: its delay fades to 32 over
    // floor(0.015 * 44100 + 0.5) = 662 samples, then the impulses align again.
    early->setChannels({CAudioChannelRecord{1, 0, 32}}, 44100);
    const uint64_t at = early->position + 2000;
    late->signal = [at](int, uint64_t n)
    {
        return n == at + 64 ? 1.0 : 0.0;
    };
    early->signal = [at](int, uint64_t n)
    {
        return n == at + 32 ? 1.0 : 0.0;
    };
    for (int i = 0; i < 40; ++i)
    {
        late->process();
        early->process();
        sink->process();
        if (i == 0)
        {
            ASSERT_EQ(sink->delayList().count(), 1);
            EXPECT_TRUE(sink->delayList()[0]->delay.isRamping());
            EXPECT_EQ(sink->delayList()[0]->delay.rampLength(), 662u);
        }
    }
    const size_t t = size_t(at + 64);
    EXPECT_EQ(sink->out[0][t], 1.0);
    EXPECT_EQ(sink->out[1][t], 1.0);
}

TEST_F(ProcessBaseTest, NewSampleRateRebuildsDelaysAndReportsAFormatChange)
{
    auto* sink = add<TestSink>();
    auto* late = add<TestSource>();
    auto* early = add<TestSource>();
    late->setChannels({CAudioChannelRecord{0, 0, 10}}, 44100);
    early->setChannels({CAudioChannelRecord{1, 0, 0}}, 44100);
    late->addInputLink(sink, 0, 0);
    early->addInputLink(sink, 0, 0);
    auto run = [&]
    {
        late->process();
        early->process();
        sink->process();
    };
    run();
    run();
    EXPECT_EQ(sink->formatUpdates, 1);
    late->setChannels({CAudioChannelRecord{0, 0, 10}}, 48000);
    early->setChannels({CAudioChannelRecord{1, 0, 0}}, 48000);
    run();
    EXPECT_EQ(sink->formatUpdates, 2);
    EXPECT_EQ(sink->delayList()[0]->delay.rampLength(), 720u);
    // The same layout assigned again changes nothing.
    const int32_t changes = sink->linkChanges();
    late->setChannels({CAudioChannelRecord{0, 0, 10}}, 48000);
    EXPECT_EQ(sink->linkChanges(), changes);
}

// A producer that has published no channels yet (a leaf linked before its first
// update, or one that never gets an input) delivers an empty format at its
// default rate: the rate of the channels that arrive is the port's, wherever the
// empty format stands among the arrivals; also when the producer that carried
// the channels is replaced by another, which arrives behind the empty one.
TEST_F(ProcessBaseTest, EmptyFormatDoesNotSetTheRate)
{
    for (const bool replaced : {false, true})
    {
        SCOPED_TRACE(replaced ? "channels replaced behind the empty format" : "empty format first");
        auto* sink = add<TestSink>();
        auto* empty = add<TestSource>();
        empty->setChannels({}, 44100);
        TestSource* first = source(0, 0, 0.5, 96000);
        if (replaced)
            first->addInputLink(sink, 0, 0);
        empty->addInputLink(sink, 0, 0);
        if (!replaced)
            first->addInputLink(sink, 0, 0);
        empty->process();
        first->process();
        sink->process();
        EXPECT_EQ(sink->sampleRate, 96000);
        if (!replaced)
            continue;
        first->removeInputLink(sink, 0, 0);
        TestSource* second = source(0, 0, 0.25, 96000);
        second->addInputLink(sink, 0, 0);
        empty->process();
        second->process();
        sink->process();
        EXPECT_EQ(sink->sampleRate, 96000);
        EXPECT_EQ(sink->out[0].back(), 0.25);
    }
}

TEST_F(ProcessBaseTest, LinksAddAndRemoveFormats)
{
    TestSource* s = source(0, 0, 1);
    auto* sink = add<TestSink>();
    s->removeInputLink(sink, 0, 0); // never made: nothing
    EXPECT_EQ(sink->port0()->formats.count(), 0);
    s->addInputLink(sink, 0, 0);
    s->addInputLink(sink, 0, 0);
    EXPECT_EQ(sink->port0()->formats.count(), 2);
    s->process();
    sink->process();
    EXPECT_EQ(sink->out[0][0], 2.0); // one producer linked twice: summed
    s->removeInputLink(sink, 0, 0);
    EXPECT_EQ(sink->port0()->formats.count(), 1);
    EXPECT_EQ(s->outputLinks().count(), 1);
    s->process();
    sink->process();
    EXPECT_EQ(sink->out[0].back(), 1.0);
    // A port named once is deleted by the next refresh when it stays empty.
    sink->getPort(3);
    sink->raiseLinkChanges();
    s->process();
    sink->process();
    EXPECT_EQ(sink->findPort(3), nullptr);
    EXPECT_NE(sink->findPort(0), nullptr);
}

TEST_F(ProcessBaseTest, EmptyContainerPassesThroughUntilItHasAForward)
{
    TestSource* s = source(0, 0, 0.25);
    auto* box = add<TestSink>();
    box->isLeaf = false;
    auto* inner = add<TestSource>();
    inner->setChannels({CAudioChannelRecord{0, 0, 0}}, 48000);
    inner->signal = [](int, uint64_t)
    {
        return 4.0;
    };
    auto* sink = add<TestSink>();
    s->addInputLink(box, 0, 0);
    box->addInputLink(sink, 0, 0);
    auto run = [&]
    {
        s->process();
        box->process(); // gathers and hands port 0 on through its route
        inner->process();
        sink->process();
    };
    run();
    ASSERT_EQ(sink->out.size(), 1u);
    EXPECT_EQ(sink->out[0].back(), 0.25);
    EXPECT_EQ(sink->seen[0], s->lastBuffers[0]); // by reference
    box->addForward(inner);
    run();
    EXPECT_EQ(sink->out[0].back(), 4.0);
    EXPECT_EQ(sink->port0()->formats.count(), 1);
    box->removeForward(inner);
    run();
    EXPECT_EQ(sink->out[0].back(), 0.25);
    EXPECT_EQ(sink->port0()->formats.count(), 1);
}

TEST_F(ProcessBaseTest, BufferHandedToTwoDestinationsOutlivesOneRelease)
{
    TestSource* s = source(0, 0, 1);
    auto* a = add<TestSink>();
    auto* b = add<TestSink>();
    s->addInputLink(a, 0, 0);
    s->addInputLink(b, 0, 0);
    s->process();
    double* buffer = s->lastBuffers[0];
    EXPECT_EQ(CAudioBufferPool::refCount(buffer), 2u);
    a->process();
    EXPECT_EQ(CAudioBufferPool::refCount(buffer), 1u);
    EXPECT_EQ(b->port0()->formats[0]->descs[0].buffer, buffer);
    b->process();
    EXPECT_EQ(b->seen[0], buffer);
}

// A consumer that did not run last pass finds that pass's blocks still in its
// formats; the pass's length, not a left-over count, decides what it reads, and
// a block of another pass or length is let go unread.
TEST_F(ProcessBaseTest, OnlyBlocksOfThisPassAtItsLengthAreRead)
{
    auto env = std::make_unique<CAudioEnv>();
    context.env = env.get();
    TestSource* stale = source(0, 0, 0.25);
    TestSource* fresh = source(1, 0, 0.5);
    auto* sink = add<TestSink>();
    stale->addInputLink(sink, 0, 0);
    fresh->addInputLink(sink, 0, 0);
    const auto pass = [&](uint32_t frames, bool staleRuns, bool sinkRuns)
    {
        env->beginPass(frames, 48000.0);
        stale->block = fresh->block = frames;
        if (staleRuns)
            stale->process();
        fresh->process();
        if (sinkRuns)
            sink->process();
    };
    pass(64, true, true);
    ASSERT_EQ(sink->out.size(), 2u);
    EXPECT_EQ(sink->out[0].size(), 64u);
    EXPECT_EQ(sink->out[1].size(), 64u);
    // Its consumer skips a pass of 200 frames; the next pass has 100, and the
    // first source makes nothing.
    pass(200, true, false);
    pass(100, false, true);
    EXPECT_EQ(sink->blockLength, 100u);
    EXPECT_EQ(sink->seen[0], nullptr);
    EXPECT_EQ(sink->out[0].size(), 64u);
    EXPECT_EQ(sink->out[1].size(), 164u);
    EXPECT_EQ(env->droppedInputs.load(), 1u);
    // A block at another rate's length (a format change on its way) is dropped too.
    env->beginPass(32, 48000.0);
    stale->block = 64;
    fresh->block = 32;
    stale->process();
    fresh->process();
    sink->process();
    EXPECT_EQ(sink->blockLength, 32u);
    EXPECT_EQ(sink->seen[0], nullptr);
    EXPECT_EQ(sink->out[1].size(), 196u);
    EXPECT_EQ(env->droppedInputs.load(), 2u);
    for (auto& p : owned)
        p->unlink();
    owned.clear();
    context.env = nullptr;
}

// A format walks only the descriptors a layout of it ever used; a block left
// where a narrower layout no longer reaches, or handed in past the layout by its
// producer, is still let go, by the next pass's start as by a release.
TEST_F(ProcessBaseTest, BlocksBeyondANarrowerLayoutAreLetGo)
{
    const CAudioChannelRecord wide[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    struct Case
    {
        const char* name;
        bool byNewPass;
    };
    for (const Case c : {Case{"release", false}, Case{"new pass", true}})
    {
        SCOPED_TRACE(c.name);
        CAudioChannelFormat f;
        f.assign(wide, 4, 48000.0);
        f.publish(64, 1);
        std::vector<double*> blocks;
        const auto block = [&]
        {
            auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, 512));
            CAudioBufferPool::retain(b); // the test's own reference
            blocks.push_back(b);
            return b;
        };
        for (int32_t code = 0; code < 4; ++code)
        {
            f.descOf(code)->buffer = block();
        }
        f.hold(9, block());
        f.assign(wide, 1, 48000.0);
        if (c.byNewPass)
        {
            f.beginPass(2);
        }
        else
        {
            f.releaseBuffers();
        }
        for (double* b : blocks)
        {
            EXPECT_EQ(CAudioBufferPool::refCount(b), 1u);
            CAudioBufferPool::release(b);
        }
        for (const CAudioChannelDesc& d : f.descs)
        {
            EXPECT_EQ(d.buffer, nullptr);
        }
        EXPECT_EQ(f.reach, 1u);
    }
}

TEST_F(ProcessBaseTest, ParameterChangeRunsTheUpdateOncePerSubBlock)
{
    CAudioProcessDefBase* def = find<CAudioProcessDefBase>("audio.gained");
    CAudioProcessBase* created = nullptr;
    CString processName("plugin.g");
    CError* e = def->createInstance(&created, &processName, &context, 0, 0, pool, false, false);
    ASSERT_EQ(e, nullptr) << errorText(e);
    owned.emplace_back(created);
    auto* sink = static_cast<TestSink*>(created);
    TestSource* s = source(0, 0, 1);
    s->addInputLink(sink, 0, 0);
    s->process();
    sink->process();
    EXPECT_EQ(sink->updates, 1);
    EXPECT_EQ(sink->lastMask0, ~0u); // the first update marks everything
    s->process();
    sink->process();
    EXPECT_EQ(sink->updates, 1);

    CAudioParam* gain = collector->getParam(CString("plugin.g.gain"));
    gain->setValue(0, nullptr, nullptr, 3);
    gain->setValue(0, nullptr, nullptr, 4);
    deliverChanges();
    s->process();
    sink->process();
    EXPECT_EQ(sink->updates, 2); // two changes, one update
    EXPECT_EQ(sink->lastMask0, 1u);
    EXPECT_EQ(sink->mask0, 0u); // cleared after the update
    EXPECT_EQ(sink->value0->getValue(0, 0, 0, 0), 4);
    s->process();
    sink->process();
    EXPECT_EQ(sink->updates, 2);
}

TEST_F(ProcessBaseTest, FlagTimerOfZeroFiresInTheNextUpdate)
{
    TestSource* s = source(0, 0, 1);
    auto* sink = add<TestSink>();
    s->addInputLink(sink, 0, 0);
    s->process();
    sink->process();
    uint8_t flag = 0;
    uint8_t later = 0;
    sink->scheduleFlag(0.0, &flag);
    sink->scheduleFlag(100.0 / 48000, &later); // 64-sample blocks: due after two
    EXPECT_EQ(sink->activeTimerCount(), 2);
    s->process();
    sink->process();
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(later, 0);
    s->process();
    sink->process();
    EXPECT_EQ(later, 0);
    s->process();
    sink->process();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(sink->activeTimerCount(), 0);
    EXPECT_EQ(sink->updatePending, 0);
}

TEST_F(ProcessBaseTest, SteadySubBlocksAllocateNothing)
{
    if (!CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    auto* sink = add<TestSink>();
    sink->record = false;
    std::vector<TestSource*> sources;
    for (int i = 0; i < 5; ++i)
    {
        TestSource* s = source(0, i == 0 ? 64 : 0, 1.0);
        s->addInputLink(sink, 0, 0);
        sources.push_back(s);
    }
    auto run = [&]
    {
        for (TestSource* s : sources)
            s->process();
        sink->process();
    };
    for (int i = 0; i < 4; ++i)
        run();
    CAllocationProbe probe;
    for (int i = 0; i < 50; ++i)
        run();
    EXPECT_EQ(probe.allocationCount(), 0u);
}

} // namespace
