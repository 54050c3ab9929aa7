// The three bypass rules: each derives a switch (1 = bypass) for one processing
// feature from its sources and writes it to its first destination.
#pragma once

#include "Audio/Params/CAudioParamFilter.h"

namespace zun
{

// On while no channel group is soloed (no group's first value reaches 0.5).
class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter
{
public:
    int getRequiredSrcCount() const override { return 1; }
    int getRequiredDstCount() const override { return 1; }
    void apply(CParamRef* sources, CParamRef* destinations, const CAudioParamChange& change,
               CAudioParamChangeContext& context) override;
};

// On while no two values of the changed group form a pair (a positive whole
// number that occurs twice).
class CAudioParamFilterBypassMS : public CAudioParamFilter
{
public:
    int getRequiredSrcCount() const override { return 1; }
    int getRequiredDstCount() const override { return 1; }
    void apply(CParamRef* sources, CParamRef* destinations, const CAudioParamChange& change,
               CAudioParamChangeContext& context) override;
};

// From the oversampling choice A and the host's mode B: on for A = 1 with B >= 0
// and for A = 0 with B = 0.
class CAudioParamFilterBypassOS : public CAudioParamFilter
{
public:
    int getRequiredSrcCount() const override { return 2; }
    int getRequiredDstCount() const override { return 1; }
    void apply(CParamRef* sources, CParamRef* destinations, const CAudioParamChange& change,
               CAudioParamChangeContext& context) override;
};

} // namespace zun
