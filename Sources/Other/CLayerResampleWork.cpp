#include "Other/CLayerResampleWork.h"

namespace zun
{

void CLayerResampleWork::freeArrays() noexcept
{
    for (double*& a : arrays)
    {
        delete[] a;
        a = nullptr;
    }
}

void CLayerResampleWork::freeChain() noexcept
{
    if (next)
    {
        next->freeChain();
        CZunMemAllocator::free(next);
    }
    freeArrays();
}

} // namespace zun
