// The direct part of the zero-latency FIR against the per-sample loop it replaced
// (a running sum over the taps in order, from a history primed with the first
// input): the same bits for dense taps, and for a half-band design, whose
// negligible taps are left out, within 1e-12 of the input's full scale.
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Processes/CModFilterFIRModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace zun;

namespace
{

// The old head: history of the newest H inputs, y = sum_k taps[k] x[n - k].
std::vector<double> oldHead(const std::vector<double>& taps, const std::vector<double>& x,
                            const std::vector<double>& before, bool add)
{
    const size_t h = taps.size();
    std::vector<double> history(h, x.empty() ? 0.0 : x[0]), y = before;
    for (size_t n = 0; n < x.size(); ++n)
    {
        std::rotate(history.rbegin(), history.rbegin() + 1, history.rend());
        history[0] = x[n];
        double sum = 0.0;
        for (size_t k = 0; k < h; ++k)
            sum += taps[k] * history[k];
        y[n] = add ? y[n] + sum : sum;
    }
    return y;
}

// A Kaiser half-band low-pass made as the resampler's generator makes it: the
// sine by its recursion, so the zero taps are rounding residues.
std::vector<double> halfBand(int m)
{
    const double w = M_PI / 2, twoCos = 2 * std::cos(w);
    std::vector<double> h(size_t(2 * m + 1));
    h[size_t(m)] = 0.5;
    double s0 = 0.0, sPrev = -std::sin(w);
    for (int i = 1; i <= m; ++i)
    {
        const double s1 = twoCos * s0 - sPrev;
        sPrev = s0;
        s0 = s1;
        const double r = double(i) / (m + 1);
        const double tap = s1 / (M_PI * i) * std::cos(r * M_PI / 2);
        h[size_t(m + i)] = h[size_t(m - i)] = tap;
    }
    return h;
}

struct HeadCase
{
    const char* name;
    size_t taps;   // dense random taps; 0: the half-band design below
    int halfBandM; // half-length of the half-band design
    bool add;
    uint32_t kept; // expected kept taps (of the first min(64, n))
};

class FIRHeadTest : public testing::TestWithParam<HeadCase>
{
protected:
    CKORVAContextTable context;
};

TEST_P(FIRHeadTest, MatchesThePerSampleLoop)
{
    const HeadCase& c = GetParam();
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> taps;
    if (c.taps)
        for (size_t k = 0; k < c.taps; ++k)
            taps.push_back(d(gen));
    else
    {
        taps = halfBand(c.halfBandM);
        taps.resize(std::min<size_t>(taps.size(), 64)); // the head's share
    }
    std::vector<double> x(2000), before(2000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = d(gen), before[i] = d(gen);
    x[700] = 1.0; // full scale

    const std::vector<double> expected = oldHead(taps, x, before, c.add);
    std::vector<double> y = before;
    {
        CFIRHead head(context.getPool(0), taps.data(), uint32_t(taps.size()));
        EXPECT_EQ(head.tapCount(), taps.size());
        EXPECT_EQ(head.keptTaps(), c.kept) << c.name;
        const uint32_t pieces[] = {1, 300, 129, 7, 128, 500};
        size_t at = 0, p = 0;
        while (at < x.size())
        {
            const size_t n = std::min<size_t>(pieces[p++ % 6], x.size() - at);
            head.process(x.data() + at, y.data() + at, uint32_t(n), c.add);
            at += n;
        }
    }
    if (c.taps)
    {
        EXPECT_EQ(std::memcmp(y.data(), expected.data(), y.size() * sizeof(double)), 0) << c.name;
    }
    else
    {
        double worst = 0;
        for (size_t i = 0; i < y.size(); ++i)
            worst = std::max(worst, std::fabs(y[i] - expected[i]));
        EXPECT_LE(worst, 1e-12) << c.name;
    }
}

const HeadCase kHeadCases[] = {
    {"OneTap", 1, 0, false, 1},
    {"ThreeTaps", 3, 0, true, 3},
    {"SixtyFourTaps", 64, 0, false, 64},
    {"FiftyOneTapsAdded", 51, 0, true, 51},
    {"HalfBandSoft", 0, 25, false, 27},      // 51 taps: the centre and 13 odd offsets a side
    {"HalfBandSteepHead", 0, 117, true, 32}, // the first 64 of 235: odd offsets only
};
INSTANTIATE_TEST_SUITE_P(Cases, FIRHeadTest, testing::ValuesIn(kHeadCases),
                         [](const testing::TestParamInfo<HeadCase>& info)
                         { return std::string(info.param.name); });

TEST(FIRHeadPrimeTest, PrimedHeadStartsAsIfTheFirstInputHadAlwaysBeenThere)
{
    CKORVAContextTable context;
    const std::vector<double> taps{0.25, 0.5, 0.25};
    CFIRHead head(context.getPool(0), taps.data(), 3);
    std::vector<double> x{2.0, 2.0, 0.0, 0.0}, y(4);
    head.process(x.data(), y.data(), 4, false);
    EXPECT_EQ(y, (std::vector<double>{2.0, 2.0, 1.5, 0.5}));
    head.prime();
    std::vector<double> x2{4.0}, y2(1);
    head.process(x2.data(), y2.data(), 1, false);
    EXPECT_EQ(y2[0], 4.0);
}

} // namespace
