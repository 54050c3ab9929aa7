#include "Core/Threads/CThreadId.h"

#include "Core/Threads/CThread.h"

#include <cstring>
#include <pthread.h>

namespace zun
{

// Turns a system handle into an id; glibc's handles compare by value.
class CThreadIdAccess
{
public:
    static CThreadId make(pthread_t handle) noexcept
    {
        static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "a thread handle fits an id");
        CThreadId id;
        std::memcpy(&id.m_bits, &handle, sizeof handle);
        return id;
    }
};

CThreadId CThreadId::current() noexcept
{
    return CThreadIdAccess::make(pthread_self());
}

CThreadId threadIdOf(pthread_t handle) noexcept
{
    return CThreadIdAccess::make(handle);
}

} // namespace zun
