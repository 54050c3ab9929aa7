// The image-layer resampler's work record: arrays the resampler allocates and
// keeps for the next use. Records are reused through one free chain and released
// only at unload.
#pragma once

#include "Core/Threads/CMutex.h"
#include "Core/Memory/CZunMemAllocator.h"

namespace zun
{

class CLayerResampleWork : public CZunMemAllocator
{
public:
    static constexpr int kArrayCount = 14;

    // Releases every record behind this one (arrays and block) and this one's
    // arrays; this record's own block stays for the caller.
    void freeChain() noexcept;
    void freeArrays() noexcept;

    double* arrays[kArrayCount] = {}; // from the general heap (array new), null until used
    CLayerResampleWork* next = nullptr;
};

// The free chain of work records, taken and given back under its spin lock.
struct CResampleWorkChain
{
    CSpinLock lock;
    CLayerResampleWork* head = nullptr;
};

CResampleWorkChain& resampleWorkChain();
// Exit action: the chain and every record's arrays released.
void releaseResampleWorkChain();

} // namespace zun
