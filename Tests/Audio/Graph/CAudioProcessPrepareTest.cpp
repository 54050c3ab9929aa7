// Processes prepared for a format off the audio thread: their first update's
// modules are made ahead, they sound as processes that made them in their first
// update, and a format that differs when they are linked in is followed.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "ChainTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// A padding terminal whose modules depend on the rate (its table) and on the
// input latency (the padding left to add).
const char* kDoc = "<shared><core:object _name=\"audio\">"
                   "<audio:modLatencyUniformer _name=\"pad\" latencies=\"44100=5;48000=7\"/>"
                   "</core:object></shared>";

CPreparedFormat formatOf(const std::vector<CAudioChannelRecord>& channels, double rate)
{
    CPreparedFormat f;
    f.sampleRate = rate;
    f.portCount = 1;
    f.ports[0].channelCount = uint32_t(channels.size());
    for (size_t k = 0; k < channels.size(); ++k)
        f.ports[0].channels[k] = channels[k];
    return f;
}

// One series of paddings between a source and a sink.
struct Series
{
    std::unique_ptr<TestSource> source;
    std::unique_ptr<TestSink> sink;
    std::vector<CAudioProcessBase*> processes;
};

class PrepareTest : public ChainFixture
{
protected:
    void SetUp() override
    {
        ChainFixture::SetUp();
        CError* e = loadShared(kDoc);
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    void TearDown() override
    {
        for (Series* s : {&prepared, &reference})
        {
            if (s->source)
                s->source->unlink();
            for (CAudioProcessBase* p : s->processes)
            {
                p->unlink();
                delete p;
            }
            s->processes.clear();
            s->source.reset();
            s->sink.reset();
        }
        ChainFixture::TearDown();
    }

    void make(Series& s, int length)
    {
        for (int i = 0; i < length; ++i)
        {
            CAudioProcessBase* p = nullptr;
            names.emplace_back(std::make_unique<CString>(("plugin.pad" + std::to_string(i)).c_str()));
            CError* e = find<CAudioProcessDefBase>("audio.pad")
                            ->createInstance(&p, names.back().get(), &context, 0, 0, pool, false, false);
            ASSERT_EQ(e, nullptr) << errorText(e);
            s.processes.push_back(p);
        }
    }
    // Linked as a container links its series, fed `channels` at `rate`.
    void link(Series& s, const std::vector<CAudioChannelRecord>& channels, double rate)
    {
        s.source.reset(ProcessFixture::make<TestSource>("plugin.src"));
        s.sink.reset(ProcessFixture::make<TestSink>("plugin.sink"));
        s.source->signal = [](int channel, uint64_t n)
        {
            return std::sin(0.01 * double(n) * double(channel + 1)) + 0.25 * double(channel);
        };
        CAudioProcessBase* from = s.source.get();
        for (CAudioProcessBase* p : s.processes)
        {
            from->addInputLink(p, 0, 0);
            from = p;
        }
        from->addInputLink(s.sink.get(), 0, 0);
        s.source->setChannels(channels, rate);
    }
    static void run(Series& s, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            s.source->process();
            for (CAudioProcessBase* p : s.processes)
                p->process();
            s.sink->process();
        }
    }
    static CAudioProcessTerminalBase* terminal(const Series& s, size_t i)
    {
        return dynamic_cast<CAudioProcessTerminalBase*>(s.processes[i]);
    }

    Series prepared, reference;
};

struct PrepareCase
{
    const char* name;
    std::vector<CAudioChannelRecord> preparedFor;
    double preparedRate;
    std::vector<CAudioChannelRecord> linked;
    double linkedRate;
    int length;
};

const PrepareCase kPrepareCases[] = {
    {"SameFormat", {{0, 0, 0}, {1, 0, 0}}, 48000, {{0, 0, 0}, {1, 0, 0}}, 48000, 1},
    {"SeriesOfThree", {{0, 0, 0}, {1, 0, 0}}, 48000, {{0, 0, 0}, {1, 0, 0}}, 48000, 3},
    // What the format decides differs when linked: followed by the update.
    {"OtherLatency", {{0, 0, 0}, {1, 0, 0}}, 48000, {{0, 0, 3}, {1, 0, 3}}, 48000, 2},
    {"OtherRate", {{0, 0, 0}, {1, 0, 0}}, 48000, {{0, 0, 0}, {1, 0, 0}}, 44100, 1},
    {"MoreChannels", {{0, 0, 0}}, 48000, {{0, 0, 0}, {1, 1, 0}}, 48000, 2},
    {"FewerChannels", {{0, 0, 0}, {1, 0, 0}}, 48000, {{1, 0, 0}}, 48000, 1},
};

class PrepareCaseTest : public PrepareTest, public testing::WithParamInterface<PrepareCase>
{
};

// The modules are made by the preparation and kept where the linked format
// still has their channel; the audio is the unprepared series', sample for
// sample, latency included.
TEST_P(PrepareCaseTest, PreparedSeriesSoundsAsTheUnpreparedOne)
{
    const PrepareCase& c = GetParam();
    make(prepared, c.length);
    make(reference, c.length);
    CAudioProcessBase::prepareForFormat(prepared.processes.data(), c.length,
                                        formatOf(c.preparedFor, c.preparedRate));
    // module of channel code -> the module the preparation made, per process
    std::vector<std::vector<const CAudioModule*>> made(size_t(c.length),
                                                       std::vector<const CAudioModule*>(16, nullptr));
    for (size_t i = 0; i < size_t(c.length); ++i)
    {
        CAudioProcessTerminalBase* t = terminal(prepared, i);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->states().count(), int(c.preparedFor.size()));
        for (int k = 0; k < t->states().count(); ++k)
        {
            const CAudioModule* m = t->states()[k].current;
            EXPECT_EQ(m->sampleRate, c.preparedRate);
            made[i][size_t(m->channelCode)] = m;
        }
        EXPECT_EQ(t->linkChanges(), 0);
    }

    link(prepared, c.linked, c.linkedRate);
    link(reference, c.linked, c.linkedRate);
    run(prepared, 6);
    run(reference, 6);

    for (size_t i = 0; i < size_t(c.length); ++i)
    {
        CAudioProcessTerminalBase* t = terminal(prepared, i);
        ASSERT_EQ(t->states().count(), int(c.linked.size()));
        for (int k = 0; k < t->states().count(); ++k)
        {
            const CAudioModule* m = t->states()[k].current;
            EXPECT_EQ(m->sampleRate, c.linkedRate);
            bool wasPrepared = false;
            for (const CAudioChannelRecord& r : c.preparedFor)
                wasPrepared = wasPrepared || r.code == m->channelCode;
            if (wasPrepared)
                EXPECT_EQ(m, made[i][size_t(m->channelCode)])
                    << "process " << i << " remade channel " << m->channelCode;
        }
    }
    ASSERT_EQ(prepared.sink->out.size(), c.linked.size());
    ASSERT_EQ(reference.sink->out.size(), c.linked.size());
    for (size_t ch = 0; ch < c.linked.size(); ++ch)
    {
        ASSERT_EQ(prepared.sink->out[ch].size(), reference.sink->out[ch].size());
        EXPECT_EQ(prepared.sink->out[ch], reference.sink->out[ch]) << "channel " << ch;
    }
    EXPECT_EQ(prepared.sink->port0()->slots[0].latency, reference.sink->port0()->slots[0].latency);
    EXPECT_EQ(prepared.sink->port0()->slots[0].latency, c.linkedRate == 44100 ? 5 : 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrepareCaseTest, testing::ValuesIn(kPrepareCases),
                         [](const testing::TestParamInfo<PrepareCase>& i)
                         { return std::string(i.param.name); });

// Nothing known, nothing made: the first update does it all, as before; empty
// slots of a series are skipped.
TEST_F(PrepareTest, EmptyFormatAndEmptySlots)
{
    make(prepared, 1);
    CAudioProcessBase* series[2] = {nullptr, prepared.processes[0]};
    CAudioProcessBase::prepareForFormat(series, 2, CPreparedFormat{});
    EXPECT_EQ(terminal(prepared, 0)->states().count(), 0);
    CAudioProcessBase::prepareForFormat(series, 2, formatOf({{0, 0, 0}}, 48000));
    EXPECT_EQ(terminal(prepared, 0)->states().count(), 1);
}

// What a process's ports hold is captured as it routes it on: port 0 always,
// another port when something arrives there.
TEST_F(PrepareTest, CaptureTakesThePortsThatReceive)
{
    std::unique_ptr<TestSource> main(ProcessFixture::make<TestSource>("plugin.main"));
    std::unique_ptr<TestSource> side(ProcessFixture::make<TestSource>("plugin.side"));
    std::unique_ptr<TestSink> sink(ProcessFixture::make<TestSink>("plugin.sink"));
    main->addInputLink(sink.get(), 0, 0);
    side->addInputLink(sink.get(), 2, 0);
    main->setChannels({{0, 0, 4}, {1, 0, 2}}, 48000);
    side->setChannels({{0, 1, 0}}, 48000);
    CPreparedFormat f;
    // Nothing taken in yet: both ports, without channels.
    ASSERT_TRUE(f.capture(*sink));
    ASSERT_EQ(f.portCount, 2);
    sink->refreshInputs();
    ASSERT_TRUE(f.capture(*sink));
    ASSERT_EQ(f.portCount, 2);
    EXPECT_EQ(f.sampleRate, 48000);
    EXPECT_EQ(f.ports[0].id, 0u);
    ASSERT_EQ(f.ports[0].channelCount, 2u);
    // Latencies line up at the highest arrival.
    EXPECT_EQ(f.ports[0].channels[1].code, 1);
    EXPECT_EQ(f.ports[0].channels[1].latency, 4);
    EXPECT_EQ(f.ports[1].id, 2u);
    ASSERT_EQ(f.ports[1].channelCount, 1u);
    EXPECT_EQ(f.ports[1].channels[0].group, 1u);

    CPreparedFormat other = f;
    other.ports[0].channels[0].latency = 9;
    EXPECT_TRUE(other.sameLayout(f));
    other.ports[1].channels[0].group = 0;
    EXPECT_FALSE(other.sameLayout(f));
    main->unlink();
    side->unlink();
}

// One thread publishes formats while another reads: every read that succeeds
// is one whole published format (its fields agree with each other). Run under
// ThreadSanitizer, no report.
TEST(PreparedFormatBoxTest, ReadsSeeWholeFormatsOnly)
{
    CPreparedFormatBox box;
    CPreparedFormat seen;
    EXPECT_FALSE(box.read(seen)) << "nothing published";
    EXPECT_EQ(seen.portCount, 0);
    // Format n: rate n, n % 16 + 1 channels of latency n on port n % 3.
    const auto formatNumber = [](int n)
    {
        CPreparedFormat f;
        f.sampleRate = double(n);
        f.portCount = 1;
        f.ports[0].id = uint32_t(n % 3);
        f.ports[0].channelCount = uint32_t(n % 16 + 1);
        for (uint32_t k = 0; k < f.ports[0].channelCount; ++k)
            f.ports[0].channels[k] = CAudioChannelRecord{int32_t(k), k % 2, n};
        return f;
    };
    box.publish(formatNumber(5));
    ASSERT_TRUE(box.read(seen));
    EXPECT_TRUE(seen.sameLayout(formatNumber(5)));
    EXPECT_EQ(seen.ports[0].channels[5].latency, 5);

    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (int n = 6; !stop.load(std::memory_order_relaxed); ++n)
                box.publish(formatNumber(n));
        });
    // Reads fail while a publish is under way, and on a loaded machine the writer
    // can be descheduled in the middle of one for a whole time slice: read until
    // enough whole formats were seen, not for a count of tries.
    int whole = 0;
    bool consistent = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; (i < 20000 || whole < 1000) && std::chrono::steady_clock::now() < deadline; ++i)
    {
        if (!box.read(seen))
            continue;
        ++whole;
        const int n = int(seen.sampleRate);
        const CPreparedFormat expected = formatNumber(n);
        consistent = consistent && seen.sameLayout(expected);
        for (uint32_t k = 0; consistent && k < seen.ports[0].channelCount; ++k)
            consistent = seen.ports[0].channels[k].latency == n;
    }
    stop.store(true);
    writer.join();
    EXPECT_TRUE(consistent);
    EXPECT_GE(whole, 1000) << "the reader saw too few whole formats within a minute";
}

} // namespace
