// The definition of a parameter: an "audio:param" element of the shared document.
// Its init turns the attributes into the information record, which parameters,
// processes and converters then read for the life of the process.
#pragma once

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CObject.h"

namespace zun
{

class CAudioParamDef : public CObject
{
public:
    // Reads the attributes in order and fills info; the first failure ends it
    // (what was stored before stays). Errors carry the definition's full name.
    [[nodiscard]] CError* init() override;

    CAudioParamInfo info;
};

} // namespace zun
