/*
 * Feeds known samples through processes that double or halve the sample rate and checks the
 * samples, rate and latency that arrive at a sink. A small XML document defines the processes, and
 * their instances are linked in a row between a test source and a test sink. In each round the
 * source runs first, then the processes in link order, then the sink, so that a block passes
 * through the whole row. Links are undone before anything is destroyed.
 */
#include "Audio/Graph/CModInterpolator.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Graph/ModuleCreators.h"
#include "ModuleTestSupport.h"
#include "ProcessTestSupport.h"

#include <memory>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

struct RateCase
{
    const char* name;
    std::vector<const char*> chain; // definition tags, in order
    double rate;
    int32_t latency;
    uint32_t block;
    std::vector<double> input; // per sample, repeated over the blocks
    int blocks;
    std::vector<double> output; // what the sink records
    double outRate;
    int32_t outLatency;
};

// Interpolation doubles a sample, puts a zero after it and doubles the latency: 5 becomes 10.
// Decimation keeps positions 0, 2 and so on. An odd latency first delays the signal by one sample
// so that it can be halved: 3 becomes (3 + 1) / 2 = 2, and two blocks of 1, 2, 3, 4 are read as 0,
// 1, 2, 3 and 4, 1, 2, 3, giving 0, 2, 4, 2.
const RateCase kCases[] = {
    {"Interpolate", {"audio:modInterpolator"}, 44100, 0, 3, {1, 2, 3}, 1, {2, 0, 4, 0, 6, 0}, 88200, 0},
    {"InterpolateDoublesLatency",
     {"audio:modInterpolator"},
     44100,
     5,
     3,
     {1, 2, 3},
     1,
     {2, 0, 4, 0, 6, 0},
     88200,
     10},
    {"DecimateEven", {"audio:modDecimator"}, 96000, 0, 4, {1, 2, 3, 4}, 1, {1, 3}, 48000, 0},
    {"DecimateOddPads", {"audio:modDecimator"}, 96000, 3, 4, {1, 2, 3, 4}, 2, {0, 2, 4, 2}, 48000, 2},
    {"DecimateLatencyFive", {"audio:modDecimator"}, 96000, 5, 4, {1, 2, 3, 4}, 1, {0, 2}, 48000, 3},
    {"OddBlockDropsItsLast", {"audio:modDecimator"}, 96000, 0, 5, {1, 2, 3, 4, 5}, 2, {1, 3, 1, 3}, 48000, 0},
    {"BlockOfOneGivesNothing", {"audio:modDecimator"}, 96000, 0, 1, {7}, 2, {}, 48000, 0},
    {"UpThenDownDoubles",
     {"audio:modInterpolator", "audio:modDecimator"},
     44100,
     2,
     3,
     {1, -2, 3},
     2,
     {2, -4, 6, 2, -4, 6},
     44100,
     2},
};

class RateChangerTest : public ProcessFixture, public testing::WithParamInterface<RateCase>
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreatorsOnce();
    }
};

TEST_P(RateChangerTest, SamplesRateAndLatencyFollowTheStep)
{
    const RateCase& c = GetParam();
    std::string xml = "<shared><core:object _name=\"audio\">";
    for (size_t i = 0; i < c.chain.size(); ++i)
        xml += std::string("<") + c.chain[i] + " _name=\"p" + std::to_string(i) + "\"/>";
    xml += "</core:object></shared>";
    CError* e = loadShared(xml);
    ASSERT_EQ(e, nullptr) << errorText(e);
    std::vector<std::unique_ptr<CAudioProcessBase>> chain;
    for (size_t i = 0; i < c.chain.size(); ++i)
    {
        // The string sits on the heap, so the pointer passed below stays good when names grows.
        names.emplace_back(std::make_unique<CString>(("plugin.p" + std::to_string(i)).c_str()));
        CAudioProcessBase* p = nullptr;
        e = find<CAudioProcessDefBase>(("audio.p" + std::to_string(i)).c_str())
                ->createInstance(&p, names.back().get(), &context, 0, 0, pool, false, false);
        ASSERT_EQ(e, nullptr) << errorText(e);
        // From here chain owns the instance, and the link below can reach both neighbours through
        // it.
        chain.emplace_back(p);
        if (i > 0)
            chain[i - 1]->addInputLink(p, 0, 0);
    }
    std::unique_ptr<TestSource> source(make<TestSource>("plugin.src"));
    std::unique_ptr<TestSink> sink(make<TestSink>("plugin.sink"));
    source->addInputLink(chain.front().get(), 0, 0);
    chain.back()->addInputLink(sink.get(), 0, 0);
    source->setChannels({{0, 0, c.latency}, {1, 0, c.latency}}, c.rate);
    source->block = c.block;
    const std::vector<double> in = c.input;
    // Channel 1 carries the negated signal: channels stay apart.
    source->signal = [in](int ch, uint64_t n)
    {
        return (ch ? -1.0 : 1.0) * in[n % in.size()];
    };
    for (int b = 0; b < c.blocks; ++b)
    {
        source->process();
        for (auto& p : chain)
            p->process();
        sink->process();
    }
    ASSERT_EQ(sink->port0()->channelCount, 2u);
    EXPECT_EQ(sink->sampleRate, c.outRate);
    EXPECT_EQ(sink->port0()->slots[0].latency, c.outLatency);
    EXPECT_EQ(sink->port0()->slots[1].latency, c.outLatency);
    // A block of one sample yields no output, so the sink may have no channel vectors yet;
    // resizing makes both indices valid and lets them compare equal to an empty list.
    sink->out.resize(2);
    EXPECT_EQ(sink->out[0], c.output);
    std::vector<double> negated;
    for (double v : c.output)
        negated.push_back(v == 0.0 ? 0.0 : -v);
    EXPECT_EQ(sink->out[1], negated);
    // Unlinking happens while source, processes and sink all still exist; their owners delete them
    // at the end of the test.
    source->unlink();
    for (auto& p : chain)
        p->unlink();
}

INSTANTIATE_TEST_SUITE_P(Cases, RateChangerTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

// An odd latency pads, an even one does not; the change back and forth takes
// effect with the format, starting from zeros.
TEST_F(RateChangerTest, PaddingFollowsTheArrivingLatency)
{
    CError* e = loadShared("<shared><core:object _name=\"audio\"><audio:modDecimator _name=\"d\"/>"
                           "</core:object></shared>");
    ASSERT_EQ(e, nullptr) << errorText(e);
    names.emplace_back(std::make_unique<CString>("plugin.d"));
    CAudioProcessBase* p = nullptr;
    e = find<CAudioProcessDefBase>("audio.d")->createInstance(&p, names.back().get(), &context, 0, 0, pool,
                                                              false, false);
    ASSERT_EQ(e, nullptr) << errorText(e);
    std::unique_ptr<CAudioProcessBase> d(p);
    auto* decimator = dynamic_cast<CModDecimator*>(p);
    ASSERT_NE(decimator, nullptr);
    std::unique_ptr<TestSource> source(make<TestSource>("plugin.src"));
    std::unique_ptr<TestSink> sink(make<TestSink>("plugin.sink"));
    source->addInputLink(p, 0, 0);
    p->addInputLink(sink.get(), 0, 0);
    source->block = 4;
    source->signal = [](int, uint64_t n)
    {
        return double(n + 1);
    };
    // n counts on over the blocks. Block 2 is 5 to 8 behind a zero: 0, 5, 6, 7 gives 0, 6 and
    // holds back 8. Block 3 begins with that 8 and gives 8, 10. In block 4 the padding ends, the
    // held 12 is dropped and 13, 15 come out.
    const struct
    {
        int32_t latency;
        bool padded;
        std::vector<double> out;
    } steps[] = {{0, false, {1, 3}}, {1, true, {0, 6}}, {1, true, {8, 10}}, {2, false, {13, 15}}};
    for (const auto& s : steps)
    {
        source->setChannels({{0, 0, s.latency}}, 88200);
        // Cleared in each step so that out holds just the block of this step.
        sink->out.clear();
        source->process();
        p->process();
        sink->process();
        EXPECT_EQ(decimator->isPadded(), s.padded) << s.latency;
        ASSERT_EQ(sink->out.size(), 1u);
        EXPECT_EQ(sink->out[0], s.out) << s.latency;
    }
    source->unlink();
    p->unlink();
}

} // namespace
