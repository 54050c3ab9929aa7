// Headroom of the pool for real-time threads. A class of the pool grows (takes a
// chunk from the system heap) when its shared free list runs dry; on an audio
// thread that is a system allocation. So the main thread keeps a reserve of free
// blocks per class on the shared lists, sized from what a worst-case build of an
// instance's graph takes: threads marked real-time take reserve blocks like any
// others and grow a class only when its list is empty, other threads grow the
// class instead once its list is down to the reserve, and the main thread tops
// the reserve up again after a real-time thread dipped into it.
//
// Under AddressSanitizer (every pooled block is a heap block) there are no
// chunks: the reserve is kept as numbers and topUp adds nothing.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

// Blocks per class of the pool: the small classes by index, then the large ones.
struct CZunMemUsage
{
    static constexpr int kCount = CZunMemAllocator::kClassCount + CZunMemAllocator::kLargeClassCount;
    static constexpr int kFirstLarge = CZunMemAllocator::kClassCount;

    uint32_t blocks[kCount] = {};

    uint64_t total() const noexcept;
};

class CZunMemReserve
{
public:
    // True on the calling thread inside a CZunMemRealtimeScope.
    static bool isRealtimeThread() noexcept;

    // Any thread: raises or lowers the reserve by usage (an instance adds its
    // worst-case build when it is made and takes it back when it goes). Nothing
    // grows until topUp.
    static void add(const CZunMemUsage& usage) noexcept;
    static void remove(const CZunMemUsage& usage) noexcept;
    // Main thread (any but a real-time one): adds chunks to every class whose
    // shared list holds fewer free blocks than its reserve. Each chunk comes from
    // the heap before the class's grow lock is taken, so that a real-time thread
    // never spins on that lock while the heap works. Returns the chunks added.
    static int topUp() noexcept;
    // True once a real-time thread took a class below its reserve or had to grow
    // a class, until the next topUp.
    static bool isDepleted() noexcept;

    // The reserve and the free blocks on the shared list of a class (index as in
    // CZunMemUsage); the free count is exact while no thread changes the list.
    static int64_t reserved(int index) noexcept;
    static int64_t freeBlocks(int index) noexcept;
    // Chunks that real-time threads had to add themselves, since the start.
    static uint64_t realtimeGrowths() noexcept;
};

// Marks the calling thread real-time while it lives (an audio block: cheap
// enough for every one). Scopes nest.
class CZunMemRealtimeScope
{
public:
    CZunMemRealtimeScope() noexcept;
    ~CZunMemRealtimeScope();
    CZunMemRealtimeScope(const CZunMemRealtimeScope&) = delete;
    CZunMemRealtimeScope& operator=(const CZunMemRealtimeScope&) = delete;

private:
    bool m_outer;
};

// The blocks the calling thread's code takes from the pool, per class, from the
// recorder's start: allocations less releases, whatever its thread cache holds.
// Its peak follows every trip of the thread to the shared lists (so that a
// temporary block counts), and sample() folds in the present count. Lives on
// the stack of the thread it records; recorders nest.
class CZunMemUsageRecorder
{
public:
    CZunMemUsageRecorder() noexcept;
    ~CZunMemUsageRecorder();
    CZunMemUsageRecorder(const CZunMemUsageRecorder&) = delete;
    CZunMemUsageRecorder& operator=(const CZunMemUsageRecorder&) = delete;

    void sample() noexcept;
    const CZunMemUsage& peak() const noexcept { return m_peak; }

    // The thread's trips to the shared lists: the peak of class i.
    void noteClass(int i) noexcept;

private:
    int64_t m_start[CZunMemUsage::kCount];
    CZunMemUsage m_peak;
    CZunMemUsageRecorder* m_outer;
};

} // namespace zun
