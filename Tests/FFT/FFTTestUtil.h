// Shared helpers of the FFT tests: the builds this machine can run, aligned
// buffers with guard bytes, set-up records of one build, and FFTW references.
#pragma once

#include "FFT/FFT.h"
#include "FFT/FFTBuilds_p.h"
#include "FFTReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZUN_FFT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUN_FFT_TEST_ASAN 1
#endif
#endif
#if ZUN_FFT_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zun::fft_test
{

enum class BuildId
{
    Generic,
    Ssse3,
    Sse41,
    Avx,
};

inline const char* buildName(BuildId id)
{
    switch (id)
    {
    case BuildId::Generic: return "Generic";
    case BuildId::Ssse3: return "Ssse3";
    case BuildId::Sse41: return "Sse41";
    default: return "Avx";
    }
}

// The build's routines, or null when this processor cannot run it.
inline const CFFTBuild* buildOf(BuildId id)
{
#if defined(__x86_64__)
    switch (id)
    {
    case BuildId::Generic: return &fftBuildGeneric;
    case BuildId::Ssse3: return __builtin_cpu_supports("ssse3") ? &fftBuildSsse3 : nullptr;
    case BuildId::Sse41: return __builtin_cpu_supports("sse4.1") ? &fftBuildSse41 : nullptr;
    case BuildId::Avx: return __builtin_cpu_supports("avx") ? &fftBuildAvx : nullptr;
    }
    return nullptr;
#else
    return id == BuildId::Generic ? &fftBuildGeneric : nullptr;
#endif
}

constexpr BuildId kAllBuilds[] = {BuildId::Generic, BuildId::Ssse3, BuildId::Sse41, BuildId::Avx};

// Skips the running test when the machine lacks the build.
#define ZUN_FFT_REQUIRE_BUILD(id, var)                                                                       \
    const CFFTBuild* var = ::zun::fft_test::buildOf(id);                                                     \
    if (!var)                                                                                                \
    {                                                                                                        \
        GTEST_SKIP() << "processor lacks the " << ::zun::fft_test::buildName(id) << " build";                \
    }                                                                                                        \
    static_assert(true)

// Makes a reused buffer's whole capacity addressable again (before it is freed or
// refilled).
inline void unpoison(std::vector<uint8_t>& buffer)
{
#if ZUN_FFT_TEST_ASAN
    ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.capacity());
#else
    (void)buffer;
#endif
}

// Sets a buffer that a test reuses to n bytes of `fill`, as a fresh one would be.
// Its memory stays mapped (a fresh large block costs the sanitizer build a mapping
// and page faults each time); the capacity beyond n is poisoned for
// AddressSanitizer, so an overrun is still reported as past a fresh block.
inline void refill(std::vector<uint8_t>& buffer, size_t n, uint8_t fill)
{
    unpoison(buffer);
    buffer.assign(n, fill);
#if ZUN_FFT_TEST_ASAN
    ASAN_POISON_MEMORY_REGION(buffer.data() + n, buffer.capacity() - n);
#endif
}

// Doubles at a chosen byte offset from a 64-byte boundary, with guard bytes on
// both sides that must stay untouched. reset() lays out a new size and offset in
// the same memory.
class GuardedBuffer
{
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kPattern = 0xA7;

    GuardedBuffer(size_t bytes, size_t offset) { reset(bytes, offset); }
    ~GuardedBuffer() { unpoison(storage); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    void reset(size_t bytes, size_t offset)
    {
        bytesCount = bytes;
        refill(storage, bytes + offset + 2 * kGuard + 64, kPattern);
        const auto base = reinterpret_cast<uintptr_t>(storage.data()) + kGuard;
        start = reinterpret_cast<uint8_t*>(((base + 63) & ~uintptr_t(63)) + offset);
    }
    uint8_t* bytes() { return start; }
    double* doubles() { return reinterpret_cast<double*>(start); }
    size_t size() const { return bytesCount; }
    bool guardsIntact() const
    {
        for (const uint8_t* p = storage.data(); p < start; ++p)
            if (*p != kPattern)
                return false;
        for (const uint8_t* p = start + bytesCount; p < storage.data() + storage.size(); ++p)
            if (*p != kPattern)
                return false;
        return true;
    }

private:
    size_t bytesCount = 0;
    std::vector<uint8_t> storage;
    uint8_t* start = nullptr;
};

inline std::vector<double> randomSignal(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(rng);
    return x;
}

// A set-up record of one build in memory of exactly the reported sizes, zeroed
// first. reset() makes a new record in the same memory.
class TestSetup
{
public:
    TestSetup() = default;
    TestSetup(const CFFTBuild& build, int order, int flag) { reset(build, order, flag); }
    ~TestSetup()
    {
        unpoison(memory);
        unpoison(init);
        unpoison(workBuffer);
    }
    TestSetup(const TestSetup&) = delete;
    TestSetup& operator=(const TestSetup&) = delete;

    void reset(const CFFTBuild& build, int order, int flag)
    {
        uint32_t setupBytes = 0, initBytes = 0;
        int32_t work = 0;
        record = nullptr;
        workBytes = 0;
        status = build.querySizes(order, flag, 1, &setupBytes, &initBytes, &work);
        if (status != kFFTOk)
            return;
        refill(memory, setupBytes ? setupBytes : 1, 0);
        refill(init, initBytes ? initBytes : 1, 0);
        refill(workBuffer, work > 0 ? size_t(work) : 1, 0);
        status = build.initSetup(&record, order, flag, 1, memory.data(), initBytes ? init.data() : nullptr);
        workBytes = work;
    }
    CRealFFTSetup* get() const { return record; }
    uint8_t* work() { return workBytes > 0 ? workBuffer.data() : nullptr; }
    int32_t status = kFFTOk;
    int32_t workBytes = 0;

private:
    std::vector<uint8_t> memory, init, workBuffer;
    CRealFFTSetup* record = nullptr;
};

inline double relativeError(const double* got, const std::vector<double>& want)
{
    double err = 0, norm = 0;
    for (size_t i = 0; i < want.size(); ++i)
    {
        err += (got[i] - want[i]) * (got[i] - want[i]);
        norm += want[i] * want[i];
    }
    return norm > 0 ? std::sqrt(err / norm) : std::sqrt(err);
}

inline bool sameBits(const double* a, const double* b, size_t n)
{
    return std::memcmp(a, b, n * sizeof(double)) == 0;
}

} // namespace zun::fft_test
