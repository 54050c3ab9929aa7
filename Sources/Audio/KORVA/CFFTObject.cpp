#include "Audio/KORVA/CFFTObject.h"

#include "FFT/FFT.h"

#include <cassert>

namespace zun
{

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
    inverseN = 1.0 / double(n);
    next = nullptr;
    setup = nullptr;
    setupMemory = setupMemoryBlock = nullptr;
    workBuffer = workBufferBlock = nullptr;

    uint32_t setupBytes = 0, initBytes = 0;
    int32_t workBytes = 0;
    (void)fftQuerySizes(order, kFFTNoScale, 1, &setupBytes, &initBytes, &workBytes);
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

CFFTObject* getFFTObject(int order) noexcept
{
    if (order < 0 || order > kFFTMaxOrder)
        return nullptr;
    CFFTObjectCache& cache = fftObjectCache();
    CScopedLock<CMutex> guard(cache.mutex);
    if (CFFTObject* head = cache.heads[order])
    {
        cache.heads[order] = head->next;
        head->next = nullptr;
        return head;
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
    CFFTObjectCache& cache = fftObjectCache();
    CScopedLock<CMutex> guard(cache.mutex);
    object->next = cache.heads[object->order];
    cache.heads[object->order] = object;
}

void releaseFFTObjectCache()
{
    CFFTObjectCache& cache = fftObjectCache();
    for (int order = CFFTObjectCache::kOrders - 1; order >= 0; --order)
    {
        if (CFFTObject* head = cache.heads[order])
        {
            head->freeChain();
            CZunMemAllocator::free(head);
            cache.heads[order] = nullptr;
        }
    }
    delete cacheHolder();
    cacheHolder() = nullptr;
}

} // namespace zun
