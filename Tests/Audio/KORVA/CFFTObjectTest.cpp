#include "Audio/KORVA/CFFTObject.h"

#include "FFT/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace zun;

namespace
{

TEST(FFTObjectTest, TwoUsersGetDistinctObjectsThatAreReusedAfterRelease)
{
    CFFTObject* a = getFFTObject(9);
    CFFTObject* b = getFFTObject(9);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->setup, b->setup);
    EXPECT_NE(a->workBuffer, b->workBuffer);
    releaseFFTObject(a);
    releaseFFTObject(b);
    CFFTObject* c = getFFTObject(9);
    CFFTObject* d = getFFTObject(9);
    EXPECT_TRUE((c == a && d == b) || (c == b && d == a));
    EXPECT_EQ(c->next, nullptr);
    // Another order never hands out an object of this one.
    CFFTObject* other = getFFTObject(10);
    EXPECT_NE(other, a);
    EXPECT_NE(other, b);
    EXPECT_EQ(other->order, 10);
    releaseFFTObject(other);
    releaseFFTObject(c);
    releaseFFTObject(d);
}

TEST(FFTObjectTest, OrdersOutsideTheEngineRangeGiveNull)
{
    EXPECT_EQ(getFFTObject(-1), nullptr);
    EXPECT_EQ(getFFTObject(kFFTMaxOrder + 1), nullptr);
    releaseFFTObject(nullptr);
}

class FFTObjectOrderTest : public testing::TestWithParam<int>
{
};

// The object's transforms are unscaled: the forward result is the DFT sum, and
// forward then inverse gives N times the input.
TEST_P(FFTObjectOrderTest, TransformsAreTheUnscaledDFT)
{
    const int order = GetParam();
    CFFTObject* fft = getFFTObject(order);
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(fft->order, order);
    EXPECT_EQ(fft->n, 1 << order);
    EXPECT_EQ(fft->inverseN, 1.0 / double(1 << order));
    ASSERT_NE(fft->setup, nullptr);
    const int n = fft->n;
    std::mt19937 rng{unsigned(order)};
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(static_cast<size_t>(n)), y;
    for (double& v : x)
        v = d(rng);
    y = x;
    const auto* setup = static_cast<const CRealFFTSetup*>(fft->setup);
    auto* work = static_cast<uint8_t*>(fft->workBuffer);
    ASSERT_EQ(fftForwardReal(y.data(), y.data(), setup, work), kFFTOk);
    // Bin 1 against the direct sum.
    std::complex<long double> bin1 = 0;
    for (int j = 0; j < n; ++j)
        bin1 += std::polar<long double>(x[size_t(j)], -2.0L * 3.14159265358979323846264338327950288L * j / n);
    if (n >= 4)
    {
        EXPECT_NEAR(y[2], double(bin1.real()), 1e-12 * n);
        EXPECT_NEAR(y[3], double(bin1.imag()), 1e-12 * n);
    }
    ASSERT_EQ(fftInverseReal(y.data(), y.data(), setup, work), kFFTOk);
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR(y[size_t(j)], n * x[size_t(j)], 1e-12 * n) << j;
    releaseFFTObject(fft);
}

INSTANTIATE_TEST_SUITE_P(Orders, FFTObjectOrderTest, testing::Values(2, 5, 10, 11, 15));

} // namespace
