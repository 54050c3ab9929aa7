#include "KORVATestUtil.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cstring>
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

class HalfBandSizeTest : public KORVAFixture, public testing::WithParamInterface<int>
{
protected:
    double* initState(const std::vector<double>& c)
    {
        const int k = GetParam();
        double* state = block(size_t(10 * (k + 1)));
        context.runParamKernel(&g_korvaFltHBFInit[k - 1], uint32_t(2 * k), state, block(c.size(), c), 96000);
        return state;
    }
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

INSTANTIATE_TEST_SUITE_P(Sizes, HalfBandSizeTest, testing::Range(1, 9));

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
