// Counts what a piece of work allocates, frees or waits for while it holds one of
// a few watched spin locks: the real-time checker's counting condition probes
// each lock with tryLock. For single-threaded tests only, since a lock another
// thread holds would count as well.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Threads/CMutex.h"
#include "Support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace zuntest
{

struct HeldLockCheck
{
    static constexpr int kMaxLocks = 8;
    static inline zun::CSpinLock* watched[kMaxLocks] = {};
    static inline int watchedCount = 0;

    static bool anyHeld() noexcept
    {
        for (int i = 0; i < watchedCount; ++i)
        {
            if (!watched[i]->tryLock())
                return true;
            watched[i]->unlock();
        }
        return false;
    }

    // Pooled blocks are system allocations only in the AddressSanitizer build.
    static bool available() noexcept { return zun::CZunMemAllocator::kVisibleToSanitizers; }
    static constexpr const char* kUnavailable =
        "pooled blocks are system allocations only in the AddressSanitizer build";

    // Runs work on this thread, armed, and expects nothing counted while any of
    // the locks was held.
    template <typename Work>
    static void expectClean(const char* what, std::initializer_list<zun::CSpinLock*> locks, Work&& work)
    {
        ASSERT_LE(int(locks.size()), kMaxLocks);
        watchedCount = 0;
        for (zun::CSpinLock* lock : locks)
            watched[watchedCount++] = lock;
        CRealtimeCheck::setCountingCondition(&anyHeld);
        CRealtimeCheck::reset();
        {
            CRealtimeScope armed;
            work();
        }
        CRealtimeCheck::setCountingCondition(nullptr);
        watchedCount = 0;
        const CRealtimeCounts counts = CRealtimeCheck::counts();
        EXPECT_EQ(counts.allocations, 0u) << what << ": " << CRealtimeCheck::report();
        EXPECT_EQ(counts.frees, 0u) << what << ": " << CRealtimeCheck::report();
        EXPECT_EQ(counts.locks, 0u) << what << ": " << CRealtimeCheck::report();
    }
};

} // namespace zuntest
