/*
 * Checks how a text of rate=latency pairs becomes a table, and how a module turns the entry for
 * its rate into the delay that brings a path up to that latency. The fixture hands the harness a
 * definition with the entries 48000=100 and 96000=200. Tests then set a module's incoming latency,
 * attach it, and read back its delay, its output latency and the captured log lines. An impulse
 * sent through in blocks shows where the signal really lands, also after a format change or a
 * reset.
 */
#include "ModuleHarness.h"

#include "Audio/Processes/CLatencyDef.h"
#include "Audio/Processes/CModLatencyUniformerModule.h"
#include "Core/Text/CError.h"

#include <string>
#include <vector>

using namespace zun;
using zuntest::ModuleHarness;

namespace
{

// The uniformer's definition as the module sees it: a shared-tree object that is
// a latency table too.
class CTestLatencyDef : public CObject, public CLatencyDef
{
};

// Registers itself as the log console for its own lifetime. The destructor sets the console to
// null rather than back to an earlier one, so two captures must not overlap.
class CLogCapture : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override
    {
        // Empty writes are dropped, so the tests can compare or count lines as messages.
        if (*text)
            lines.emplace_back(text);
    }
    std::vector<std::string> lines;
};

// Writes the entries in stored order, each closed by a semicolon, so one string comparison checks
// values, count and order; an empty table gives an empty string.
std::string describe(const CLatencyDef& d)
{
    std::string t;
    for (const CLatencyEntry& e : d.latencies())
        t += std::to_string(e.sampleRate) + "=" + std::to_string(e.latency) + ";";
    return t;
}

struct TableCase
{
    const char* text;
    const char* table;
};

// Entries with a rate or latency that isn't a number, a negative latency or a rate not above zero
// are left out, while a latency of 0 stays. In 48000==7=9 the doubled sign counts as one and the
// third field is ignored, giving 48000=7.
const TableCase kTables[] = {
    {"44100=64;96000=128", "44100=64;96000=128;"},
    {"", ""},
    {"48000=abc;x=5;96000=-1", ""},
    {";;48000=10;;", "48000=10;"},
    {"48000", ""},
    {"48000==7=9;0=5;-1=3;96000=0", "48000=7;96000=0;"},
    {"96000=20;48000=10", "96000=20;48000=10;"}, // order is kept
};

class LatencyTableTest : public testing::TestWithParam<TableCase>
{
};

TEST_P(LatencyTableTest, ReadsTheEntries)
{
    CLatencyDef d;
    d.readLatencies(GetParam().text);
    EXPECT_EQ(describe(d), GetParam().table);
}

INSTANTIATE_TEST_SUITE_P(Texts, LatencyTableTest, testing::ValuesIn(kTables));

// Rounding comes before the comparison: 48000.4 becomes 48000 and still takes the first entry,
// 48000.5 becomes 48001 and moves on to 96000. Above the last rate there is no entry, hence null.
TEST(LatencyTableTest, FindTakesTheFirstRateNotBelowTheRoundedRate)
{
    CLatencyDef d;
    d.readLatencies("48000=100;96000=200");
    EXPECT_EQ(d.find(44100)->latency, 100);
    EXPECT_EQ(d.find(47999.6)->latency, 100);
    EXPECT_EQ(d.find(48000.4)->latency, 100);
    EXPECT_EQ(d.find(48000.5)->latency, 200);
    EXPECT_EQ(d.find(88200)->latency, 200);
    EXPECT_EQ(d.find(192000), nullptr);
}

class LatencyUniformerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        def = new CTestLatencyDef;
        def->readLatencies("48000=100;96000=200");
        h.definition = def;
        h.name = "plugin.modMain.modLatencyUniformer";
    }
    // Modules are locals of the test bodies, so they are gone before the definition is released
    // here.
    void TearDown() override { def->release(); }

    // A module on the harness at a rate with an incoming latency.
    void start(CModLatencyUniformerModule& m, double rate, uint32_t latency)
    {
        m.inputLatency = latency;
        m.outputs[0].latency = latency; // as the terminal sets it
        h.attach(m, 0, 0, rate);
    }
    // The response to an impulse at `at`, over n samples in blocks of `block`.
    std::vector<double> impulse(CModLatencyUniformerModule& m, size_t at, size_t n, size_t block)
    {
        std::vector<double> x(n, 0.0), y;
        x[at] = 1.0;
        for (size_t i = 0; i < n; i += block)
        {
            // The last block is cut to what remains: 600 samples in blocks of 128 run as four full
            // blocks and one of 88.
            const std::vector<double> part(x.begin() + long(i), x.begin() + long(std::min(n, i + block)));
            const std::vector<double> out = h.run(m, part);
            y.insert(y.end(), out.begin(), out.end());
        }
        return y;
    }

    ModuleHarness h;
    CTestLatencyDef* def = nullptr;
    CLogCapture log;
};

struct RateCase
{
    double rate;
    uint32_t incoming;
    uint32_t delay;
    uint32_t tag;
    const char* message; // empty: none
};

// With a usable entry the delay is the table latency minus the incoming one: 44100 takes the 48000
// entry, 100 - 30 = 70. Without an entry the delay is 0 and the tag equals the incoming latency;
// when the incoming latency is above the entry, the delay is 0 and the tag is the table's 100.
const RateCase kRates[] = {
    {44100, 30, 70, 100, ""},
    {88200, 30, 170, 200, ""},
    {47999.6, 30, 70, 100, ""},
    {48000, 100, 0, 100, ""},
    {192000, 30, 0, 30,
     "Unsupported sample rate 192000.000000 in LatencyUniformer // plugin.modMain.modLatencyUniformer"},
    {48000, 130, 0, 100,
     "Too high latency 130 at sample rate 48000.000000 in LatencyUniformer // "
     "plugin.modMain.modLatencyUniformer"},
};

class LatencyUniformerRateTest : public LatencyUniformerTest, public testing::WithParamInterface<RateCase>
{
};

TEST_P(LatencyUniformerRateTest, DelaysToTheTableLatency)
{
    const RateCase& c = GetParam();
    CModLatencyUniformerModule m;
    start(m, c.rate, c.incoming);
    EXPECT_EQ(m.delay(), c.delay);
    EXPECT_EQ(m.outputs[0].latency, c.tag);
    // The whole list is compared, so a second message would fail the case too.
    if (*c.message)
        EXPECT_EQ(log.lines, std::vector<std::string>{c.message});
    else
        EXPECT_TRUE(log.lines.empty());
    // The output is the input delayed by exactly that much, zeros before.
    const std::vector<double> y = impulse(m, 3, 600, 128);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_EQ(y[i], i == 3 + c.delay ? 1.0 : 0.0) << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, LatencyUniformerRateTest, testing::ValuesIn(kRates));

TEST_F(LatencyUniformerTest, PathsOfDifferentLatencyArriveAtTheSameSample)
{
    // Two paths that reached the uniformer 12 and 77 samples late: an impulse sent
    // at sample 0 through both comes out at the table's latency on both.
    for (double rate : {44100.0, 96000.0})
    {
        CModLatencyUniformerModule a, b;
        start(a, rate, 12);
        start(b, rate, 77);
        // 44100 falls under the 48000 entry. There the delays are 88 and 23, so 12 + 88 and 77 +
        // 23 both give 100.
        const size_t target = rate < 50000 ? 100 : 200;
        const std::vector<double> ya = impulse(a, 12, 512, 64);
        const std::vector<double> yb = impulse(b, 77, 512, 100);
        for (size_t i = 0; i < ya.size(); ++i)
        {
            EXPECT_EQ(ya[i], i == target ? 1.0 : 0.0) << i;
            EXPECT_EQ(yb[i], ya[i]) << i;
        }
        EXPECT_EQ(a.outputs[0].latency, b.outputs[0].latency);
    }
}

// At 44100 the delay is 70, so the impulse at 10 is due at 80, beyond the 50 samples run. Left in
// the line, it would show up as a stray 1.0 in the second response.
TEST_F(LatencyUniformerTest, FormatChangeRecomputesAndEmptiesTheLine)
{
    CModLatencyUniformerModule m;
    start(m, 44100, 30);
    (void)impulse(m, 10, 50, 50); // the impulse is still inside the line
    m.sampleRate = 96000;
    m.inputLatency = 50;
    m.reinit = 1;
    h.change(m);
    m.reinit = 0;
    EXPECT_EQ(m.delay(), 150u);
    const std::vector<double> y = impulse(m, 0, 400, 400);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_EQ(y[i], i == 150 ? 1.0 : 0.0) << i;
    // An update without a new format changes nothing.
    h.change(m);
    EXPECT_EQ(m.delay(), 150u);
}

// The delay is 100 - 40 = 60, so the impulse at 10 is due at 70 and is still held after 40
// samples.
TEST_F(LatencyUniformerTest, ResetEmptiesTheLineAndKeepsTheDelay)
{
    CModLatencyUniformerModule m;
    start(m, 48000, 40);
    (void)impulse(m, 10, 40, 40);
    m.reset();
    EXPECT_EQ(m.delay(), 60u);
    const std::vector<double> y = impulse(m, 0, 200, 200);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_EQ(y[i], i == 60 ? 1.0 : 0.0) << i;
}

TEST_F(LatencyUniformerTest, WithoutATableEveryRateIsUnsupported)
{
    // Only the harness loses the definition; the fixture keeps its own pointer, which TearDown
    // still releases.
    h.definition = nullptr;
    CModLatencyUniformerModule m;
    start(m, 48000, 5);
    EXPECT_EQ(m.delay(), 0u);
    EXPECT_EQ(m.outputs[0].latency, 5u);
    EXPECT_EQ(log.lines.size(), 1u);
}

} // namespace
