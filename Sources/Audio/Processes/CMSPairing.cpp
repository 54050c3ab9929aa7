/*
 * Converts channel pairs to mid and side or back, and decides which channels form pairs. rebuild
 * groups block positions by the pair number their channel codes have in a parameter table, and
 * lists the others as passing through. routineFor picks the conversion from a direction parameter.
 */
#include "Audio/Processes/CMSPairing.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/SafeRound_p.h"

#include <algorithm>

namespace zun
{

void encodeMidSide(const double* a, const double* b, double* mid, double* side, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Half the difference: a = 1 and b = 0.5 give side 0.25 and mid 0.75, which decodeMidSide
        // turns back into 1 and 0.5.
        const double t = (b[i] - a[i]) * -0.5;
        const double m = b[i] + t;
        mid[i] = m;
        side[i] = t;
    }
}

void decodeMidSide(const double* mid, const double* side, double* a, double* b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double m = mid[i];
        const double s = side[i];
        a[i] = m + s;
        b[i] = m - s;
    }
}

CMidSideRoutine CMSPairing::routineFor(const CAudioParamStorage* direction) noexcept
{
    double value = 0.0;
    if (direction)
    {
        if (direction->groupCount() > 0 && direction->elementCount(0) > 0)
            value = direction->groupValues(0)[0];
        else if (direction->defaultValueCount() > 0)
            value = direction->defaultValues()[0];
    }
    // Without a direction or any stored value this encodes; any value not rounding to 0 decodes.
    return roundBounded(value) == 0 ? &encodeMidSide : &decodeMidSide;
}

void CMSPairing::rebuild(const uint32_t* codes, int count, const CAudioParamStorage* pairs,
                         const CAudioParamStorage* bypass, int group, int element) noexcept
{
    count = std::clamp(count, 0, kMaxChannels);
    m_pairCount = 0;
    m_passCount = 0;
    if (bypass && bypass->getValue(group, element, 0, 0.0) >= 0.5)
    {
        for (int p = 0; p < count; ++p)
            m_pass[m_passCount++] = uint32_t(p);
        return;
    }
    bool matched[kMaxChannels] = {};
    const double* values = nullptr;
    int valueCount = 0;
    int stride = 1;
    if (pairs && pairs->groupCount() > 0)
    {
        values = pairs->groupValues(0);
        valueCount = pairs->elementCount(0);
        stride = pairs->valuesPerElement();
    }
    for (int p = 0; p < count; ++p)
    {
        const uint32_t c = codes[p];
        // A code beyond the table counts as 0, meaning unpaired.
        const int32_t v =
            values && c < uint32_t(valueCount) ? roundBounded(values[size_t(c) * size_t(stride)]) : 0;
        if (v == 0)
            continue;
        const uint32_t number = uint32_t(v) - 1;
        CMSPair* found = nullptr;
        for (int i = 0; i < m_pairCount && !found; ++i)
            if (m_pairs[i].pairNumber == number)
                found = &m_pairs[i];
        if (!found)
        {
            CMSPair& fresh = m_pairs[m_pairCount++];
            // Clears what an earlier rebuild left in the slot, since an old secondPosition would
            // make the pair look complete.
            fresh = CMSPair{};
            fresh.pairNumber = number;
            fresh.firstPosition = uint32_t(p);
            fresh.firstCode = c;
        }
        else if (found->secondPosition == CMSPair::kNoChannel)
        {
            // A third channel with the same number finds both places taken, stays unmatched and
            // passes through.
            found->secondPosition = uint32_t(p);
            found->secondCode = c;
            matched[found->firstPosition] = true;
            matched[p] = true;
        }
    }
    // Drops half-filled pairs in place. With table values 1, 2, 1, 0 by position, positions 0 and
    // 2 pair up while 1 and 3 pass.
    int kept = 0;
    for (int i = 0; i < m_pairCount; ++i)
        if (m_pairs[i].secondPosition != CMSPair::kNoChannel)
            m_pairs[kept++] = m_pairs[i];
    m_pairCount = kept;
    for (int p = 0; p < count; ++p)
        if (!matched[p])
            m_pass[m_passCount++] = uint32_t(p);
}

} // namespace zun
