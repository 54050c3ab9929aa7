#include "Platform/CPostChannel.h"

#include "Platform/CRunLoop.h"

#include <utility>

namespace zun::platform
{

std::shared_ptr<CPostChannel> CPostChannel::create(CRunLoop* loop)
{
    return std::make_shared<CPostChannel>(loop);
}

bool CPostChannel::post(std::function<void()> task)
{
    // Held across the loop's post, so that close cannot return while the loop is
    // still being used.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_loop && m_loop->post(std::move(task));
}

void CPostChannel::close() noexcept
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_loop = nullptr;
}

bool CPostChannel::isOpen() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_loop != nullptr;
}

} // namespace zun::platform
