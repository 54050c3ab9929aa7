// Clocks for the run loops: the system's monotonic clock, and a manual one that
// tests move by hand so that nothing waits on real time.
#pragma once

#include <atomic>
#include <cstdint>

namespace zun::platform
{

// The process's one monotonic clock (CLOCK_MONOTONIC), in nanoseconds. Any thread.
uint64_t monotonicNanos() noexcept;

class CClock
{
public:
    virtual ~CClock() = default;
    // Any thread. Nanoseconds on a clock that never goes back.
    virtual uint64_t nowNanos() const noexcept = 0;
};

// monotonicNanos.
class CSystemClock final : public CClock
{
public:
    uint64_t nowNanos() const noexcept override;
};

class CManualClock final : public CClock
{
public:
    explicit CManualClock(uint64_t start = 0) noexcept
        : m_now(start)
    {
    }

    uint64_t nowNanos() const noexcept override { return m_now.load(std::memory_order_acquire); }
    void advanceNanos(uint64_t nanos) noexcept { m_now.fetch_add(nanos, std::memory_order_acq_rel); }
    // Rounded to the nearest nanosecond; negative and non-finite steps do nothing.
    void advanceSeconds(double seconds) noexcept;

private:
    std::atomic<uint64_t> m_now;
};

} // namespace zun::platform
