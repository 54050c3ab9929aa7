// The process random counter: seeded once at load from the time and a few
// addresses; every user takes the next counter value under its spin lock and seeds
// a private generator from it, so no two users start from the same value.
#pragma once

#include "Core/Threads/CMutex.h"

#include <cstdint>

namespace zun
{

struct CRandomState
{
    CSpinLock lock;
    uint64_t counter = 0;
    void* addressBlock = nullptr; // a 1-byte heap block, kept only so its address enters the seed
};

// Seeds the state from the time of day and the addresses of the block, the
// state's pointer field and a local variable.
void initRandomState(CRandomState& state);
// Seeding with a given time, so that the folding can be checked.
void initRandomState(CRandomState& state, uint64_t seconds, uint64_t microseconds);
void releaseRandomState(CRandomState& state);

// The process's state (built by the load-time start-up, or on first use).
CRandomState& processRandom();
void releaseProcessRandom();
// Takes the next counter value. Any thread.
uint64_t nextRandomSeed() noexcept;

} // namespace zun
