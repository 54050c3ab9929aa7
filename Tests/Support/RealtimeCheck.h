// A real-time checker for tests: counts the system allocations, frees and
// blocking-lock calls made on threads that armed it, and keeps the stack of the
// first one. A test binary gets it by linking zuntest_realtime, whose object file
// interposes the allocator (malloc and relatives; operator new reaches them) and
// the blocking waits of pthreads (mutex, rwlock, condition variable, semaphore)
// for the whole process, plug-in bundles loaded with dlopen included.
//
// Builds differ in what can be seen:
// - Release (no sanitizer): the heap and the waits are interposed; pooled blocks
//   come from the pool's own chunks and are not counted.
// - ThreadSanitizer: the sanitizer's allocation hooks and its lock interceptors
//   are wrapped; the pool is real, as in Release.
// - AddressSanitizer: locks as above; allocations are seen through the hooks, but
//   the pool hands every block to the heap there, and for a bundle (whose symbols
//   are hidden) pooled blocks cannot be told from system ones, so
//   allocationsVisible() is false and says why.
//
// ZUN_REALTIME_TRACE_ALL=1 in the environment writes every offence to stderr as
// it happens ("[realtime offence] malloc 6984 bytes" and one "module +offset" line
// per frame, for addr2line -f -C -e module offset), not only the first: what a
// pool's first growth takes is many calls from many places.
#pragma once

#include <cstdint>
#include <string>

namespace zuntest
{

struct CRealtimeCounts
{
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t locks = 0;
};

class CRealtimeCheck
{
public:
    // False with a reason when this build cannot tell system allocations made on
    // an armed thread (see above); locks are seen in every build.
    static bool allocationsVisible(std::string* reason = nullptr);
    // A pooled allocation inside code linked into the test binary itself reports
    // itself through this (the pool's pass-through flag); null: none.
    static void setPassThroughProbe(bool (*probe)() noexcept) noexcept;
    // Counts only what an armed thread does while the condition holds (null:
    // always), e.g. while it holds a given spin lock. It runs inside the hooks,
    // so it may neither allocate nor lock.
    static void setCountingCondition(bool (*holds)() noexcept) noexcept;

    // Counts since the last reset, of every armed thread.
    static CRealtimeCounts counts() noexcept;
    // Zeroes the counts and forgets the first offence.
    static void reset() noexcept;
    // "malloc 64 bytes" or "pthread_mutex_lock" and the symbolised stack of the
    // first offence since the last reset; empty when none.
    static std::string firstOffence();
    // counts() and firstOffence() as one text for a failure message.
    static std::string report();
};

// Arms the calling thread while it lives: every allocation, free and blocking
// lock on it counts. Scopes nest.
class CRealtimeScope
{
public:
    CRealtimeScope() noexcept;
    ~CRealtimeScope();
    CRealtimeScope(const CRealtimeScope&) = delete;
    CRealtimeScope& operator=(const CRealtimeScope&) = delete;
};

} // namespace zuntest
