// The plug-in core's side of host-visible parameters: told, outside every
// parameter lock, that a host parameter took a new normalised value.
#pragma once

#include "Core/Objects/CCheckedObject.h"

#include <cstdint>

namespace zun
{

class CAudioExtParamHostBridge : public CCheckedObject
{
public:
    virtual void notifyHostParamChange(uint32_t index, double normalized) = 0;
};

} // namespace zun
