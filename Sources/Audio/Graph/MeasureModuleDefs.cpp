/*
 * Holds the process-wide lookup that finds a context's frame sink, and fills the latency
 * uniformer's table at init.
 */
#include "Audio/Graph/MeasureModuleDefs.h"

#include "Core/Text/CError.h"

#include <atomic>

namespace zun
{

namespace
{

std::atomic<CVizSinkLookup> g_vizSinkLookup{nullptr};

} // namespace

void setVizSinkLookup(CVizSinkLookup lookup) noexcept
{
    // Paired with the acquire load in vizSinkFor, so what was set up before installing is visible
    // to the lookup's callers.
    g_vizSinkLookup.store(lookup, std::memory_order_release);
}

CAudioVizFrameSink* vizSinkFor(CAudioProcessContext* context) noexcept
{
    const CVizSinkLookup lookup = g_vizSinkLookup.load(std::memory_order_acquire);
    return lookup && context ? lookup(context) : nullptr;
}

CError* CModLatencyUniformerDef::init()
{
    if (CError* e = CModuleDef<CModLatencyUniformer>::init())
        return passError(e, getFullName());
    readLatencies(getAttrString("latencies"));
    return nullptr;
}

} // namespace zun
