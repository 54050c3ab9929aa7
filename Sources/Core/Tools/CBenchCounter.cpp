/*
 * Adds up measured runs in ten static counters and logs the totals at unload. benchCounter hands
 * out a counter, its destructor calls report, and report logs the line that formatReport builds,
 * so the log must still work while statics are destroyed.
 */
#include "Core/Tools/CBenchCounter.h"

#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <cstdio>

namespace zun
{

namespace
{

// An array is destroyed from its last element, so counter 9 reports first.
CBenchCounter g_counters[CBenchCounter::kCount] = {
    CBenchCounter(0), CBenchCounter(1), CBenchCounter(2), CBenchCounter(3), CBenchCounter(4),
    CBenchCounter(5), CBenchCounter(6), CBenchCounter(7), CBenchCounter(8), CBenchCounter(9)};

} // namespace

CBenchCounter::~CBenchCounter()
{
    report();
}

bool CBenchCounter::formatReport(char* out, size_t size) const
{
    // Also keeps the averages below from dividing by zero.
    if (m_calls == 0)
        return false;
    const double calls = double(m_calls);
    // 7,000,000 ticks come out as 2 ms at 3.5e9 ticks per second.
    const double ms = double(m_ticks) / kTicksPerSecond * 1000.0;
    char line[1024];
    std::snprintf(line, sizeof line,
                  "BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk",
                  int(m_number), ms, calls, ms / calls, double(m_ticks) / calls, double(m_peakTicks));
    const CString context = getLogContext().toNarrow();
    if (context.isEmpty())
        std::snprintf(out, size, "%s", line);
    else
        std::snprintf(out, size, "%s // %s", line, context.c_str());
    return true;
}

void CBenchCounter::report() const
{
    char line[1280];
    if (formatReport(line, sizeof line))
        logLine(line, true);
}

CBenchCounter& benchCounter(int index) noexcept
{
    // The caller keeps index within 0 to kCount - 1.
    return g_counters[index];
}

} // namespace zun
