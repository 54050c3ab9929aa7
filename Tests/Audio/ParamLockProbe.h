// Whether work waits for parameter locks another thread holds, for the tests of
// paths that must not.
#pragma once

#include "Audio/Params/CAudioParamCollector.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace zuntest
{

// Runs work on a thread of its own while this thread holds the locks of params;
// true when the work finished within `wait` with the locks still held. A work
// that waits for one of them finishes only after they are released (the test
// then fails instead of hanging).
inline bool runsWhileLocked(const std::vector<zun::CAudioParam*>& params, const std::function<void()>& work,
                            std::chrono::milliseconds wait = std::chrono::seconds(20))
{
    std::vector<std::unique_ptr<zun::CAudioParamLock>> locks;
    for (zun::CAudioParam* p : params)
        locks.push_back(std::make_unique<zun::CAudioParamLock>(p));
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread other(std::move(task));
    const bool finished = done.wait_for(wait) == std::future_status::ready;
    locks.clear();
    other.join();
    return finished;
}

} // namespace zuntest
