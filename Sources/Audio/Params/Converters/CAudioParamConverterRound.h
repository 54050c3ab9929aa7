// Plain values in whole steps (state indices): the linear mapping, rounded half
// away from zero on the way to plain values.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterRound : public CAudioParamConverter
{
public:
    double normalizedToPlain(const CAudioParamInfo& info, int position, double normalized) const override;
};

} // namespace zun
