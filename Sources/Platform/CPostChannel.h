// A handle through which any thread posts tasks to one run loop, and which the
// loop's owner closes before the loop goes. Posters keep a shared copy, so a post
// that races with the closing either reaches the live loop or is dropped; it never
// touches a freed one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace zun::platform
{

class CRunLoop;

class CPostChannel
{
public:
    // The loop must outlive the channel or its close, whichever comes first.
    static std::shared_ptr<CPostChannel> create(CRunLoop* loop);
    explicit CPostChannel(CRunLoop* loop) noexcept
        : m_loop(loop)
    {
    }
    CPostChannel(const CPostChannel&) = delete;
    CPostChannel& operator=(const CPostChannel&) = delete;

    // Any thread. The task runs later on the loop's thread in posting order; false
    // (task dropped) once the channel is closed or the loop refuses it.
    [[nodiscard]] bool post(std::function<void()> task);
    // Any thread. After it returns no post reaches the loop; a post in progress
    // finishes first.
    void close() noexcept;
    bool isOpen() const;

private:
    mutable std::mutex m_mutex;
    CRunLoop* m_loop;
};

} // namespace zun::platform
