#pragma once

#include <chrono>
#include <thread>

// Waits for an event by its condition, never for a time or a number of turns: on a
// loaded two-core machine a server, a thread or a child process can take seconds
// to act. The bound only stops a test whose event never comes.
namespace zuntest
{

inline constexpr std::chrono::seconds kEventBound{60};

// Calls `turn` (pump a loop, sync a connection) and then `done` until `done` holds
// or the bound passes; naps between turns. True when `done` held.
template <typename Done, typename Turn>
bool eventually(Done&& done, Turn&& turn, std::chrono::microseconds nap = std::chrono::milliseconds(5),
                std::chrono::steady_clock::duration bound = kEventBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        turn();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(nap);
    }
}

template <typename Done>
bool eventually(Done&& done)
{
    return eventually(done, [] {});
}

} // namespace zuntest
