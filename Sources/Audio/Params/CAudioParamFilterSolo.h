// Band solo of every channel group, for the graph's solo path: which bands of a
// group sound while any of them is soloed, and whether the group's whole band
// chain still does.
#pragma once

#include "Audio/Params/CAudioParamFilter.h"

namespace zun
{

// Sources: the bands' solo flags (one element per band, per group) and the
// group's band count. Destinations, recomputed for the changed group (every
// group for a change of all groups):
// 0: per band, 1 where that band is soloed and exists (its element is below the
//    count), else 0; while no band of any group is soloed, held as it was (the
//    solo path is then fading out or silent), and every group's brought up to
//    date once a band is soloed again;
// 1: per group (element 0), 1 while none of its bands is soloed, else 0;
// 2: one value for all groups (group 0, element 0): the largest band count of
//    any group;
// 3: one value for all groups: 1 while any band of any group is soloed, else 0.
// Only values that differ are written, so a change that leaves the outcome as it
// was starts nothing downstream (no crossfade between equal settings).
class CAudioParamFilterSoloBands : public CAudioParamFilter
{
public:
    // More bands than any product group holds; elements beyond are ignored.
    static constexpr int kMaxBands = 256;

    int getRequiredSrcCount() const override { return 2; }
    int getRequiredDstCount() const override { return 4; }
    void apply(CParamRef* sources, CParamRef* destinations, const CAudioParamChange& change,
               CAudioParamChangeContext& context) override;

private:
    // gainsToo: destination 0 as well as 1.
    void applyGroup(CParamRef* sources, CParamRef* destinations, int group, bool gainsToo,
                    const CAudioParamChange& change, CAudioParamChangeContext& context);
};

} // namespace zun
