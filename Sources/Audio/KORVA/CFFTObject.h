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
    // Sets up a fresh object for 2^order points (0 to kFFTMaxOrder) with unscaled
    // transforms: queries the engine's sizes, allocates the set-up memory and work
    // buffer (large ones from the system heap) and builds the set-up record.
    void init(uint32_t order) noexcept;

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

// The free chains of FFT objects, one lock-free stack per order: graphs take and
// give back objects while they rebuild on the audio thread, and every instance of
// the process shares the chains.
struct CFFTObjectCache
{
    static constexpr int kOrders = 31;
    // The first object and a tag advanced by every change, against ABA.
    struct alignas(16) CHead
    {
        CFFTObject* first = nullptr;
        uint64_t tag = 0;
    };
    CHead heads[kOrders] = {};
};

CFFTObjectCache& fftObjectCache();

// An object of the order (0 to kFFTMaxOrder) for one user: the head of that
// order's chain, or a new one when the chain is empty (the engine's set-up then
// runs, so callers take objects while setting up, not per block). Null for an
// order outside the range. Takes no lock.
[[nodiscard]] CFFTObject* getFFTObject(int order) noexcept;
// Gives an object back to the chain of its order; null is ignored. Objects live
// until unload, so the next user of that order skips the engine's set-up (and a
// taker that lost a race may still read the link of an object in use). No lock.
void releaseFFTObject(CFFTObject* object) noexcept;
// Exit action: every chain released, last order first.
void releaseFFTObjectCache();

} // namespace zun
