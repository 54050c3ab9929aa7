/*
 * Parses the rate-to-latency text into an array and answers lookups by scanning it from the front.
 */
#include "Audio/Processes/CLatencyDef.h"

#include "Audio/Processes/SafeRound_p.h"
#include "Core/Text/CString.h"

namespace zun
{

void CLatencyDef::readLatencies(const CString& text)
{
    m_latencies.clear();
    CObjArray<CString> parts;
    text.split(parts, ';', true);
    CObjArray<CString> pieces;
    for (int i = 0; i < parts.count(); ++i)
    {
        parts[i].split(pieces, '=', true);
        if (pieces.count() < 2)
            continue;
        const int rate = pieces[0].toInt(-1);
        const int latency = pieces[1].toInt(-1);
        if (rate > 0 && latency >= 0)
            m_latencies.add(CLatencyEntry{rate, latency});
    }
}

const CLatencyEntry* CLatencyDef::find(double sampleRate) const noexcept
{
    // Rounding first lets a rate such as 44100.3 still match a 44100 entry instead of moving on to
    // the next.
    const int32_t r = roundBounded(sampleRate);
    for (const CLatencyEntry& e : m_latencies)
        if (e.sampleRate >= r)
            return &e;
    return nullptr;
}

int32_t CLatencyDef::latencyAt(double sampleRate) const noexcept
{
    // No stored latency is negative, as readLatencies drops those, so 0 remains a real answer.
    const CLatencyEntry* entry = find(sampleRate);
    return entry ? entry->latency : -1;
}

} // namespace zun
