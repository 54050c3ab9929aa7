// String parameters: the value is the id of a string item, shown as the item's
// text; typed text is never converted back (always 0).
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterText : public CAudioParamConverter
{
public:
    ZUN_CONVERTER_TEXT_OVERRIDES();
};

} // namespace zun
