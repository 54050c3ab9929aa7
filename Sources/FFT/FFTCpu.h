// Processor detection and the dispatch level of the FFT engine. The level is
// chosen once when the library loads and selects the kernel build of every entry:
// 0 and 1 the generic build (x86-64 baseline), 2 SSSE3, 3 SSE4.1, 4 AVX.
//
// The processor is read through CFFTCpuProbe (cpuid and xgetbv), which tests may
// replace with made-up register values.
#pragma once

#include <atomic>
#include <cstdint>

namespace zun
{

// Status codes of this part besides the common ones of FFT/FFT.h.
enum : int32_t
{
    kFFTCpuNotIntel = 20,    // level chosen by features all the same
    kFFTCpuUnknownCode = 21, // fftForceCpuBuild: a code it does not list
    kFFTCpuNoSupport = 36,   // no SSE3, an unsupported forced build, or no cache information
    kFFTCpuNoCache = 37,     // no data or unified cache found
};

// Bits of the feature mask.
enum : uint64_t
{
    kFFTFeatureMmx = 1u << 0,
    kFFTFeatureSse = 1u << 1,
    kFFTFeatureSse2 = 1u << 2,
    kFFTFeatureSse3 = 1u << 3,
    kFFTFeatureSsse3 = 1u << 4,
    kFFTFeatureMovbe = 1u << 5,
    kFFTFeatureSse41 = 1u << 6,
    kFFTFeatureSse42 = 1u << 7,
    kFFTFeatureAvx = 1u << 8,
    kFFTFeatureAvxOsSave = 1u << 9,
    kFFTFeatureAes = 1u << 10,
    kFFTFeaturePclmul = 1u << 11,
    kFFTFeatureFamily11 = 1u << 12,
    kFFTFeatureRdrand = 1u << 13,
    kFFTFeatureF16c = 1u << 14,
    kFFTFeatureAvx2Set = 1u << 15, // AVX2 with FMA, BMI1 and BMI2
};

// Read at every entry; written by selection and forcing only.
extern std::atomic<uint32_t> fftDispatchLevel;

[[nodiscard]] int32_t fftSelectCpuBuild() noexcept;
[[nodiscard]] int32_t fftForceCpuBuild(int32_t code) noexcept;
[[nodiscard]] int32_t fftQueryCpuFeatures(uint64_t* mask, uint32_t* leaf1Registers) noexcept;
int32_t fftDetectCpuFeatures(uint64_t* mask) noexcept;
// The widest vector kernels the processor runs, read at the first call (during
// start-up, before anything can force a build): 0 none, 1 AVX2 with FMA, 2 also
// AVX-512 with the operating system saving its registers.
//
// ZUN_VECTOR_LEVEL in the environment caps it (benchmarks and tests measure the
// AVX2 kernels on a processor with AVX-512 this way): "avx512", "avx2" or "base";
// it never raises the level, and other values leave it alone.
[[nodiscard]] int32_t fftWideVectorLevel() noexcept;
// The cap a value of ZUN_VECTOR_LEVEL sets (null: none): 2, 1, 0, or 2 when the
// text names no level.
[[nodiscard]] int32_t fftWideVectorLevelCap(const char* text) noexcept;
// The level's name: "base", "avx2" or "avx512".
[[nodiscard]] const char* fftWideVectorLevelName(int32_t level) noexcept;
// Whether the processor has FMA (leaf 1, ECX bit 12), read at the first call; the
// AVX state is the dispatch's to check.
[[nodiscard]] bool fftHasFma() noexcept;
[[nodiscard]] int32_t fftDetectCacheSize(uint32_t* bytes) noexcept;
[[nodiscard]] bool fftIsIntelVendor() noexcept;

int32_t fftSetEnabledFeatures(uint64_t mask) noexcept;
[[nodiscard]] uint64_t fftGetEnabledFeatures() noexcept;
[[nodiscard]] bool fftHasEnabledFeatures(uint64_t bits) noexcept;
// Makes later feature queries report the enabled features.
void fftPublishEnabledFeatures() noexcept;

// EAX, EBX, ECX, EDX of one leaf and sub-leaf.
void fftCpuid(uint32_t registers[4], uint32_t leaf, uint32_t subLeaf) noexcept;
[[nodiscard]] uint32_t fftMaxCpuidLeaf() noexcept;
[[nodiscard]] bool fftOsSavesAvxState() noexcept;

// CPUID leaf-2 descriptor byte and the bytes of the data or unified cache it names.
struct CFFTCacheDescriptorSize
{
    uint32_t descriptor;
    uint32_t bytes;
};
// Largest first, ended by a zero descriptor.
extern const CFFTCacheDescriptorSize fftCacheDescriptorSizes[56];
[[nodiscard]] uint32_t fftCacheSizeFromDescriptors(const CFFTCacheDescriptorSize* table) noexcept;

// The same look-up in the compact form of the memory kernels: descriptor byte,
// size code; bytes = (code >> 4) << ((code & 15) + 18). 43 rows of 512 KiB and
// more, largest first, then a zero byte.
extern const uint8_t fftCacheDescriptorSizeCodes[87];
// Size of the largest cache that the leaf-2 descriptors name (Intel only), or 0.
// The probe runs CPUID on every call; with dividePerCore the size is shared out
// among the cores of leaf 4.
[[nodiscard]] uint64_t fftProbeLargestCache(bool dividePerCore) noexcept;

struct CFFTCpuProbe
{
    void (*cpuid)(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4]);
    uint64_t (*xgetbv)(uint32_t xcr);
};

// Tests: reads the processor through the given probe (null: the processor itself)
// and returns the engine to its load state (level 0, nothing detected or cached).
void fftSetCpuProbe(const CFFTCpuProbe* probe) noexcept;

} // namespace zun
