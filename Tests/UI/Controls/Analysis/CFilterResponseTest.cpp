// The filter-response model with test generators: curve counts, the grid and
// its Nyquist cut, lazy recomputation, the sum, display curves from band
// levels through a real listener, and the mended edge cases.
#include "AnalysisModelsFixture.h"

#include "UI/Controls/Analysis/CFilterResponse.h"
#include "UI/Controls/Analysis/CSampleRateMonitor.h"
#include "UI/Windows/CWindowSharedData.h"

#include <cmath>
#include <complex>
#include <numbers>

using namespace zun;
using namespace modeltest;

namespace
{

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Builds the surroundings of one filter-response model: a selector, a sample-rate monitor, five
// test generators and two generator arrays, with an empty error string meaning success. Tests then
// call make() to add the model, which refers to these parts by path.
class ResponseTest : public ModelsTest
{
protected:
    void SetUp() override
    {
        ModelsTest::SetUp();
        makeExchange("30");
        ASSERT_EQ(buildUi({"ui:param-group-selector",
                           "selector",
                           {{"interface-client", "ui.interface-client"}, {"group-index", "0"}},
                           {}}),
                  "");
        CObject* made = nullptr;
        ASSERT_EQ(
            buildUi({"ui:sample-rate-monitor", "rate", {{"interface-client", "ui.interface-client"}}, {}},
                    &made),
            "");
        monitor = dynamic_cast<CSampleRateMonitor*>(made);
        // The generators share one parent, so paths such as ui.gens.peak can name them. "peak"
        // follows the freq, gain and bw parameters, "flat" has no stages, and "zero" is 1 - 2z^-1
        // + z^-2, which vanishes at 0 Hz.
        ASSERT_EQ(buildUi({"core:object",
                           "gens",
                           {},
                           {
                               {"test:gen", "peak", {{"peak-from-params", "true"}}, {}},
                               {"test:gen", "flat", {}, {}},
                               {"test:gen", "fir", {{"stages", "0.5,0.3,0.2"}}, {}},
                               {"test:gen", "spline", {{"stages", "0.8,0.1;-0.1"}}, {}},
                               {"test:gen", "zero", {{"stages", "1,-2,1;0,0"}}, {}},
                           }}),
                  "");
        // Slots start at 1 and slot 0 stays empty, which the filter type tests rely on. Type "1"
        // is the peak, "2" the flat generator and "3" the FIR.
        ASSERT_EQ(buildUi({"test:gen-array",
                           "arr",
                           {},
                           {
                               {"test:gen-array-item", "a", {{"fltgen", "ui.gens.peak"}, {"index", "1"}}, {}},
                               {"test:gen-array-item", "b", {{"fltgen", "ui.gens.flat"}, {"index", "2"}}, {}},
                               {"test:gen-array-item", "c", {{"fltgen", "ui.gens.fir"}, {"index", "3"}}, {}},
                           }}),
                  "");
        // Spline curves take their generators from an array of their own, handed to the model
        // through gen-array-points in the tests that need it.
        ASSERT_EQ(
            buildUi({"test:gen-array",
                     "points",
                     {},
                     {{"test:gen-array-item", "a", {{"fltgen", "ui.gens.spline"}, {"index", "0"}}, {}}}}),
            "");
        reportRate(48000.0);
    }

    CTestGen* gen(const char* name)
    {
        return dynamic_cast<CTestGen*>(
            editor->ui->findObject(CString((std::string("ui.gens.") + name).c_str())));
    }

    // The model "ui.resp" with freq/gain/bw parameters and a filter type.
    std::string make(const Attrs& extra = {}, const char* type = "1", std::vector<Node> before = {},
                     std::vector<Node> after = {})
    {
        Attrs attrs = {{"sample-rate-monitor", "ui.rate"},
                       {"gen-array", "ui.arr"},
                       {"combo-mode", "max"},
                       {"combo-mode-peak", "max"}};
        for (const auto& a : extra)
        {
            // An extra attribute with a default's name replaces its value, and others are
            // appended. Passing {"sample-rate-monitor", "ui.no-monitor"} therefore yields one such
            // attribute instead of two.
            bool replaced = false;
            for (auto& have : attrs)
                if (have.first == a.first)
                {
                    have.second = a.second;
                    replaced = true;
                }
            if (!replaced)
                attrs.push_back(a);
        }
        // Child order matters: nodes in before come ahead of freq, gain and bw, nodes in after
        // behind filter-type-param. Spline parameters belong in before, as the precedence test
        // shows.
        Node node{"ui:filter-response", "resp", attrs, std::move(before)};
        node.children.push_back(simpleParam("freq", "1000", {{"genname", "freq"}}));
        // The gain is an amplitude factor, so 2 means 6.02 dB and a power of 4 at the peak.
        node.children.push_back(simpleParam("gain", "2", {{"genname", "gain"}}));
        node.children.push_back(simpleParam("bw", "1", {{"genname", "bw"}}));
        node.children.push_back(simpleParam("filter-type-param", type));
        for (Node& n : after)
            node.children.push_back(std::move(n));
        CObject* made = nullptr;
        const std::string e = buildUi(node, &made);
        model = dynamic_cast<CFilterResponse*>(made);
        return e;
    }
    CUIParam* param(const char* name) { return dynamic_cast<CUIParam*>(model->findChild(CString(name))); }

    CSampleRateMonitor* monitor = nullptr;
    CFilterResponse* model = nullptr;
};

// The grid the model uses: point k at low * ratio^k.
double gridFrequency(double low, double high, int count, int k)
{
    // There are count - 1 steps between low and high, so count must be above 1. For 20 Hz to 20
    // kHz in 500 points the ratio is 1000^(1/499), about 1.01394.
    const double ratio = std::exp(std::log(high / low) / (count - 1));
    double f = low;
    for (int i = 0; i < k; ++i)
        f *= ratio;
    return f;
}

// |H|^2 of an RBJ peaking section as the test generator builds it, evaluated
// directly in long double.
double peakPowerAt(double f, double fc, double gain, double bw, double rate)
{
    // A is the root of the amplitude gain and the section peaks at A^2, so the power there is A^4:
    // gain 2 gives 4.
    const long double A = std::sqrt((long double)gain);
    const long double w = 2.0L * std::numbers::pi_v<long double> * fc / rate;
    // Turns a bandwidth in octaves into alpha; the factor w / sin(w) corrects for the frequency
    // warping of the bilinear transform.
    const long double alpha = std::sin(w) * std::sinh(std::log(2.0L) / 2.0L * bw * w / std::sin(w));
    const long double a0 = 1.0L + alpha / A;
    const long double b[3] = {(1.0L + alpha * A) / a0, -2.0L * std::cos(w) / a0, (1.0L - alpha * A) / a0};
    const long double a[2] = {-2.0L * std::cos(w) / a0, (1.0L - alpha / A) / a0};
    const long double x = 2.0L * std::numbers::pi_v<long double> * f / rate;
    using C = std::complex<long double>;
    const C z1 = std::polar(1.0L, -x), z2 = std::polar(1.0L, -2.0L * x);
    return double(std::norm((b[0] + b[1] * z1 + b[2] * z2) / (1.0L + a[0] * z1 + a[1] * z2)));
}

// ---- Curve counts ----

struct CountCase
{
    const char* what;
    Attrs attrs;
    const char* countParam; // null: none
    int curves;
};

class ResponseCountTest : public ResponseTest, public testing::WithParamInterface<CountCase>
{
};

TEST_P(ResponseCountTest, CurveCountFollowsFilterCount)
{
    const CountCase& c = GetParam();
    std::vector<Node> after;
    // The parameter is a child of the model and, when present, takes over from the filter-count
    // attribute. Its value is rounded and may go down to 0, while the attribute is held to at
    // least 1.
    if (c.countParam)
        after.push_back(simpleParam("filter-count-param", c.countParam));
    ASSERT_EQ(make(c.attrs, "1", {}, std::move(after)), "");
    EXPECT_EQ(model->getCurveCount(), c.curves) << c.what;
}

// In the last row the padded list " sp  sq " yields two names, so two spline curves and two bands
// make 4, although the model has no children called sp and sq.
INSTANTIATE_TEST_SUITE_P(Counts, ResponseCountTest,
                         testing::ValuesIn(std::vector<CountCase>{
                             {"absent", {}, nullptr, 1},
                             {"below one", {{"filter-count", "0"}}, nullptr, 1},
                             {"attribute", {{"filter-count", "5"}}, nullptr, 5},
                             {"parameter 3.5 rounds up", {{"filter-count", "2"}}, "3.5", 4},
                             {"parameter 0", {{"filter-count", "2"}}, "0", 0},
                             {"negative parameter", {}, "-3", 0},
                             {"spline curves come first", {{"spline-filters", " sp  sq "}}, "2", 4},
                         }));

// ---- The grid ----

struct GridCase
{
    const char* what;
    int count;
    double low, high;
    double rate; // reported by the audio side; 0 keeps 48000
    int points;  // -1: the last point below Nyquist is checked instead
};

class ResponseGridTest : public ResponseTest, public testing::WithParamInterface<GridCase>
{
};

TEST_P(ResponseGridTest, CurveCoversTheGridBelowNyquist)
{
    const GridCase& c = GetParam();
    if (c.rate > 0.0)
        reportRate(c.rate);
    ASSERT_EQ(make(), "");
    model->setFrequencyGrid(c.count, c.low, c.high);
    const CArray<double>* curve = model->getCurve(0);
    // A missing curve counts as 0 points, so rows that expect 0 accept null as well as an empty
    // array.
    const int points = curve ? curve->count() : 0;
    if (c.points >= 0)
    {
        EXPECT_EQ(points, c.points) << c.what;
        return;
    }
    const double nyquist = monitor->filterSampleRate * 0.5;
    ASSERT_GT(points, 0) << c.what;
    ASSERT_LT(points, c.count) << c.what;
    EXPECT_LT(gridFrequency(c.low, c.high, c.count, points - 1), nyquist) << c.what;
    // The first point left out must be at or above Nyquist; together with the line before, this
    // shows that the cut drops no point too many. The 1e-12 allows for rounding in the ratio.
    EXPECT_GE(gridFrequency(c.low, c.high, c.count, points), nyquist * (1.0 - 1e-12)) << c.what;
}

// With 1000 points from 20 Hz to 40 kHz, the 24 kHz limit falls at step 931.9, so points 0 to 931
// remain, 932 in number. A rate of 39 Hz puts Nyquist at 19.5 Hz, below the first point, and
// leaves nothing.
INSTANTIATE_TEST_SUITE_P(Grids, ResponseGridTest,
                         testing::ValuesIn(std::vector<GridCase>{
                             {"no points", 0, 20.0, 20000.0, 0.0, 0},
                             {"one point", 1, 20.0, 20000.0, 0.0, 0},
                             {"negative count", -5, 20.0, 20000.0, 0.0, 0},
                             {"whole grid below Nyquist", 500, 20.0, 20000.0, 0.0, 500},
                             {"cut at 24 kHz", 1000, 20.0, 40000.0, 0.0, -1},
                             {"cut at 22.05 kHz", 1000, 20.0, 40000.0, 44100.0, -1},
                             {"rate next to 0", 100, 20.0, 20000.0, 1e-300, 0},
                             {"rate below twice the low frequency", 100, 20.0, 20000.0, 39.0, 0},
                         }));

TEST_F(ResponseTest, UnknownRateCountsAs44100)
{
    ASSERT_EQ(make({{"sample-rate-monitor", "ui.no-monitor"}}), "");
    model->setFrequencyGrid(10, 20.0, 20000.0);
    // Curves are computed when asked for, so getCurve has to come before lastRate is read.
    ASSERT_NE(model->getCurve(0), nullptr);
    EXPECT_EQ(gen("peak")->lastRate, 44100.0);
}

TEST_F(ResponseTest, BandCurveMatchesItsSectionAndHitsTheExactPeak)
{
    reportRate(96000.0);
    ASSERT_EQ(make(), "");
    const int n = 400;
    model->setFrequencyGrid(n, 20.0, 30000.0);
    const CArray<double>* curve = model->getCurve(0);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->count(), n);
    // Index of the grid point nearest the band's frequency on the log scale: 399 * ln 50 / ln 1500
    // = 213.4, so point 213. The grid has about 992 Hz there, and the model evaluates 1000 Hz
    // instead, so the curve shows the true peak.
    const int exact = int(std::lround((n - 1) * std::log(1000.0 / 20.0) / std::log(30000.0 / 20.0)));
    for (int k = 0; k < n; ++k)
    {
        const double f = k == exact ? 1000.0 : gridFrequency(20.0, 30000.0, n, k);
        EXPECT_NEAR((*curve)[k], 10.0 * std::log10(peakPowerAt(f, 1000.0, 2.0, 1.0, 96000.0)), 1e-9) << k;
    }
    EXPECT_NEAR((*curve)[exact], 20.0 * std::log10(2.0), 1e-9) << "the band's gain at its own frequency";
    EXPECT_NEAR(model->curve(0)->power[exact], 4.0, 1e-12);
}

TEST_F(ResponseTest, ExactPointIsSkippedOutsideTheOpenBand)
{
    ASSERT_EQ(make(), "");
    model->setFrequencyGrid(50, 20.0, 20000.0);
    // Values on or outside the limits of the open interval from 0 to Nyquist, 24 kHz here, plus
    // NaN. The logarithm of 0, of a negative number or of NaN gives no usable point index, so none
    // may be derived from it.
    for (const char* f : {"0", "-100", "24000", "30000", "nan"})
    {
        setSimple(model, "freq", f);
        const CArray<double>* curve = model->getCurve(0);
        if (!curve)
            continue; // the generator refused the frequency
        for (int k = 0; k < curve->count(); ++k)
            EXPECT_FALSE(std::isnan((*curve)[k])) << f << " point " << k;
    }
}

TEST_F(ResponseTest, StagelessBandIsFlat)
{
    // Type 2 is the generator without stages. It succeeds with nothing to multiply, so the points
    // stay at exactly 0 dB and power 1; a null curve is the result for a missing generator
    // instead.
    ASSERT_EQ(make({}, "2"), "");
    model->setFrequencyGrid(64, 20.0, 20000.0);
    const CArray<double>* curve = model->getCurve(0);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->count(), 64);
    for (int k = 0; k < 64; ++k)
    {
        EXPECT_EQ((*curve)[k], 0.0);
        EXPECT_EQ(model->curve(0)->power[k], 1.0);
    }
}

TEST_F(ResponseTest, MissingFilterTypeOrGeneratorEmptiesTheCurve)
{
    ASSERT_EQ(make({}, "7"), "");
    model->setFrequencyGrid(64, 20.0, 20000.0);
    EXPECT_EQ(model->getCurve(0), nullptr) << "no generator at that index";
    setSimple(model, "filter-type-param", "-1");
    EXPECT_EQ(model->getCurve(0), nullptr);
    // 1e300 does not fit an int, and a plain cast of it is undefined, so the range has to be
    // settled while the value is still a double.
    setSimple(model, "filter-type-param", "1e300");
    EXPECT_EQ(model->getCurve(0), nullptr);
    setSimple(model, "filter-type-param", "0.4");
    EXPECT_EQ(model->getCurve(0), nullptr) << "rounds to the empty slot 0";
    setSimple(model, "filter-type-param", "0.5");
    EXPECT_NE(model->getCurve(0), nullptr) << "rounds half away from zero to slot 1";
}

// ---- Laziness ----

TEST_F(ResponseTest, DraggingOneBandRecomputesOneCurveAndTheSum)
{
    // 24 equal bands using the peak generator, so its call counter equals the number of curves
    // computed.
    ASSERT_EQ(make({{"filter-count", "24"}}), "");
    CCounter* updates = countEvents("ui.resp", "update");
    model->setFrequencyGrid(1000, 20.0, 20000.0);
    EXPECT_EQ(updates->count, 1);
    CTestGen* peak = gen("peak");
    peak->calls = 0;
    ASSERT_NE(model->getSummary(false), nullptr);
    EXPECT_EQ(peak->calls, 24) << "a preset load: every curve once";
    ASSERT_NE(model->getSummary(false), nullptr);
    for (int i = 0; i < 24; ++i)
        model->getCurve(i);
    EXPECT_EQ(peak->calls, 24) << "nothing dirty";

    // The arguments are the parameter, the first item and the number of items: here band 5 alone.
    // The change makes one curve and the sum dirty; the generator is called again when the sum is
    // fetched.
    ASSERT_EQ(errorText(model->onUIParamChange(param("freq"), 5, 1)), "");
    EXPECT_EQ(updates->count, 2);
    EXPECT_TRUE(model->isSumDirty());
    ASSERT_NE(model->getSummary(false), nullptr);
    EXPECT_EQ(peak->calls, 25) << "one band dragged: one curve";
    EXPECT_FALSE(model->isSumDirty());

    // Items 22 to 31 are reported, but the bands end at 23, so two curves are recomputed: 25 + 2 =
    // 27.
    ASSERT_EQ(errorText(model->onUIParamChange(param("filter-type-param"), 22, 10)), "");
    model->getSummary(false);
    EXPECT_EQ(peak->calls, 27) << "items beyond the curves are ignored";

    // A count of 0 stands for the whole set of bands, not for none: 27 + 24 = 51.
    ASSERT_EQ(errorText(model->onUIParamChange(param("gain"), 0, 0)), "");
    model->getSummary(false);
    EXPECT_EQ(peak->calls, 51) << "count 0: every band curve";

    const uint32_t builds = model->trigCache().buildCount;
    model->setFrequencyGrid(1000, 20.0, 20000.0);
    model->getSummary(false);
    EXPECT_EQ(peak->calls, 51) << "the same grid changes nothing";
    EXPECT_EQ(model->trigCache().buildCount, builds);
    EXPECT_EQ(builds, 1u) << "one set of tables for all curves of the grid";
}

TEST_F(ResponseTest, CountZeroChangeSetsBandCurvesDirtyButNoSplineCurve)
{
    // The spline curve takes index 0 and the two bands 1 and 2, so item 0 of a band parameter is
    // curve 1.
    ASSERT_EQ(make({{"spline-filters", "pts"}, {"gen-array-points", "ui.points"}, {"filter-count", "2"}}, "1",
                   {simpleParam("pts", "0", {{"genname", "pts"}, {"is-spline", "true"}})}),
              "");
    ASSERT_EQ(model->getCurveCount(), 3);
    model->setFrequencyGrid(32, 20.0, 20000.0);
    model->getSummary(false);
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(model->curve(i)->isDirty);
    ASSERT_EQ(errorText(model->onUIParamChange(param("freq"), 0, 0)), "");
    EXPECT_FALSE(model->curve(0)->isDirty) << "the spline curve";
    EXPECT_TRUE(model->curve(1)->isDirty);
    EXPECT_TRUE(model->curve(2)->isDirty);
    model->getSummary(false);
    ASSERT_EQ(errorText(model->onUIParamChange(param("pts"), 0, 0)), "");
    EXPECT_TRUE(model->curve(0)->isDirty) << "a spline parameter dirties its own curve";
    EXPECT_FALSE(model->curve(1)->isDirty);
    EXPECT_TRUE(model->isSumDirty());
}

TEST_F(ResponseTest, SampleRateChangeRecomputesEverything)
{
    ASSERT_EQ(make({{"filter-count", "3"}}), "");
    model->setFrequencyGrid(16, 20.0, 20000.0);
    model->getSummary(false);
    const int calls = gen("peak")->calls;
    reportRate(88200.0);
    model->getSummary(false);
    EXPECT_EQ(gen("peak")->calls, calls + 3);
    EXPECT_EQ(gen("peak")->lastRate, 88200.0);
}

// ---- The sum ----

TEST_F(ResponseTest, SumAddsTheCurvesAndSkipsEmptyOnes)
{
    ASSERT_EQ(make({{"filter-count", "3"}}), "");
    model->setFrequencyGrid(40, 20.0, 20000.0);
    const CArray<double>* sum = model->getSummary(false);
    ASSERT_NE(sum, nullptr);
    const CArray<double>& one = *model->getCurve(0);
    ASSERT_EQ(sum->count(), 40);
    for (int k = 0; k < 40; ++k)
        EXPECT_NEAR((*sum)[k], 3.0 * one[k], 1e-12);
    // The sum is kept between calls, so it is marked stale before asking for the variant without
    // the last curve.
    model->invalidateSum();
    sum = model->getSummary(true);
    for (int k = 0; k < 40; ++k)
        EXPECT_NEAR((*sum)[k], 2.0 * one[k], 1e-12) << "the last curve excluded";
}

TEST_F(ResponseTest, ExcludingTheOnlyCurveGivesZeroDecibels)
{
    ASSERT_EQ(make(), "");
    model->setFrequencyGrid(40, 20.0, 20000.0);
    // Leaving out the sole curve still gives a sum of full length at 0 dB, a gain of 1, rather
    // than null or an empty array.
    const CArray<double>* sum = model->getSummary(true);
    ASSERT_NE(sum, nullptr);
    ASSERT_EQ(sum->count(), 40);
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ((*sum)[k], 0.0);
}

TEST_F(ResponseTest, EmptyFirstCurveGivesAnEmptySumAndNoCurvesNone)
{
    // The spline curve (curve 0) cannot be computed without its array.
    sdtest::CLogCapture logs;
    // No gen-array-points is passed, so curve 0 stays empty. The two bands could be computed, yet
    // the sum comes back as an empty array, which is not the same as null.
    ASSERT_EQ(make({{"spline-filters", "pts"}, {"filter-count", "2"}}, "1",
                   {simpleParam("pts", "0", {{"genname", "pts"}, {"is-spline", "true"}})}),
              "");
    model->setFrequencyGrid(40, 20.0, 20000.0);
    const CArray<double>* sum = model->getSummary(false);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->count(), 0);
}

TEST_F(ResponseTest, ModelWithoutCurvesHasNoSum)
{
    ASSERT_EQ(make({}, "1", {}, {simpleParam("filter-count-param", "0")}), "");
    model->setFrequencyGrid(40, 20.0, 20000.0);
    EXPECT_EQ(model->getSummary(false), nullptr);
    EXPECT_EQ(model->getCurve(0), nullptr);
    EXPECT_EQ(model->getDisplayCurve(-1), nullptr);
}

TEST_F(ResponseTest, ZeroAndPoleSectionsNeverGiveNaN)
{
    ASSERT_EQ(buildUi({"test:gen-array",
                       "zeros",
                       {},
                       {{"test:gen-array-item", "z", {{"fltgen", "ui.gens.zero"}, {"index", "1"}}, {}}}}),
              "");
    ASSERT_EQ(make({{"gen-array", "ui.zeros"}, {"filter-count", "2"}}), "");
    // At 1e-6 Hz w is about 1.3e-10, and cos(w) rounds to exactly 1 in double. The section's power
    // is near w^4 = 3e-40, about -395 dB per band; a form based on 1 - cos(w) would give 0 there
    // and a logarithm of -infinity.
    model->setFrequencyGrid(100, 1e-6, 20000.0);
    const CArray<double>* sum = model->getSummary(false);
    ASSERT_NE(sum, nullptr);
    for (int k = 0; k < sum->count(); ++k)
        ASSERT_TRUE(std::isfinite((*sum)[k])) << k;
}

// ---- Precedence ----

TEST_F(ResponseTest, SplineParameterAfterABandParameterIsLoggedAndKept)
{
    sdtest::CLogCapture logs;
    // pts goes into after, behind the band parameters, so the order is wrong at both ends: freq
    // stands where the spline parameter should, and pts where a band's should.
    ASSERT_EQ(make({{"spline-filters", "pts"}, {"gen-array-points", "ui.points"}}, "1", {},
                   {simpleParam("pts", "0", {{"genname", "pts"}, {"is-spline", "true"}})}),
              "");
    int found = 0;
    for (const std::string& line : logs.lines)
        if (line.find("Invalid filter 'freq' precedence.") != std::string::npos ||
            line.find("Invalid filter 'pts' precedence.") != std::string::npos)
            ++found;
    EXPECT_EQ(found, 2) << "freq before the spline curves' end, pts after it";
    EXPECT_EQ(model->getCurveCount(), 2) << "both kept";
}

// ---- Display curves ----

class DisplayTest : public ResponseTest
{
protected:
    std::string makeWithListener(const char* timeout)
    {
        return make({{"filter-count", "3"}, {"inactive-timeout", timeout}}, "1", {},
                    {{"ui:level-meter-listener",
                      "dyn",
                      {{"viz-name", "dyn"}, {"group-selector", "ui.selector"}},
                      {}}});
    }
    CLevelMeterListener* listener()
    {
        return dynamic_cast<CLevelMeterListener*>(model->findChild(CString("dyn")));
    }
    void uiTime(double seconds)
    {
        // Both steps are needed in this order: the clock moves first, and the shared time is then
        // refreshed from it.
        editor->advance(seconds);
        editor->shared->updateTime();
    }
};

TEST_F(DisplayTest, BandLevelMixesTheDisplayCurve)
{
    ASSERT_EQ(makeWithListener("1"), "");
    model->setFrequencyGrid(64, 20.0, 20000.0);
    CCounter* updates = countEvents("ui.resp", "update");
    // Frame time 5.0 with a level of 0.5 for band 0. The last value, 0.9, does not end up in the
    // curve's level.
    meterFrame("dyn", 0, 0, 0, 5.0, 0.5, 0.9);
    EXPECT_EQ(updates->count, 1);
    const CArray<double>* display = model->getDisplayCurve(0);
    ASSERT_NE(display, nullptr);
    const CFilterResponseCurve& c = *model->curve(0);
    ASSERT_EQ(display->count(), c.power.count());
    // The level blends the band's amplitude with a flat response: L * |H| + (1 - L). With L = 0.5
    // and |H| = 2 at the peak this is 1.5, or 3.52 dB in place of 6.02.
    for (int k = 0; k < display->count(); ++k)
        EXPECT_NEAR((*display)[k], 20.0 * std::log10(0.5 * std::sqrt(c.power[k]) + 0.5), 1e-12) << k;
    EXPECT_EQ(model->getDisplayCurve(1), model->getCurve(1)) << "full level: the plain curve";

    meterFrame("dyn", 0, 0, 0, 4.0, 0.1, 0.1);
    EXPECT_EQ(model->curve(0)->level, 0.5) << "an older frame changes nothing";
    EXPECT_EQ(updates->count, 1);

    listener()->onVizInactive();
    EXPECT_EQ(model->curve(0)->level, 1.0) << "band -1 resets every level";
    EXPECT_EQ(model->getDisplayCurve(0), model->getCurve(0));
}

TEST_F(DisplayTest, DisplayCurveDisappearsAfterTheInactiveTimeout)
{
    ASSERT_EQ(makeWithListener("1"), "");
    model->setFrequencyGrid(64, 20.0, 20000.0);
    // No level has come yet. 0.5 s is inside the limit of 1 s, and the next step, to 1.5 s, is
    // past it.
    uiTime(0.5);
    EXPECT_NE(model->getDisplayCurve(0), nullptr);
    uiTime(1.0);
    EXPECT_EQ(model->getDisplayCurve(0), nullptr) << "no level for more than a second";
    // A new frame restarts the age: 0.9 s later the curve is still there, and at 1.1 s it is gone.
    meterFrame("dyn", 0, 0, 0, 1.0, 0.5, 0.5);
    EXPECT_NE(model->getDisplayCurve(0), nullptr);
    uiTime(0.9);
    EXPECT_NE(model->getDisplayCurve(0), nullptr);
    uiTime(0.2);
    EXPECT_EQ(model->getDisplayCurve(0), nullptr);
    EXPECT_NE(model->getCurve(0), nullptr) << "the plain curve stays";
}

TEST_F(DisplayTest, ZeroTimeoutHidesDisplayCurvesOnceTimePassed)
{
    ASSERT_EQ(makeWithListener("0"), "");
    model->setFrequencyGrid(64, 20.0, 20000.0);
    // With a timeout of 0 the smallest step is too long, so 0.01 s suffices; zero does not mean
    // "no timeout".
    uiTime(0.01);
    EXPECT_EQ(model->getDisplayCurve(0), nullptr);
}

// ---- The dynamics model ----

// H(e^jx) of the RBJ peaking section the test generator builds, in long double.
std::complex<long double> peakAt(double f, double fc, double gain, double bw, double rate)
{
    // The same section as in peakPowerAt, but the complex value is kept: the dynamics branch is
    // added with its phase, which a power could not supply.
    const long double A = std::sqrt((long double)gain);
    const long double w = 2.0L * std::numbers::pi_v<long double> * fc / rate;
    const long double alpha = std::sin(w) * std::sinh(std::log(2.0L) / 2.0L * bw * w / std::sin(w));
    const long double a0 = 1.0L + alpha / A;
    const long double b[3] = {(1.0L + alpha * A) / a0, -2.0L * std::cos(w) / a0, (1.0L - alpha * A) / a0};
    const long double a[2] = {-2.0L * std::cos(w) / a0, (1.0L - alpha / A) / a0};
    const long double x = 2.0L * std::numbers::pi_v<long double> * f / rate;
    using C = std::complex<long double>;
    const C z1 = std::polar(1.0L, -x), z2 = std::polar(1.0L, -2.0L * x);
    return (b[0] + b[1] * z1 + b[2] * z2) / (1.0L + a[0] * z1 + a[1] * z2);
}

// The "fir" generator (0.5, 0.3, 0.2) stands in for the branch's band-pass.
std::complex<long double> firAt(double f, double rate)
{
    const long double x = 2.0L * std::numbers::pi_v<long double> * f / rate;
    return 0.5L + 0.3L * std::polar(1.0L, -x) + 0.2L * std::polar(1.0L, -2.0L * x);
}

class DynamicsModelTest : public DisplayTest
{
protected:
    // Two bands, so that one can move while the other stays static. dyn-gen-index 3 picks the FIR
    // slot of the array, and dyn-param carries the range as an amplitude factor.
    std::string makeDynamic(const char* range)
    {
        return make({{"filter-count", "2"}, {"inactive-timeout", "1"}, {"dyn-gen-index", "3"}}, "1", {},
                    {simpleParam("dyn-param", range),
                     {"ui:level-meter-listener",
                      "dyn",
                      {{"viz-name", "dyn"}, {"group-selector", "ui.selector"}},
                      {}}});
    }
};

TEST_F(DynamicsModelTest, DisplayAddsTheScaledBranchToTheStaticResponse)
{
    // Range 0.25 (-12 dB); the dynamics report gain g for band 0, and k = (range
    // - 1)(1 - g) of the branch (the band-pass of the band's output) is added to
    // the static band.
    ASSERT_EQ(makeDynamic("0.25"), "");
    ASSERT_TRUE(model->hasDynamicsModel());
    constexpr int kPoints = 64;
    model->setFrequencyGrid(kPoints, 20.0, 20000.0);
    struct Case
    {
        double g;
        double time;
    };
    // Frame times must rise, since an older frame is ignored. The factor k is -0.45 for g 0.4,
    // -0.075 for 0.9 and -0.75 for 0. In the last case a branch gain of 1 leaves 1 - 0.75 = 0.25
    // of the band, the full range.
    for (const Case& c : {Case{0.4, 1.0}, Case{0.9, 2.0}, Case{0.0, 3.0}})
    {
        SCOPED_TRACE("g " + std::to_string(c.g));
        meterFrame("dyn", 0, 0, 0, c.time, c.g, c.g);
        const CArray<double>* display = model->getDisplayCurve(0);
        ASSERT_NE(display, nullptr);
        const double k = (0.25 - 1.0) * (1.0 - c.g);
        const int m = display->count();
        ASSERT_GT(m, 10);
        for (int i = 0; i < m; ++i)
        {
            // The band's own point holds its exact frequency.
            const long kExact = std::lround((kPoints - 1) * std::log(1000.0 / 20.0) / std::log(1000.0));
            // 63 * ln 50 / ln 1000 = 35.7, so point 36 holds 1000 Hz instead of the grid's 1036
            // Hz.
            const double f = i == kExact ? 1000.0 : gridFrequency(20.0, 20000.0, kPoints, i);
            // The branch's band-pass hears the band's output: it scales the band.
            const auto band = peakAt(f, 1000.0, 2.0, 1.0, 48000.0);
            const long double want =
                10.0L * std::log10(std::norm(band + (long double)k * firAt(f, 48000.0) * band));
            EXPECT_NEAR((*display)[i], double(want), 1e-9) << i;
        }
        // The sum follows: band 0 as the dynamics make it, band 1 static.
        const CArray<double>* sum = model->getSummary(false);
        const CArray<double>* other = model->getCurve(1);
        ASSERT_NE(sum, nullptr);
        ASSERT_NE(other, nullptr);
        // The sum was fetched without invalidateSum, so the new level itself has to make it stale;
        // otherwise the second and third cases would compare with an old sum.
        for (int i = 0; i < m; ++i)
            EXPECT_NEAR((*sum)[i], (*display)[i] + (*other)[i], 1e-9) << i;
    }
    // Idle dynamics (g = 1) or a flat range draw the static curve.
    meterFrame("dyn", 0, 0, 0, 4.0, 1.0, 1.0);
    // At g = 1 the factor k is 0, and the model hands back the plain curve itself, as the pointer
    // comparison shows, not an equal copy.
    EXPECT_EQ(model->getDisplayCurve(0), model->getCurve(0));
    const CArray<double>* sum = model->getSummary(false);
    const CArray<double>* band = model->getCurve(0);
    ASSERT_NE(sum, nullptr);
    for (int i = 0; i < sum->count(); ++i)
        EXPECT_NEAR((*sum)[i], 2.0 * (*band)[i], 1e-9) << i;
}

TEST_F(DynamicsModelTest, FlatRangeAndExpiredLevelsLeaveTheStaticCurve)
{
    ASSERT_EQ(makeDynamic("1"), "");
    model->setFrequencyGrid(64, 20.0, 20000.0);
    meterFrame("dyn", 0, 0, 0, 1.0, 0.2, 0.2);
    EXPECT_EQ(model->getDisplayCurve(0), model->getCurve(0)) << "a 0 dB range moves nothing";

    // A range set later is picked up; a level that stopped coming no longer counts.
    setSimple(model, "dyn-param", "0.5");
    // k = (0.5 - 1) * (1 - 0.2) = -0.4, so both the display curve and the sum must move.
    meterFrame("dyn", 0, 0, 0, 2.0, 0.2, 0.2);
    const CArray<double>* display = model->getDisplayCurve(0);
    ASSERT_NE(display, nullptr);
    EXPECT_NE(display, model->getCurve(0));
    const double moved = (*model->getSummary(false))[20];
    EXPECT_NE(moved, 2.0 * (*model->getCurve(0))[20]);
    uiTime(1.5);
    // Passing time brings no level frame, so the kept sum is marked stale by hand before it is
    // read again.
    model->invalidateSum();
    EXPECT_NEAR((*model->getSummary(false))[20], 2.0 * (*model->getCurve(0))[20], 1e-12);
}

} // namespace
