#include "FilterTestUtil.h"

#include "Audio/Filters/CAudioFilterOstrelGen.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace zun;
using zuntest::CValues;
using zuntest::gen;
using zuntest::response;

namespace
{

// |H|^2 of the analog bell (or band-pass for G0 = 0) centred at w0 whose gain is
// GB at the edge wb, at frequency W; all in the same unit.
double bellFromEdge(double G0, double G, double GB, double w0, double wb, double W)
{
    const double B2 = std::pow(wb * wb - w0 * w0, 2) * (GB * GB - G0 * G0) / (wb * wb * (G * G - GB * GB));
    const double X = W * W - w0 * w0;
    return (G0 * G0 * X * X + G * G * B2 * W * W) / (X * X + B2 * W * W);
}

// The same bell given its bandwidth dw between the GB points (geometric about w0).
double bellFromWidth(double G0, double G, double GB, double w0, double dw, double W)
{
    const double B2 = dw * dw * std::fabs(GB * GB - G0 * G0) / std::fabs(G * G - GB * GB);
    const double X = W * W - w0 * w0;
    return (G0 * G0 * X * X + G * G * B2 * W * W) / (X * X + B2 * W * W);
}

struct OstrelDesign
{
    double f, g, bw;
};
const OstrelDesign kDesigns[] = {
    {40, 4, 1}, {1000, 4, 1}, {1000, 0.25, 0.3}, {6000, 2, 2.5}, {15000, 0.5, 1.5}};
const double kRates[] = {44100, 48000, 96000, 192000};

class OstrelPrototypeTest : public testing::TestWithParam<std::tuple<int, OstrelDesign, double>>
{
};

// Each section meets its analog prototype where the solver matches it: the
// reference gain at 0 Hz, the asked gain at the centre and the prototype's gain
// at half the rate (and, for the two-point solver, at a quarter of the rate).
TEST_P(OstrelPrototypeTest, MatchesTheAnalogPrototypeAtItsMatchingPoints)
{
    const auto& [type, d, fs] = GetParam();
    const CValues v({{"freq", d.f}, {"gain", d.g}, {"bw", d.bw}});
    CAudioFilterDesign design;
    gen((std::string("shared::flt.ostrel") + std::to_string(type)).c_str())
        ->generate(design, v.params(), nullptr, fs);
    ASSERT_EQ(design.stages.count(), 1);
    const CAudioFilterStage& s = *design.stages[0];

    const bool bell = type < 3;
    const double G0 = bell ? 1 : 0;
    const double G = bell ? d.g : 1;
    const double GB = bell ? std::sqrt(G) : std::sqrt(0.5);
    const double scale = type == 3 ? d.g : 1;
    const double fc = d.f / fs, e = std::pow(2.0, -d.bw / 2);
    double G1sq = 0;
    double quarter = -1;
    switch (type % 3)
    {
    case 0:
        G1sq = bellFromEdge(G0, G, GB, 2 * M_PI * std::min(fc, double(0.49f)),
                            2 * M_PI * std::min(e * fc, double(0.48f)), M_PI);
        break;
    case 1:
    {
        // Frequencies as fractions of half the rate.
        double p = std::min(2 * fc, 0.99), q = std::min(2 * e * fc, 0.98);
        G1sq = bellFromEdge(G0, G, GB, p, q, 1.0);
        quarter = bellFromEdge(G0, G, GB, p, q, 0.5);
        break;
    }
    default:
    {
        const double fcc = type == 5 ? std::min(fc, 0.5) : fc;
        const double df = type == 5 ? std::min(fcc * std::pow(2.0, d.bw / 2), 0.5) - e * fcc
                                    : fc * (std::pow(2.0, d.bw / 2) - e);
        G1sq = bellFromWidth(G0, G, GB, 2 * M_PI * fcc, 2 * M_PI * df, M_PI);
        break;
    }
    }
    EXPECT_NEAR(std::abs(response(s, 0)), G0, 1e-9);
    EXPECT_NEAR(std::abs(response(s, 2 * M_PI * fc)), G * scale, 1e-9 * G * scale);
    EXPECT_NEAR(std::abs(response(s, M_PI)), std::sqrt(G1sq) * scale, 1e-9 * std::max(1.0, std::sqrt(G1sq)));
    if (quarter >= 0)
    {
        EXPECT_NEAR(std::norm(response(s, M_PI / 2)), quarter, 1e-9 * std::max(1.0, quarter));
    }

    // A bell or band-pass must be stable and minimum phase: every pole and zero
    // inside the unit circle (a2 < 1, |a1| < 1 + a2, and the same for b / b0).
    const double a1 = s.second[0], a2 = s.second[1];
    EXPECT_LT(std::fabs(a2), 1.0);
    EXPECT_LT(std::fabs(a1), 1.0 + a2);
    if (bell)
    {
        const double z1 = s.first[1] / s.first[0], z2 = s.first[2] / s.first[0];
        EXPECT_LT(std::fabs(z2), 1.0);
        EXPECT_LT(std::fabs(z1), 1.0 + z2);
    }
}

INSTANTIATE_TEST_SUITE_P(Ostrel, OstrelPrototypeTest,
                         testing::Combine(testing::Range(0, 6), testing::ValuesIn(kDesigns),
                                          testing::ValuesIn(kRates)));

double dbAt(const char* name, double f, double g, double bw, double fs, double at)
{
    CAudioFilterDesign d;
    gen(name)->generate(d, CValues({{"freq", f}, {"gain", g}, {"bw", bw}}).params(), nullptr, fs);
    return 20 * std::log10(std::abs(response(*d.stages[0], 2 * M_PI * at / fs)));
}

TEST(OstrelGenTest, BandEdgesOfAnOctaveBellAt48k)
{
    for (double at : {1000 / std::sqrt(2.0), 1000 * std::sqrt(2.0)})
    {
        EXPECT_NEAR(dbAt("shared::flt.ostrel0", 1000, 4, 1, 48000, at), 6.02, 0.02);
        EXPECT_NEAR(dbAt("shared::flt.ostrel2", 1000, 4, 1, 48000, at), 6.02, 0.02);
        EXPECT_NEAR(dbAt("shared::flt.ostrel1", 1000, 4, 1, 48000, at), 6.5, 0.15);
        EXPECT_NEAR(dbAt("shared::flt.ostrel3", 1000, 1, 1, 48000, at), -3.0, 0.05);
        EXPECT_NEAR(dbAt("shared::flt.ostrel5", 1000, 1, 1, 48000, at), -3.0, 0.05);
        EXPECT_NEAR(dbAt("shared::flt.ostrel4", 1000, 1, 1, 48000, at), -2.6, 0.15);
    }
}

struct FlatCase
{
    int type;
    double f, bw, fs;
};
const FlatCase kFlatCases[] = {
    {0, 1000, 1, 44100}, {0, 40, 0.3, 48000}, {0, 15000, 2.5, 96000}, {0, 21000, 1, 44100},
    {1, 1000, 1, 48000}, {1, 40, 0.3, 44100}, {1, 12000, 1, 48000},   {1, 30000, 2, 96000},
    {2, 1000, 1, 96000}, {2, 40, 0.3, 48000}, {2, 6000, 2.5, 44100},  {2, 20000, 1, 48000},
};

class OstrelFlatTest : public testing::TestWithParam<FlatCase>
{
protected:
    const CAudioFilterStage& designFor(double g)
    {
        const FlatCase& c = GetParam();
        m_design = std::make_unique<CAudioFilterDesign>();
        gen((std::string("shared::flt.ostrel") + std::to_string(c.type)).c_str())
            ->generate(*m_design, CValues({{"freq", c.f}, {"gain", g}, {"bw", c.bw}}).params(), nullptr,
                       c.fs);
        EXPECT_EQ(m_design->stages.count(), 1);
        return *m_design->stages[0];
    }

private:
    std::unique_ptr<CAudioFilterDesign> m_design;
};

// A bell at unity gain is no filter: numerator and denominator are the same, so
// a chain of flat bands passes its input on.
TEST_P(OstrelFlatTest, UnityGainGivesTheDenominatorAsNumerator)
{
    const CAudioFilterStage& s = designFor(1.0);
    ASSERT_EQ(s.first.count(), 3);
    EXPECT_EQ(s.first[0], 1.0);
    EXPECT_EQ(s.first[1], s.second[0]);
    EXPECT_EQ(s.first[2], s.second[1]);
    for (int i = 0; i <= 64; ++i)
        EXPECT_NEAR(std::abs(response(s, M_PI * i / 64)), 1.0, 1e-15) << i;

    // Run through the section as a direct form I: the output is the input.
    std::vector<double> x(512), y(512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.37 * double(i)) + (i == 10 ? 1.0 : 0.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double x1 = i > 0 ? x[i - 1] : 0, x2 = i > 1 ? x[i - 2] : 0;
        const double y1 = i > 0 ? y[i - 1] : 0, y2 = i > 1 ? y[i - 2] : 0;
        y[i] = s.first[0] * x[i] + s.first[1] * x1 + s.first[2] * x2 - s.second[0] * y1 - s.second[1] * y2;
        ASSERT_NEAR(y[i], x[i], 1e-12) << i;
    }
}

// Close to unity the section is the bell of that gain: the asked gain at the
// centre, 1 at 0 Hz, the prototype's gain at half the rate, nothing beyond the
// gain anywhere; and it moves smoothly into the solved designs beyond 0.001.
TEST_P(OstrelFlatTest, NearUnityGainKeepsTheBellShape)
{
    const FlatCase& c = GetParam();
    for (double g : {0.99901, 0.9995, 0.99999, 1.00001, 1.0005, 1.00099})
    {
        const CAudioFilterStage& s = designFor(g);
        const double fc = c.type == 1 && std::fabs(2 * c.f / c.fs - 0.5) < 0.01 ? c.f * 0.99 : c.f;
        // Second order in g - 1: far below the deviation itself (up to 1e-3).
        EXPECT_NEAR(std::abs(response(s, 2 * M_PI * fc / c.fs)), g, 1e-7) << g;
        EXPECT_NEAR(std::abs(response(s, 0)), 1.0, 1e-9) << g;
        for (int i = 0; i <= 64; ++i)
        {
            const double m = std::abs(response(s, M_PI * i / 64));
            EXPECT_LE(m, std::max(g, 1.0) + 1e-7) << g << " at " << i;
            EXPECT_GE(m, std::min(g, 1.0) - 1e-7) << g << " at " << i;
        }
    }
    // Either side of the boundary the responses meet.
    for (double edge : {0.999, 1.001})
    {
        const double inside = edge < 1 ? edge + 1e-12 : edge - 1e-12;
        const double outside = edge < 1 ? edge - 1e-12 : edge + 1e-12;
        std::vector<double> in, out;
        for (int i = 0; i <= 64; ++i)
            in.push_back(std::abs(response(designFor(inside), M_PI * i / 64)));
        for (int i = 0; i <= 64; ++i)
            out.push_back(std::abs(response(designFor(outside), M_PI * i / 64)));
        for (int i = 0; i <= 64; ++i)
            EXPECT_NEAR(in[size_t(i)], out[size_t(i)], 2e-6) << edge << " at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ostrel, OstrelFlatTest, testing::ValuesIn(kFlatCases));

TEST(OstrelGenTest, NearUnitGainSolvesAtPointNineNineNine)
{
    // The solvers see 0.999 (and an edge gain of its root), never 1.0005.
    const CAudioFilterOstrelGen::CCoeffs a = CAudioFilterOstrelGen::design(0, 1000, 1.0005, 1, 48000);
    const CAudioFilterOstrelGen::CCoeffs b = CAudioFilterOstrelGen::edgeMatched(
        1, 0.999, std::sqrt(0.999), 1000.0 / 48000, std::pow(2.0, -0.5) * 1000 / 48000);
    EXPECT_EQ(a.a0, b.a0);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
    EXPECT_NEAR(dbAt("shared::flt.ostrel2", 1000, 1.0005, 1, 48000, 1000), 20 * std::log10(1.0005), 1e-9);
}

TEST(OstrelGenTest, TopOfTheBandIsDesignedAndBeyondIsNot)
{
    CAudioFilterDesign d;
    gen("shared::flt.ostrel0")
        ->generate(d, CValues({{"freq", 24000.0}, {"gain", 2.0}, {"bw", 1.0}}).params(), nullptr, 48000);
    ASSERT_EQ(d.stages.count(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(d.stages[0]->first[i]));
    gen("shared::flt.ostrel0")
        ->generate(d, CValues({{"freq", 24001.0}, {"gain", 2.0}, {"bw", 1.0}}).params(), nullptr, 48000);
    EXPECT_EQ(d.stages.count(), 1);
}

TEST(OstrelGenTest, QuarterRateCentreIsNudgedBeforeSolving)
{
    // p = 0.5 is within 0.01 of 0.5: the solver runs with p and q times 0.99, so
    // the peak lands on 0.99 x 12 kHz.
    CAudioFilterDesign d;
    gen("shared::flt.ostrel1")
        ->generate(d, CValues({{"freq", 12000.0}, {"gain", 4.0}, {"bw", 1.0}}).params(), nullptr, 48000);
    EXPECT_NEAR(std::abs(response(*d.stages[0], 2 * M_PI * 0.2475)), 4.0, 1e-9);
    EXPECT_GT(std::fabs(std::abs(response(*d.stages[0], M_PI / 2)) - 4.0), 1e-4);
}

TEST(OstrelGenTest, BandPassGainScalesOnlyTheNumerator)
{
    CAudioFilterDesign one, two;
    gen("shared::flt.ostrel3")
        ->generate(one, CValues({{"freq", 500.0}, {"gain", 1.0}, {"bw", 1.0}}).params(), nullptr, 44100);
    gen("shared::flt.ostrel3")
        ->generate(two, CValues({{"freq", 500.0}, {"gain", 2.0}, {"bw", 1.0}}).params(), nullptr, 44100);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(two.stages[0]->first[i], 2 * one.stages[0]->first[i]);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(two.stages[0]->second[i], one.stages[0]->second[i]);
}

TEST(OstrelGenTest, UpperEdgeOfTheWidestBandPassIsHalfTheRate)
{
    // f close to fs / 2: the upper edge clamps to 0.5, the band shrinks, the design stays finite.
    const CAudioFilterOstrelGen::CCoeffs c = CAudioFilterOstrelGen::design(5, 23000, 1, 2, 48000);
    for (double v : {c.b0, c.b1, c.b2, c.a0, c.a1, c.a2})
        EXPECT_TRUE(std::isfinite(v));
}

TEST(OstrelGenTest, SharesTheGeneralBiquadSetAndRejectsUnknownTypes)
{
    CKORVAContextTable context;
    CAudioFilterDesign d;
    gen("shared::flt.ostrel2")
        ->generate(d, CValues({{"freq", 500.0}, {"gain", 2.0}, {"bw", 1.0}}).params(), &context, 44100);
    gen("shared::flt.peak")
        ->generate(d, CValues({{"freq", 500.0}, {"gain", 2.0}, {"bw", 1.0}}).params(), &context, 44100);
    ASSERT_EQ(d.stages.count(), 2);
    EXPECT_EQ(d.stages[0]->kernelSet, d.stages[1]->kernelSet);
    EXPECT_EQ(d.stages[0]->kernelSet->process, &g_korvaOstrelBiqCommon); // the first one filled it

    CObject* child = nullptr;
    ASSERT_EQ(g_sharedObject->addChild(child, "audio:fltgen-ostrel", "bad", false), nullptr);
    zun::deleteError(child->setAttr("type", "6", false));
    EXPECT_NE(zuntest::text(child->init()).find("Invalid filter type '6' specified."), std::string::npos);
    child->release();
}

} // namespace
