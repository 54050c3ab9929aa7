/*
 * Turns a stored channel map into a short list of routes, then answers count queries from that
 * list and averages the buffers of a route. A build starts from an empty list, fills it in one of
 * two directions, and finishes with a pass that derives scale and group from the inputs gathered.
 * Without a usable map the list stays empty, and only the remembered presence of inputs tells a
 * silent output from none. Mixing is static and reads none of this state.
 */
#include "Audio/Processes/CRouteTable.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/SafeRound_p.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zun
{

CRoute* CRouteTable::routeFor(uint32_t code) noexcept
{
    for (int i = 0; i < m_count; ++i)
        if (m_routes[i].code == code)
            return &m_routes[i];
    return nullptr;
}

void CRouteTable::build(bool isOutput, const CAudioParamStorage* map, const CAudioParamStorage* grouping,
                        const uint32_t* inputCodes, int inputCount, int32_t firstChannel,
                        bool selfIsNone) noexcept
{
    m_count = 0;
    inputCount = std::max(inputCount, 0);
    m_hadInputs = inputCount > 0;
    const bool hasMap = map && map->isFormatted() && map->groupCount() > 0;
    const double* values = hasMap ? map->groupValues(0) : nullptr;
    const int elements = hasMap ? map->elementCount(0) : 0;
    const int stride = hasMap ? map->valuesPerElement() : 1;
    // NaN names no channel, whatever the map counts from.
    const auto valueAt = [&](uint32_t e)
    {
        const double v = values[size_t(e) * size_t(stride)];
        return std::isnan(v) ? INT32_MIN : roundBounded(v);
    };

    if (!isOutput && hasMap)
    {
        for (int p = 0; p < inputCount; ++p)
        {
            const uint32_t c = inputCodes[p];
            if (c >= uint32_t(elements))
                continue;
            const int32_t v = valueAt(c);
            // The difference is taken in 64 bits so that an extreme map value cannot overflow.
            // With firstChannel 1, value 16 gives output 15 and value 17 is dropped.
            if (v < firstChannel || int64_t(v) - firstChannel >= kMaxRoutes)
                continue;
            const auto out = uint32_t(int64_t(v) - firstChannel);
            CRoute* r = routeFor(out);
            if (!r)
            {
                // No bound check is needed: out is below kMaxRoutes and each code gets one route,
                // so at most 16 are created.
                r = &m_routes[m_count++];
                *r = CRoute{};
                r->code = out;
            }
            if (r->inputCount < kMaxInputs)
                r->inputs[r->inputCount++] = uint32_t(p);
        }
    }
    else if (isOutput && hasMap && elements > 0)
    {
        const int used = std::min(elements, kMaxRoutes);
        for (int e = 0; e < used; ++e)
        {
            const int32_t v = valueAt(uint32_t(e));
            if (v < firstChannel)
                continue;
            const auto from = uint32_t(std::min<int64_t>(int64_t(v) - firstChannel, UINT32_MAX));
            if (selfIsNone && from == uint32_t(e))
                continue;
            // If two input positions carry the same code, the first one wins.
            int position = -1;
            for (int p = 0; p < inputCount && position < 0; ++p)
                if (inputCodes[p] == from)
                    position = p;
            if (position < 0)
                continue;
            CRoute& r = m_routes[m_count++];
            r = CRoute{};
            r.code = uint32_t(e);
            r.inputs[0] = uint32_t(position);
            r.inputCount = 1;
        }
    }

    for (int i = 0; i < m_count; ++i)
    {
        CRoute& r = m_routes[i];
        // Each route got an input when it was created, so this never divides by zero. Inputs
        // dropped at the limit don't count; four kept inputs give 0.25.
        r.scale = 1.0 / double(r.inputCount);
        const double g = grouping ? grouping->getValue(0, int(r.code), 0, 0.0) : 0.0;
        r.group = std::clamp(roundBounded(g), 0, kGroups - 1);
    }
}

int CRouteTable::channelsInGroup(int g) const noexcept
{
    if (m_count == 0)
        return g == 0 && m_hadInputs ? 1 : 0;
    int n = 0;
    for (int i = 0; i < m_count; ++i)
        if (m_routes[i].group == g)
            ++n;
    return n;
}

void CRouteTable::mix(const double* const* inputs, int inputCount, double scale, double* out, int n) noexcept
{
    if (inputCount <= 0)
    {
        for (int i = 0; i < n; ++i)
            out[i] = 0.0;
        return;
    }
    // Copying first lets out be the same buffer as inputs[0], but not as a later input, which
    // would be overwritten before it is added.
    for (int i = 0; i < n; ++i)
        out[i] = inputs[0][i];
    for (int k = 1; k < inputCount; ++k)
    {
        const double* in = inputs[k];
        for (int i = 0; i < n; ++i)
            out[i] += in[i];
    }
    for (int i = 0; i < n; ++i)
        out[i] *= scale;
}

} // namespace zun
