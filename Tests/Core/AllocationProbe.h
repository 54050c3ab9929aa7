// The largest single system allocation and the number of system allocations
// (pooled blocks excluded) made while a probe is alive, seen through the sanitizer
// runtime's allocation hooks. Without a sanitizer runtime the probe is unavailable
// and tests that need it skip.
#pragma once

#include "Core/Memory/CZunMemAllocatorChecks.h"

#include <atomic>
#include <cstddef>

extern "C" __attribute__((weak)) int
__sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                          void (*freeHook)(const volatile void*));

namespace zuntest
{

class CAllocationProbe
{
public:
    CAllocationProbe() noexcept
    {
        largest().store(0);
        count().store(0);
        active().store(true);
    }
    ~CAllocationProbe() { active().store(false); }
    CAllocationProbe(const CAllocationProbe&) = delete;
    CAllocationProbe& operator=(const CAllocationProbe&) = delete;

    static bool available() noexcept
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                      __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        return installed;
    }
    size_t largestAllocation() const noexcept { return largest().load(); }
    size_t allocationCount() const noexcept { return count().load(); }

private:
    static std::atomic<size_t>& largest() noexcept
    {
        static std::atomic<size_t> value{0};
        return value;
    }
    static std::atomic<size_t>& count() noexcept
    {
        static std::atomic<size_t> value{0};
        return value;
    }
    static std::atomic<bool>& active() noexcept
    {
        static std::atomic<bool> value{false};
        return value;
    }
    static void onMalloc(const volatile void*, size_t size)
    {
        // Pooled blocks are allowed where the probe looks; under AddressSanitizer
        // they reach the heap too.
        if (!active().load(std::memory_order_relaxed) || zun::poolIsPassingThrough())
            return;
        count().fetch_add(1, std::memory_order_relaxed);
        size_t seen = largest().load(std::memory_order_relaxed);
        while (size > seen && !largest().compare_exchange_weak(seen, size))
        {
        }
    }
    static void onFree(const volatile void*) {}
};

} // namespace zuntest
