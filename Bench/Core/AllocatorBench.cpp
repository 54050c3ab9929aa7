// Pooled allocator against glibc malloc on the same patterns, at 1, 2, 4 and 8
// threads. Each iteration takes a batch of blocks and releases them in a shuffled
// order; allocations and releases both count as items, so items per second compare
// directly. Patterns:
// - mixed: sizes 16..4080 drawn at random (the pooled range; larger blocks go to
//   the system heap in both cases),
// - sharedClass: every thread on one class (64 bytes),
// - ownClass: each thread on a class of its own,
// - crossThread: 64-byte blocks, most of them released by another thread than the
//   one that took them (each thread leaves its batch in a neighbour's mailbox and
//   releases what its other neighbour left in its own).
#include "Core/Memory/CZunMemAllocator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{

constexpr int kBatch = 64;
constexpr int kMaxThreads = 64;

struct Pool
{
    static void* alloc(size_t n) { return zun::CZunMemAllocator::alloc(n); }
    static void release(void* p) { zun::CZunMemAllocator::free(p); }
};

struct Malloc
{
    static void* alloc(size_t n) { return std::malloc(n); }
    static void release(void* p) { std::free(p); }
};

enum Pattern
{
    kMixed,
    kSharedClass,
    kOwnClass,
};

template <typename A, Pattern P>
void allocFree(benchmark::State& state)
{
    std::mt19937 rng(0x1234u + unsigned(state.thread_index()));
    std::vector<size_t> sizes(kBatch);
    for (size_t& n : sizes)
    {
        if (P == kMixed)
            n = 16 + rng() % (4080 - 16 + 1);
        else if (P == kSharedClass)
            n = 64;
        else
            n = 48 + 16 * size_t(state.thread_index());
    }
    std::vector<void*> blocks(kBatch);
    std::vector<int> order(kBatch);
    for (int i = 0; i < kBatch; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // Warm-up: the pool grows its chunks once, as it does after start-up.
    for (int i = 0; i < kBatch; ++i)
        blocks[size_t(i)] = A::alloc(sizes[size_t(i)]);
    for (int i = 0; i < kBatch; ++i)
        A::release(blocks[size_t(i)]);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[size_t(i)] = A::alloc(sizes[size_t(i)]);
            static_cast<char*>(blocks[size_t(i)])[0] = char(i);
        }
        benchmark::ClobberMemory();
        for (int i : order)
            A::release(blocks[size_t(i)]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

// One mailbox per thread, filled by the thread before it and emptied by its owner,
// which releases the blocks it finds there.
struct Mailbox
{
    alignas(64) std::atomic<bool> full{false};
    void* blocks[kBatch];
};

template <typename A>
struct CrossThread
{
    static Mailbox boxes[kMaxThreads];
};

template <typename A>
Mailbox CrossThread<A>::boxes[kMaxThreads];

template <typename A>
void crossThread(benchmark::State& state)
{
    const int threads = state.threads();
    Mailbox& mine = CrossThread<A>::boxes[state.thread_index()];
    Mailbox& next = CrossThread<A>::boxes[(state.thread_index() + 1) % threads];
    void* batch[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            batch[i] = A::alloc(64);
            static_cast<char*>(batch[i])[0] = char(i);
        }
        benchmark::ClobberMemory();
        if (mine.full.load(std::memory_order_acquire))
        {
            for (void* b : mine.blocks)
                A::release(b);
            mine.full.store(false, std::memory_order_release);
        }
        if (!next.full.load(std::memory_order_acquire))
        {
            std::copy(batch, batch + kBatch, next.blocks);
            next.full.store(true, std::memory_order_release);
        }
        else
        {
            // The neighbour has not emptied its mailbox yet: release our own.
            for (void* b : batch)
                A::release(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

void threadCounts(benchmark::internal::Benchmark* b)
{
    for (int t : {1, 2, 4, 8})
        b->Threads(t);
    b->UseRealTime();
}

BENCHMARK_TEMPLATE(allocFree, Pool, kMixed)->Apply(threadCounts);
BENCHMARK_TEMPLATE(allocFree, Malloc, kMixed)->Apply(threadCounts);
BENCHMARK_TEMPLATE(allocFree, Pool, kSharedClass)->Apply(threadCounts);
BENCHMARK_TEMPLATE(allocFree, Malloc, kSharedClass)->Apply(threadCounts);
BENCHMARK_TEMPLATE(allocFree, Pool, kOwnClass)->Apply(threadCounts);
BENCHMARK_TEMPLATE(allocFree, Malloc, kOwnClass)->Apply(threadCounts);
BENCHMARK_TEMPLATE(crossThread, Pool)->Apply(threadCounts);
BENCHMARK_TEMPLATE(crossThread, Malloc)->Apply(threadCounts);

} // namespace

BENCHMARK_MAIN();
