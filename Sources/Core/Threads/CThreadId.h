// The identity of a thread, for code that only needs to tell threads apart (the
// object model's event bridges and queued calls). It keeps the system's thread
// handle out of the headers that use it.
#pragma once

#include <cstdint>

namespace zun
{

class CThreadId
{
public:
    constexpr CThreadId() noexcept = default;

    // The calling thread. Any thread.
    static CThreadId current() noexcept;

    // Equal when both name the same running thread; a default id names none.
    bool operator==(const CThreadId& other) const noexcept = default;

private:
    friend class CThreadIdAccess;
    uint64_t m_bits = 0;
};

} // namespace zun
