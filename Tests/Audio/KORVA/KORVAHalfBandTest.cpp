#include "KORVATestUtil.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/KORVA/KORVAHalfBand_p.h"
#include "FFT/FFTCpu.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace zun;
using zuntest::KORVAFixture;

namespace
{

// H(z) = 0.5 (A(z^2) + z^-1 B(z^2)) as plain difference equations: each section
// y[n] = a (u[n] - y[n-2]) + u[n-2]. In long double it is the exact response; in
// double it is the kernel's arithmetic, operation for operation, one branch and
// one section at a time.
template <class T>
std::vector<T> reference(const std::vector<double>& a, const std::vector<double>& b,
                         const std::vector<double>& x)
{
    const auto branch = [&](const std::vector<double>& c)
    {
        std::vector<T> u(x.begin(), x.end());
        for (double coef : c)
        {
            std::vector<T> y(u.size());
            for (size_t n = 0; n < u.size(); ++n)
            {
                const T u2 = n >= 2 ? u[n - 2] : 0, y2 = n >= 2 ? y[n - 2] : 0;
                y[n] = coef * (u[n] - y2) + u2;
            }
            u.swap(y);
        }
        return u;
    };
    const std::vector<T> A = branch(a), B = branch(b);
    std::vector<T> out(x.size());
    for (size_t n = 0; n < x.size(); ++n)
        out[n] = T(0.5) * (A[n] + (n >= 1 ? B[n - 1] : 0));
    return out;
}

std::vector<double> coefficients(int k, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(0.0, 0.97);
    std::vector<double> c(size_t(2 * k));
    for (double& v : c)
        v = d(rng);
    return c;
}

// The exact passes unless a test asks for the fused ones; put back after it.
class HalfBandSizeTest : public KORVAFixture, public testing::WithParamInterface<int>
{
protected:
    void SetUp() override { m_fused = halfBandFused.exchange(false); }
    void TearDown() override
    {
        halfBandFused = m_fused;
        KORVAFixture::TearDown();
    }

    double* initState(const std::vector<double>& c)
    {
        const int k = GetParam();
        double* state = block(size_t(10 * (k + 1)));
        context.runParamKernel(&g_korvaFltHBFInit[k - 1], uint32_t(2 * k), state, block(c.size(), c), 96000);
        return state;
    }

private:
    bool m_fused = false;
};

TEST_P(HalfBandSizeTest, MatchesTheDifferenceEquationsAcrossBlockSplits)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k));
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(4000);
    for (double& v : x)
        v = d(rng);
    const std::vector<long double> want = reference<long double>(
        std::vector<double>(c.begin(), c.begin() + k), std::vector<double>(c.begin() + k, c.end()), x);
    const std::vector<double> whole = run(g_korvaFltHBF[k - 1], initState(c), x);
    const std::vector<double> split = run(g_korvaFltHBF[k - 1], initState(c), x, {1, 2, 3, 511, 7});
    for (size_t n = 0; n < x.size(); ++n)
    {
        ASSERT_NEAR(whole[n], double(want[n]), 1e-12) << "sample " << n;
        ASSERT_EQ(split[n], whole[n]) << "sample " << n;
    }
}

// The two branches share registers in the kernel; each must still compute what a
// lone scalar branch computes, to the bit, across block splits.
TEST_P(HalfBandSizeTest, GivesTheScalarSectionsBits)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 40);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(3000);
    for (double& v : x)
        v = d(rng);
    x[10] = 1.0;
    std::fill(x.begin() + 1000, x.begin() + 1400, 0.0);
    const std::vector<double> want = reference<double>(std::vector<double>(c.begin(), c.begin() + k),
                                                       std::vector<double>(c.begin() + k, c.end()), x);
    const std::vector<double> got = run(g_korvaFltHBF[k - 1], initState(c), x, {5, 1, 512, 64});
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0);
}

TEST_P(HalfBandSizeTest, ZeroCoefficientsAreTwoSampleDelays)
{
    const int k = GetParam();
    std::vector<double> x(64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = double(i + 1);
    const std::vector<double> y =
        run(g_korvaFltHBF[k - 1], initState(std::vector<double>(size_t(2 * k), 0.0)), x);
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double a = n >= size_t(2 * k) ? x[n - size_t(2 * k)] : 0;
        const double b = n >= size_t(2 * k + 1) ? x[n - size_t(2 * k) - 1] : 0;
        EXPECT_EQ(y[n], 0.5 * (a + b)) << n;
    }
}

TEST_P(HalfBandSizeTest, CoefficientChangeRestartsFromSilence)
{
    const int k = GetParam();
    const std::vector<double> c1 = coefficients(k, 5), c2 = coefficients(k, 6);
    double* state = initState(c1);
    std::vector<double> x(300, 0.25);
    (void)run(g_korvaFltHBF[k - 1], state, x);
    // The update record of the set is the init record.
    context.runParamKernel(&g_korvaFltHBFInit[k - 1], uint32_t(2 * k), state, block(c2.size(), c2), 96000);
    EXPECT_EQ(run(g_korvaFltHBF[k - 1], state, x), run(g_korvaFltHBF[k - 1], initState(c2), x));
}

// The two-channel runs: an interpolator's output (odd samples +0) in the up
// form, a decimator's parity in the thinned form. Against the difference
// equations in double, bit for bit; each block either runs the pair kernel or
// the record per channel (the fallback the module takes).
class HalfBandPairTest : public HalfBandSizeTest
{
protected:
    void SetUp() override
    {
        HalfBandSizeTest::SetUp();
        if (fftDispatchLevel.load() < 4)
            GTEST_SKIP() << "no AVX: the pair runs are refused";
    }

    static std::vector<double> randomSignal(size_t n, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> d(-1, 1);
        std::vector<double> x(n);
        for (double& v : x)
            v = d(rng);
        return x;
    }

    // x + x at even positions, +0 at odd ones, as the interpolator writes.
    static std::vector<double> stuffed(const std::vector<double>& x)
    {
        std::vector<double> y(2 * x.size(), 0.0);
        for (size_t i = 0; i < x.size(); ++i)
            y[2 * i] = x[i] + x[i];
        return y;
    }

    std::vector<double> want(const std::vector<double>& c, const std::vector<double>& x)
    {
        const int k = GetParam();
        return reference<double>(std::vector<double>(c.begin(), c.begin() + k),
                                 std::vector<double>(c.begin() + k, c.end()), x);
    }

    // Both channels through the blocks of `lengths` (repeated until the end):
    // up form (parity -1) or thinned; whether every pair run was taken.
    bool runPair(double* stateA, double* stateB, const std::vector<double>& xA, const std::vector<double>& xB,
                 std::vector<double>& yA, std::vector<double>& yB, int parity,
                 const std::vector<size_t>& lengths)
    {
        const int k = GetParam();
        yA.assign(xA.size(), -1.0);
        yB.assign(xB.size(), -1.0);
        bool taken = true;
        for (size_t at = 0, i = 0; at < xA.size(); ++i)
        {
            const size_t n = std::min(lengths[i % lengths.size()], xA.size() - at);
            const double* inA =
                block(n, std::vector<double>(xA.begin() + long(at), xA.begin() + long(at + n)));
            const double* inB =
                block(n, std::vector<double>(xB.begin() + long(at), xB.begin() + long(at + n)));
            double* outA = block(n);
            double* outB = block(n);
            const bool ran = parity < 0
                                 ? korvaRunHalfBandPair(&g_korvaFltHBF[k - 1], uint32_t(n), outA, stateA, inA,
                                                        outB, stateB, inB)
                                 : korvaRunHalfBandPairThinned(&g_korvaFltHBF[k - 1], uint32_t(n), parity,
                                                               outA, stateA, inA, outB, stateB, inB);
            if (!ran)
            {
                taken = false;
                context.runSignalKernel(&g_korvaFltHBF[k - 1], uint32_t(n), outA, stateA,
                                        const_cast<double*>(inA));
                context.runSignalKernel(&g_korvaFltHBF[k - 1], uint32_t(n), outB, stateB,
                                        const_cast<double*>(inB));
            }
            std::copy(outA, outA + n, yA.begin() + long(at));
            std::copy(outB, outB + n, yB.begin() + long(at));
            at += n;
        }
        return taken;
    }
};

TEST_P(HalfBandPairTest, UpFormGivesTheFullRunsBitsOnStuffedInput)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 70);
    const std::vector<double> xA = stuffed(randomSignal(1500, 3)), xB = stuffed(randomSignal(1500, 4));
    std::vector<double> yA, yB;
    ASSERT_TRUE(runPair(initState(c), initState(c), xA, xB, yA, yB, -1, {1024, 2, 512, 64, 398}));
    const std::vector<double> wA = want(c, xA), wB = want(c, xB);
    EXPECT_EQ(std::memcmp(yA.data(), wA.data(), yA.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(yB.data(), wB.data(), yB.size() * sizeof(double)), 0);
}

// What the up form may not take: a non-zero odd sample (even -0) on either
// channel, an odd count, an odd phase still ringing; the full run then goes on
// from the state the up form left, as one filter over the whole signal.
TEST_P(HalfBandPairTest, UpFormRefusesAnythingButAnInterpolatorsOutput)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 80);
    const std::vector<double> xA = stuffed(randomSignal(600, 5)), xB = stuffed(randomSignal(600, 6));
    struct Case
    {
        const char* name;
        size_t odd;       // an odd position of xA changed (0: none)
        double value;     // to this value
        size_t second;    // the second block's length (after 400)
        bool secondTaken; // whether the pair run takes it
        bool thirdTaken;  // and the rest, stuffed again
    };
    const Case cases[] = {
        {"stuffed throughout", 0, 0.0, 200, true, true},
        {"a non-zero odd sample", 401, 0.5, 200, false, false},
        {"a negative zero", 599, -0.0, 200, false, false},
        {"a non-zero odd sample after the last whole vector", 601, 0.25, 202, false, false},
        {"an odd block length", 0, 0.0, 201, false, false},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        std::vector<double> a = xA;
        if (t.odd)
            a[t.odd] = t.value;
        double* sA = initState(c);
        double* sB = initState(c);
        std::vector<double> yA, yB, y2A, y2B, y3A, y3B;
        const auto part = [](const std::vector<double>& v, size_t from, size_t to)
        {
            return std::vector<double>(v.begin() + long(from), v.begin() + long(to));
        };
        const size_t end2 = 400 + t.second;
        EXPECT_TRUE(runPair(sA, sB, part(a, 0, 400), part(xB, 0, 400), yA, yB, -1, {400}));
        EXPECT_EQ(runPair(sA, sB, part(a, 400, end2), part(xB, 400, end2), y2A, y2B, -1, {t.second}),
                  t.secondTaken);
        EXPECT_EQ(
            runPair(sA, sB, part(a, end2, a.size()), part(xB, end2, a.size()), y3A, y3B, -1, {a.size()}),
            t.thirdTaken);
        yA.insert(yA.end(), y2A.begin(), y2A.end());
        yA.insert(yA.end(), y3A.begin(), y3A.end());
        yB.insert(yB.end(), y2B.begin(), y2B.end());
        yB.insert(yB.end(), y3B.begin(), y3B.end());
        const std::vector<double> wA = want(c, a), wB = want(c, xB);
        EXPECT_EQ(std::memcmp(yA.data(), wA.data(), yA.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(yB.data(), wB.data(), yB.size() * sizeof(double)), 0);
    }
}

// A decimator keeps the even outputs (parity 0) or the odd ones (1): those have
// the full run's bits; the others copy the kept output of their pair, so that
// the last sample of a block shows a non-finite state.
TEST_P(HalfBandPairTest, ThinnedFormGivesTheKeptOutputsBits)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 90);
    const std::vector<double> xA = randomSignal(3000, 7), xB = randomSignal(3000, 8);
    const std::vector<double> wA = want(c, xA), wB = want(c, xB);
    for (int parity : {0, 1})
    {
        SCOPED_TRACE(parity);
        std::vector<double> yA, yB;
        ASSERT_TRUE(runPair(initState(c), initState(c), xA, xB, yA, yB, parity, {1024, 2, 512, 130}));
        for (size_t n = 0; n < xA.size(); ++n)
        {
            const size_t kept = (n & ~size_t(1)) + size_t(parity);
            ASSERT_EQ(yA[n], wA[kept]) << n;
            ASSERT_EQ(yB[n], wB[kept]) << n;
        }
    }
}

// After blocks of every output, a thinned block goes on seamlessly in either
// parity (the odd phase's history is the sample one back).
TEST_P(HalfBandPairTest, ThinnedFormFollowsAFullRunSeamlessly)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 120);
    const std::vector<double> x = randomSignal(1024, 13);
    const std::vector<double> w = want(c, x);
    const std::vector<double> first(x.begin(), x.begin() + 510), second(x.begin() + 510, x.end());
    for (int parity : {0, 1})
    {
        SCOPED_TRACE(parity);
        double* sA = initState(c);
        double* sB = initState(c);
        (void)run(g_korvaFltHBF[k - 1], sA, first);
        (void)run(g_korvaFltHBF[k - 1], sB, first);
        std::vector<double> yA, yB;
        ASSERT_TRUE(runPair(sA, sB, second, second, yA, yB, parity, {514}));
        for (size_t n = size_t(parity); n < second.size(); n += 2)
        {
            ASSERT_EQ(yA[n], w[510 + n]) << n;
            ASSERT_EQ(yB[n], w[510 + n]) << n;
        }
    }
}

// After thinned blocks the phases they skipped are stale: a block of the other
// parity, or of every output, starts the filter from silence rather than from
// them; the same parity goes on seamlessly.
TEST_P(HalfBandPairTest, ThinnedFormRestartsFromSilenceWhenTheOutputsChange)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 100);
    const std::vector<double> x1 = randomSignal(512, 9), x2 = randomSignal(512, 10);
    const std::vector<double> fresh = want(c, x2);
    std::vector<double> both = x1;
    both.insert(both.end(), x2.begin(), x2.end());
    const std::vector<double> seamless = want(c, both);
    for (int next : {-2, 0, 1})
    {
        SCOPED_TRACE(next);
        double* sA = initState(c);
        double* sB = initState(c);
        std::vector<double> yA, yB;
        ASSERT_TRUE(runPair(sA, sB, x1, x1, yA, yB, 0, {512}));
        std::vector<double> got;
        if (next == -2)
        {
            got = run(g_korvaFltHBF[k - 1], sA, x2);
        }
        else
        {
            ASSERT_TRUE(runPair(sA, sB, x2, x2, yA, yB, next, {512}));
            got = yA;
        }
        for (size_t n = 0; n < x2.size(); ++n)
        {
            if (next >= 0 && int(n & 1) != next)
                continue;
            ASSERT_EQ(got[n], next == 0 ? seamless[512 + n] : fresh[n]) << n;
        }
    }
}

// A NaN in one channel's input: that channel's outputs end non-finite, in both
// parities, as the full run's do (the terminal reads the last sample to restart
// a module); the other channel is untouched.
TEST_P(HalfBandPairTest, ThinnedFormEndsNonFiniteAfterANaN)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 110);
    std::vector<double> xA = randomSignal(512, 11);
    const std::vector<double> xB = randomSignal(512, 12);
    xA[100] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> wB = want(c, xB);
    for (int parity : {0, 1})
    {
        SCOPED_TRACE(parity);
        std::vector<double> yA, yB;
        ASSERT_TRUE(runPair(initState(c), initState(c), xA, xB, yA, yB, parity, {512}));
        EXPECT_FALSE(std::isfinite(yA.back()));
        EXPECT_EQ(yB.back(), wB[510 + size_t(parity)]);
    }
}

// The fused passes, where the processor has them: each section rounds twice, in
// another order, so they are held to the exact response (long double) within
// the bound the exact passes meet, on every form, block split and parity.
class HalfBandFusedTest : public HalfBandPairTest
{
protected:
    static constexpr double kBound = 1e-12;

    void SetUp() override
    {
        HalfBandPairTest::SetUp();
        if (IsSkipped())
            return;
        if (!halfBandFusedAvailable())
            GTEST_SKIP() << "no FMA: the exact passes run";
        halfBandFused = true;
    }
    void TearDown() override
    {
        halfBandWide = halfBandWideAvailable();
        HalfBandPairTest::TearDown();
    }

    std::vector<long double> exact(const std::vector<double>& c, const std::vector<double>& x)
    {
        const int k = GetParam();
        return reference<long double>(std::vector<double>(c.begin(), c.begin() + k),
                                      std::vector<double>(c.begin() + k, c.end()), x);
    }
};

// form -2: the record on each channel (the pairs pass, an odd last sample
// exact); -1: the up form on stuffed input; 0, 1: the thinned form's kept
// outputs. Odd lengths in the up form fall back to the record mid-stream.
TEST_P(HalfBandFusedTest, StaysWithinTheBoundOfTheExactResponse)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 130);
    struct Case
    {
        const char* name;
        int form;
        std::vector<size_t> lengths;
    };
    const Case cases[] = {
        {"record, one block", -2, {4000}},
        {"record, odd and short blocks", -2, {1, 2, 3, 511, 7, 1024, 5}},
        {"record, single samples", -2, {1}},
        {"up form, even blocks", -1, {1024, 2, 6, 512, 64, 398}},
        {"up form, odd blocks between", -1, {512, 3, 5, 1025, 2}},
        {"thinned even outputs", 0, {1024, 2, 512, 130}},
        {"thinned odd outputs", 1, {2, 6, 14, 1000}},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        const std::vector<double> xA =
            t.form == -1 ? stuffed(randomSignal(2000, 21)) : randomSignal(4000, 21);
        const std::vector<double> xB =
            t.form == -1 ? stuffed(randomSignal(2000, 22)) : randomSignal(4000, 22);
        const std::vector<long double> wA = exact(c, xA), wB = exact(c, xB);
        std::vector<double> yA, yB;
        if (t.form == -2)
        {
            yA = run(g_korvaFltHBF[k - 1], initState(c), xA, t.lengths);
            yB = run(g_korvaFltHBF[k - 1], initState(c), xB, t.lengths);
        }
        else
        {
            const bool taken = runPair(initState(c), initState(c), xA, xB, yA, yB, t.form, t.lengths);
            EXPECT_TRUE(taken || t.form == -1);
        }
        for (size_t n = 0; n < xA.size(); ++n)
        {
            const size_t kept = t.form >= 0 ? (n & ~size_t(1)) + size_t(t.form) : n;
            ASSERT_NEAR(yA[n], double(wA[kept]), kBound) << n;
            ASSERT_NEAR(yB[n], double(wB[kept]), kBound) << n;
        }
    }
}

// Where they run they are not the exact passes' bits (else this test proves
// nothing about them), and switching back gives those bits again.
TEST_P(HalfBandFusedTest, RunInsteadOfTheExactPasses)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 140);
    const std::vector<double> x = randomSignal(2048, 23);
    const std::vector<double> fused = run(g_korvaFltHBF[k - 1], initState(c), x);
    halfBandFused = false;
    const std::vector<double> plain = run(g_korvaFltHBF[k - 1], initState(c), x);
    EXPECT_NE(std::memcmp(fused.data(), plain.data(), x.size() * sizeof(double)), 0);
    const std::vector<double> w = want(c, x);
    EXPECT_EQ(std::memcmp(plain.data(), w.data(), x.size() * sizeof(double)), 0);
}

// The AVX-512 build of the fused up and thinned passes runs a longer cascade
// skewed (each section a sample behind the one before it): the same operations
// per sample, so the AVX build's bits, with the wave entering and leaving the
// cascade inside each block, in blocks shorter than the cascade too.
TEST_P(HalfBandFusedTest, WideBuildGivesTheAvxBuildsBits)
{
    if (!halfBandWideAvailable())
        GTEST_SKIP() << "no AVX-512 with VL";
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 160);
    const std::vector<size_t> lengths = {1024, 2, 4, 6, 14, 512, 30, 16, 8};
    for (int form : {-1, 0, 1})
    {
        SCOPED_TRACE(form);
        std::vector<double> xA = form == -1 ? stuffed(randomSignal(1800, 26)) : randomSignal(3600, 26);
        const std::vector<double> xB = form == -1 ? stuffed(randomSignal(1800, 27)) : randomSignal(3600, 27);
        // A NaN late on one channel: it must reach the same outputs in both builds.
        xA[3000] = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> wideA, wideB, avxA, avxB;
        halfBandWide = true;
        ASSERT_TRUE(runPair(initState(c), initState(c), xA, xB, wideA, wideB, form, lengths));
        halfBandWide = false;
        ASSERT_TRUE(runPair(initState(c), initState(c), xA, xB, avxA, avxB, form, lengths));
        EXPECT_EQ(std::memcmp(wideA.data(), avxA.data(), xA.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(wideB.data(), avxB.data(), xB.size() * sizeof(double)), 0);
    }
}

// A non-finite input on one channel leaves that channel's block ending
// non-finite in every form, as the exact passes do; the other channel keeps
// within the bound.
TEST_P(HalfBandFusedTest, NonFiniteInputEndsNonFinite)
{
    const int k = GetParam();
    const std::vector<double> c = coefficients(k, unsigned(k) + 150);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
        for (int form : {-2, -1, 0, 1})
        {
            SCOPED_TRACE(testing::Message() << bad << " form " << form);
            std::vector<double> xA = form == -1 ? stuffed(randomSignal(256, 24)) : randomSignal(512, 24);
            const std::vector<double> xB =
                form == -1 ? stuffed(randomSignal(256, 25)) : randomSignal(512, 25);
            xA[100] = bad;
            std::vector<double> yA, yB;
            if (form == -2)
                yA = run(g_korvaFltHBF[k - 1], initState(c), xA, {511, 1});
            else
            {
                ASSERT_TRUE(runPair(initState(c), initState(c), xA, xB, yA, yB, form, {512}));
                const std::vector<long double> wB = exact(c, xB);
                const size_t last = form >= 0 ? 510 + size_t(form) : 511;
                EXPECT_NEAR(yB.back(), double(wB[last]), kBound);
            }
            EXPECT_FALSE(std::isfinite(yA.back()));
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HalfBandSizeTest, testing::Range(1, 9));
INSTANTIATE_TEST_SUITE_P(Sizes, HalfBandPairTest, testing::Range(1, 9));
INSTANTIATE_TEST_SUITE_P(Sizes, HalfBandFusedTest, testing::Range(1, 9));

TEST(HalfBandPairRecordTest, OtherRecordsAreRefused)
{
    double a[4] = {}, b[4] = {}, state[64] = {};
    EXPECT_FALSE(korvaRunHalfBandPair(&g_korvaFltHBFInit[0], 4, a, state, b, a, state, b));
    EXPECT_FALSE(korvaRunHalfBandPairThinned(&g_korvaFltHBFInit[0], 4, 0, a, state, b, a, state, b));
    EXPECT_FALSE(korvaRunHalfBandPairThinned(&g_korvaFltHBF[0], 4, 2, a, state, b, a, state, b));
    EXPECT_FALSE(korvaRunHalfBandPairThinned(&g_korvaFltHBF[0], 3, 0, a, state, b, a, state, b));
}

using HalfBandKernelTest = KORVAFixture;

TEST_F(HalfBandKernelTest, ImpulseThroughZeroSectionLandsOnSamplesTwoAndThree)
{
    double* state = block(20);
    context.runParamKernel(&g_korvaFltHBFInit[0], 2, state, block(2, {0, 0}), 48000);
    std::vector<double> x(8, 0.0);
    x[0] = 1;
    EXPECT_EQ(run(g_korvaFltHBF[0], state, x), (std::vector<double>{0, 0, 0.5, 0.5, 0, 0, 0, 0}));
}

TEST(HalfBandRecordTest, NamesAndSizes)
{
    for (int k = 1; k <= 8; ++k)
    {
        EXPECT_EQ(std::string(g_korvaFltHBF[k - 1].name), "KORVA_flthbf" + std::to_string(2 * k));
        EXPECT_EQ(std::string(g_korvaFltHBFInit[k - 1].name), "KORVA_flthbf" + std::to_string(2 * k) + "i");
        EXPECT_EQ(g_korvaFltHBF[k - 1].bufferCount, 3u);
        EXPECT_EQ(g_korvaFltHBFInit[k - 1].bufferCount, 2u);
    }
}

} // namespace
