// Benchmark counters: measured runs, their total and their longest duration in
// processor ticks. Ten process-wide counters (0 to 9) live from load to unload and
// each reports its totals to the log when it is destroyed, counter 9 first; a
// counter that never ran reports nothing. A counter takes no lock: advance it from
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zun
{

class CBenchCounter
{
public:
    static constexpr int kCount = 10;
    // The report's tick rate.
    static constexpr double kTicksPerSecond = 3.5e9;

    explicit CBenchCounter(int32_t number) noexcept
        : m_number(number)
    {
    }
    // Reports.
    ~CBenchCounter();
    CBenchCounter(const CBenchCounter&) = delete;
    CBenchCounter& operator=(const CBenchCounter&) = delete;

    // One measured run of the given duration.
    void add(uint64_t runTicks) noexcept
    {
        ++m_calls;
        m_ticks += runTicks;
        if (runTicks > m_peakTicks)
            m_peakTicks = runTicks;
    }

    // The report line (with the log context when there is one); false, and nothing
    // written, when no run was counted.
    bool formatReport(char* out, size_t size) const;
    // Writes the report line to the log; nothing without runs.
    void report() const;

    int32_t number() const noexcept { return m_number; }
    uint64_t calls() const noexcept { return m_calls; }
    uint64_t ticks() const noexcept { return m_ticks; }
    uint64_t peakTicks() const noexcept { return m_peakTicks; }

private:
    uint64_t m_calls = 0;
    uint64_t m_ticks = 0;
    uint64_t m_peakTicks = 0;
    int32_t m_number;
};

// Process-wide counter 0 to 9.
CBenchCounter& benchCounter(int index) noexcept;

} // namespace zun
