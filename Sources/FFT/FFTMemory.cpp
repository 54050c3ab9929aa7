/*
 * Allocates 64-byte aligned blocks through replaceable hooks and keeps the hook's own pointer just
 * before each block for the release.
 */
#include "FFT/FFT.h"

#include <cstdlib>

namespace zun
{

CFFTAllocHooks fftAllocHooks = {std::malloc, std::calloc, std::realloc, std::free};

void* fftAlignedAlloc(int32_t size) noexcept
{
    if (size <= 0)
        return nullptr;
    // 64 bytes of alignment room plus the 8 bytes that keep the block's address.
    auto* block = static_cast<uint8_t*>(fftAllocHooks.allocate(size_t(size) + 72));
    if (!block)
        return nullptr;
    // Rounds block + 71 down to a multiple of 64, which leaves 8 to 71 bytes in front.
    uint8_t* aligned = block + 71 - (reinterpret_cast<uintptr_t>(block + 71) & 63);
    void* start = block;
    __builtin_memcpy(aligned - 8, &start, sizeof(start));
    return aligned;
}

void fftAlignedFree(void* block) noexcept
{
    if (!block)
        return;
    void* start = nullptr;
    __builtin_memcpy(&start, static_cast<uint8_t*>(block) - 8, sizeof(start));
    fftAllocHooks.release(start);
}

} // namespace zun
