/*
 * Builds FFT set-ups and recycles them through one stack per order that threads share without a
 * lock. getFFTObject pops an object or builds one, and releaseFFTObject pushes it back; both retry
 * a 16-byte compare-and-swap on the stack's head until no other thread has interfered. Between the
 * two calls the object belongs to one user, which matters because its work buffer is scratch
 * memory for the transforms.
 */
#include "Audio/KORVA/CFFTObject.h"

#include "FFT/FFT.h"

#include <cassert>
#include <cstring>

namespace zun
{

// Recurses to the end of the chain first, so each object's storage is released before the caller
// one level up frees its block.
void CFFTObject::freeChain() noexcept
{
    if (next)
    {
        next->freeChain();
        CZunMemAllocator::free(next);
    }
    if (workBuffer)
        CZunMemAllocator::free(workBuffer);
    if (setupMemory)
        CZunMemAllocator::free(setupMemory);
}

void CFFTObject::init(uint32_t newOrder) noexcept
{
    assert(newOrder <= uint32_t(kFFTMaxOrder));
    order = int32_t(newOrder);
    n = int32_t(1) << newOrder;
    // The transforms are set up without scaling, so a user has to apply this factor once per
    // forward and inverse pair.
    inverseN = 1.0 / double(n);
    next = nullptr;
    setup = nullptr;
    setupMemory = setupMemoryBlock = nullptr;
    workBuffer = workBufferBlock = nullptr;

    uint32_t setupBytes = 0, initBytes = 0;
    int32_t workBytes = 0;
    (void)fftQuerySizes(order, kFFTNoScale, 1, &setupBytes, &initBytes, &workBytes);
    // This buffer serves only while the set-up record is built; the record itself lives in
    // setupMemory, which has to stay as long as the object.
    void* initBuffer = initBytes ? CZunMemAllocator::alloc(initBytes) : nullptr;
    setupMemory = setupMemoryBlock = CZunMemAllocator::alloc(setupBytes ? setupBytes : 1);
    if (workBytes > 0)
        workBuffer = workBufferBlock = CZunMemAllocator::alloc(size_t(workBytes));
    CRealFFTSetup* record = nullptr;
    (void)fftInitSetup(&record, order, kFFTNoScale, 1, static_cast<uint8_t*>(setupMemory),
                       static_cast<uint8_t*>(initBuffer));
    // A valid order cannot fail here; a null record would only hide the fault.
    assert(record != nullptr);
    setup = record;
    if (initBuffer)
        CZunMemAllocator::free(initBuffer);
}

namespace
{
// Returns a reference to the pointer so that releaseFFTObjectCache can clear it. The static is
// initialised only once, so the cache is not created again after that.
CFFTObjectCache*& cacheHolder()
{
    static auto* cache = new CFFTObjectCache; // released by releaseFFTObjectCache
    return cache;
}
} // namespace

CFFTObjectCache& fftObjectCache()
{
    return *cacheHolder();
}

namespace
{

using U128 = unsigned __int128;

CFFTObject* loadNext(const CFFTObject* object) noexcept
{
    return __atomic_load_n(&object->next, __ATOMIC_RELAXED);
}

// Replaces the head when it is still old (first and tag); false when another
// thread changed it meanwhile.
bool swapHead(CFFTObjectCache::CHead& head, const CFFTObjectCache::CHead& old,
              const CFFTObjectCache::CHead& desired) noexcept
{
    U128 expected, next;
    std::memcpy(&expected, &old, 16);
    std::memcpy(&next, &desired, 16);
    // The swap needs the head's 16-byte alignment and is a full barrier, so a thread that takes an
    // object sees what its last user wrote.
    return __sync_bool_compare_and_swap(reinterpret_cast<U128*>(&head), expected, next);
}

CFFTObjectCache::CHead loadHead(const CFFTObjectCache::CHead& head) noexcept
{
    // Two loads may tear; a torn pair never matches the head, so the swap fails.
    CFFTObjectCache::CHead h;
    h.tag = __atomic_load_n(&head.tag, __ATOMIC_ACQUIRE);
    h.first = __atomic_load_n(&head.first, __ATOMIC_ACQUIRE);
    return h;
}

} // namespace

CFFTObject* getFFTObject(int order) noexcept
{
    if (order < 0 || order > kFFTMaxOrder)
        return nullptr;
    CFFTObjectCache::CHead& head = fftObjectCache().heads[order];
    for (;;)
    {
        const CFFTObjectCache::CHead old = loadHead(head);
        if (!old.first)
            break;
        // Suppose the head is A with tag 7 and A links to B. If other threads pop A, pop B and
        // push A back, the head is A again but with tag 10, so this swap fails instead of
        // installing the stale link to B.
        if (swapHead(head, old, CFFTObjectCache::CHead{loadNext(old.first), old.tag + 1}))
        {
            __atomic_store_n(&old.first->next, nullptr, __ATOMIC_RELAXED);
            return old.first;
        }
        spinPause();
    }
    auto* object = new CFFTObject;
    object->init(uint32_t(order));
    return object;
}

void releaseFFTObject(CFFTObject* object) noexcept
{
    if (!object)
        return;
    assert(object->order >= 0 && object->order < CFFTObjectCache::kOrders);
    CFFTObjectCache::CHead& head = fftObjectCache().heads[object->order];
    for (;;)
    {
        const CFFTObjectCache::CHead old = loadHead(head);
        // The link must be in place before the swap makes the object visible, and it is set again
        // on each retry because the head may have changed.
        __atomic_store_n(&object->next, old.first, __ATOMIC_RELAXED);
        if (swapHead(head, old, CFFTObjectCache::CHead{object, old.tag + 1}))
            return;
        spinPause();
    }
}

// Reads the heads without atomics, so no other thread may use the cache by now. Objects still held
// by a user are in no chain and are not released here.
void releaseFFTObjectCache()
{
    CFFTObjectCache& cache = fftObjectCache();
    for (int order = CFFTObjectCache::kOrders - 1; order >= 0; --order)
    {
        if (CFFTObject* head = cache.heads[order].first)
        {
            head->freeChain();
            CZunMemAllocator::free(head);
            cache.heads[order] = CFFTObjectCache::CHead{};
        }
    }
    delete cacheHolder();
    cacheHolder() = nullptr;
}

} // namespace zun
