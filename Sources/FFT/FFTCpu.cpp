/*
 * Finds out what the processor and the operating system support, and from that sets the dispatch
 * level and the mask of enabled features. CPUID registers are read through a replaceable probe and
 * condensed into one feature mask, which is cached in atomics. Selection takes the highest level
 * the mask allows; forcing takes a level from a numeric code, after a fresh look at the processor.
 * Publishing copies the enabled mask over the cached one, so later detection returns that instead.
 * Cache sizes are measured separately, from CPUID leaf 4 or the older leaf 2. Installing a probe
 * clears the level and the caches, so selection has to run again after it.
 */
#include "FFT/FFTCpu.h"

#include "FFT/FFT.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZUN_FFT_X86 1
#endif

namespace zun
{

namespace
{

void cpuidOfProcessor(uint32_t leaf, uint32_t subLeaf, uint32_t r[4])
{
#if ZUN_FFT_X86
    __cpuid_count(leaf, subLeaf, r[0], r[1], r[2], r[3]);
#else
    (void)leaf;
    (void)subLeaf;
    // Zeros make the highest leaf 0, so on other architectures the feature reader stops early and
    // reports nothing.
    r[0] = r[1] = r[2] = r[3] = 0;
#endif
}

uint64_t xgetbvOfProcessor(uint32_t xcr)
{
#if ZUN_FFT_X86
    uint32_t lo = 0, hi = 0;
    // The result comes back in two halves, EDX high and EAX low. The instruction faults unless the
    // operating system has enabled XSAVE, so a caller tests the OSXSAVE bit first, as
    // fftOsSavesAvxState does.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
    return (uint64_t(hi) << 32) | lo;
#else
    (void)xcr;
    return 0;
#endif
}

constexpr CFFTCpuProbe kProcessorProbe = {cpuidOfProcessor, xgetbvOfProcessor};

// The state is written on first use without a lock; concurrent first uses write
// the same values, and atomics keep those writes well defined.
constinit std::atomic<const CFFTCpuProbe*> gProbe{&kProcessorProbe};
// Matches level 0, so code that asks before any selection sees the baseline set only.
constinit std::atomic<uint64_t> gEnabledFeatures{kFFTFeatureMmx | kFFTFeatureSse | kFFTFeatureSse2};
constinit std::atomic<uint64_t> gDetectedFeatures{0};
// Set to 1 only after gDetectedFeatures is written, with release order; a reader that sees 1 with
// acquire order also sees the mask.
constinit std::atomic<uint32_t> gDetectedValid{0};
// Doubles as the ready flag for gCacheBytes, so the value 1 must stay different from every status
// a measurement can store.
constinit std::atomic<int32_t> gCacheStatus{1}; // 1: not measured yet
constinit std::atomic<uint32_t> gCacheBytes{0};

bool bit(uint32_t value, int n)
{
    return (value >> n) & 1u;
}

// Bit positions in the registers of CPUID leaf 1 (EDX, ECX) and leaf 7 (EBX).
enum : int
{
    kEdxMmx = 23,
    kEdxSse = 25,
    kEdxSse2 = 26,
    kEcxSse3 = 0,
    kEcxPclmul = 1,
    kEcxSsse3 = 9,
    kEcxFma = 12,
    kEcxSse41 = 19,
    kEcxSse42 = 20,
    kEcxMovbe = 22,
    kEcxAes = 25,
    kEcxOsXsave = 27,
    kEcxAvx = 28,
    kEcxF16c = 29,
    kEcxRdrand = 30,
    kLeaf7EbxBmi1 = 3,
    kLeaf7EbxAvx2 = 5,
    kLeaf7EbxBmi2 = 8,
    kFamily11EdxExtension = 1, // EDX of leaf 0x20000001
};

// The features each level may use: every level adds its own to the one below.
constexpr uint64_t kEnabledBaseline = kFFTFeatureMmx | kFFTFeatureSse | kFFTFeatureSse2;
constexpr uint64_t kEnabledSse3 = kEnabledBaseline | kFFTFeatureSse3;
constexpr uint64_t kEnabledSsse3 = kEnabledSse3 | kFFTFeatureSsse3;
constexpr uint64_t kEnabledSse41 = kEnabledSsse3 | kFFTFeatureSse41;
constexpr uint64_t kEnabledSse42 = kEnabledSse41 | kFFTFeatureSse42;
constexpr uint64_t kEnabledSse42Crypto = kEnabledSse42 | kFFTFeatureAes | kFFTFeaturePclmul;
constexpr uint64_t kEnabledAvx = kEnabledSse42Crypto | kFFTFeatureAvx | kFFTFeatureAvxOsSave;
constexpr uint64_t kEnabledAvxExtras = kEnabledAvx | kFFTFeatureRdrand | kFFTFeatureF16c;
// Pins the numeric masks: renumbering a feature flag in a way that changes one of these sets stops
// the build here.
static_assert(kEnabledSse3 == 0xF && kEnabledSsse3 == 0x1F && kEnabledSse41 == 0x5F &&
              kEnabledSse42 == 0xDF && kEnabledSse42Crypto == 0xCDF && kEnabledAvx == 0xFDF &&
              kEnabledAvxExtras == 0x6FDF);

uint64_t featureIf(bool present, uint64_t feature)
{
    return present ? feature : 0;
}

// The processor's features, read afresh.
uint64_t readFeatures()
{
    uint32_t r0[4], r1[4];
    fftCpuid(r0, 0, 0);
    const uint32_t maxLeaf = r0[0];
    // Leaf 1 holds the flags read below; without it no feature can be claimed.
    if (maxLeaf < 1)
        return 0;
    fftCpuid(r1, 1, 0);
    const uint32_t ecx = r1[2], edx = r1[3];
    uint64_t mask = 0;
    mask |= featureIf(bit(edx, kEdxMmx), kFFTFeatureMmx);
    mask |= featureIf(bit(edx, kEdxSse), kFFTFeatureSse);
    mask |= featureIf(bit(edx, kEdxSse2), kFFTFeatureSse2);
    mask |= featureIf(bit(ecx, kEcxSse3), kFFTFeatureSse3);
    mask |= featureIf(bit(ecx, kEcxSsse3), kFFTFeatureSsse3);
    mask |= featureIf(bit(ecx, kEcxMovbe), kFFTFeatureMovbe);
    mask |= featureIf(bit(ecx, kEcxSse41), kFFTFeatureSse41);
    mask |= featureIf(bit(ecx, kEcxSse42), kFFTFeatureSse42);
    mask |= featureIf(bit(ecx, kEcxAvx), kFFTFeatureAvx);
    // The AVX flag alone speaks for the processor. This second flag adds that the operating system
    // preserves the wide registers across a thread switch, and level 4 needs both.
    mask |=
        featureIf(bit(ecx, kEcxOsXsave) && bit(ecx, kEcxAvx) && fftOsSavesAvxState(), kFFTFeatureAvxOsSave);
    mask |= featureIf(bit(ecx, kEcxAes), kFFTFeatureAes);
    mask |= featureIf(bit(ecx, kEcxPclmul), kFFTFeaturePclmul);
    // Bits 8 to 11 of EAX are the processor family. The extension leaf is read for family 11 only,
    // since elsewhere its contents would mean nothing here.
    if (((r1[0] >> 8) & 15u) == 11)
    {
        uint32_t r[4];
        fftCpuid(r, 0x20000001u, 0);
        mask |= featureIf(bit(r[3], kFamily11EdxExtension), kFFTFeatureFamily11);
    }
    mask |= featureIf(bit(ecx, kEcxRdrand), kFFTFeatureRdrand);
    mask |= featureIf(bit(ecx, kEcxF16c), kFFTFeatureF16c);
    // Leaf 7 is read only where it exists; above the highest leaf a processor
    // repeats the data of another leaf.
    if (maxLeaf >= 7 && bit(ecx, kEcxFma))
    {
        uint32_t r7[4];
        fftCpuid(r7, 7, 0);
        const uint32_t ebx = r7[1];
        // One flag stands for the whole group: AVX2, BMI1, BMI2 and, from the test above, FMA. If
        // one is absent the flag stays clear.
        if (bit(ebx, kLeaf7EbxAvx2) && bit(ebx, kLeaf7EbxBmi1) && bit(ebx, kLeaf7EbxBmi2))
            mask |= kFFTFeatureAvx2Set;
    }
    return mask;
}

// Keeps level and mask in step. They are two separate stores, so a thread reading both during a
// change may see one old and one new.
void setLevel(uint32_t level, uint64_t enabled)
{
    fftDispatchLevel.store(level, std::memory_order_relaxed);
    gEnabledFeatures.store(enabled, std::memory_order_relaxed);
}

// Features a forced level needs on this processor.
uint64_t requiredFeatures(uint32_t level)
{
    // Only the instructions the chosen build is compiled for are listed; levels 0 and 1 ask for
    // nothing beyond the baseline.
    switch (level)
    {
    case 4: return kFFTFeatureAvx | kFFTFeatureAvxOsSave;
    case 3: return kFFTFeatureSse41;
    case 2: return kFFTFeatureSsse3;
    default: return 0;
    }
}

} // namespace

// Constant initialisation makes level 0 readable even by static initialisers that run before a
// selection.
constinit std::atomic<uint32_t> fftDispatchLevel{0};

// Rows run from the largest size to the smallest, because the lookup returns the first row that
// matches. A new row must keep that order and stay ahead of the zero row that ends the table.
const CFFTCacheDescriptorSize fftCacheDescriptorSizes[56] = {
    {0xEC, 24u << 20},  {0xEB, 18u << 20},  {0x4D, 16u << 20},  {0xEA, 12u << 20},
    {0x4C, 12u << 20},  {0xE4, 8u << 20},   {0xDE, 8u << 20},   {0x4B, 8u << 20},
    {0x47, 8u << 20},   {0x4E, 6u << 20},   {0x4A, 6u << 20},   {0xE3, 4u << 20},
    {0xDD, 4u << 20},   {0xD8, 4u << 20},   {0x49, 4u << 20},   {0x29, 4u << 20},
    {0x46, 4u << 20},   {0x48, 3u << 20},   {0xE2, 2u << 20},   {0xDC, 2u << 20},
    {0xD7, 2u << 20},   {0xD2, 2u << 20},   {0x25, 2u << 20},   {0x7D, 2u << 20},
    {0x85, 2u << 20},   {0x45, 2u << 20},   {0xD6, 1u << 20},   {0xD1, 1u << 20},
    {0x23, 1u << 20},   {0x87, 1u << 20},   {0x7C, 1u << 20},   {0x78, 1u << 20},
    {0x84, 1u << 20},   {0x44, 1u << 20},   {0xD0, 512u << 10}, {0x22, 512u << 10},
    {0x7B, 512u << 10}, {0x80, 512u << 10}, {0x86, 512u << 10}, {0x3E, 512u << 10},
    {0x7F, 512u << 10}, {0x83, 512u << 10}, {0x43, 512u << 10}, {0x3D, 384u << 10},
    {0x21, 256u << 10}, {0x7A, 256u << 10}, {0x82, 256u << 10}, {0x3C, 256u << 10},
    {0x3F, 256u << 10}, {0x42, 256u << 10}, {0x3A, 192u << 10}, {0x79, 128u << 10},
    {0x39, 128u << 10}, {0x3B, 128u << 10}, {0x41, 128u << 10}, {0, 0},
};

// Pairs of a descriptor and a packed size, decoded in fftProbeLargestCache. The search stops at
// the first match, so order matters here too, and the single zero at the end stops the walk.
const uint8_t fftCacheDescriptorSizeCodes[87] = {
    0xEC, 0xC3, 0xEB, 0x93, 0x4D, 0x16, 0xEA, 0x34, 0x4C, 0x34,                                     //
    0xE4, 0x15, 0xDE, 0x15, 0x4B, 0x15, 0x47, 0x15,                                                 //
    0x4E, 0x33, 0x4A, 0x33,                                                                         //
    0xE3, 0x14, 0xDD, 0x14, 0xD8, 0x14, 0x49, 0x14, 0x29, 0x14, 0x46, 0x14,                         //
    0x48, 0x32,                                                                                     //
    0xE2, 0x13, 0xDC, 0x13, 0xD7, 0x13, 0xD2, 0x13, 0x25, 0x13, 0x7D, 0x13, 0x85, 0x13, 0x45, 0x13, //
    0xD6, 0x12, 0xD1, 0x12, 0x23, 0x12, 0x87, 0x12, 0x7C, 0x12, 0x78, 0x12, 0x84, 0x12, 0x44, 0x12, //
    0xD0, 0x11, 0x22, 0x11, 0x7B, 0x11, 0x80, 0x11, 0x86, 0x11, 0x3E, 0x11, 0x7F, 0x11, 0x83, 0x11,
    0x43, 0x11, //
    0,
};

void fftCpuid(uint32_t registers[4], uint32_t leaf, uint32_t subLeaf) noexcept
{
    // The probe takes the registers last, while this function takes them first. Output order is
    // EAX, EBX, ECX, EDX.
    gProbe.load(std::memory_order_relaxed)->cpuid(leaf, subLeaf, registers);
}

uint32_t fftMaxCpuidLeaf() noexcept
{
    uint32_t r[4];
    fftCpuid(r, 0, 0);
    return r[0];
}

bool fftOsSavesAvxState() noexcept
{
    uint32_t r[4];
    fftCpuid(r, 1, 0);
    // This test must come before the read of XCR0, which would fault where XSAVE is not enabled.
    if (!bit(r[2], kEcxOsXsave) || !bit(r[2], kEcxAvx))
        return false;
    // XCR0: the operating system saves the SSE (bit 1) and AVX (bit 2) registers.
    constexpr uint64_t kXcr0SseAvx = (1u << 1) | (1u << 2);
    // Both bits are required: an XCR0 of 3 masked with 6 leaves 2, so the answer is false, while 7
    // leaves 6 and gives true.
    return (gProbe.load(std::memory_order_relaxed)->xgetbv(0) & kXcr0SseAvx) == kXcr0SseAvx;
}

bool fftIsIntelVendor() noexcept
{
    uint32_t r[4];
    fftCpuid(r, 0, 0);
    // The vendor text is spread over EBX, EDX and ECX in that order, four letters each with the
    // lowest byte first, hence the unusual index order 1, 3, 2.
    return r[1] == 0x756E6547u && r[3] == 0x49656E69u && r[2] == 0x6C65746Eu;
}

// Returns the cached mask when there is one, which may be a published mask rather than what the
// processor reports. A null mask pointer is allowed and just fills the cache.
int32_t fftDetectCpuFeatures(uint64_t* mask) noexcept
{
    uint64_t features;
    if (gDetectedValid.load(std::memory_order_acquire))
    {
        features = gDetectedFeatures.load(std::memory_order_relaxed);
    }
    else
    {
        features = readFeatures();
        gDetectedFeatures.store(features, std::memory_order_relaxed);
        gDetectedValid.store(1, std::memory_order_release);
    }
    if (mask)
        *mask = features;
    return 1;
}

// A null or unrecognised text means no cap. The result is combined by minimum, so the setting can
// lower the level but never raise it above the processor's.
int32_t fftWideVectorLevelCap(const char* text) noexcept
{
    if (!text)
        return 2;
    const std::string_view name(text);
    return name == "base" ? 0 : name == "avx2" ? 1 : 2;
}

const char* fftWideVectorLevelName(int32_t level) noexcept
{
    return level >= 2 ? "avx512" : level == 1 ? "avx2" : "base";
}

int32_t fftWideVectorLevel() noexcept
{
    // Worked out once, on the first call, and then fixed: later probes, published masks or changes
    // to the environment have no effect on it.
    static const int32_t level = []
    {
#if defined(__x86_64__)
        uint64_t features = 0;
        fftDetectCpuFeatures(&features);
        if (!(features & kFFTFeatureAvx2Set))
            return 0;
        // Needed when this runs before the compiler runtime's own constructors, which otherwise
        // fill the data that the next line reads.
        __builtin_cpu_init();
        // This asks the real processor, not the installed probe; the probe has its say only
        // through the feature mask above.
        const int32_t processor = __builtin_cpu_supports("avx512f") ? 2 : 1;
        // Read at load, before any thread could change the environment.
        return std::min(processor, fftWideVectorLevelCap(std::getenv("ZUN_VECTOR_LEVEL")));
#else
        return 0;
#endif
    }();
    return level;
}

bool fftHasFma() noexcept
{
    // Evaluated once like the wide vector level, but straight from CPUID leaf 1, so a published
    // feature mask does not influence it.
    static const bool fma = []
    {
#if defined(__x86_64__)
        uint32_t r[4] = {};
        fftCpuid(r, 0, 0);
        if (r[0] < 1)
            return false;
        fftCpuid(r, 1, 0);
        return ((r[2] >> 12) & 1u) != 0;
#else
        return false;
#endif
    }();
    return fma;
}

// The mask pointer is mandatory and the register array optional. The registers come directly from
// the probe, so they can differ from a mask that was published earlier.
int32_t fftQueryCpuFeatures(uint64_t* mask, uint32_t* leaf1Registers) noexcept
{
    uint64_t features = 0;
    if (fftDetectCpuFeatures(&features) != 1)
        return kFFTCpuNoSupport;
    if (!mask)
        return kFFTErrNull;
    *mask = features;
    if (leaf1Registers)
        fftCpuid(leaf1Registers, 1, 0);
    return kFFTOk;
}

int32_t fftSelectCpuBuild() noexcept
{
    uint64_t mask = 0;
    int32_t status = kFFTOk;
    if (fftQueryCpuFeatures(&mask, nullptr) != kFFTOk)
    {
        setLevel(0, kEnabledBaseline);
        status = kFFTCpuNoSupport;
    }
    else if ((mask & (kFFTFeatureAvx | kFFTFeatureAvxOsSave)) == (kFFTFeatureAvx | kFFTFeatureAvxOsSave))
        setLevel(4, mask & kEnabledAvxExtras);
    else if (mask & kFFTFeatureSse41)
        setLevel(3, mask & kEnabledSse42Crypto);
    else if (mask & kFFTFeatureSsse3)
        setLevel(2, mask & kEnabledSsse3);
    else if (mask & kFFTFeatureSse3)
        setLevel(1, mask & kEnabledSse3);
    else
    {
        setLevel(0, mask & kEnabledBaseline);
        status = kFFTCpuNoSupport;
    }
    // The level has already been stored, so kFFTCpuNotIntel still leaves a usable selection; it
    // also replaces any status set above.
    return fftIsIntelVendor() ? status : kFFTCpuNotIntel;
}

// Maps a numeric code to a level and a feature set. Several codes share a level and differ only in
// the enabled mask, as 35, 37 and 38 do at level 3.
int32_t fftForceCpuBuild(int32_t code) noexcept
{
    uint32_t level = 0;
    uint64_t enabled = 0;
    switch (code)
    {
    case -1: return fftSelectCpuBuild();
    case 0:
    case 32:
    case 66:
        level = 1;
        enabled = kEnabledSse3;
        break;
    case 33:
    case 34:
    case 36:
    case 67:
        level = 2;
        enabled = kEnabledSsse3;
        break;
    case 35:
    case 68:
        level = 3;
        enabled = kEnabledSse41;
        break;
    case 37:
    case 69:
        level = 3;
        enabled = kEnabledSse42;
        break;
    case 38:
    case 71:
        level = 3;
        enabled = kEnabledSse42Crypto;
        break;
    case 70:
    case 73:
    case 74:
        level = 4;
        enabled = kEnabledAvx;
        break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 64:
    case 65:
    // These codes are known but choose no build: the level stays as it was, and the current
    // enabled mask is still published.
    case 96: fftPublishEnabledFeatures(); return kFFTCpuNoSupport;
    default: return kFFTCpuUnknownCode;
    }
    // A build whose instructions the processor lacks would fault at the first
    // transform, so such a code is refused and changes nothing.
    const uint64_t need = requiredFeatures(level);
    // Reads the processor afresh because the cached mask may hold a published set, which would
    // hide features from a later request for a higher level.
    if ((readFeatures() & need) != need)
        return kFFTCpuNoSupport;
    setLevel(level, enabled);
    fftPublishEnabledFeatures();
    return kFFTOk;
}

// Replaces the mask alone; neither the dispatch level nor the detected mask follows until
// fftPublishEnabledFeatures is called.
int32_t fftSetEnabledFeatures(uint64_t mask) noexcept
{
    gEnabledFeatures.store(mask, std::memory_order_relaxed);
    return 1;
}

uint64_t fftGetEnabledFeatures() noexcept
{
    return gEnabledFeatures.load(std::memory_order_relaxed);
}

bool fftHasEnabledFeatures(uint64_t bits) noexcept
{
    // Every requested bit must be enabled, so a request for no bits is true.
    return (fftGetEnabledFeatures() & bits) == bits;
}

// Makes the enabled set the answer of later detection, including the one inside fftSelectCpuBuild.
// It lasts until it is published again or a probe is installed.
void fftPublishEnabledFeatures() noexcept
{
    gDetectedFeatures.store(fftGetEnabledFeatures(), std::memory_order_relaxed);
    gDetectedValid.store(1, std::memory_order_release);
}

namespace
{

// The leaf-2 descriptor bytes, or false when the leaf carries none.
bool leaf2Descriptors(uint8_t bytes[16], int& count)
{
    uint32_t r[4];
    fftCpuid(r, 2, 0);
    count = 0;
    // The low byte of EAX is the count of times the leaf must be read, not a descriptor. Only a
    // count of 1 is handled, and the loop below therefore starts at byte 1 for EAX.
    if ((r[0] & 0xFFu) != 1)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        // A set top bit marks a register without valid descriptors. At most 3 + 4 + 4 + 4 = 15
        // bytes are stored, which fits the caller's 16.
        if (bit(r[i], 31) || r[i] == 0)
            continue;
        for (int b = (i == 0 ? 1 : 0); b < 4; ++b)
            bytes[count++] = uint8_t(r[i] >> (8 * b));
    }
    return true;
}

bool contains(const uint8_t* bytes, int count, uint32_t value)
{
    for (int i = 0; i < count; ++i)
        if (bytes[i] == value)
            return true;
    return false;
}

} // namespace

// The table must end with a zero descriptor. Null descriptor bytes in the list do no harm, since
// the loop ends before zero is looked up. Returns 0 when nothing matches.
uint32_t fftCacheSizeFromDescriptors(const CFFTCacheDescriptorSize* table) noexcept
{
    uint8_t bytes[16];
    int count = 0;
    if (!leaf2Descriptors(bytes, count))
        return 0;
    for (const CFFTCacheDescriptorSize* row = table; row->descriptor != 0; ++row)
        if (contains(bytes, count, row->descriptor))
            return row->bytes;
    return 0;
}

// Measures once and keeps the outcome, failures included, so a later call repeats the same status
// and size without touching CPUID.
int32_t fftDetectCacheSize(uint32_t* bytes) noexcept
{
    if (!bytes)
        return kFFTErrNull;
    int32_t status = gCacheStatus.load(std::memory_order_acquire);
    if (status != 1)
    {
        *bytes = gCacheBytes.load(std::memory_order_relaxed);
        return status;
    }
    uint32_t size = 0;
    const uint32_t maxLeaf = fftMaxCpuidLeaf();
    if (maxLeaf < 2 || !fftIsIntelVendor())
        status = kFFTCpuNoSupport;
    else if (maxLeaf < 4)
    {
        size = fftCacheSizeFromDescriptors(fftCacheDescriptorSizes);
        status = size ? int32_t(kFFTOk) : int32_t(kFFTCpuNoCache);
    }
    else
    {
        uint64_t largest = 0;
        // Each sub-leaf describes one cache and type 0 ends the list. The limit of 32 ends the
        // loop even if a probe never reports type 0.
        for (uint32_t sub = 0; sub < 32; ++sub)
        {
            uint32_t r[4];
            fftCpuid(r, 4, sub);
            const uint32_t type = r[0] & 31u;
            if (type == 0)
                break;
            // Type 2 is an instruction cache, which does not hold transform data.
            if (type == 2)
                continue;
            // The fields hold each value less one. Fields of 7, 0, 63 and 63 mean 8 ways, 1
            // partition, 64-byte lines and 64 sets: 32768 bytes. The 64-bit types keep a large
            // product from wrapping before it is clamped below.
            const uint64_t ways = (r[1] >> 22) + 1, partitions = ((r[1] >> 12) & 0x3FFu) + 1;
            const uint64_t line = (r[1] & 0xFFFu) + 1, sets = uint64_t(r[2]) + 1;
            const uint64_t cache = ways * partitions * line * sets;
            if (cache > largest)
                largest = cache;
        }
        size = largest > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(largest);
        status = size ? int32_t(kFFTOk) : int32_t(kFFTCpuNoCache);
    }
    gCacheBytes.store(size, std::memory_order_relaxed);
    // Stored after the size with release order, pairing with the acquire load at the top.
    gCacheStatus.store(status, std::memory_order_release);
    *bytes = size;
    return status;
}

// Works from leaf 2 descriptors only and caches nothing. Returns 0 for another vendor, a missing
// descriptor list or no match in the table.
uint64_t fftProbeLargestCache(bool dividePerCore) noexcept
{
    if (!fftIsIntelVendor())
        return 0;
    uint8_t bytes[16];
    int count = 0;
    if (!leaf2Descriptors(bytes, count))
        return 0;
    uint64_t size = 0;
    for (const uint8_t* row = fftCacheDescriptorSizeCodes; row[0] != 0; row += 2)
    {
        if (contains(bytes, count, row[0]))
        {
            // The high four bits are a multiplier and the low four a shift on top of 18: with 3
            // above and 4 below, 3 << 22 gives 12 MB.
            size = uint64_t(row[1] >> 4) << ((row[1] & 15) + 18);
            break;
        }
    }
    if (size && dividePerCore && fftMaxCpuidLeaf() >= 4)
    {
        uint32_t r[4];
        fftCpuid(r, 4, 0);
        // The top six bits of EAX hold the number of core identifiers in the package less one, so
        // a field of 3 divides 8 MB into 2 MB. The added one rules out division by zero.
        size /= (r[0] >> 26) + 1;
    }
    return size;
}

// A null probe restores the real processor. The probe is held by pointer and must outlive its use.
// Call this while no other thread reads the state, because the resets are separate stores; results
// held in function statics are not cleared.
void fftSetCpuProbe(const CFFTCpuProbe* probe) noexcept
{
    gProbe.store(probe ? probe : &kProcessorProbe, std::memory_order_relaxed);
    setLevel(0, kEnabledBaseline);
    gDetectedFeatures.store(0, std::memory_order_relaxed);
    gDetectedValid.store(0, std::memory_order_relaxed);
    gCacheBytes.store(0, std::memory_order_relaxed);
    gCacheStatus.store(1, std::memory_order_relaxed);
}

} // namespace zun
