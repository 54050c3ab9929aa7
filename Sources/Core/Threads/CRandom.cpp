/*
 * Seeds a 64-bit counter from the time of day and three addresses, then hands out its successive
 * values. Each mixing step multiplies two 64-bit words and folds both halves of the 128-bit
 * product back in. The process-wide state is built by the first call that reaches randomHolder,
 * and nextRandomSeed advances it under the state's spin lock. Releasing it leaves the holder null
 * for good, so no seed may be taken afterwards.
 */
#include "Core/Threads/CRandom.h"

#include <cstdlib>
#include <sys/time.h>

namespace zun
{

namespace
{

struct Product
{
    uint64_t lo, hi;
};

Product mul(uint64_t a, uint64_t b) noexcept
{
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return Product{uint64_t(p), uint64_t(p >> 64)};
}

uint64_t mixAddress(uint64_t h, uint64_t v) noexcept
{
    // The masks split h into its even and odd bits, so p and q between them carry every bit of it.
    const uint64_t p = (h & 0x5555555555555555ull) ^ 0x243F6A8885A308D3ull;
    const uint64_t q = (h & 0xAAAAAAAAAAAAAAAAull) ^ 0x452821E638D01377ull;
    Product m = mul(p, q);
    const uint64_t a = m.hi + q;
    const uint64_t b = m.lo ^ v ^ a;
    m = mul(a ^ 1, b);
    const uint64_t c = m.hi + a;
    m = mul(m.lo ^ c, c);
    return (m.hi + c) ^ m.lo;
}

} // namespace

void initRandomState(CRandomState& state, uint64_t s, uint64_t u)
{
    state.counter = 0;
    Product m = mul(u ^ 0x4EF2E8526FEA8BC9ull, s ^ 0x01D2EE0AE40A48DCull);
    const uint64_t a = m.hi + 0x4EF2E8526FEA8BC9ull;
    m = mul(m.lo ^ a ^ 1, a);
    const uint64_t c = m.hi + a;
    m = mul(m.lo ^ c, c);
    uint64_t h = (m.hi + c) ^ m.lo;

    state.addressBlock = std::malloc(1);
    int local = 0;
    h = mixAddress(h, uint64_t(reinterpret_cast<uintptr_t>(state.addressBlock)));
    h = mixAddress(h, uint64_t(reinterpret_cast<uintptr_t>(&state.addressBlock)));
    h = mixAddress(h, uint64_t(reinterpret_cast<uintptr_t>(&local)));
    state.counter = h;
}

void initRandomState(CRandomState& state)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    initRandomState(state, uint64_t(tv.tv_sec), uint64_t(tv.tv_usec));
}

void releaseRandomState(CRandomState& state)
{
    std::free(state.addressBlock);
    state.addressBlock = nullptr;
}

namespace
{
CRandomState*& randomHolder()
{
    static CRandomState* state = []
    {
        auto* s = new CRandomState;
        initRandomState(*s);
        return s;
    }();
    return state;
}
} // namespace

CRandomState& processRandom()
{
    return *randomHolder();
}

void releaseProcessRandom()
{
    releaseRandomState(*randomHolder());
    delete randomHolder();
    randomHolder() = nullptr;
}

uint64_t nextRandomSeed() noexcept
{
    CRandomState& state = processRandom();
    CScopedLock<CSpinLock> guard(state.lock);
    // Returns the old value: at 41 the caller gets 41 and the counter moves to 42.
    return state.counter++;
}

} // namespace zun
