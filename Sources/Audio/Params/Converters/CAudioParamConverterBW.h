// Bandwidths: two decimals (three in the precise style) on a quadratic scale
// that gives the small bandwidths more of the normalised range.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterBW : public CAudioParamConverter
{
public:
    ZUN_CONVERTER_TEXT_OVERRIDES();
    ZUN_CONVERTER_NORMALIZED_OVERRIDES();
};

} // namespace zun
