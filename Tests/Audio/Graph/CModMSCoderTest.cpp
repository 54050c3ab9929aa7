/*
 * Runs four channels through one or two mid/side coders inside a graph built from XML and compares
 * the sink's samples with sums and differences computed directly from the input formula. Values
 * for pairing, direction and bypass are stored through the collector and delivered before the
 * first block. Buffers are then placed in the graph's input record, and the graph and the sink are
 * processed in turn. A separate fixture checks that an output process reports the largest latency
 * among its two sources.
 */
#include "Audio/Graph/CModMSCoder.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CModOutput.h"
#include "Audio/Graph/ModuleCreators.h"
#include "ModuleTestSupport.h"
#include "ProcessTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// Input channel k, sample n: distinct, non-trivial values per channel.
double input(int k, int n)
{
    // Amplitude, frequency, phase and offset depend on k, so a swapped or wrongly paired channel
    // shows up. n counts across blocks, so a repeated block would show too.
    return std::sin(0.37 * (k + 1) * n + k) * (0.3 + 0.2 * k) + 0.05 * k;
}

struct CoderCase
{
    const char* name;
    const char* pairs;     // def-values, one element per channel code
    const char* direction; // def-values
    const char* bypass;    // def-values
    const char* second;    // a second coder after the first (its direction), or null
    // What each output channel is: 'p' passed, 'm' mid, 's' side, 'a' a+b, 'd' a-b,
    // with the pair partner's position.
    const char* expect;
    // Index of the other channel of the pair, or -1 for a channel that is passed.
    int partner[4];
};

// Two channels pair when they have the same non-zero value; when encoding, the first gives mid and
// the second side. In 1,1,1,0 the third 1 finds no free partner and passes, and 2,1,1,2 pairs
// channel 0 with 3 and 1 with 2. Zeros do not pair, as -3,0,-3,0 shows: 0 goes with 2, while 1 and
// 3 pass.
const CoderCase kCases[] = {
    {"PairThenPass", "1,1,0,2", "0", "0", nullptr, "mspp", {1, 0, -1, -1}},
    {"ThirdOfAValuePasses", "1,1,1,0", "0", "0", nullptr, "mspp", {1, 0, -1, -1}},
    {"TwoPairs", "2,1,1,2", "0", "0", nullptr, "mmss", {3, 2, 1, 0}},
    {"NegativeValuesPair", "-3,0,-3,0", "0", "0", nullptr, "mpsp", {2, -1, 0, -1}},
    {"Decode", "1,1,0,2", "1", "0", nullptr, "adpp", {1, 0, -1, -1}},
    {"Bypassed", "1,1,2,2", "0", "1", nullptr, "pppp", {-1, -1, -1, -1}},
    // Encoded then decoded: the pairs come back.
    {"EncodeThenDecode", "1,2,2,1", "0", "0", "1", "pppp", {-1, -1, -1, -1}},
};

class MSCoderGraphTest : public ProcessFixture, public testing::WithParamInterface<CoderCase>
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreatorsOnce();
    }
};

// The three indices are pairs, direction and bypass. Passing the direction's parameter name lets
// two coders share pairs and bypass while one encodes and the other decodes.
std::string coder(const char* name, const char* direction)
{
    return std::string("<audio:modMSCoder _name=\"") + name +
           "\">"
           "<audio:param-alloc _name=\"a0\" param-name=\"pairs\" index=\"0\"/>"
           "<audio:param-alloc _name=\"a1\" param-name=\"" +
           direction +
           "\" index=\"1\"/>"
           "<audio:param-alloc _name=\"a2\" param-name=\"bypass\" index=\"2\"/>"
           "<audio:param-remap _name=\"r0\" orig=\"pairs\" new=\"^pairs\"/>"
           "<audio:param-remap _name=\"r1\" orig=\"" +
           direction + "\" new=\"^" + direction +
           "\"/>"
           "<audio:param-remap _name=\"r2\" orig=\"bypass\" new=\"^bypass\"/>"
           "</audio:modMSCoder>";
}

TEST_P(MSCoderGraphTest, ChannelsAreCodedInPairsOrPassedOn)
{
    const CoderCase& c = GetParam();
    // dir2 is declared even without a second coder, because its value is stored below in all cases
    // and the looked-up parameter is dereferenced at once.
    std::string xml =
        std::string("<shared><core:object _name=\"cvt\"><audio:cvt-real _name=\"real\" "
                    "decimals=\"6\"/></core:object><core:object _name=\"audio\">"
                    "<audio:process-def _name=\"modMain\" is-auto-links=\"1\">") +
        "<audio:param _name=\"pairs\" element-size=\"1\" is-storable=\"true\" converter=\"shared::cvt.real\" "
        "min-values=\"-10\" max-values=\"10\" def-values=\"" +
        c.pairs +
        "\"/>"
        "<audio:param _name=\"dir\" element-size=\"1\" is-storable=\"true\" converter=\"shared::cvt.real\" "
        "min-values=\"0\" max-values=\"1\" def-values=\"" +
        c.direction +
        "\"/>"
        "<audio:param _name=\"dir2\" element-size=\"1\" is-storable=\"true\" converter=\"shared::cvt.real\" "
        "min-values=\"0\" max-values=\"1\" def-values=\"" +
        (c.second ? c.second : "0") +
        "\"/>"
        "<audio:param _name=\"bypass\" element-size=\"1\" is-storable=\"true\" "
        "converter=\"shared::cvt.real\" "
        "min-values=\"0\" max-values=\"1\" def-values=\"" +
        c.bypass + "\"/>" + coder("first", "dir") + (c.second ? coder("second", "dir2") : "") +
        "</audio:process-def></core:object></shared>";
    CError* e = loadShared(xml);
    ASSERT_EQ(e, nullptr) << errorText(e);
    CString mainName("plugin.modMain");
    std::unique_ptr<TestSink> sink(make<TestSink>("plugin.sink"));
    CAudioProcessBase* main = nullptr;
    e = find<CAudioProcessDefBase>("audio.modMain")
            ->createInstance(&main, &mainName, &context, 0, 0, pool, false, false);
    ASSERT_EQ(e, nullptr) << errorText(e);
    // Unlinked and destroyed however the test ends.
    const auto unlinkAndDelete = [](CAudioProcessBase* p)
    {
        p->unlink();
        delete p;
    };
    // Declared after sink, so it is destroyed first and main is unlinked while the sink still
    // exists, also when an ASSERT returns early.
    std::unique_ptr<CAudioProcessBase, decltype(unlinkAndDelete)> owned(main, unlinkAndDelete);
    // The pairs as a preset stores them: one value per channel code.
    std::vector<double> pairs;
    {
        const std::string text = c.pairs;
        size_t start = 0;
        // For 1,1,0,2 the last field starts at 6; find gives npos, end is clamped to 7 and start
        // becomes 8, past the size of 7, which ends the loop. An empty field would make stod
        // throw.
        while (start <= text.size())
        {
            const size_t end = std::min(text.find(',', start), text.size());
            pairs.push_back(std::stod(text.substr(start, end - start)));
            start = end + 1;
        }
    }
    // Stored values, as a preset holds them.
    const auto store = [this](const char* name, const std::vector<double>& values)
    {
        CAudioParamChange change;
        const CAudioParamFormat format{1, CAudioParamFormat::kNumeric, false, false};
        change.group = 0;
        change.count = int32_t(values.size());
        change.setFormat(format);
        // The change borrows the vector's memory, so values must live until applyChange returns; a
        // temporary in the call does.
        change.values = values.data();
        CAudioParamChangeContext none;
        collector->getParam(CString(name))->applyChange(change, nullptr, none);
    };
    store("plugin.modMain.pairs", pairs);
    store("plugin.modMain.dir", {std::stod(c.direction)});
    store("plugin.modMain.dir2", {c.second ? std::stod(c.second) : 0.0});
    store("plugin.modMain.bypass", {std::stod(c.bypass)});
    deliverChanges();
    main->addInputLink(sink.get(), 0, 0);
    CAudioChannelFormat* in = main->addInputRecord(0, 0);
    const CAudioChannelRecord four[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    in->assign(four, 4, 48000);
    constexpr int kBlock = 96;
    for (int block = 0; block < 3; ++block)
    {
        for (int k = 0; k < 4; ++k)
        {
            // A new buffer for each channel and block: 96 samples of 8 bytes, 768 bytes. Once it
            // is in descs the test keeps no hold on it.
            auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, kBlock * 8));
            for (int i = 0; i < kBlock; ++i)
                b[i] = input(k, block * kBlock + i);
            in->descs[k].buffer = b;
        }
        in->sampleCount = kBlock;
        main->process();
        sink->process();
    }
    ASSERT_EQ(sink->out.size(), 4u);
    for (int k = 0; k < 4; ++k)
    {
        // Three blocks of 96 must give 288 samples, so none is lost or added at a block edge.
        ASSERT_EQ(sink->out[size_t(k)].size(), size_t(3 * kBlock)) << k;
        for (int n = 0; n < 3 * kBlock; ++n)
        {
            const double x = input(k, n);
            const int j = c.partner[k];
            // y is the partner's sample. For the second channel of a pair x is b and y is a, which
            // is why both differences are written as y minus x.
            const double y = j >= 0 ? input(j, n) : 0.0;
            double want = x;
            switch (c.expect[k])
            {
            case 'm': want = (x + y) / 2; break;
            case 's': want = (y - x) / 2; break; // second of the pair: (a - b) / 2 with a the partner
            case 'a': want = x + y; break;
            case 'd': want = y - x; break;
            default: break;
            }
            // The tolerance leaves room for rounding in the last bits, as when encoding and
            // decoding give back (a + b) / 2 + (a - b) / 2 = a.
            ASSERT_NEAR(sink->out[size_t(k)][size_t(n)], want, 1e-15) << "channel " << k << " sample " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MSCoderGraphTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CoderCase>& i)
                         { return std::string(i.param.name); });

// The sink of the graph reports the largest latency arriving at it.
class OutputLatencyTest : public ProcessFixture
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreatorsOnce();
    }
};

TEST_F(OutputLatencyTest, ReportsTheLargestArrivingLatency)
{
    CError* e = loadShared("<shared><core:object _name=\"audio\"><audio:modOutput _name=\"modOutput\"/>"
                           "</core:object></shared>");
    ASSERT_EQ(e, nullptr) << errorText(e);
    CString name("plugin.modOutput");
    CAudioProcessBase* p = nullptr;
    e = find<CAudioProcessDefBase>("audio.modOutput")
            ->createInstance(&p, &name, &context, 0, 0, pool, false, false);
    ASSERT_EQ(e, nullptr) << errorText(e);
    std::unique_ptr<CAudioProcessBase> out(p);
    auto* output = dynamic_cast<CModOutput*>(p);
    ASSERT_NE(output, nullptr);
    std::unique_ptr<TestSource> a(make<TestSource>("plugin.a"));
    std::unique_ptr<TestSource> b(make<TestSource>("plugin.b"));
    a->addInputLink(p, 0, 0);
    b->addInputLink(p, 0, 0);
    a->setChannels({{0, 0, 0}}, 44100);
    b->setChannels({{1, 0, 128}}, 44100);
    for (int i = 0; i < 2; ++i)
    {
        a->process();
        b->process();
        // Each gatherInputs is matched by a releaseInputs before the sources produce the next
        // block.
        p->gatherInputs();
        p->releaseInputs();
    }
    EXPECT_EQ(output->latency(), 128u);
    // The value follows the current maximum and keeps no peak: max(0, 128) = 128 becomes max(0, 7)
    // = 7.
    b->setChannels({{1, 0, 7}}, 44100);
    a->process();
    b->process();
    p->gatherInputs();
    p->releaseInputs();
    EXPECT_EQ(output->latency(), 7u);
    a->unlink();
    b->unlink();
}

} // namespace
