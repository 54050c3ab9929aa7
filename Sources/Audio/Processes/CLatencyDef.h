// The latency table of a latency uniformer's definition: per sample rate the
// total latency, in samples, that every path is padded to. Read once when the
// shared document loads; read-only afterwards, so any thread may look it up.
#pragma once

#include "Core/Containers/CArray.h"

#include <cstdint>

namespace zun
{

class CString;

struct CLatencyEntry
{
    int32_t sampleRate = 0; // Hz
    int32_t latency = 0;    // samples
};

// No base of its own: the uniformer's definition is an object of the shared tree
// and takes this as its second base.
class CLatencyDef
{
public:
    virtual ~CLatencyDef() = default;

    // Replaces the table by the "latencies" text "rate=samples;...": empty parts are
    // skipped, a part with fewer than two '='-separated pieces is ignored, pieces
    // after the second too; an entry needs a rate above 0 and a latency of at least
    // 0 (text that is not an integer counts as -1). Order is kept.
    void readLatencies(const CString& text);

    // The first entry whose rate is not below round(sampleRate), or null: the
    // entries are meant in increasing rate order, each covering the rates above the
    // previous one up to its own.
    const CLatencyEntry* find(double sampleRate) const noexcept;
    // The latency every path is padded to at the rate: find's entry, or -1 when
    // the table has none. The uniformer delays by it, and the plug-in tells a
    // host the latency a setting gives from it before the audio has run it.
    int32_t latencyAt(double sampleRate) const noexcept;

    const CArray<CLatencyEntry>& latencies() const noexcept { return m_latencies; }

private:
    CArray<CLatencyEntry> m_latencies;
};

} // namespace zun
