/*
 * Checks the two spectrum routines of every FFT build this machine can run: the packed product
 * multiplySpectra and the accumulating complexMulAcc. Scalar references in the tests do the same
 * arithmetic in the same order, so most results are compared bit for bit rather than within a
 * tolerance. The inputs come from fixed seeds, and destinations with guard bytes reveal writes
 * outside the requested range. Error tests pass null pointers and bad counts and expect the
 * outputs to stay unchanged. The last test runs the builds side by side and compares them with
 * each other.
 */
#include "FFTTestUtil.h"

namespace
{

using namespace zun;
using namespace zun::fft_test;

class FFTSpectrumTest : public testing::TestWithParam<BuildId>
{
};

// The packed product in the stated order: DC, Nyquist for even n, then
// complex values with each product rounded before the sum.
std::vector<double> packedProduct(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = a.size();
    std::vector<double> d(n);
    d[0] = a[0] * b[0];
    size_t first = 1;
    // With n = 1 only the DC term exists. n = 5 leaves pairs at 1 and 3; n = 8 leaves pairs at 2,
    // 4 and 6; n = 2 has no pairs at all.
    if (n % 2 == 0)
    {
        d[1] = a[1] * b[1];
        first = 2;
    }
    for (size_t k = first; k + 1 < n; k += 2)
    {
        const double pr = a[k] * b[k], qr = a[k + 1] * b[k + 1], pi = a[k + 1] * b[k], qi = a[k] * b[k + 1];
        d[k] = pr - qr;
        d[k + 1] = pi + qi;
    }
    return d;
}

TEST_P(FFTSpectrumTest, MultiplySpectraMatchesTheScalarProduct)
{
    // Declares build and returns from the test body when it is null, so it has to come before any
    // use of build.
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    for (size_t n : {1, 2, 3, 4, 5, 8, 9, 64, 1025})
    {
        const std::vector<double> a = randomSignal(n, 1), b = randomSignal(n, 2);
        const std::vector<double> want = packedProduct(a, b);
        // An offset of 8 puts the destination off a 16-byte boundary.
        GuardedBuffer dst(n * 8, 8);
        ASSERT_EQ(build->multiplySpectra(a.data(), b.data(), dst.doubles(), int32_t(n)), kFFTOk);
        EXPECT_TRUE(sameBits(dst.doubles(), want.data(), n)) << n;
        EXPECT_TRUE(dst.guardsIntact());
        // In place into either factor, and the square of one spectrum.
        std::vector<double> inA = a, inB = b;
        ASSERT_EQ(build->multiplySpectra(inA.data(), b.data(), inA.data(), int32_t(n)), kFFTOk);
        ASSERT_EQ(build->multiplySpectra(a.data(), inB.data(), inB.data(), int32_t(n)), kFFTOk);
        EXPECT_TRUE(sameBits(inA.data(), want.data(), n));
        EXPECT_TRUE(sameBits(inB.data(), want.data(), n));
        std::vector<double> sq = a;
        // All three pointers are equal here, so each input pair must be read before its result is
        // stored over it.
        ASSERT_EQ(build->multiplySpectra(sq.data(), sq.data(), sq.data(), int32_t(n)), kFFTOk);
        EXPECT_TRUE(sameBits(sq.data(), packedProduct(a, a).data(), n));
    }
}

TEST_P(FFTSpectrumTest, MultiplySpectraErrors)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // The 9s in d are markers: the loop at the end proves that no failing call wrote to it.
    double a[4] = {1, 2, 3, 4}, d[4] = {9, 9, 9, 9};
    EXPECT_EQ(build->multiplySpectra(nullptr, a, d, 4), kFFTErrNull);
    EXPECT_EQ(build->multiplySpectra(a, nullptr, d, 4), kFFTErrNull);
    EXPECT_EQ(build->multiplySpectra(a, a, nullptr, 4), kFFTErrNull);
    EXPECT_EQ(build->multiplySpectra(a, a, d, 0), kFFTErrCount);
    EXPECT_EQ(build->multiplySpectra(a, a, d, -3), kFFTErrCount);
    // Aliasing is resolved first: the in-place form then finds the null factor.
    EXPECT_EQ(build->multiplySpectra(d, nullptr, d, 4), kFFTErrNull);
    EXPECT_EQ(build->multiplySpectra(nullptr, nullptr, nullptr, 4), kFFTErrNull);
    for (double v : d)
        EXPECT_EQ(v, 9.0);
}

// The accumulate orders of the builds: the two-lane builds add the accumulator to
// the first product, the AVX build adds it to the finished product.
void mulAccReference(bool avx, const double* a, const double* b, double* d, size_t n)
{
    // n counts complex values, so each array holds 2n doubles. The order shows in the last bits:
    // with both products 1 and an accumulator of 1e-20, the first form gives (1 - 1) + 1e-20 =
    // 1e-20, the second (1 + 1e-20) - 1 = 0.
    for (size_t k = 0; k < n; ++k)
    {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        if (avx)
        {
            const double re = ar * br - ai * bi, im = ai * br + ar * bi;
            d[2 * k] = re + d[2 * k];
            d[2 * k + 1] = im + d[2 * k + 1];
        }
        else
        {
            const double re = ar * br + d[2 * k], im = ai * br + d[2 * k + 1];
            d[2 * k] = re - ai * bi;
            d[2 * k + 1] = im + ar * bi;
        }
    }
}

TEST_P(FFTSpectrumTest, ComplexMulAccMatchesItsBuildsOrder)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const bool avx = GetParam() == BuildId::Avx;
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 682, 683, 1000})
        for (size_t offset : {0, 16, 32, 48, 8})
        {
            const std::vector<double> a = randomSignal(2 * n, 3), b = randomSignal(2 * n, 4),
                                      acc = randomSignal(2 * n, 5);
            GuardedBuffer dst(n * 16, offset);
            // The constructor fills the whole buffer with the guard pattern, so the starting
            // accumulator must be copied in afterwards.
            std::memcpy(dst.bytes(), acc.data(), n * 16);
            std::vector<double> want = acc;
            mulAccReference(avx, a.data(), b.data(), want.data(), n);
            ASSERT_EQ(build->complexMulAcc(a.data(), b.data(), dst.doubles(), int32_t(n)), kFFTOk);
            std::vector<double> got(2 * n);
            std::memcpy(got.data(), dst.bytes(), n * 16);
            EXPECT_TRUE(sameBits(got.data(), want.data(), 2 * n)) << n << " values at offset " << offset;
            EXPECT_TRUE(dst.guardsIntact());
        }
}

TEST_P(FFTSpectrumTest, ComplexMulAccErrors)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    double a[2] = {1, 2}, d[2] = {5, 6};
    // Both the pointer and the count are bad here; the null error must win.
    EXPECT_EQ(build->complexMulAcc(nullptr, a, d, 0), kFFTErrNull);
    EXPECT_EQ(build->complexMulAcc(a, nullptr, d, 1), kFFTErrNull);
    EXPECT_EQ(build->complexMulAcc(a, a, nullptr, 1), kFFTErrNull);
    EXPECT_EQ(build->complexMulAcc(a, a, d, 0), kFFTErrCount);
    EXPECT_EQ(build->complexMulAcc(a, a, d, -1), kFFTErrCount);
    EXPECT_EQ(d[0], 5.0);
    EXPECT_EQ(d[1], 6.0);
}

// What a block convolver does with one accumulator: the first product, then
// further partitions added with the DC and Nyquist terms by hand.
TEST_P(FFTSpectrumTest, ConvolverAccumulationTouchesExactlyNDoubles)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    for (size_t n : {2, 4, 64})
    {
        const std::vector<double> x = randomSignal(n, 6), h1 = randomSignal(n, 7), h2 = randomSignal(n, 8);
        GuardedBuffer acc(n * 8, 0);
        ASSERT_EQ(build->multiplySpectra(x.data(), h1.data(), acc.doubles(), int32_t(n)), kFFTOk);
        acc.doubles()[0] += x[0] * h2[0];
        acc.doubles()[1] += x[1] * h2[1];
        // Skipping the two real terms leaves n / 2 - 1 complex values: 31 for n = 64, which end at
        // double 63. For n = 2 the count is 0, so the call must report a count error and leave the
        // hand-added terms alone.
        const int32_t status =
            build->complexMulAcc(x.data() + 2, h2.data() + 2, acc.doubles() + 2, int32_t(n / 2 - 1));
        EXPECT_EQ(status, n == 2 ? kFFTErrCount : kFFTOk);
        EXPECT_TRUE(acc.guardsIntact());
        const std::vector<double> p1 = packedProduct(x, h1), p2 = packedProduct(x, h2);
        // The two-lane builds add the accumulator between the two products, which can round
        // differently from p1 + p2, hence a tolerance.
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR(acc.doubles()[i], p1[i] + p2[i], 1e-14);
    }
}

// The packed product is one algorithm in every build; so is the two-lane
// accumulate of the generic, SSSE3 and SSE4.1 builds.
TEST(FFTSpectrumBuildsTest, BuildsAgreeBitForBit)
{
    // An odd size gives DC plus 500 pairs; the accumulate takes the first 1000 doubles as 500
    // complex values.
    const size_t n = 1001;
    const std::vector<double> a = randomSignal(n, 9), b = randomSignal(n, 10), acc = randomSignal(n - 1, 11);
    std::vector<double> first, firstAcc;
    for (BuildId id : kAllBuilds)
    {
        const CFFTBuild* build = buildOf(id);
        if (!build)
            continue;
        std::vector<double> d(n), m = acc;
        ASSERT_EQ(build->multiplySpectra(a.data(), b.data(), d.data(), int32_t(n)), kFFTOk);
        ASSERT_EQ(build->complexMulAcc(a.data(), b.data(), m.data(), int32_t((n - 1) / 2)), kFFTOk);
        // The first build to run becomes the reference. That is Generic, which leads kAllBuilds
        // and is never null, so firstAcc holds a two-lane result; the AVX accumulate must not be
        // compared with it.
        if (first.empty())
        {
            first = d;
            firstAcc = m;
            continue;
        }
        EXPECT_TRUE(sameBits(d.data(), first.data(), n)) << build->name;
        if (id != BuildId::Avx)
        {
            EXPECT_TRUE(sameBits(m.data(), firstAcc.data(), n - 1)) << build->name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTSpectrumTest, testing::ValuesIn(kAllBuilds),
                         [](const testing::TestParamInfo<BuildId>& info)
                         { return std::string(buildName(info.param)); });

} // namespace
