#include "FFTTestUtil.h"

#include "FFT/FFTCpu.h"

#include <thread>

namespace
{

using namespace zun;
using namespace zun::fft_test;

// A build and a range of orders; the small orders share one test, each large
// order has its own.
struct TransformCase
{
    BuildId build;
    int lo, hi;
};

void PrintTo(const TransformCase& c, std::ostream* os)
{
    *os << buildName(c.build) << " orders " << c.lo << " to " << c.hi;
}

std::vector<TransformCase> transformCases(std::initializer_list<std::pair<int, int>> ranges)
{
    std::vector<TransformCase> cases;
    for (auto [lo, hi] : ranges)
        for (BuildId b : kAllBuilds)
            cases.push_back({b, lo, hi});
    return cases;
}

std::string caseName(const testing::TestParamInfo<TransformCase>& info)
{
    const TransformCase& c = info.param;
    return std::string(buildName(c.build)) + "_Order" + std::to_string(c.lo) +
           (c.hi != c.lo ? "To" + std::to_string(c.hi) : "");
}

std::string buildParamName(const testing::TestParamInfo<BuildId>& info)
{
    return buildName(info.param);
}

class FFTTransformTest : public testing::TestWithParam<TransformCase>
{
};

// Every flag: forward against FFTW r2c, inverse against FFTW c2r, each times its
// set-up's factor, relative to the norm of the result.
void checkAgainstReference(const CFFTBuild& build, int order)
{
    const size_t n = size_t(1) << order;
    const std::vector<double> x = randomSignal(n, 1234u + unsigned(order));
    const std::vector<double> spectrum = referenceForward(x);
    const std::vector<double> signal = referenceInverse(spectrum);
    std::vector<double> out(n), want(n);
    TestSetup setup;
    for (int flag : {8, 1, 2, 4})
    {
        SCOPED_TRACE("flag " + std::to_string(flag));
        setup.reset(build, order, flag);
        ASSERT_EQ(setup.status, kFFTOk);
        const double factor = setup.get()->scaleFactor;
        const double fwdScale = setup.get()->scaleForward ? factor : 1.0;
        const double invScale = setup.get()->scaleInverse ? factor : 1.0;
        ASSERT_EQ(build.forwardReal(x.data(), out.data(), setup.get(), setup.work()), kFFTOk);
        for (size_t i = 0; i < n; ++i)
            want[i] = spectrum[i] * fwdScale;
        EXPECT_LT(relativeError(out.data(), want), 1e-13);
        ASSERT_EQ(build.inverseReal(spectrum.data(), out.data(), setup.get(), setup.work()), kFFTOk);
        for (size_t i = 0; i < n; ++i)
            want[i] = signal[i] * invScale;
        EXPECT_LT(relativeError(out.data(), want), 1e-13);
    }
}

TEST_P(FFTTransformTest, MatchesFftwEveryFlag)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam().build, build);
    for (int order = GetParam().lo; order <= GetParam().hi; ++order)
    {
        SCOPED_TRACE("order " + std::to_string(order));
        checkAgainstReference(*build, order);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FFTTransformTest,
    testing::ValuesIn(
        transformCases({{0, 14}, {15, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20}, {21, 21}, {22, 22}})),
    caseName);

// Orders 23 to 28 need up to some 12 GB (order 28: 2^28 doubles per array); run
// them by hand with --gtest_also_run_disabled_tests.
INSTANTIATE_TEST_SUITE_P(
    DISABLED_LargeOrders, FFTTransformTest,
    testing::ValuesIn(transformCases({{23, 23}, {24, 24}, {25, 25}, {26, 26}, {27, 27}, {28, 28}})),
    caseName);

class FFTDriverTest : public testing::TestWithParam<TransformCase>
{
};

// Impulse, constant and alternating signals have exact spectra; a single bin and
// the basic spectra have exact or closed-form inverses.
void checkClosedForms(const CFFTBuild* build, int order)
{
    const size_t n = size_t(1) << order;
    TestSetup setup(*build, order, 8);
    ASSERT_EQ(setup.status, kFFTOk);
    std::vector<double> x(n, 0.0), out(n);
    auto forward = [&]
    {
        ASSERT_EQ(build->forwardReal(x.data(), out.data(), setup.get(), setup.work()), kFFTOk);
    };
    auto inverse = [&]
    {
        ASSERT_EQ(build->inverseReal(x.data(), out.data(), setup.get(), setup.work()), kFFTOk);
    };

    x[0] = 1;
    forward();
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], (i < 2 || i % 2 == 0) ? 1.0 : 0.0) << "impulse at " << i;
    inverse(); // X0 = 1 alone
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], 1.0);
    std::fill(x.begin(), x.end(), 1.0);
    forward();
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], i == 0 ? double(n) : 0.0) << "constant at " << i;
    if (n == 1)
        return;
    for (size_t i = 0; i < n; ++i)
        x[i] = i % 2 ? -1.0 : 1.0;
    forward();
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], i == 1 ? double(n) : 0.0) << "alternating at " << i;
    std::fill(x.begin(), x.end(), 0.0);
    x[1] = 1; // X(N/2) alone
    inverse();
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], i % 2 ? -1.0 : 1.0);
    if (n < 4)
        return;
    const double tolerance = 1e-14 * double(order);
    for (size_t part : {2, 3}) // Re X1 alone, then Im X1 alone
    {
        std::fill(x.begin(), x.end(), 0.0);
        x[part] = 1;
        inverse();
        for (size_t i = 0; i < n; ++i)
        {
            const double angle = 2 * M_PI * double(i) / double(n);
            ASSERT_NEAR(out[i], part == 2 ? 2 * std::cos(angle) : -2 * std::sin(angle), tolerance) << i;
        }
    }
    const size_t bin = n / 8 + 1;
    for (size_t i = 0; i < n; ++i)
        x[i] = std::cos(2 * M_PI * double(bin * i % n) / double(n));
    forward();
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(out[i], i == 2 * bin ? double(n) / 2 : 0.0, tolerance * double(n))
            << "single bin at " << i;
}

TEST_P(FFTDriverTest, ClosedForms)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam().build, build);
    for (int order = GetParam().lo; order <= GetParam().hi; ++order)
    {
        SCOPED_TRACE("order " + std::to_string(order));
        checkClosedForms(build, order);
    }
}

// In place equals out of place, alignment does not matter, a work buffer from
// the caller or from the driver gives the same bits, and flag 8 round-trips to
// N times the signal while the scaling flags round-trip to the signal.
void checkIdentities(const CFFTBuild* build, int order)
{
    const size_t n = size_t(1) << order;
    const std::vector<double> x = randomSignal(n, 77u + unsigned(order));
    TestSetup setup(*build, order, 8);
    ASSERT_EQ(setup.status, kFFTOk);
    GuardedBuffer src(8 * n, 0), dst(8 * n, 0);
    std::memcpy(src.bytes(), x.data(), 8 * n);
    ASSERT_EQ(build->forwardReal(src.doubles(), dst.doubles(), setup.get(), setup.work()), kFFTOk);
    EXPECT_TRUE(sameBits(src.doubles(), x.data(), n)); // the source is only read
    const std::vector<double> spectrum(dst.doubles(), dst.doubles() + n);
    std::vector<double> back(n);
    ASSERT_EQ(build->inverseReal(spectrum.data(), back.data(), setup.get(), setup.work()), kFFTOk);

    GuardedBuffer a(8 * n, 24), b(8 * n, 24);
    for (size_t offset : {8, 16, 24})
    {
        a.reset(8 * n, offset);
        b.reset(8 * n, 32 - offset);
        std::memcpy(a.bytes(), x.data(), 8 * n);
        ASSERT_EQ(build->forwardReal(a.doubles(), b.doubles(), setup.get(), setup.work()), kFFTOk);
        EXPECT_TRUE(sameBits(b.doubles(), spectrum.data(), n)) << "offset " << offset;
        ASSERT_EQ(build->forwardReal(a.doubles(), a.doubles(), setup.get(), nullptr), kFFTOk);
        EXPECT_TRUE(sameBits(a.doubles(), spectrum.data(), n)) << "in place, offset " << offset;
        ASSERT_EQ(build->inverseReal(a.doubles(), a.doubles(), setup.get(), setup.work()), kFFTOk);
        EXPECT_TRUE(sameBits(a.doubles(), back.data(), n)) << "inverse in place, offset " << offset;
        EXPECT_TRUE(a.guardsIntact() && b.guardsIntact());
    }
    // A caller's work buffer is used from its first 64-byte boundary.
    std::vector<uint8_t> shiftedWork(size_t(setup.workBytes) + 64);
    std::vector<double> y(n);
    ASSERT_EQ(build->forwardReal(x.data(), y.data(), setup.get(), shiftedWork.data() + 3), kFFTOk);
    EXPECT_TRUE(sameBits(y.data(), spectrum.data(), n));

    std::vector<double> nx(n);
    for (size_t i = 0; i < n; ++i)
        nx[i] = double(n) * x[i];
    EXPECT_LT(relativeError(back.data(), nx), 1e-13);
    TestSetup scaled;
    for (int flag : {1, 2, 4})
    {
        scaled.reset(*build, order, flag);
        ASSERT_EQ(build->forwardReal(x.data(), y.data(), scaled.get(), scaled.work()), kFFTOk);
        ASSERT_EQ(build->inverseReal(y.data(), y.data(), scaled.get(), scaled.work()), kFFTOk);
        EXPECT_LT(relativeError(y.data(), x), 1e-13) << "flag " << flag;
    }
}

TEST_P(FFTDriverTest, BitIdentitiesAndRoundTrips)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam().build, build);
    for (int order = GetParam().lo; order <= GetParam().hi; ++order)
    {
        SCOPED_TRACE("order " + std::to_string(order));
        checkIdentities(build, order);
    }
}

// The first orders of each path of each build are among these.
INSTANTIATE_TEST_SUITE_P(Orders, FFTDriverTest,
                         testing::ValuesIn(transformCases({{0, 12}, {15, 17}, {18, 18}, {19, 19}})),
                         caseName);

class FFTDriverBuildTest : public testing::TestWithParam<BuildId>
{
};

TEST_P(FFTDriverBuildTest, RefusalsWriteNothing)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    TestSetup setup(*build, 10, 8);
    std::vector<double> x(1024, 1.0), y(1024, 3.0);
    for (auto transform : {build->forwardReal, build->inverseReal})
    {
        EXPECT_EQ(transform(nullptr, nullptr, nullptr, nullptr), kFFTErrNull);
        EXPECT_EQ(transform(x.data(), nullptr, setup.get(), nullptr), kFFTErrNull);
        EXPECT_EQ(transform(nullptr, y.data(), setup.get(), nullptr), kFFTErrNull);
    }
    // A record whose flag was refused has id 0.
    std::vector<uint8_t> memory(20000);
    CRealFFTSetup* record = nullptr;
    ASSERT_EQ(build->initSetup(&record, 10, 5, 1, memory.data(), nullptr), kFFTErrFlag);
    const auto* refused = reinterpret_cast<const CRealFFTSetup*>(
        (reinterpret_cast<uintptr_t>(memory.data()) + 63) & ~uintptr_t(63));
    EXPECT_EQ(build->forwardReal(nullptr, y.data(), refused, nullptr), kFFTErrSetup);
    EXPECT_EQ(build->inverseReal(x.data(), y.data(), refused, nullptr), kFFTErrSetup);
    for (double v : y)
        ASSERT_EQ(v, 3.0);
}

size_t gAllocations = 0;
void* countingAllocate(size_t size)
{
    ++gAllocations;
    return std::malloc(size);
}
void* failingAllocate(size_t)
{
    return nullptr;
}

// Without a work buffer a driver allocates one for the call when the order needs
// it, and reports exhausted memory before writing anything.
TEST_P(FFTDriverBuildTest, WorkBufferOfTheCall)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const CFFTAllocHooks saved = fftAllocHooks;
    for (int order = 0; order <= 17; ++order)
    {
        const size_t n = size_t(1) << order;
        TestSetup setup(*build, order, 8);
        const std::vector<double> x = randomSignal(n, 5);
        std::vector<double> withWork(n), without(n, 9.0);
        ASSERT_EQ(build->forwardReal(x.data(), withWork.data(), setup.get(), setup.work()), kFFTOk);
        gAllocations = 0;
        fftAllocHooks.allocate = countingAllocate;
        ASSERT_EQ(build->forwardReal(x.data(), without.data(), setup.get(), nullptr), kFFTOk);
        fftAllocHooks = saved;
        EXPECT_EQ(gAllocations, setup.get()->workBytes > 0 ? 1u : 0u) << "order " << order;
        EXPECT_EQ(setup.get()->workBytes == 0, order <= build->complexCodeletMaxOrder);
        EXPECT_TRUE(sameBits(without.data(), withWork.data(), n));
        if (setup.get()->workBytes == 0)
            continue;
        std::fill(without.begin(), without.end(), 9.0);
        fftAllocHooks.allocate = failingAllocate;
        EXPECT_EQ(build->forwardReal(x.data(), without.data(), setup.get(), nullptr), kFFTErrNoMemory);
        EXPECT_EQ(build->inverseReal(x.data(), without.data(), setup.get(), nullptr), kFFTErrNoMemory);
        fftAllocHooks = saved;
        for (double v : without)
            ASSERT_EQ(v, 9.0);
    }
}

// The radix-8 range run stage by stage through the record (the interleaved
// complex transform, its scaling, the DC/Nyquist step and the split; or the step,
// the merge, the transform and its scaling) gives the drivers' bits, whatever
// layout the drivers hand between their stages, in place or not, at either
// alignment of a double, with nothing written outside the N doubles. The AVX
// build runs orders 6 and 7 the same way, with tables of its own.
TEST_P(FFTDriverBuildTest, RadixRangeGivesItsStagesBitForBit)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    auto align64 = [](auto* p)
    {
        return reinterpret_cast<decltype(p)>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
    };
    const int first = build->lanes == 4 ? 6 : build->complexCodeletMaxOrder + 1;
    for (int order = first; order <= build->radix8MaxOrder; ++order)
        for (int flag : {8, 1, 2})
        {
            SCOPED_TRACE("order " + std::to_string(order) + " flag " + std::to_string(flag));
            const size_t n = size_t(1) << order;
            const uint64_t h = n / 2;
            TestSetup setup(*build, order, flag);
            ASSERT_EQ(setup.status, kFFTOk);
            const CRealFFTSetup* r = setup.get();
            // Below the radix-8 range the record has no tables and no work buffer.
            const bool ownTables = order <= build->complexCodeletMaxOrder;
            std::vector<double> ownWork(n + 8), ownTwiddles(n + 8);
            std::vector<int32_t> ownBitRev(n / 8 + 32);
            if (ownTables)
            {
                build->bitRevTable(order - 1, ownBitRev.data());
                build->complexTwiddles(order - 1, fftQuarterSineTable, 10, align64(ownTwiddles.data()));
            }
            double* work =
                ownTables ? align64(ownWork.data()) : reinterpret_cast<double*>(align64(setup.work()));
            const double* twiddles = ownTables ? align64(ownTwiddles.data()) : r->twiddleTable;
            const int32_t* bitRev = ownTables ? ownBitRev.data() : r->bitRevTable;
            const std::vector<double> x = randomSignal(n, 700u + unsigned(order));

            std::vector<double> forward(n);
            build->radix8Forward(x.data(), forward.data(), h, twiddles, bitRev, work);
            if (r->scaleForward)
                (void)build->scale(forward.data(), int32_t(n), r->scaleFactor);
            const double a = forward[0], b = forward[1];
            forward[0] = a + b;
            forward[1] = a - b;
            build->realSplit(forward.data(), int32_t(h), r->splitFactors);

            const std::vector<double> spectrum = randomSignal(n, 800u + unsigned(order));
            std::vector<double> inverse(n);
            inverse[0] = spectrum[0] + spectrum[1];
            inverse[1] = spectrum[0] - spectrum[1];
            build->realMerge(spectrum.data(), inverse.data(), int32_t(h), r->mergeFactors);
            build->radix8Inverse(inverse.data(), inverse.data(), h, twiddles, bitRev, work);
            if (r->scaleInverse)
                (void)build->scale(inverse.data(), int32_t(n), r->scaleFactor);

            for (size_t offset : {size_t(0), sizeof(double)})
            {
                SCOPED_TRACE("offset " + std::to_string(offset));
                GuardedBuffer out(n * sizeof(double), offset);
                ASSERT_EQ(build->forwardReal(x.data(), out.doubles(), r, setup.work()), kFFTOk);
                EXPECT_TRUE(sameBits(out.doubles(), forward.data(), n));
                std::copy(x.begin(), x.end(), out.doubles());
                ASSERT_EQ(build->forwardReal(out.doubles(), out.doubles(), r, setup.work()), kFFTOk);
                EXPECT_TRUE(sameBits(out.doubles(), forward.data(), n)) << "in place";
                ASSERT_EQ(build->inverseReal(spectrum.data(), out.doubles(), r, setup.work()), kFFTOk);
                EXPECT_TRUE(sameBits(out.doubles(), inverse.data(), n));
                std::copy(spectrum.begin(), spectrum.end(), out.doubles());
                ASSERT_EQ(build->inverseReal(out.doubles(), out.doubles(), r, setup.work()), kFFTOk);
                EXPECT_TRUE(sameBits(out.doubles(), inverse.data(), n)) << "in place";
                EXPECT_TRUE(out.guardsIntact());
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTDriverBuildTest, testing::ValuesIn(kAllBuilds), buildParamName);

// Where the builds share their arithmetic they agree bit for bit: the real
// codelets in every build, order 6 and the codelet orders in the two-lane
// builds, and SSSE3 with SSE4.1 up to order 16, whose plans and factor tables
// are the same.
TEST(FFTDriverBuildsTest, BitIdenticalWhereTheBuildsShareArithmetic)
{
    auto spectrumOf = [](const CFFTBuild& b, int order, bool forward)
    {
        const size_t n = size_t(1) << order;
        TestSetup setup(b, order, 8);
        const std::vector<double> x = randomSignal(n, 99u + unsigned(order));
        std::vector<double> y(n);
        (forward ? b.forwardReal : b.inverseReal)(x.data(), y.data(), setup.get(), setup.work());
        return y;
    };
    const CFFTBuild* ssse3 = buildOf(BuildId::Ssse3);
    const CFFTBuild* sse41 = buildOf(BuildId::Sse41);
    const CFFTBuild* avx = buildOf(BuildId::Avx);
    for (bool forward : {true, false})
    {
        for (int order = 0; order <= 16; ++order)
        {
            const std::vector<double> generic = spectrumOf(fftBuildGeneric, order, forward);
            if (ssse3 && sse41)
            {
                EXPECT_EQ(spectrumOf(*ssse3, order, forward), spectrumOf(*sse41, order, forward)) << order;
            }
            if (ssse3 && order <= 6)
            {
                EXPECT_EQ(spectrumOf(*ssse3, order, forward), generic) << order;
            }
            if (avx && order <= 4)
            {
                EXPECT_EQ(spectrumOf(*avx, order, forward), generic) << order;
            }
        }
    }
}

// One record shared by several threads, each with its own data and work
// buffer, gives the single-thread results bit for bit.
TEST_P(FFTDriverBuildTest, ThreadsShareOneRecord)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    for (int order : {6, 12, 19}) // codelet, radix-8 and large-order paths of every build
    {
        const size_t n = size_t(1) << order;
        TestSetup setup(*build, order, 4);
        constexpr int kThreads = 4, kRounds = 2;
        std::vector<std::vector<double>> inputs, forwardWant, inverseWant;
        for (int t = 0; t < kThreads; ++t)
        {
            inputs.push_back(randomSignal(n, 1000u + unsigned(t)));
            std::vector<double> f(n), i(n);
            build->forwardReal(inputs.back().data(), f.data(), setup.get(), setup.work());
            build->inverseReal(inputs.back().data(), i.data(), setup.get(), setup.work());
            forwardWant.push_back(f);
            inverseWant.push_back(i);
        }
        std::vector<int> mismatches(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [&, t]
                {
                    std::vector<uint8_t> work(size_t(setup.workBytes) + 1);
                    std::vector<double> y(n);
                    for (int r = 0; r < kRounds; ++r)
                    {
                        build->forwardReal(inputs[size_t(t)].data(), y.data(), setup.get(), work.data());
                        mismatches[size_t(t)] += !sameBits(y.data(), forwardWant[size_t(t)].data(), n);
                        y = inputs[size_t(t)];
                        build->inverseReal(y.data(), y.data(), setup.get(), work.data());
                        mismatches[size_t(t)] += !sameBits(y.data(), inverseWant[size_t(t)].data(), n);
                    }
                });
        for (std::thread& th : threads)
            th.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(mismatches[size_t(t)], 0) << "order " << order << " thread " << t;
    }
}

// The AVX build's transforms of orders 6 and 7 and its 64-point codelet take
// tables that the first set-up of either order builds; a call before any set-up
// builds its own. Threads that call the codelet while others make their first
// set-ups all get one result, bit for bit, and so do the transforms, forward and
// inverse, through those set-ups.
TEST(FFTDriverBuildsTest, AvxPassTablesWhileThreadsStart)
{
    const CFFTBuild* avx = buildOf(BuildId::Avx);
    if (!avx)
        GTEST_SKIP() << "no AVX build on this processor";
    constexpr int kThreads = 4;
    constexpr size_t kN = 128;
    auto orderOf = [](int t)
    {
        return 6 + t % 2;
    };
    const std::vector<double> x = randomSignal(kN, 4242u);
    std::vector<std::vector<double>> codeletOut(kThreads, std::vector<double>(kN));
    std::vector<std::vector<double>> forwardOut(kThreads, std::vector<double>(kN));
    std::vector<std::vector<double>> inverseOut(kThreads, std::vector<double>(kN));
    std::vector<int32_t> status(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Half the threads call the codelet before their set-up, half after.
                if (t < kThreads / 2)
                    avx->forwardComplexCodelets[6](x.data(), codeletOut[size_t(t)].data());
                TestSetup setup(*avx, orderOf(t), 8);
                status[size_t(t)] = setup.status;
                if (setup.status == kFFTOk)
                    status[size_t(t)] =
                        avx->forwardReal(x.data(), forwardOut[size_t(t)].data(), setup.get(), setup.work());
                if (status[size_t(t)] == kFFTOk)
                    status[size_t(t)] =
                        avx->inverseReal(x.data(), inverseOut[size_t(t)].data(), setup.get(), setup.work());
                if (t >= kThreads / 2)
                    avx->forwardComplexCodelets[6](x.data(), codeletOut[size_t(t)].data());
            });
    for (std::thread& th : threads)
        th.join();
    std::vector<double> codeletWant(kN);
    avx->forwardComplexCodelets[6](x.data(), codeletWant.data());
    for (int t = 0; t < kThreads; ++t)
    {
        const size_t n = size_t(1) << orderOf(t);
        TestSetup setup(*avx, orderOf(t), 8);
        ASSERT_EQ(setup.status, kFFTOk);
        std::vector<double> forwardWant(n), inverseWant(n);
        ASSERT_EQ(avx->forwardReal(x.data(), forwardWant.data(), setup.get(), setup.work()), kFFTOk);
        ASSERT_EQ(avx->inverseReal(x.data(), inverseWant.data(), setup.get(), setup.work()), kFFTOk);
        EXPECT_EQ(status[size_t(t)], kFFTOk) << t;
        EXPECT_TRUE(sameBits(codeletOut[size_t(t)].data(), codeletWant.data(), kN)) << t;
        EXPECT_TRUE(sameBits(forwardOut[size_t(t)].data(), forwardWant.data(), n)) << t;
        EXPECT_TRUE(sameBits(inverseOut[size_t(t)].data(), inverseWant.data(), n)) << t;
    }
}

// The large-order driver on its own, for every complex order of its range up to
// 21: out of place (plain copy, copy then in place, tile gather or chunked copy,
// by build and order), in place and off the vector alignment give the same bits;
// the inverse is the conjugate of the forward of the conjugate.
TEST_P(FFTDriverBuildTest, LargeOrderDriverPaths)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    constexpr int kLastOrder = 21;
    TestSetup setup;
    GuardedBuffer src(16 << kLastOrder, 8), dst(16 << kLastOrder, 8);
    GuardedBuffer inPlace(16 << kLastOrder, 8), shifted(16 << kLastOrder, 8);
    for (int n = build->radix8MaxOrder; n <= kLastOrder; ++n)
    {
        SCOPED_TRACE("complex order " + std::to_string(n));
        const size_t count = size_t(1) << n;
        setup.reset(*build, n + 1, 8);
        ASSERT_EQ(setup.status, kFFTOk);
        double* work =
            reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(setup.work()) + 63) & ~uintptr_t(63));
        const std::vector<double> z = randomSignal(2 * count, 40u + unsigned(n));
        src.reset(16 * count, 0);
        dst.reset(16 * count, 0);
        std::memcpy(src.bytes(), z.data(), 16 * count);
        build->largeForward(setup.get(), src.doubles(), dst.doubles(), n, work);
        EXPECT_TRUE(sameBits(src.doubles(), z.data(), 2 * count));
        EXPECT_LT(relativeError(dst.doubles(), referenceComplex(z, -1)), 1e-13);
        const std::vector<double> forward(dst.doubles(), dst.doubles() + 2 * count);

        inPlace.reset(16 * count, 8);
        shifted.reset(16 * count, 8);
        std::memcpy(inPlace.bytes(), z.data(), 16 * count);
        build->largeForward(setup.get(), inPlace.doubles(), inPlace.doubles(), n, work);
        EXPECT_TRUE(sameBits(inPlace.doubles(), forward.data(), 2 * count));
        build->largeForward(setup.get(), src.doubles(), shifted.doubles(), n, work);
        EXPECT_TRUE(sameBits(shifted.doubles(), forward.data(), 2 * count));
        EXPECT_TRUE(inPlace.guardsIntact() && shifted.guardsIntact() && dst.guardsIntact());

        std::vector<double> conj = z;
        for (size_t i = 1; i < conj.size(); i += 2)
            conj[i] = -conj[i];
        build->largeForward(setup.get(), conj.data(), conj.data(), n, work);
        std::vector<double> inverse = z;
        build->largeInverse(setup.get(), inverse.data(), inverse.data(), n, work);
        for (size_t i = 1; i < conj.size(); i += 2)
            conj[i] = -conj[i];
        EXPECT_TRUE(sameBits(inverse.data(), conj.data(), 2 * count));
    }
}

// The public entries serve the build of the dispatch level, in place, as the
// program's own callers use them.
TEST(FFTPublicEntriesTest, InPlaceRoundTripThroughTheDispatch)
{
    for (int order : {0, 5, 10, 17})
    {
        const size_t n = size_t(1) << order;
        uint32_t setupBytes = 0, initBytes = 0;
        int32_t workBytes = 0;
        ASSERT_EQ(fftQuerySizes(order, kFFTNoScale, 1, &setupBytes, &initBytes, &workBytes), kFFTOk);
        std::vector<uint8_t> memory(setupBytes), init(initBytes + 1), work(size_t(workBytes) + 1);
        CRealFFTSetup* setup = nullptr;
        ASSERT_EQ(fftInitSetup(&setup, order, kFFTNoScale, 1, memory.data(), init.data()), kFFTOk);
        const std::vector<double> x = randomSignal(n, 3);
        std::vector<double> data = x;
        ASSERT_EQ(fftForwardReal(data.data(), data.data(), setup, work.data()), kFFTOk);
        EXPECT_LT(relativeError(data.data(), referenceForward(x)), 1e-13);
        ASSERT_EQ(fftInverseReal(data.data(), data.data(), setup, work.data()), kFFTOk);
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(data[i], double(n) * x[i], 1e-12 * double(n));
    }
}

} // namespace
