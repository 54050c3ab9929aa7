/*
 * Three rules that replace the element-by-element apply of the base class. Each reduces what its
 * sources hold to a single 0 or 1 and passes it to writeValue, relying on run to have checked and
 * locked the parameters first.
 */
#include "Audio/Params/CAudioParamFilterBypass.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Containers/CTreeMap.h"

namespace zun
{

using namespace audiostream;

void CAudioParamFilterBypassGroupSolo::apply(CParamRef* sources, CParamRef* destinations,
                                             const CAudioParamChange& change,
                                             CAudioParamChangeContext& context)
{
    const CAudioParamStorage& s = *sources[0].values;
    double v = 1.0;
    // All groups are scanned whichever one changed, because a single soloed group decides the
    // result, which is stored once in group 0.
    for (int g = 0; g < s.groupCount(); ++g)
        if (s.elementCount(g) > 0 && s.groupValues(g)[0] >= 0.5)
        {
            v = 0.0;
            break;
        }
    writeValue(destinations[0], 0, v, change, context);
}

void CAudioParamFilterBypassMS::apply(CParamRef* sources, CParamRef* destinations,
                                      const CAudioParamChange& change, CAudioParamChangeContext& context)
{
    const int g = change.group == CAudioParamChange::kAllGroups ? 0 : change.group;
    const CAudioParamStorage& s = *sources[0].values;
    const int n = s.elementCount(g);
    const int size = s.valuesPerElement();
    CTreeMap<int32_t, int> seen;
    double v = 1.0;
    for (int k = 0; k < n; ++k)
    {
        // Only the first value of each element counts, hence the stride. For 0, 3, 0, 3 the zeros
        // are skipped and the second 3 completes a pair, giving 0.
        const int32_t r = valueToId(s.groupValues(g)[k * size]);
        if (r <= 0)
            continue;
        if (++seen[r] >= 2)
        {
            v = 0.0;
            break;
        }
    }
    writeValue(destinations[0], change.group, v, change, context);
}

void CAudioParamFilterBypassOS::apply(CParamRef* sources, CParamRef* destinations,
                                      const CAudioParamChange& change, CAudioParamChangeContext& context)
{
    if (change.group > 0 && change.group != CAudioParamChange::kAllGroups)
        return;
    const int32_t a = valueToId(readValue(*sources[0].values, 0, 0));
    const int32_t b = valueToId(readValue(*sources[1].values, 0, 0));
    // A = 1 with B = 2 gives 1, A = 0 with B = 2 gives 0, and a negative B gives 0 for either
    // choice.
    const double v = ((a == 1 && b >= 0) || (a == 0 && b == 0)) ? 1.0 : 0.0;
    writeValue(destinations[0], change.group, v, change, context);
}

} // namespace zun
