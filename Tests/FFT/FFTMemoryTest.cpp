/*
 * Tests byte copy, zero fill and in-place scaling through each build's own table instead of the
 * dispatcher, and then the aligned allocator. Copies and fills run over sizes and offsets on both
 * sides of the kernels' thresholds, and the destination is checked outside the requested range as
 * well as inside it. Half of those cases first install a fake processor with a small cache and
 * remove it afterwards. The rest covers refused arguments, special scale factors and the
 * allocation hooks, which are global and so have to be restored.
 */
#include "FFTTestUtil.h"

#include "FFT/FFTCpu.h"

#include <algorithm>
#include <array>
#include <limits>

namespace
{

using namespace zun;
using namespace zun::fft_test;

// An Intel processor whose largest cache is 512 KiB, so that the kernels take
// their cache-bypassing paths at sizes a test can afford.
void smallCacheCpuid(uint32_t leaf, uint32_t, uint32_t r[4])
{
    // Leaf 0 reports 2 as the highest leaf, so the size must come from leaf 2, where byte 0x43 is
    // the 512 KiB descriptor. Leaf 1 stays zero and offers no features, which does not matter
    // because the tests call the builds through their tables.
    std::array<uint32_t, 4> out = {0, 0, 0, 0};
    if (leaf == 0)
        out = {2, 0x756E6547u, 0x6C65746Eu, 0x49656E69u};
    else if (leaf == 2)
        out = {0x00004301u, 0, 0, 0};
    std::copy(out.begin(), out.end(), r);
}
uint64_t noXgetbv(uint32_t)
{
    return 0;
}
const CFFTCpuProbe kSmallCacheProbe = {smallCacheCpuid, noXgetbv};

struct MemoryCase
{
    BuildId build;
    bool streaming;
};

std::vector<MemoryCase> memoryCases()
{
    std::vector<MemoryCase> cases;
    for (BuildId b : kAllBuilds)
        for (bool s : {false, true})
            cases.push_back({b, s});
    return cases;
}

class FFTMemoryTest : public testing::TestWithParam<MemoryCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().streaming)
            fftSetCpuProbe(&kSmallCacheProbe);
    }
    void TearDown() override
    {
        // The fake goes first so that the selection after it sees the real processor; this also
        // runs for cases that never installed one.
        fftSetCpuProbe(nullptr);
        (void)fftSelectCpuBuild();
    }
};

// Sizes around every threshold of the kernels: the small tails (8, 16, 64, 256),
// the backward and string-move copies (16 KiB, 32 KiB), and the cache tests
// (512 KiB, 1 MiB, 2 MiB).
const size_t kSizes[] = {1,       3,       7,       8,       9,       15,      16,     17,     31,
                         32,      33,      63,      64,      65,      79,      80,     95,     96,
                         97,      127,     128,     255,     256,     257,     300,    16383,  16384,
                         16385,   32767,   32768,   32769,   524287,  524288,  524289, 524304, 524305,
                         1048575, 1048576, 1048577, 2097151, 2097152, 2097153, 2097168};
// The buffers are made once at the largest size and offset and reused.
const size_t kLargest = *std::max_element(std::begin(kSizes), std::end(kSizes));

std::vector<std::pair<size_t, size_t>> offsetsFor(size_t n)
{
    std::vector<std::pair<size_t, size_t>> offsets; // (source, destination) past a 64-byte boundary
    if (n <= 300)
    {
        // 32 destinations times 8 sources make 256 pairs, so each destination position within a
        // 32-byte vector occurs. Larger sizes get six pairs: aligned, equally misaligned, and
        // misaligned by different amounts.
        for (size_t d = 0; d < 32; ++d)
            for (size_t s : {0, 1, 4, 8, 12, 16, 20, 24})
                offsets.push_back({s, d});
    }
    else
        offsets = {{0, 0}, {8, 8}, {16, 0}, {4, 8}, {31, 3}, {12, 28}};
    return offsets;
}

TEST_P(FFTMemoryTest, CopyMatchesMemcpy)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam().build, build);
    std::mt19937 rng(7);
    // Sized for offset 63, so the resets below must stay within kLargest bytes and that offset.
    GuardedBuffer src(kLargest, 63), dst(kLargest, 63);
    // In the small-cache cases the first size to run is 524287, since none of the listed sizes
    // lies between 32769 and 262144.
    for (size_t n : kSizes)
        for (auto [so, doff] : offsetsFor(n))
            if (!GetParam().streaming || n >= 262144) // only large copies consult the cache size
            {
                src.reset(n, so);
                dst.reset(n, doff);
                for (size_t i = 0; i < n; ++i)
                    src.bytes()[i] = uint8_t(rng());
                // The source comes first, the reverse of memcpy, and the count is a signed 32-bit
                // number of bytes.
                ASSERT_EQ(build->copyBytes(src.bytes(), dst.bytes(), int32_t(n)), kFFTOk);
                ASSERT_EQ(std::memcmp(src.bytes(), dst.bytes(), n), 0)
                    << n << " bytes, offsets " << so << ", " << doff;
                ASSERT_TRUE(dst.guardsIntact()) << n << " bytes, offsets " << so << ", " << doff;
            }
}

TEST_P(FFTMemoryTest, ZeroMatchesMemset)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam().build, build);
    GuardedBuffer dst(kLargest, 63);
    for (size_t n : kSizes)
        for (size_t off : (n <= 300 ? std::vector<size_t>{0, 1, 2, 3, 4, 7, 8, 12, 15, 16, 17, 24, 31}
                                    : std::vector<size_t>{0, 8, 16, 20, 31, 48}))
            if (!GetParam().streaming || n >= 262144)
            {
                dst.reset(n, off);
                // Filled with a nonzero byte first, so the zeros found below must have been
                // written by the routine.
                std::memset(dst.bytes(), 0x5C, n);
                ASSERT_EQ(build->zeroBytes(dst.bytes(), int32_t(n)), kFFTOk);
                ASSERT_TRUE(std::all_of(dst.bytes(), dst.bytes() + n, [](uint8_t b) { return b == 0; }))
                    << n << " bytes at offset " << off;
                ASSERT_TRUE(dst.guardsIntact()) << n << " bytes at offset " << off;
            }
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTMemoryTest, testing::ValuesIn(memoryCases()),
                         [](const testing::TestParamInfo<MemoryCase>& info)
                         {
                             return std::string(buildName(info.param.build)) +
                                    (info.param.streaming ? "_SmallCache" : "_NoCacheInfo");
                         });

class FFTMemoryBuildTest : public testing::TestWithParam<BuildId>
{
};

std::string buildParamName(const testing::TestParamInfo<BuildId>& info)
{
    return buildName(info.param);
}

// Aligned blocks whose page offsets differ by amounts on both sides of the
// forward/backward limits of the SSE copies.
TEST_P(FFTMemoryBuildTest, CopyAtPageOffsetDifferences)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // Rounding up to a page costs at most 4095 of the 12288 bytes and leaves at least 8193. The
    // furthest copy ends at 3952 + 4000 = 7952.
    std::vector<uint8_t> src(3 * 4096), dst(3 * 4096);
    std::mt19937 rng(3);
    for (uint8_t& b : src)
        b = uint8_t(rng());
    uint8_t* srcPage =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(src.data()) + 4095) & ~uintptr_t(4095));
    uint8_t* dstPage =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(dst.data()) + 4095) & ~uintptr_t(4095));
    for (int difference : {0, 16, 160, 176, -16, -3936, -3952})
    {
        // difference is source offset minus destination offset. 176 gives 3952 and 3776, and -3952
        // gives 0 and 3952; choosing the source by sign keeps both offsets from going negative.
        const int srcOffset = difference >= 0 ? 3952 : 0;
        const int dstOffset = srcOffset - difference;
        for (int n : {64, 100, 1000, 4000})
        {
            // Without this, bytes left by an earlier, longer copy would look like stray writes.
            std::fill(dst.begin(), dst.end(), uint8_t(0));
            ASSERT_EQ(build->copyBytes(srcPage + srcOffset, dstPage + dstOffset, n), kFFTOk);
            ASSERT_EQ(std::memcmp(srcPage + srcOffset, dstPage + dstOffset, size_t(n)), 0)
                << difference << " " << n;
            // These vectors have no guards, so the whole of dst before and after the copied range
            // must still be zero.
            const uint8_t* all = dst.data();
            const uint8_t* begin = dstPage + dstOffset;
            EXPECT_TRUE(std::all_of(all, begin, [](uint8_t b) { return b == 0; }));
            EXPECT_TRUE(std::all_of(begin + n, all + dst.size(), [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST_P(FFTMemoryBuildTest, CheckedRoutinesRefuseBadArguments)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    double data[4] = {1, 2, 3, 4};
    // Pointer and count are both bad here, and the null pointer is the error reported.
    EXPECT_EQ(build->copyBytes(nullptr, data, 0), kFFTErrNull);
    EXPECT_EQ(build->copyBytes(data, nullptr, 8), kFFTErrNull);
    EXPECT_EQ(build->copyBytes(data, data + 2, 0), kFFTErrCount);
    EXPECT_EQ(build->copyBytes(data, data + 2, -5), kFFTErrCount);
    EXPECT_EQ(build->zeroBytes(nullptr, -1), kFFTErrNull);
    EXPECT_EQ(build->zeroBytes(data, 0), kFFTErrCount);
    EXPECT_EQ(build->zeroDoubles(nullptr, 0), kFFTErrNull);
    EXPECT_EQ(build->zeroDoubles(data, -1), kFFTErrCount);
    EXPECT_EQ(build->scale(nullptr, 0, 2.0), kFFTErrNull);
    EXPECT_EQ(build->scale(data, 0, 2.0), kFFTErrCount);
    EXPECT_EQ(data[0], 1.0);
    EXPECT_EQ(data[3], 4.0);
    // The count is in doubles: three are cleared and the fourth keeps its value.
    EXPECT_EQ(build->zeroDoubles(data, 3), kFFTOk);
    EXPECT_EQ(data[2], 0.0);
    EXPECT_EQ(data[3], 4.0);
}

// Every element multiplied exactly once, whatever the count and alignment,
// across the prefetching threshold of the two-lane kernels.
TEST_P(FFTMemoryBuildTest, ScaleMultipliesEachValueOnce)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // Since 0.7 is neither 0 nor 1, a value scaled twice comes out near 0.49·x and a skipped one
    // stays x, so both mistakes show.
    const double factor = 0.7;
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 15, 16, 17, 18, 19, 31, 33, 100, 131080, 131090})
        for (size_t offset : {0, 8, 16, 24, 4, 12})
        {
            GuardedBuffer buffer(n * 8, offset);
            const std::vector<double> x = randomSignal(n, 11);
            std::memcpy(buffer.bytes(), x.data(), n * 8);
            ASSERT_EQ(build->scale(buffer.doubles(), int32_t(n), factor), kFFTOk);
            std::vector<double> got(n);
            // At offsets 4 and 12 the values are off their natural alignment, so they are read
            // back as bytes and not through a double pointer.
            std::memcpy(got.data(), buffer.bytes(), n * 8);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(got[i], x[i] * factor) << n << " values at offset " << offset << ", value " << i;
            ASSERT_TRUE(buffer.guardsIntact());
        }
}

TEST_P(FFTMemoryBuildTest, ScaleSpecialFactors)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    // Nineteen values leave a remainder after a loop of two or four lanes, so the tail code meets
    // a special factor too.
    const std::vector<double> original = {nan, inf, -inf, -0.0, 1.5,  -2.0, 3.0,  1e300, 5.0, 6.0,
                                          7.0, 8.0, 9.0,  10.0, 11.0, 12.0, 13.0, 14.0,  15.0};
    std::vector<double> x = original;
    // A factor of 1 must keep every bit, including those of the NaN and of -0.0.
    ASSERT_EQ(build->scale(x.data(), int32_t(x.size()), 1.0), kFFTOk);
    EXPECT_TRUE(sameBits(x.data(), original.data(), x.size()));
    for (double zero : {0.0, -0.0})
    {
        x = original;
        ASSERT_EQ(build->scale(x.data(), int32_t(x.size()), zero), kFFTOk);
        // Multiplying would turn the NaN and the infinities into NaN and give some values a
        // negative zero. Positive zero throughout means that a zero factor of either sign acts as
        // a fill.
        for (double v : x)
            EXPECT_TRUE(v == 0.0 && !std::signbit(v));
    }
    x = original;
    ASSERT_EQ(build->scale(x.data(), int32_t(x.size()), nan), kFFTOk);
    for (double v : x)
        EXPECT_TRUE(std::isnan(v));
}

TEST_P(FFTMemoryBuildTest, WorkBufferAllocation)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // Sizes of zero or less give null, and workFree() must accept null.
    EXPECT_EQ(build->workAlloc(0), nullptr);
    EXPECT_EQ(build->workAlloc(-4), nullptr);
    build->workFree(nullptr);
    void* block = build->workAlloc(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    // Writes the whole requested size, so all 1000 bytes have to be usable.
    std::memset(block, 1, 1000);
    build->workFree(block);
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTMemoryBuildTest, testing::ValuesIn(kAllBuilds), buildParamName);

void* failingAllocate(size_t)
{
    return nullptr;
}

size_t gLastRequest = 0;
void* countingAllocate(size_t size)
{
    gLastRequest = size;
    // Plain malloc, because the test swaps only the allocate hook and the block is still released
    // through the hook already in place.
    return std::malloc(size);
}

TEST(FFTAlignedAllocTest, TakesSizePlus72AndKeepsTheBlockBelowTheResult)
{
    const CFFTAllocHooks saved = fftAllocHooks;
    fftAllocHooks.allocate = countingAllocate;
    void* block = fftAlignedAlloc(100);
    ASSERT_NE(block, nullptr);
    // The hook sees 100 + 72 = 172 bytes; the surplus leaves room to move the result up to a
    // 64-byte boundary.
    EXPECT_EQ(gLastRequest, 172u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    fftAlignedFree(block);
    // A null from the hook must come back as null and not as an address adjusted from it.
    fftAllocHooks.allocate = failingAllocate;
    EXPECT_EQ(fftAlignedAlloc(100), nullptr);
    // The hooks are restored before the size checks, which therefore run with the regular
    // allocator.
    fftAllocHooks = saved;
    EXPECT_EQ(fftAlignedAlloc(0), nullptr);
    EXPECT_EQ(fftAlignedAlloc(-1), nullptr);
    fftAlignedFree(nullptr);
}

} // namespace
