#include "Audio/Params/CAudioParamFilterSolo.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// A band count as the stack reads it: rounded, never below 0.
int bandCount(const CAudioParamStorage& counts, int group)
{
    const double v = counts.getValue(group, 0, 0, 0.0);
    if (!(v > 0.0))
        return 0;
    return int(std::min(std::floor(v + 0.5), double(CAudioParamFilterSoloBands::kMaxBands)));
}

} // namespace

void CAudioParamFilterSoloBands::apply(CParamRef* sources, CParamRef* destinations,
                                       const CAudioParamChange& change, CAudioParamChangeContext& context)
{
    const CAudioParamStorage& solo = *sources[0].values;
    const CAudioParamStorage& counts = *sources[1].values;
    const int groups = std::max({solo.groupCount(), counts.groupCount(), 1});
    int largest = 0;
    bool any = false;
    for (int g = 0; g < groups; ++g)
    {
        const int n = bandCount(counts, g);
        largest = std::max(largest, n);
        for (int b = 0; !any && b < n; ++b)
            any = solo.getValue(g, b, 0, 0.0) >= 0.5;
    }
    // With no band of any group soloed the regions leave through the solo
    // path's own fade, in step with the band chains' return: their gains stay
    // as they were, or each region would fade out twice over. Once a band is
    // soloed again every group's gains are brought up to date, those held
    // since as well.
    if (any)
        for (int g = 0; g < groups; ++g)
            applyGroup(sources, destinations, g, true, change, context);
    else if (change.group == CAudioParamChange::kAllGroups)
        for (int g = 0; g < groups; ++g)
            applyGroup(sources, destinations, g, false, change, context);
    else if (change.group >= 0)
        applyGroup(sources, destinations, change.group, false, change, context);

    if (readValue(*destinations[2].values, 0, 0) != double(largest))
        writeValue(destinations[2], 0, double(largest), change, context);
    const double active = any ? 1.0 : 0.0;
    if (readValue(*destinations[3].values, 0, 0) != active)
        writeValue(destinations[3], 0, active, change, context);
}

void CAudioParamFilterSoloBands::applyGroup(CParamRef* sources, CParamRef* destinations, int group,
                                            bool gainsToo, const CAudioParamChange& change,
                                            CAudioParamChangeContext& context)
{
    const CAudioParamStorage& solo = *sources[0].values;
    const int n = bandCount(*sources[1].values, group);
    double gains[kMaxBands];
    bool any = false;
    for (int b = 0; b < n; ++b)
    {
        // Elements the group never stored read as their defaults (not soloed).
        gains[b] = solo.getValue(group, b, 0, 0.0) >= 0.5 ? 1.0 : 0.0;
        any = any || gains[b] != 0.0;
    }

    // Elements beyond the count must read 0 too (a removed band that was soloed),
    // whether stored or taken from the default.
    const CAudioParamStorage& current = *destinations[0].values;
    const int held = gainsToo ? std::max(n, current.elementCount(group)) : 0;
    bool differ = false;
    for (int b = 0; !differ && b < held; ++b)
        differ = current.getValue(group, b, 0, 0.0) != (b < n ? gains[b] : 0.0);
    if (differ)
    {
        CAudioParamChange d;
        d.group = group;
        d.start = 0;
        d.count = n;
        d.endsList = true;
        d.sender = change.sender;
        d.setFormat(destinations[0].info->format());
        d.values = n > 0 ? gains : nullptr;
        destinations[0].param->applyChange(d, destinations[0].lock, context);
    }

    const double thru = any ? 0.0 : 1.0;
    if (readValue(*destinations[1].values, group, 0) != thru)
        writeValue(destinations[1], group, thru, change, context);
}

} // namespace zun
