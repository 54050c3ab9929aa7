/*
 * Frees the resampler's pooled work records and the process-wide chain that holds them.
 */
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
    // Recursion frees the records further back first, so next is still readable when its block
    // goes.
    if (next)
    {
        next->freeChain();
        CZunMemAllocator::free(next);
    }
    freeArrays();
}

namespace
{
CResampleWorkChain*& chainHolder()
{
    static auto* chain = new CResampleWorkChain; // released by releaseResampleWorkChain
    return chain;
}
} // namespace

CResampleWorkChain& resampleWorkChain()
{
    return *chainHolder();
}

void releaseResampleWorkChain()
{
    CResampleWorkChain& chain = resampleWorkChain();
    if (CLayerResampleWork* head = chain.head)
    {
        head->freeChain();
        CZunMemAllocator::free(head);
        chain.head = nullptr;
    }
    // The holder stays null afterwards, as its static is initialised only once, so
    // resampleWorkChain must not be called again.
    delete chainHolder();
    chainHolder() = nullptr;
}

} // namespace zun
