// The FFT object of one order through which FFT users reach the engine. Objects
// are reused through one free chain per order and released only at unload.
#pragma once

#include "Core/Threads/CMutex.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CFFTObject : public CZunMemAllocator
{
public:
    // Releases every object behind this one (storage and block) and this one's
    // storage, last first; this object's own block stays for the caller.
    void freeChain() noexcept;

    int32_t order = 0;
    int32_t n = 0;
    double inverseN = 0.0;
    CFFTObject* next = nullptr;
    void* setup = nullptr;
    void* setupMemory = nullptr; // pooled
    void* setupMemoryBlock = nullptr;
    void* workBuffer = nullptr; // pooled
    void* workBufferBlock = nullptr;
};

// The free chains of FFT objects, one head per order, and their mutex.
struct CFFTObjectCache
{
    static constexpr int kOrders = 31;
    CMutex mutex;
    CFFTObject* heads[kOrders] = {};
};

CFFTObjectCache& fftObjectCache();
// Exit action: every chain released, last order first.
void releaseFFTObjectCache();

} // namespace zun
