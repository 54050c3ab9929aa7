#include "Audio/KORVA/CFFTObject.h"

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
