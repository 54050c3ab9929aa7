/*
 * Holds one process-wide loop pointer without owning it; the release store pairs with the acquire
 * load across threads.
 */
#include "Platform/CRunLoop.h"

#include <atomic>

namespace zun::platform
{

namespace
{
std::atomic<CRunLoop*> g_mainRunLoop{nullptr};
} // namespace

CRunLoop* mainRunLoop() noexcept
{
    return g_mainRunLoop.load(std::memory_order_acquire);
}

void setMainRunLoop(CRunLoop* loop) noexcept
{
    g_mainRunLoop.store(loop, std::memory_order_release);
}

} // namespace zun::platform
