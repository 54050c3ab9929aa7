/*
 * Checks second-order sections against the analog prototypes they come from. prototype() evaluates
 * the analog transfer function for a table entry, and the main parameterised test maps each
 * digital frequency onto the analog axis and compares the complex values, so phase and sign count
 * as well as magnitude. Further tests cover what a response comparison misses: the limit at half
 * the rate, stability close to it, rejected input, exact coefficient identities and the sharing of
 * kernel sets in a context. Null-context designs have no kernel set. generate() appends a stage on
 * success and leaves the design alone otherwise, which the count checks rely on.
 */
#include "FilterTestUtil.h"

#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cmath>
#include <string>

using namespace zun;
using zuntest::CValues;
using zuntest::gen;
using zuntest::response;

namespace
{

using cd = std::complex<double>;

struct RBJCase
{
    const char* name;
    // Selects the transfer function in prototype().
    int type;
    // The first three flags choose how Q is derived. inverted marks entries whose numerator is
    // expected with its sign flipped.
    bool isQ, isType2, isGainQ, inverted;
};

// bp0_inv is listed with inverted false because the inversion does not reach the band-pass, so it
// must match the same prototype as bp0.
const RBJCase kGens[] = {
    {"shared::flt.lp", 0, false, false, false, false},
    {"shared::flt.lp_inv", 0, false, false, false, true},
    {"shared::flt.hp", 1, false, false, false, false},
    {"shared::flt.hp_inv", 1, false, false, false, true},
    {"shared::flt.bp0", 2, false, false, false, false},
    {"shared::flt.bp0_inv", 2, false, false, false, false},
    {"shared::flt.bpq", 3, true, false, false, false},
    {"shared::flt.notch", 4, false, false, false, false},
    {"shared::flt.ap", 5, false, false, false, false},
    {"shared::flt.peak", 6, false, false, false, false},
    {"shared::flt.peak_q", 6, true, false, false, false},
    {"shared::flt.peak_t2", 6, false, true, false, false},
    {"shared::flt.peak_gq", 6, false, false, true, false},
    {"shared::flt.ls", 7, false, false, false, false},
    {"shared::flt.ls_q", 7, true, false, false, false},
    {"shared::flt.hs", 8, false, false, false, false},
    {"shared::flt.hs_t2", 8, false, true, false, false},
    {"shared::flt.lmh", 10, false, false, false, false},
};

struct Design
{
    // bw is a width in octaves, or Q itself for isQ entries, and plays no part for isGainQ. gainDb
    // becomes a linear factor before use, so 12 dB is about 3.98.
    double f, gainDb, bw;
};
const Design kDesigns[] = {{30, 12, 1}, {1000, -9, 0.3}, {1000, 6, 2.5}, {8000, 15, 0.7}, {17000, -12, 1.5}};
const double kRates[] = {44100, 48000, 96000, 192000};

// The analog prototype of the cookbook, with s normalised to the centre and the
// Q that the bandwidth rule of the case gives (octaves prewarped by w0 / sin w0
// unless is-type2).
cd prototype(const RBJCase& c, cd s, double w0, double g, double bw)
{
    // A is the square root of the linear gain, so the bell's ratio at the centre, A / Q over 1 /
    // (A * Q), comes to A * A = g.
    const double A = std::sqrt(g);
    double Q;
    // The gain rule is tested first, then Q given directly, with octaves as the fallback. For one
    // octave without prewarp, 2 sinh(ln 2 / 2) is 0.7071 and Q is 1.414.
    if (c.isGainQ)
        Q = g;
    else if (c.isQ)
        Q = bw;
    else
        Q = 1 / (2 * std::sinh(std::log(2.0) / 2 * bw * (c.isType2 ? 1.0 : w0 / std::sin(w0))));
    // Shared by the types that do not shape a gain; the bell and the shelves below build their own
    // denominators.
    const cd d = s * s + s / Q + 1.0;
    const double sign = c.inverted ? -1 : 1;
    switch (c.type)
    {
    case 0: return sign / d;
    case 1: return sign * s * s / d;
    case 2: return (s / Q) / d;
    // Without the 1 / Q factor of type 2 the peak at s = j is Q, where type 2 peaks at 1.
    case 3: return s / d;
    case 4: return (s * s + 1.0) / d;
    case 5: return (s * s - s / Q + 1.0) / d;
    case 6: return (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0);
    // At s = 0 this is A * A = g, at high frequencies it tends to 1, and at s = j its magnitude is
    // A. The next case mirrors it.
    case 7: return A * (s * s + (std::sqrt(A) / Q) * s + A) / (A * s * s + (std::sqrt(A) / Q) * s + 1.0);
    case 8: return A * (A * s * s + (std::sqrt(A) / Q) * s + 1.0) / (s * s + (std::sqrt(A) / Q) * s + A);
    // The low-pass minus the high-pass over the same denominator.
    default: return (1.0 - s * s) / d;
    }
}

class RBJPrototypeTest : public testing::TestWithParam<std::tuple<RBJCase, Design, double>>
{
};

TEST_P(RBJPrototypeTest, SectionIsTheBilinearTransformOfItsPrototype)
{
    const auto& [c, d, fs] = GetParam();
    // Nothing is designed above half the rate, so such a pair would fail the stage count below.
    if (2 * d.f > fs)
        GTEST_SKIP();
    const double g = std::pow(10.0, d.gainDb / 20);
    const CValues v({{"freq", d.f}, {"gain", g}, {"bw", d.bw}});
    CAudioFilterDesign design;
    gen(c.name)->generate(design, v.params(), nullptr, fs);
    ASSERT_EQ(design.stages.count(), 1);
    const CAudioFilterStage& st = *design.stages[0];
    EXPECT_EQ(st.kernelSet, nullptr);
    ASSERT_EQ(st.first.count(), 3);
    // The denominator is normalised to a leading 1 that is not stored, which leaves a1 and a2.
    ASSERT_EQ(st.second.count(), 2);
    const double w0 = 2 * M_PI * d.f / fs;
    // The bilinear transform turns w into tan(w / 2). Dividing by this value puts the design
    // frequency exactly at s = j, where the prototype is centred.
    const double prewarp = std::tan(w0 / 2);
    // Coefficients rounded to doubles move a section's response by about
    // eps / w0^2 (at 30 Hz and 192 kHz some 1e-10): the tolerance is 1e-9 or that.
    const double conditioning = 64 * 2.2e-16 / (w0 * w0);
    // At 30 Hz and 192 kHz w0 is about 0.00098 and the bound becomes roughly 1.5e-8; at 1 kHz and
    // 48 kHz it is below 1e-12 and 1e-9 applies.
    const double tolerance = std::max(1e-9, conditioning);
    for (double f :
         {1.0, 20.0, 0.5 * d.f, 0.9 * d.f, d.f, 1.1 * d.f, 2 * d.f, 1000.0, 10000.0, 20000.0, 0.45 * fs})
    {
        // From half the rate upwards tan(w / 2) diverges and then changes sign, so the mapping no
        // longer holds. Twice 17 kHz is dropped at 44.1 kHz, for instance.
        if (f >= fs / 2)
            continue;
        const double w = 2 * M_PI * f / fs;
        const cd want = prototype(c, cd(0, std::tan(w / 2) / prewarp), w0, g, d.bw);
        const cd got = response(st, w);
        // The error is relative where the response exceeds 1 and absolute below, so deep stop
        // bands and notches do not demand impossible precision.
        const double scale = std::max(1.0, std::abs(want));
        EXPECT_NEAR(got.real(), want.real(), tolerance * scale) << c.name << " at " << f << " Hz";
        EXPECT_NEAR(got.imag(), want.imag(), tolerance * scale) << c.name << " at " << f << " Hz";
    }
    // The asked gain exactly: the bell's peak, the shelves' plateau and half-way point.
    const double tol = std::max(1e-12, conditioning) * std::max(1.0, g);
    if (c.type == 6)
    {
        EXPECT_NEAR(std::abs(response(st, w0)), g, tol);
    }
    if (c.type == 7 || c.type == 8)
    {
        // The plateau lies at DC for the low shelf and at half the rate for the high shelf, with
        // unity at the opposite end. A 12 dB shelf gives 3.98 on the plateau and 1.995, or 6 dB,
        // at w0.
        EXPECT_NEAR(std::abs(response(st, c.type == 7 ? 0.0 : M_PI)), g, tol);
        EXPECT_NEAR(std::abs(response(st, c.type == 7 ? M_PI : 0.0)), 1.0, std::max(1e-12, conditioning));
        EXPECT_NEAR(std::abs(response(st, w0)), std::sqrt(g), tol);
    }
}

INSTANTIATE_TEST_SUITE_P(Cookbook, RBJPrototypeTest,
                         testing::Combine(testing::ValuesIn(kGens), testing::ValuesIn(kDesigns),
                                          testing::ValuesIn(kRates)));

TEST(RBJGenTest, AllPassWithRadiusHasUnitMagnitudeAndPolesAtTheRadius)
{
    // This generator takes bw as the pole radius, so 0.9 must show up as a2 = 0.81.
    const CValues v({{"freq", 3000.0}, {"gain", 1.0}, {"bw", 0.9}});
    CAudioFilterDesign d;
    gen("shared::flt.apr")->generate(d, v.params(), nullptr, 48000);
    ASSERT_EQ(d.stages.count(), 1);
    for (double w = 0.01; w < M_PI; w += 0.1)
        EXPECT_NEAR(std::abs(response(*d.stages[0], w)), 1.0, 1e-12);
    EXPECT_NEAR(d.stages[0]->second[1], 0.81, 1e-15); // pole radius squared
}

TEST(RBJGenTest, FrequencyUpToHalfTheRateIsDesigned)
{
    CAudioFilterDesign d;
    gen("shared::flt.lp")
        ->generate(d, CValues({{"freq", 24000.0}, {"gain", 1.0}, {"bw", 1.0}}).params(), nullptr, 48000);
    EXPECT_EQ(d.stages.count(), 1);
    // Without emptying the design the stage from the first call would still be counted after the
    // rejected one.
    d.clear();
    gen("shared::flt.lp")
        ->generate(d, CValues({{"freq", 24000.5}, {"gain", 1.0}, {"bw", 1.0}}).params(), nullptr, 48000);
    EXPECT_EQ(d.stages.count(), 0);
}

// Close to half the rate the octave rule's prewarp w0 / sin w0 grows without
// bound (the equaliser's low-pass bands use this rule): the low-pass there is
// still finite, has no pole outside the unit circle, rings out within a
// fraction of a second and passes DC at unity.
TEST(RBJGenTest, NearHalfTheRateTheLowPassStaysStable)
{
    const double fs = 44100;
    // At 0.49 of the rate w0 / sin w0 is about 49, so a width of 5 octaves acts like some 245 in
    // the octave rule.
    for (const char* name : {"shared::flt.lp"})
        for (double edge : {0.45, 0.49, 0.4989, 0.49999, 0.5})
            for (double bw : {0.05, 1.9, 5.0})
            {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(edge) + " fs, " +
                             std::to_string(bw) + " oct");
                CAudioFilterDesign d;
                gen(name)->generate(d, CValues({{"freq", edge * fs}, {"gain", 4.0}, {"bw", bw}}).params(),
                                    nullptr, fs);
                ASSERT_EQ(d.stages.count(), 1);
                const CAudioFilterStage& st = *d.stages[0];
                ASSERT_EQ(st.second.count(), 2);
                const double a1 = st.second[0], a2 = st.second[1];
                for (int i = 0; i < 3; ++i)
                    ASSERT_TRUE(std::isfinite(st.first[i]));
                ASSERT_TRUE(std::isfinite(a1) && std::isfinite(a2));
                // The roots of z^2 + a1 z + a2.
                const cd root = std::sqrt(cd(a1 * a1 - 4 * a2));
                // The complex square root covers two real poles and a conjugate pair alike; the
                // pole farther from the origin decides.
                const double radius = std::max(std::abs((-a1 + root) / 2.0), std::abs((-a1 - root) / 2.0));
                // A pole at -1 may remain, as at exactly half the rate: the zeros
                // there cancel it, which the impulse response below shows.
                EXPECT_LE(radius, 1 + 1e-12);
                // The impulse response, run out for 0.4 s.
                double x1 = 0, x2 = 0, y1 = 0, y2 = 0, peak = 0, last = 0;
                for (int n = 0; n < int(0.4 * fs); ++n)
                {
                    const double x = n == 0 ? 1.0 : 0.0;
                    const double y =
                        st.first[0] * x + st.first[1] * x1 + st.first[2] * x2 - a1 * y1 - a2 * y2;
                    // The older samples are overwritten first; in the reverse order x2 and y2
                    // would receive the current sample.
                    x2 = x1, x1 = x, y2 = y1, y1 = y;
                    peak = std::max(peak, std::fabs(y));
                    // Only the last 0.05 s counts as the tail. It is compared with the peak, so
                    // the check does not depend on the section's overall level.
                    if (n >= int(0.35 * fs))
                        last = std::max(last, std::fabs(y));
                }
                EXPECT_LT(last, 1e-6 * peak);
                EXPECT_NEAR(std::abs(response(st, 0.0)), 1.0, 1e-9);
            }
}

TEST(RBJGenTest, MissingOrOutOfRangeValuesDesignNothing)
{
    // One design collects every attempt, so a single stage added by mistake shows up in the final
    // count.
    CAudioFilterDesign d;
    auto* lp = gen("shared::flt.lp");
    lp->generate(d, CValues({{"freq", 1000.0}, {"gain", 1.0}}).params(), nullptr, 48000);
    lp->generate(d, CValues({{"gain", 1.0}, {"bw", 1.0}}).params(), nullptr, 48000);
    CValues bad({{"freq", 1000.0}, {"gain", 1.0}, {"bw", 1.0}});
    // Three values occupy indices 0 to 2, so 3 is the first one past the end, and -1 below tests
    // the other side.
    bad.setIndex("bw", 3);
    lp->generate(d, bad.params(), nullptr, 48000);
    bad.setIndex("bw", -1);
    lp->generate(d, bad.params(), nullptr, 48000);
    EXPECT_EQ(d.stages.count(), 0);
    EXPECT_EQ(d.latency, 0u);
}

TEST(RBJGenTest, UnitBellIsTheIdentity)
{
    CAudioFilterDesign d;
    gen("shared::flt.peak")
        ->generate(d, CValues({{"freq", 1000.0}, {"gain", 1.0}, {"bw", 1.0}}).params(), nullptr, 48000);
    const CAudioFilterStage& s = *d.stages[0];
    // With g = 1 the factor A is 1 and the bell's numerator equals its denominator, so the stored
    // coefficients must agree pairwise.
    EXPECT_DOUBLE_EQ(s.first[1], s.second[0]);
    EXPECT_DOUBLE_EQ(s.first[2], s.second[1]);
    EXPECT_DOUBLE_EQ(s.first[0], 1.0);
}

TEST(RBJGenTest, InversionFlipsOnlyPassNumerators)
{
    const CValues v({{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}});
    // The third element says whether the inverted generator negates the numerator. The comparison
    // can be exact because changing a sign does not round, and the denominator must stay the same
    // in either case.
    for (auto [plain, inv, flips] : {std::tuple{"shared::flt.lp", "shared::flt.lp_inv", true},
                                     std::tuple{"shared::flt.hp", "shared::flt.hp_inv", true},
                                     std::tuple{"shared::flt.bp0", "shared::flt.bp0_inv", false}})
    {
        CAudioFilterDesign a, b;
        gen(plain)->generate(a, v.params(), nullptr, 48000);
        gen(inv)->generate(b, v.params(), nullptr, 48000);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(b.stages[0]->first[i], flips ? -a.stages[0]->first[i] : a.stages[0]->first[i]) << plain;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(b.stages[0]->second[i], a.stages[0]->second[i]);
    }
}

TEST(RBJGenTest, KernelSetsFollowTheTypeAndAreSharedInTheContext)
{
    CKORVAContextTable context;
    const CValues v({{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}});
    // The order matters: the checks after the loop address the two band-passes as stages 2 and 3,
    // and the bell and low shelf as 5 and 6.
    const std::pair<const char*, const CKORVAKernelRecord*> kinds[] = {
        {"shared::flt.lp", &g_korvaFltBiqLP},       {"shared::flt.hp", &g_korvaFltBiqHP},
        {"shared::flt.bp0", &g_korvaFltBiqBP},      {"shared::flt.bpq", &g_korvaFltBiqBP},
        {"shared::flt.notch", &g_korvaFltBiqNotch}, {"shared::flt.peak", &g_korvaFltBiqCommon},
        {"shared::flt.ls", &g_korvaFltBiqCommon},
    };
    CAudioFilterDesign d;
    for (auto [name, process] : kinds)
    {
        gen(name)->generate(d, v.params(), &context, 48000);
        // generate() appends, so the last stage is the one just made.
        const CKORVAKernelSet* set = d.stages[d.stages.count() - 1]->kernelSet;
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->process, process) << name;
        EXPECT_EQ(set->init, &g_korvaFltBiqI);
        EXPECT_EQ(set->update, &g_korvaFltBiqU);
        EXPECT_EQ(set->stateSize, 224u);
    }
    EXPECT_EQ(d.stages[5]->kernelSet, d.stages[6]->kernelSet); // one entry per kind
    EXPECT_EQ(d.stages[2]->kernelSet, d.stages[3]->kernelSet);
    // Seven designs need only five sets, since the band-passes share one and the bell and shelf
    // another.
    EXPECT_EQ(context.getFilterWorkspace()->kernelSetCount(), 5);
    EXPECT_NE(context.getFilterWorkspace()->findKernelSet(15), nullptr);
}

TEST(RBJGenTest, TypeOutsideTheTableFailsInit)
{
    // g_sharedObject is used directly below without a call to gen() first, so the tree is
    // requested here.
    zuntest::sharedTree();
    for (const char* type : {"11", "-1"})
    {
        CObject* child = nullptr;
        CError* e = g_sharedObject->addChild(child, "audio:fltgen-rbj", "bad", false);
        ASSERT_EQ(e, nullptr);
        // The type is judged in init(), not here; an error from setAttr would only be discarded.
        zun::deleteError(child->setAttr("type", type, false));
        const std::string message = zuntest::text(child->init());
        EXPECT_NE(message.find(std::string("Invalid filter type '") + type + "' specified."),
                  std::string::npos)
            << message;
        // The child still has to be released by the test after its init has failed.
        child->release();
    }
}

} // namespace
