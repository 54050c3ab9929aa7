#include "Audio/KORVA/CFFTObject.h"

#include "FFT/FFT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>
#include <random>
#include <set>
#include <thread>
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

// Graphs of several instances take and give back objects on their audio threads
// at once: no object is ever held by two users, and the chains reuse what came
// back (ThreadSanitizer watches the lock-free chains).
TEST(FFTObjectTest, ThreadsTakingAndGivingBackNeverShareAnObject)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::mutex heldMutex;
    std::set<CFFTObject*> held, seen;
    std::atomic<int> shared{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int r = 0; r < kRounds; ++r)
                {
                    const int order = 5 + (r + t) % 2;
                    CFFTObject* a = getFFTObject(order);
                    CFFTObject* b = getFFTObject(order);
                    {
                        std::lock_guard<std::mutex> hold(heldMutex);
                        if (!held.insert(a).second || !held.insert(b).second || a == b)
                            shared.fetch_add(1);
                        seen.insert(a);
                        seen.insert(b);
                    }
                    if (a->order != order || b->order != order)
                        shared.fetch_add(1);
                    {
                        std::lock_guard<std::mutex> hold(heldMutex);
                        held.erase(a);
                        held.erase(b);
                    }
                    releaseFFTObject(b);
                    releaseFFTObject(a);
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.load(), 0);
    // At most two per thread and order were ever needed at once.
    EXPECT_LE(seen.size(), size_t(2 * kThreads * 2));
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
