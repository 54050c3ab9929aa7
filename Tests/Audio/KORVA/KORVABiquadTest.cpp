/*
 * Checks the KORVA biquad and one-pole filter kernels sample by sample against references computed
 * in long double, and checks single properties such as exact pass-through, ramp length and
 * continuity. A test first runs an init kernel to fill a state block, then a signal kernel that
 * filters samples and carries its memory in that block. An update kernel starts a cosine ramp from
 * the current coefficients to new ones; an update that arrives during a ramp waits until that ramp
 * ends. In the comparison tests the reference must get the same init, samples and updates in the
 * same order as the kernel, or the two drift apart. Several tests also read ramp counters and
 * coefficients straight from fixed offsets in the state block, so they depend on its layout.
 */
#include "KORVATestUtil.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cmath>
#include <random>

using namespace zun;
using zuntest::KORVAFixture;

namespace
{

// The section and its ramp written from the equations, in long double, one sample
// at a time: the reference the kernels are held against.
struct RefBiquad
{
    int variant = 0; // 0 common, 1 lp, 2 hp, 3 bp, 4 notch
    // Coefficients in use, the target of the running ramp, and the latest set that arrived while a
    // ramp was running. Each holds b0, b1, b2, then a1 and a2 negated.
    long double cur[5] = {}, tgt[5] = {}, pend[5] = {};
    // w1 and w2 are the delay memory of the main chain, which carries on after a ramp. o1 and o2
    // keep the old section going beside it and matter only during a ramp.
    long double w1 = 0, w2 = 0, o1 = 0, o2 = 0;
    int L = 0, remaining = 0, n = 0; // n: index of the ramp sample
    bool pending = false;
    bool far = false; // the running ramp crossfades the two sections

    // Negating a1 and a2 here lets the recursion add its feedback terms: kSetA's a1 of -1.561 is
    // stored as +1.561.
    static void load(long double* dst, const std::vector<double>& p)
    {
        dst[0] = p[0], dst[1] = p[1], dst[2] = p[2], dst[3] = -(long double)p[3], dst[4] = -(long double)p[4];
    }
    // Applies the numerator to the new memory value w and the two previous ones, a and b. The
    // special variants build their fixed zeros in, so lp, hp and bp read only c[0], and notch
    // reads c[0] and c[1]; the other numerator entries of a set have no effect there.
    long double out(long double w, long double a, long double b, const long double* c) const
    {
        switch (variant)
        {
        case 0: return c[0] * w + c[1] * a + c[2] * b;
        case 1: return c[0] * (w + 2 * a + b);
        case 2: return c[0] * (w - 2 * a + b);
        case 3: return c[0] * (w - b);
        default: return c[0] * (w + b) + c[1] * a;
        }
    }
    void init(const std::vector<double>& p, double fs)
    {
        load(cur, p);
        w1 = w2 = o1 = o2 = 0;
        remaining = 0;
        pending = false;
        L = int(std::floor(0.025 * fs + 0.5));
    }
    // A(1) / A(-1): tan^2(w0 / 2) of the poles (warped), whatever their damping.
    static long double warped(const long double* c) { return (1 - c[3] - c[4]) / (1 + c[3] - c[4]); }
    // Needs cur and w1/w2 to be final, because it compares against cur and copies the memory, so
    // both chains leave from the same point.
    void start(const long double* set)
    {
        // More than two octaves apart (warped).
        const long double a = warped(cur), b = warped(set);
        // The values are squared tangents, so a factor of 16 is a factor of 4 in frequency, or two
        // octaves. kSetA gives about 0.025 and kSetD gives 9, so that ramp is far; kSetA against
        // kSetB (about 0.0055) is a factor of about 4.5 and is not.
        far = a > 0 && b > 0 && (b > 16 * a || a > 16 * b);
        for (int i = 0; i < 5; ++i)
            tgt[i] = set[i];
        o1 = w1, o2 = w2;
        remaining = L;
        n = 0;
    }
    void update(const std::vector<double>& p)
    {
        long double set[5];
        load(set, p);
        // A running ramp is never redirected. The set is parked in pend, overwriting one already
        // parked, so only the last update before the ramp ends takes effect.
        if (remaining)
        {
            pending = true;
            for (int i = 0; i < 5; ++i)
                pend[i] = set[i];
            return;
        }
        start(set);
    }
    long double step(long double x)
    {
        if (!remaining)
        {
            const long double w = x + cur[3] * w1 + cur[4] * w2;
            const long double y = out(w, w1, w2, cur);
            w2 = w1, w1 = w;
            return y;
        }
        // Raised-cosine weights with p + q = 1. For L = 1200, n = 0 gives p = 1 and q = 0, so the
        // first ramp sample is purely the old filter; n = 600 gives 0.5 each. q stays just below 1
        // on the last ramp sample, and the next sample is the first to use the target alone.
        const long double c = 0.5L * std::cos((long double)n * M_PIl / L);
        const long double p = c + 0.5L, q = 0.5L - c;
        const long double wA = x + cur[3] * o1 + cur[4] * o2;
        const long double yA = out(wA, o1, o2, cur);
        // The main chain interpolates the coefficients, or, where the poles
        // move far, runs the new section from the old one's memory.
        long double mix[5];
        for (int i = 0; i < 5; ++i)
            mix[i] = far ? tgt[i] : p * cur[i] + q * tgt[i];
        const long double wB = x + mix[3] * w1 + mix[4] * w2;
        const long double yB = out(wB, w1, w2, mix);
        // Both memories must shift before the end-of-ramp check, since a parked update restarts
        // there and copies w1 and w2 into o1 and o2.
        o2 = o1, o1 = wA, w2 = w1, w1 = wB;
        ++n;
        if (--remaining == 0)
        {
            // The target becomes current before a parked set starts, so the next ramp leaves from
            // where this one ended. The sample returned below still uses this ramp's weights.
            for (int i = 0; i < 5; ++i)
                cur[i] = tgt[i];
            if (pending)
            {
                pending = false;
                start(pend);
            }
        }
        return p * yA + q * yB;
    }
};

// The order must match the variant numbers in RefBiquad::out, because the test parameter indexes
// this array and selects the reference equation.
const CKORVAKernelRecord* const kVariants[5] = {&g_korvaFltBiqCommon, &g_korvaFltBiqLP, &g_korvaFltBiqHP,
                                                &g_korvaFltBiqBP, &g_korvaFltBiqNotch};

// Stable sections (b0, b1, b2, a1, a2): a low-pass, a bell, a resonant one.
const std::vector<double> kSetA{0.0200833656, 0.0401667312, 0.0200833656, -1.5610180758, 0.6413515381};
const std::vector<double> kSetB{1.0316, -1.8730, 0.8622, -1.8730, 0.8938};
// The pole radius is sqrt(0.985), about 0.992, so this section rings for hundreds of samples.
const std::vector<double> kSetC{0.25, -0.1, 0.3, -1.96, 0.985};
// A bell high up: its poles lie far (warped) from the others'.
const std::vector<double> kSetD{1.4, 1.1, 0.45, 1.2, 0.5};

// The fixed seed makes a run repeatable, but the distribution's algorithm is up to the standard
// library, so no test should hard-code these samples.
std::vector<double> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(rng);
    return v;
}

class BiquadVariantTest : public KORVAFixture, public testing::WithParamInterface<int>
{
};

TEST_P(BiquadVariantTest, SteadyAndRampingOutputFollowsTheLongDoubleReference)
{
    const int variant = GetParam();
    const double fs = 48000;
    double* state = block(28);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, block(5, kSetA), fs);
    RefBiquad ref;
    ref.variant = variant;
    ref.init(kSetA, fs);

    const std::vector<double> x = noise(6000, 7u + unsigned(variant));
    const std::vector<size_t> pieces{1, 17, 512, 3, 256};
    std::vector<double> got;
    std::vector<long double> want;
    size_t at = 0;
    int segment = 0;
    // Updates land in the steady state, mid-ramp (twice: only the last counts) and
    // right at block edges; the last moves far, where the ramp crossfades.
    const std::vector<std::vector<double>> sets{kSetB, kSetC, kSetA, kSetD};
    // With L = 1200 the first ramp covers samples 700 to 1899. The sets sent at 1200 and 1500 both
    // wait, and the second, kSetA, ramps from 1900 to 3099. kSetD then starts from the steady
    // state at 4000 and is done by 5200, which leaves steady samples to compare.
    for (size_t cut : {size_t(700), size_t(1200), size_t(1500), size_t(4000), x.size()})
    {
        const std::vector<double> part(x.begin() + long(at), x.begin() + long(cut));
        const std::vector<double> y = run(*kVariants[variant], state, part, pieces);
        got.insert(got.end(), y.begin(), y.end());
        for (double v : part)
            want.push_back(ref.step(v));
        at = cut;
        if (segment < int(sets.size()))
        {
            // Kernel and reference take the update at the same sample index, after both have
            // consumed the whole part.
            context.runParamKernel(&g_korvaFltBiqU, 5, state, block(5, sets[segment]), fs);
            ref.update(sets[segment]);
            ++segment;
        }
    }
    // Stops the test on a length mismatch, so the loop below cannot index past the end of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], double(want[i]), 1e-9 * (1 + std::fabs(double(want[i])))) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Variants, BiquadVariantTest, testing::Range(0, 5));

using BiquadKernelTest = KORVAFixture;

// With b0 = 1 and the rest zero there is nothing to round, so exact equality is the right check.
TEST_F(BiquadKernelTest, UnitSectionPassesInputUnchanged)
{
    double* state = block(28);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, block(5, {1, 0, 0, 0, 0}), 44100);
    const std::vector<double> x = noise(100, 3);
    EXPECT_EQ(run(g_korvaFltBiqCommon, state, x), x);
}

TEST_F(BiquadKernelTest, InitSetsRampLengthAndClearsMemory)
{
    double* state = block(28);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, block(5, kSetB), 48000);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(state + 27)[1], 1200u);
    EXPECT_EQ(state[3], -kSetB[3]); // feedback stored negated
    context.runParamKernel(&g_korvaFltBiqI, 5, state, block(5, kSetB), 44100);
    // 0.025 * 44100 is 1102.5, which rounds up to 1103. The second init on the same block also
    // shows that the length is rewritten.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(state + 27)[1], 1103u);
}

TEST_F(BiquadKernelTest, UpdateStartsWithTheOldFilterExactlyAndEndsOnTheNewOne)
{
    const double fs = 48000;
    double* state = block(28);
    double* fresh = block(28);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, block(5, kSetA), fs);
    const std::vector<double> x = noise(3000, 11);
    const std::vector<double> head(x.begin(), x.begin() + 500);
    (void)run(g_korvaFltBiqCommon, state, head);
    // What the old filter alone would give next.
    std::vector<double> copy(state, state + 28);
    // The copy is taken after the head has run and before the update, so it continues from the
    // same memory with the old coefficients.
    double* oldState = block(28, copy);
    const std::vector<double> tail(x.begin() + 500, x.end());
    const std::vector<double> oldOut = run(g_korvaFltBiqCommon, oldState, tail);
    context.runParamKernel(&g_korvaFltBiqU, 5, state, block(5, kSetB), fs);
    const std::vector<double> y = run(g_korvaFltBiqCommon, state, tail);
    // Exact equality holds because the new filter's weight is zero on the first ramp sample.
    EXPECT_EQ(y[0], oldOut[0]);
    // 1200 samples later the section runs the new coefficients in the steady state.
    EXPECT_EQ(reinterpret_cast<int32_t*>(state + 21)[0], 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(state[i], i < 3 ? kSetB[size_t(i)] : -kSetB[size_t(i)]);
    (void)fresh;
}

TEST_F(BiquadKernelTest, TwoUpdatesDuringARampUseOnlyTheSecondAfterIt)
{
    const double fs = 48000;
    double* state = block(28);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, block(5, kSetA), fs);
    context.runParamKernel(&g_korvaFltBiqU, 5, state, block(5, kSetB), fs);
    (void)run(g_korvaFltBiqCommon, state, noise(100, 1));
    context.runParamKernel(&g_korvaFltBiqU, 5, state, block(5, kSetA), fs);
    context.runParamKernel(&g_korvaFltBiqU, 5, state, block(5, kSetC), fs);
    (void)run(g_korvaFltBiqCommon, state, noise(1100, 2)); // the first ramp ends at sample 1200
    // 100 + 1100 samples finish the first ramp exactly, and the waiting set starts a full new one
    // at once, so the counter reads 1200 again instead of 0.
    EXPECT_EQ(reinterpret_cast<int32_t*>(state + 21)[0], 1200);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(state[9 + i], i < 3 ? kSetC[size_t(i)] : -kSetC[size_t(i)]);
    // The first ramp's target, kSetB, is now the current set; kSetA, sent in between, was replaced
    // before it could start.
    EXPECT_EQ(state[0], kSetB[0]);
    (void)run(g_korvaFltBiqCommon, state, noise(1200, 3));
    EXPECT_EQ(reinterpret_cast<int32_t*>(state + 21)[0], 0);
    EXPECT_EQ(state[0], kSetC[0]);
}

// A sine through a ramp between very different sections moves no faster than the
// two steady filters would allow: no step, no NaN.
TEST_F(BiquadKernelTest, RampIsContinuous)
{
    const double fs = 44100, f = 300;
    double* state = block(28);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, block(5, kSetC), fs);
    std::vector<double> x(40000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2 * M_PI * f * double(i) / fs);
    std::vector<double> y =
        run(g_korvaFltBiqCommon, state, std::vector<double>(x.begin(), x.begin() + 20000));
    double steadyPeak = 0;
    // Skips the first 10000 samples so that the start-up ringing of kSetC does not count as steady
    // level.
    for (size_t i = 10000; i < y.size(); ++i)
        steadyPeak = std::max(steadyPeak, std::fabs(y[i]));
    context.runParamKernel(&g_korvaFltBiqU, 5, state, block(5, kSetA), fs);
    const std::vector<double> z =
        run(g_korvaFltBiqCommon, state, std::vector<double>(x.begin() + 20000, x.end()));
    y.insert(y.end(), z.begin(), z.end());
    double peak = 0, step = 0;
    for (size_t i = 10000; i < y.size(); ++i)
    {
        // Needed before the maxima: std::max(peak, NaN) returns peak, so a NaN would otherwise go
        // unnoticed.
        ASSERT_TRUE(std::isfinite(y[i]));
        peak = std::max(peak, std::fabs(y[i]));
        step = std::max(step, std::fabs(y[i] - y[i - 1]));
    }
    // A sine of amplitude P changes by at most P 2 pi f / fs per sample.
    const double bound = peak * 2 * M_PI * f / fs;
    EXPECT_LE(step, 1.5 * bound);
    // Keeps the step check meaningful, since a burst during the ramp would raise peak and with it
    // the bound on step.
    EXPECT_LE(peak, 1.5 * steadyPeak + 1.0);
}

// One-pole: the equations again, in long double.
struct RefOnePole
{
    int variant = 0; // 0 lp, 1 hp, 2 hp with gain
    long double k = 0, g = 0, y = 0, tk = 0, tg = 0, pk = 0, pg = 0;
    int L = 0, remaining = 0, n = 0;
    bool pending = false;
    void init(const std::vector<double>& p, double fs)
    {
        // The gain divides by p[2], so sets given to this reference need a non-zero one. {0.3,
        // -0.2, -0.8} gives k = 0.2 and g = 0.25.
        k = (long double)p[2] + 1, g = (long double)p[1] / p[2], y = 0, remaining = 0, pending = false;
        L = int(std::floor(0.015 * fs + 0.5));
    }
    void update(const std::vector<double>& p)
    {
        const long double nk = (long double)p[2] + 1, ng = (long double)p[1] / p[2];
        if (remaining)
        {
            pending = true, pk = nk, pg = ng;
            return;
        }
        tk = nk, tg = ng, remaining = L, n = 0;
    }
    long double step(long double x)
    {
        if (!remaining)
        {
            y += k * (x - y);
            return variant == 0 ? y : variant == 1 ? x - y : g * (x - y);
        }
        const long double c = 0.5L * std::cos((long double)n * M_PIl / L);
        const long double p = c + 0.5L, q = 0.5L - c;
        // Unlike the biquad, there is one memory value and no second chain: the ramp only
        // interpolates k, and g for the gain variant. The output below uses y after this step.
        y += (p * k + q * tk) * (x - y);
        const long double out = variant == 0 ? y : variant == 1 ? x - y : (p * g + q * tg) * (x - y);
        ++n;
        if (--remaining == 0)
        {
            k = tk;
            if (variant == 2)
                g = tg;
            if (pending)
                pending = false, tk = pk, tg = pg, remaining = L, n = 0;
        }
        return out;
    }
};

class OnePoleVariantTest : public KORVAFixture, public testing::WithParamInterface<int>
{
};

TEST_P(OnePoleVariantTest, FollowsTheLongDoubleReferenceAcrossRamps)
{
    const int variant = GetParam();
    const CKORVAKernelRecord* records[3] = {&g_korvaFltLP1, &g_korvaFltHP1, &g_korvaFltHP1G};
    const double fs = 44100;
    const std::vector<std::vector<double>> sets{{0.3, -0.2, -0.8}, {0.9, -0.5, -0.4}, {0.1, -0.05, -0.97}};
    double* state = block(16);
    context.runParamKernel(&g_korvaFltLPHP1I, 3, state, block(3, sets[0]), fs);
    RefOnePole ref;
    ref.variant = variant;
    ref.init(sets[0], fs);
    const std::vector<double> x = noise(3000, 21);
    std::vector<double> got;
    std::vector<long double> want;
    size_t at = 0;
    int s = 1;
    // Ramps last 662 samples here. The one begun at 300 ends at 962, where the set sent at 500
    // takes over until 1624; the set sent at 1500 then runs until 2286. The update after the last
    // part is not followed by samples.
    for (size_t cut : {size_t(300), size_t(500), size_t(1500), x.size()})
    {
        const std::vector<double> part(x.begin() + long(at), x.begin() + long(cut));
        const std::vector<double> y = run(*records[variant], state, part, {5, 64, 1});
        got.insert(got.end(), y.begin(), y.end());
        for (double v : part)
            want.push_back(ref.step(v));
        at = cut;
        const std::vector<double>& next = sets[size_t(s++ % 3)];
        context.runParamKernel(&g_korvaFltLPHP1U, 3, state, block(3, next), fs);
        ref.update(next);
    }
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], double(want[i]), 1e-12) << "sample " << i;
    EXPECT_EQ(reinterpret_cast<uint32_t*>(state + 15)[1], 662u);
}

INSTANTIATE_TEST_SUITE_P(Variants, OnePoleVariantTest, testing::Range(0, 3));

TEST_F(BiquadKernelTest, OnePoleWithUnitFactorPassesOrRemovesEverything)
{
    const std::vector<double> x = noise(50, 4);
    double* state = block(16);
    // By RefOnePole's formula the gain would be 0 / 0 for this set, so only the two variants that
    // do not use it are run.
    context.runParamKernel(&g_korvaFltLPHP1I, 3, state, block(3, {1, 0, 0}), 48000); // k = 1
    // y + (x - y) is x up to one rounding.
    const std::vector<double> lp = run(g_korvaFltLP1, state, x);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(lp[i], x[i], 4e-16);
    // Reuses the state left by the low-pass run. With k = 1 the old y cancels up to rounding, so
    // no new init is needed.
    for (double v : run(g_korvaFltHP1, state, x))
        EXPECT_NEAR(v, 0.0, 4e-16);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(state + 15)[1], 720u);
}

TEST_F(BiquadKernelTest, ZeroCountLeavesStateUnchanged)
{
    double* state = block(28);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, block(5, kSetB), 48000);
    // Leaves a ramp freshly started, so a wrongly advanced ramp counter would show up in the
    // comparison as well as a change in the filter memory.
    context.runParamKernel(&g_korvaFltBiqU, 5, state, block(5, kSetA), 48000);
    const std::vector<double> before(state, state + 28);
    context.runSignalKernel(&g_korvaFltBiqCommon, 0, block(1), state, block(1));
    EXPECT_EQ(std::vector<double>(state, state + 28), before);
}

} // namespace
