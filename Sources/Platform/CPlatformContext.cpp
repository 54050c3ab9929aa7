/*
 * Stores pointers to the pieces a subclass supplies, opens a post channel on its loop, and guards
 * the subclass's pumpOnce against nesting.
 */
#include "Platform/CPlatformContext.h"

namespace zun::platform
{

CPlatformContext::~CPlatformContext()
{
    closeChannel();
}

void CPlatformContext::setPieces(CRunLoop& loop, const CClock& clock, CDesktop& desktop,
                                 CWindowFactory& windows, CURLLauncher& launcher)
{
    m_loop = &loop;
    m_clock = &clock;
    m_desktop = &desktop;
    m_windows = &windows;
    m_launcher = &launcher;
    m_channel = CPostChannel::create(&loop);
}

void CPlatformContext::closeChannel() noexcept
{
    // The channel is null until setPieces has run, and the destructor comes here even then.
    if (m_channel)
        m_channel->close();
}

int CPlatformContext::pumpEvents()
{
    if (m_pumping)
        return 0;
    m_pumping = true;
    const int calls = pumpOnce();
    m_pumping = false;
    return calls;
}

} // namespace zun::platform
