/*
 * Runs processor detection and build selection on a made-up processor and compares the outcome
 * with expected levels, feature masks and status codes. The fixture tests write registers into
 * gFake, which fakeCpuid and fakeXgetbv hand to the library through the installed probe. The
 * feature mask and the detected cache size are kept after the first query, so a test that needs a
 * fresh reading installs the probe again. TearDown returns dispatch to the real processor, which
 * the tests without the fixture at the end depend on.
 */
#include "FFTTestUtil.h"

#include "FFT/FFTCpu.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace
{

using namespace zun;
using namespace zun::fft_test;

// A made-up processor: the registers that cpuid and xgetbv return.
struct FakeCpu
{
    bool intel = true;
    uint32_t maxLeaf = 7;
    // Bits 8 to 11 of EAX give family 6. The feature registers start empty; SetUp fills in EDX and
    // the tests fill in ECX.
    std::array<uint32_t, 4> leaf1 = {0x000806C1, 0, 0, 0};
    uint32_t leaf7Ebx = 0;
    // Bits 0 to 2 stand for the x87, SSE and AVX register state, so 3 in place of 7 means that the
    // system does not save the AVX registers.
    uint64_t xcr0 = 7;
    std::array<uint32_t, 4> leaf2 = {0, 0, 0, 0};
    // One entry for each sub-leaf. Past the end fakeCpuid answers zeros, and cache type 0 ends the
    // list.
    std::vector<std::array<uint32_t, 4>> leaf4;
    uint32_t family11Edx = 0;
    int calls = 0;
};

FakeCpu gFake;

// Each known leaf is answered from its field even when it lies above maxLeaf, and other leaves
// give zeros. The registers are in the order EAX, EBX, ECX, EDX.
void fakeCpuid(uint32_t leaf, uint32_t subLeaf, uint32_t r[4])
{
    ++gFake.calls;
    std::array<uint32_t, 4> out = {0, 0, 0, 0};
    if (leaf == 0)
        out = gFake.intel ? std::array<uint32_t, 4>{gFake.maxLeaf, 0x756E6547u, 0x6C65746Eu, 0x49656E69u}
                          : std::array<uint32_t, 4>{gFake.maxLeaf, 0x68747541u, 0x444D4163u, 0x69746E65u};
    else if (leaf == 1)
        out = gFake.leaf1;
    else if (leaf == 2)
        out = gFake.leaf2;
    else if (leaf == 4)
        out = subLeaf < gFake.leaf4.size() ? gFake.leaf4[subLeaf] : std::array<uint32_t, 4>{0, 0, 0, 0};
    else if (leaf == 7)
        out = {0, gFake.leaf7Ebx, 0, 0};
    else if (leaf == 0x20000001u)
        out = {0, 0, 0, gFake.family11Edx};
    for (int i = 0; i < 4; ++i)
        r[i] = out[size_t(i)];
}

uint64_t fakeXgetbv(uint32_t)
{
    return gFake.xcr0;
}

const CFFTCpuProbe kFakeProbe = {fakeCpuid, fakeXgetbv};

constexpr uint32_t kBaseEdx = (1u << 23) | (1u << 25) | (1u << 26); // MMX, SSE, SSE2
constexpr uint32_t kSse3 = 1u << 0, kPclmul = 1u << 1, kSsse3 = 1u << 9, kFma = 1u << 12, kSse41 = 1u << 19;
constexpr uint32_t kSse42 = 1u << 20, kMovbe = 1u << 22, kAes = 1u << 25, kOsxsave = 1u << 27,
                   kAvx = 1u << 28;
constexpr uint32_t kF16c = 1u << 29, kRdrand = 1u << 30;
constexpr uint32_t kEverythingEcx =
    kSse3 | kPclmul | kSsse3 | kFma | kSse41 | kSse42 | kMovbe | kAes | kOsxsave | kAvx | kF16c | kRdrand;
// The leaf 7 bits for BMI1, AVX2 and BMI2.
constexpr uint32_t kAvx2Bmi = (1u << 3) | (1u << 5) | (1u << 8);

class FFTCpuTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Tests go on changing gFake after the probe is installed; that works because the
        // registers are not read before the first query or selection.
        gFake = FakeCpu{};
        gFake.leaf1[3] = kBaseEdx;
        fftSetCpuProbe(&kFakeProbe);
    }
    void TearDown() override
    {
        // The fake has to go first, otherwise the selection below would set the level from gFake.
        fftSetCpuProbe(nullptr);
        (void)fftSelectCpuBuild();
    }
    static uint64_t reportedFeatures()
    {
        uint64_t mask = 0;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need
        // a void function.
        EXPECT_EQ(fftQueryCpuFeatures(&mask, nullptr), kFFTOk);
        return mask;
    }
};

struct SelectCase
{
    const char* name;
    bool intel;
    uint32_t ecx;
    uint32_t leaf7Ebx;
    uint64_t xcr0;
    uint32_t level;
    // The mask that selection publishes, which can be narrower than the detected one.
    uint64_t enabled;
    int32_t status;
};

// In the first row 0xEFFF is detected but 0x6FDF enabled: the AVX2 set (0x8000) and 0x20 are left
// out. Without usable AVX another 0x6300 goes, leaving 0xCDF and level 3. MOVBE does not change
// the enabled mask. A different vendor changes only the status, not the level or the mask, and
// that status takes precedence over kFFTCpuNoSupport.
const SelectCase kSelectCases[] = {
    {"Everything", true, kEverythingEcx, kAvx2Bmi, 7, 4, 0x6FDF, 0},
    {"AvxWithoutOsSupport", true, kEverythingEcx, kAvx2Bmi, 3, 3, 0xCDF, 0},
    {"AvxWithoutOsxsave", true, kEverythingEcx & ~kOsxsave, 0, 7, 3, 0xCDF, 0},
    {"Sse41", true, kSse3 | kSsse3 | kSse41, 0, 0, 3, 0x5F, 0},
    {"Ssse3WithMovbe", true, kSse3 | kSsse3 | kMovbe, 0, 0, 2, 0x1F, 0},
    {"Ssse3", true, kSse3 | kSsse3, 0, 0, 2, 0x1F, 0},
    {"Sse3Only", true, kSse3, 0, 0, 1, 0xF, 0},
    {"Sse2Only", true, 0, 0, 0, 0, 7, kFFTCpuNoSupport},
    {"OtherVendor", false, kEverythingEcx, kAvx2Bmi, 7, 4, 0x6FDF, kFFTCpuNotIntel},
    {"OtherVendorSse2Only", false, 0, 0, 0, 0, 7, kFFTCpuNotIntel},
};

class FFTCpuSelectTest : public FFTCpuTest, public testing::WithParamInterface<SelectCase>
{
};

TEST_P(FFTCpuSelectTest, LevelEnabledFeaturesAndStatus)
{
    const SelectCase& c = GetParam();
    gFake.intel = c.intel;
    // Index 2 is ECX; EDX keeps the MMX, SSE and SSE2 bits from SetUp.
    gFake.leaf1[2] = c.ecx;
    gFake.leaf7Ebx = c.leaf7Ebx;
    gFake.xcr0 = c.xcr0;
    EXPECT_EQ(fftSelectCpuBuild(), c.status);
    EXPECT_EQ(fftDispatchLevel.load(), c.level);
    EXPECT_EQ(fftGetEnabledFeatures(), c.enabled);
    EXPECT_TRUE(fftHasEnabledFeatures(c.enabled));
}

INSTANTIATE_TEST_SUITE_P(Processors, FFTCpuSelectTest, testing::ValuesIn(kSelectCases),
                         [](const testing::TestParamInfo<SelectCase>& info)
                         { return std::string(info.param.name); });

TEST_F(FFTCpuTest, FeatureMaskFollowsTheRegisters)
{
    gFake.leaf1[2] = kEverythingEcx;
    gFake.leaf7Ebx = kAvx2Bmi;
    EXPECT_EQ(reportedFeatures(), 0xEFFFu); // every bit but the family-11 extension
}

TEST_F(FFTCpuTest, Family11ExtensionOnlyForFamily11)
{
    // The family is still 6, so the bit that the extended leaf offers must be ignored.
    gFake.family11Edx = 2;
    EXPECT_EQ(reportedFeatures() & kFFTFeatureFamily11, 0u);
    // The query above cached its mask. Installing the probe again drops it, so the new family is
    // read.
    fftSetCpuProbe(&kFakeProbe);
    gFake.leaf1[0] = 0x00000B00; // family field 11
    EXPECT_EQ(reportedFeatures() & kFFTFeatureFamily11, kFFTFeatureFamily11);
}

TEST_F(FFTCpuTest, Avx2SetNeedsFmaAndAllThreeLeaf7Bits)
{
    // FMA, AVX2 and BMI1 are all present, so the missing BMI2 bit alone must keep the set out.
    gFake.leaf1[2] = kEverythingEcx;
    gFake.leaf7Ebx = (1u << 5) | (1u << 3); // no BMI2
    EXPECT_EQ(reportedFeatures() & kFFTFeatureAvx2Set, 0u);
}

TEST_F(FFTCpuTest, QueryReturnsLeaf1RegistersAndRefusesNullMask)
{
    // 0x11 and 0x22 are arbitrary markers that show EAX and EBX being handed over unchanged and in
    // order.
    gFake.leaf1 = {0x11, 0x22, kSse3, kBaseEdx};
    uint64_t mask = 0;
    uint32_t regs[4] = {};
    EXPECT_EQ(fftQueryCpuFeatures(&mask, regs), kFFTOk);
    EXPECT_EQ(regs[0], 0x11u);
    EXPECT_EQ(regs[1], 0x22u);
    EXPECT_EQ(regs[2], kSse3);
    EXPECT_EQ(regs[3], kBaseEdx);
    EXPECT_EQ(mask, 0xFu);
    // The mask is required even when regs is valid; regs may be null, as in reportedFeatures().
    EXPECT_EQ(fftQueryCpuFeatures(nullptr, regs), kFFTErrNull);
}

TEST_F(FFTCpuTest, FeaturesAreDetectedOnce)
{
    gFake.leaf1[2] = kSse3;
    EXPECT_EQ(reportedFeatures(), 0xFu);
    gFake.leaf1[2] = kEverythingEcx; // a later change is not seen: the mask is cached
    EXPECT_EQ(reportedFeatures(), 0xFu);
}

struct ForceCase
{
    int32_t code;
    uint32_t level;
    uint64_t enabled;
};

// Codes that share a level can publish different masks: 35, 37 and 38 all give level 3, with 0x5F,
// 0xDF and 0xCDF. Code 70 reaches level 4 with 0xFDF, without the 0x6000 that automatic selection
// enables as well.
const ForceCase kForceCases[] = {
    {0, 1, 0xF},    {32, 1, 0xF},   {66, 1, 0xF},   {33, 2, 0x1F},  {34, 2, 0x1F}, {36, 2, 0x1F},
    {67, 2, 0x1F},  {35, 3, 0x5F},  {68, 3, 0x5F},  {37, 3, 0xDF},  {69, 3, 0xDF}, {38, 3, 0xCDF},
    {71, 3, 0xCDF}, {70, 4, 0xFDF}, {73, 4, 0xFDF}, {74, 4, 0xFDF},
};

class FFTCpuForceTest : public FFTCpuTest, public testing::WithParamInterface<ForceCase>
{
};

TEST_P(FFTCpuForceTest, SetsLevelAndPublishesFeatures)
{
    // The processor must offer everything, since a code for a build it lacks is refused.
    gFake.leaf1[2] = kEverythingEcx;
    gFake.leaf7Ebx = kAvx2Bmi;
    const ForceCase& c = GetParam();
    EXPECT_EQ(fftForceCpuBuild(c.code), kFFTOk);
    EXPECT_EQ(fftDispatchLevel.load(), c.level);
    EXPECT_EQ(fftGetEnabledFeatures(), c.enabled);
    // Forcing also replaces the mask that queries return: the registers alone would give 0xEFFF.
    EXPECT_EQ(reportedFeatures(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Codes, FFTCpuForceTest, testing::ValuesIn(kForceCases),
                         [](const testing::TestParamInfo<ForceCase>& info)
                         { return "Code" + std::to_string(info.param.code); });

TEST_F(FFTCpuTest, ForceCodesThatKeepTheLevelStillPublish)
{
    gFake.leaf1[2] = kEverythingEcx;
    EXPECT_EQ(reportedFeatures(), 0x6FFFu); // detected, before forcing
    // These codes are known but select no build. The level stays 0, yet the enabled mask 7 is
    // published and replaces the 0x6FFF detected above.
    for (int32_t code : {1, 5, 11, 64, 65, 96})
    {
        EXPECT_EQ(fftForceCpuBuild(code), kFFTCpuNoSupport) << code;
        EXPECT_EQ(fftDispatchLevel.load(), 0u) << code;
    }
    EXPECT_EQ(reportedFeatures(), 7u); // the enabled features of the load state
}

TEST_F(FFTCpuTest, UnknownForceCodeChangesNothing)
{
    gFake.leaf1[2] = kSse3;
    for (int32_t code : {72, 12, -2, 1000})
    {
        EXPECT_EQ(fftForceCpuBuild(code), kFFTCpuUnknownCode) << code;
        EXPECT_EQ(fftDispatchLevel.load(), 0u);
        EXPECT_EQ(fftGetEnabledFeatures(), 7u);
    }
    // Unlike the known codes without a build, an unknown one publishes nothing, so the query still
    // finds 0xF in the registers and not 7.
    EXPECT_EQ(reportedFeatures(), 0xFu);
}

TEST_F(FFTCpuTest, ForceMinusOneSelects)
{
    gFake.leaf1[2] = kSse3 | kSsse3;
    EXPECT_EQ(fftForceCpuBuild(-1), kFFTOk);
    EXPECT_EQ(fftDispatchLevel.load(), 2u);
    // The probe is not installed again, so the new status shows that the vendor is read at each
    // selection, while the feature mask stays cached.
    gFake.intel = false;
    EXPECT_EQ(fftForceCpuBuild(-1), kFFTCpuNotIntel);
}

// Running a build whose instructions the processor lacks would fault, so such a
// forced code is refused and leaves everything as it was.
TEST_F(FFTCpuTest, ForcingABuildTheProcessorLacksIsRefused)
{
    gFake.leaf1[2] = kSse3 | kSsse3;
    // Sets up a state worth keeping, level 2 with mask 0x1F, which the refused codes must leave
    // alone.
    ASSERT_EQ(fftSelectCpuBuild(), kFFTOk);
    for (int32_t code : {35, 37, 38, 70, 74})
    {
        EXPECT_EQ(fftForceCpuBuild(code), kFFTCpuNoSupport) << code;
        EXPECT_EQ(fftDispatchLevel.load(), 2u);
        EXPECT_EQ(fftGetEnabledFeatures(), 0x1Fu);
    }
    gFake.leaf1[2] = kEverythingEcx;
    gFake.xcr0 = 3; // AVX present but its state not saved by the system
    fftSetCpuProbe(&kFakeProbe);
    EXPECT_EQ(fftForceCpuBuild(70), kFFTCpuNoSupport);
    // Code 38 stands for a level 3 build, which does not need the AVX state, so the same processor
    // accepts it.
    EXPECT_EQ(fftForceCpuBuild(38), kFFTOk);
    EXPECT_EQ(fftDispatchLevel.load(), 3u);
}

// Deterministic cache parameters of leaf 4: ways, partitions, line, sets.
std::array<uint32_t, 4> cacheLeaf(uint32_t type, uint32_t ways, uint32_t line, uint32_t sets)
{
    // Ways, line and sets are stored minus one, and the partition field left at 0 means one
    // partition. The size is ways · partitions · line · sets, for example 16 · 1 · 64 · 8192 = 8
    // MiB. Each entry carries the same cache level, so only type and size tell them apart.
    return {type | (1u << 5), ((ways - 1) << 22) | ((line - 1) & 0xFFFu), sets - 1, 0};
}

TEST_F(FFTCpuTest, CacheSizeFromLeaf4SkipsInstructionCaches)
{
    // In order: 32 KiB data, 16 MiB instruction, 1 MiB and 8 MiB unified, the end marker, and 256
    // MiB. Counting the instruction cache or reading past the end marker would each give more than
    // the expected 8 MiB.
    gFake.leaf4 = {cacheLeaf(1, 8, 64, 64),    cacheLeaf(2, 64, 64, 4096), cacheLeaf(3, 16, 64, 1024),
                   cacheLeaf(3, 16, 64, 8192), cacheLeaf(0, 1, 1, 1),      cacheLeaf(3, 64, 64, 65536)};
    uint32_t size = 0;
    EXPECT_EQ(fftDetectCacheSize(&size), kFFTOk);
    EXPECT_EQ(size, 8u << 20);
    const int calls = gFake.calls;
    gFake.leaf4.clear();
    size = 0;
    EXPECT_EQ(fftDetectCacheSize(&size), kFFTOk); // cached: no further CPUID
    EXPECT_EQ(size, 8u << 20);
    EXPECT_EQ(gFake.calls, calls);
    EXPECT_EQ(fftDetectCacheSize(nullptr), kFFTErrNull);
}

TEST_F(FFTCpuTest, CacheSizeFromLeaf2TakesTheLargestListedDescriptor)
{
    // Leaf 4 is now above the highest leaf, which leaves the descriptor bytes of leaf 2 as the
    // source.
    gFake.maxLeaf = 3;
    // 0x2C (not a listed size), 0x43 (512 KiB), 0x49 (4 MiB); a register with bit
    // 31 set carries 0xEC (24 MiB) and must be ignored.
    gFake.leaf2 = {0x43492C01u, 0x80EC0000u, 0, 0};
    uint32_t size = 0;
    EXPECT_EQ(fftDetectCacheSize(&size), kFFTOk);
    EXPECT_EQ(size, 4u << 20);
}

TEST_F(FFTCpuTest, CacheSizeFailures)
{
    // Starts at a nonzero value so that the 0 written on failure can be seen.
    uint32_t size = 123;
    gFake.maxLeaf = 3;
    gFake.leaf2 = {0x00004302u, 0, 0, 0}; // low byte not 1
    EXPECT_EQ(fftDetectCacheSize(&size), kFFTCpuNoCache);
    EXPECT_EQ(size, 0u);

    // Each further case installs the probe again to start without the result of the one before.
    fftSetCpuProbe(&kFakeProbe);
    gFake.leaf4 = {cacheLeaf(2, 8, 64, 64)}; // instruction cache only
    gFake.maxLeaf = 4;
    size = 123;
    EXPECT_EQ(fftDetectCacheSize(&size), kFFTCpuNoCache);
    EXPECT_EQ(size, 0u);

    fftSetCpuProbe(&kFakeProbe);
    gFake.intel = false;
    // An 8 MiB cache is on offer, so the refusal comes from the vendor alone.
    gFake.leaf4 = {cacheLeaf(3, 16, 64, 8192)};
    size = 123;
    EXPECT_EQ(fftDetectCacheSize(&size), kFFTCpuNoSupport);
    EXPECT_EQ(size, 0u);

    fftSetCpuProbe(&kFakeProbe);
    gFake.intel = true;
    // Neither leaf 2 nor leaf 4 can be asked now.
    gFake.maxLeaf = 1;
    EXPECT_EQ(fftDetectCacheSize(&size), kFFTCpuNoSupport);
}

TEST_F(FFTCpuTest, DescriptorLookUpOfBothTables)
{
    gFake.leaf2 = {0x00224501u, 0, 0, 0x0000003Du}; // 512 KiB, 2 MiB, 384 KiB
    EXPECT_EQ(fftCacheSizeFromDescriptors(fftCacheDescriptorSizes), 2u << 20);
    EXPECT_EQ(fftProbeLargestCache(false), 2u << 20);
    // The probe is not installed again here or below: these two functions follow the registers at
    // each call and keep no result.
    gFake.leaf2 = {0x00003D01u, 0, 0, 0}; // 384 KiB: below the memory kernels' table
    EXPECT_EQ(fftCacheSizeFromDescriptors(fftCacheDescriptorSizes), 384u << 10);
    EXPECT_EQ(fftProbeLargestCache(false), 0u);
    gFake.leaf2 = {0x0000EC01u, 0, 0, 0};
    // Bits 26 to 31 hold the number of cores minus one, so 3 means four, and passing true gives
    // each core's share, 24 MiB / 4 = 6 MiB.
    gFake.leaf4 = {{3u << 26, 0, 0, 0}}; // four cores share it
    EXPECT_EQ(fftProbeLargestCache(false), 24u << 20);
    EXPECT_EQ(fftProbeLargestCache(true), 6u << 20);
    gFake.intel = false;
    EXPECT_EQ(fftProbeLargestCache(false), 0u);
}

TEST(FFTDispatchTest, LoadSelectedTheLevelOfThisProcessor)
{
    // Even after the fixture tests this is the real processor's level, because TearDown selects
    // again without the fake.
    const uint32_t atLoad = fftDispatchLevel.load();
    (void)fftSelectCpuBuild();
    EXPECT_EQ(fftDispatchLevel.load(), atLoad);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx"))
    {
        EXPECT_EQ(atLoad, 4u);
    }
#endif
}

// The environment's cap on the wide vector level: only the three names count, and
// the level of this process is the processor's under the cap it was started with.
TEST(FFTDispatchTest, VectorLevelCapFromTheEnvironment)
{
    const struct
    {
        const char* text;
        int32_t cap;
    } cases[] = {{nullptr, 2}, {"avx512", 2}, {"avx2", 1}, {"base", 0}, {"", 2}, {"AVX2", 2}, {"avx2 ", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(fftWideVectorLevelCap(c.text), c.cap) << (c.text ? c.text : "(none)");
    // Name and level must map to each other in both directions.
    for (int32_t level : {0, 1, 2})
        EXPECT_EQ(fftWideVectorLevelCap(fftWideVectorLevelName(level)), level);
#if defined(__x86_64__)
    const int32_t processor = !__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") ? 0
                              : __builtin_cpu_supports("avx512f")                               ? 2
                                                                                                : 1;
    // A processor of level 2 in a process started with the cap avx2 gives min(2, 1) = 1.
    EXPECT_EQ(fftWideVectorLevel(),
              std::min(processor, fftWideVectorLevelCap(std::getenv("ZUN_VECTOR_LEVEL"))));
#endif
}

// The public entries reach the forced build: they answer exactly as its routines.
TEST(FFTDispatchTest, EntriesJumpToTheForcedBuild)
{
    const struct
    {
        BuildId build;
        int32_t code;
    } forced[] = {{BuildId::Generic, 0}, {BuildId::Ssse3, 33}, {BuildId::Sse41, 37}, {BuildId::Avx, 70}};
    for (const auto& f : forced)
    {
        const CFFTBuild* build = buildOf(f.build);
        if (!build)
            continue;
        ASSERT_EQ(fftForceCpuBuild(f.code), kFFTOk);
        // Compares addresses, so the level must lead to the very build object that buildOf()
        // returns.
        EXPECT_EQ(&fftBuildForLevel(fftDispatchLevel.load()), build);
        for (int order = 0; order <= kFFTMaxOrder; ++order)
        {
            uint32_t s1 = 0, i1 = 0, s2 = 0, i2 = 0;
            int32_t w1 = 0, w2 = 0;
            ASSERT_EQ(fftQuerySizes(order, 8, 1, &s1, &i1, &w1), kFFTOk);
            ASSERT_EQ(build->querySizes(order, 8, 1, &s2, &i2, &w2), kFFTOk);
            EXPECT_EQ(s1, s2) << build->name << " order " << order;
            EXPECT_EQ(w1, w2);
        }
        double x[2] = {3, 5}, y[2] = {0, 0};
        // At length 2 both entries are real bins, X0 and X1, so the product is plain, 3 · 3 and 5
        // · 5, with no complex cross terms.
        EXPECT_EQ(fftMultiplySpectra(x, x, y, 2), kFFTOk);
        EXPECT_EQ(y[0], 9.0);
        EXPECT_EQ(y[1], 25.0);
    }
    (void)fftSelectCpuBuild();
}

} // namespace
