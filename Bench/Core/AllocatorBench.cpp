// Pooled allocator against glibc malloc on the same pattern: each iteration takes
// a batch of blocks of one size and releases them in a shuffled order.
#include "Core/Memory/CZunMemAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <algorithm>
#include <random>
#include <vector>

namespace
{

constexpr int kBatch = 64;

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

template <typename A>
void allocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    std::vector<void*> blocks(kBatch);
    std::vector<int> order(kBatch);
    std::mt19937 rng(0x1234u + unsigned(state.thread_index()));
    for (int i = 0; i < kBatch; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // Warm-up: the pool grows its chunks once, as it does after start-up.
    for (int i = 0; i < kBatch; ++i)
        blocks[i] = A::alloc(size);
    for (int i = 0; i < kBatch; ++i)
        A::release(blocks[i]);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = A::alloc(size);
            static_cast<char*>(blocks[i])[0] = char(i);
        }
        benchmark::ClobberMemory();
        for (int i : order)
            A::release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {16, 64, 256, 1024, 4080})
        b->Arg(n);
}

BENCHMARK_TEMPLATE(allocFree, Pool)->Apply(sizes)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(allocFree, Malloc)->Apply(sizes)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
