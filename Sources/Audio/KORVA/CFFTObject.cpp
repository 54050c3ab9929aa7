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

} // namespace zun
