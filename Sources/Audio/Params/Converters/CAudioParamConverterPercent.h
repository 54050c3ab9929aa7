// Fractions shown in percent; the record's first special value may have a name
// of its own.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterPercent : public CAudioParamConverter
{
public:
    ZUN_CONVERTER_TEXT_OVERRIDES();
    ZUN_CONVERTER_DISPLAY_OVERRIDES();
};

} // namespace zun
