// An "audio:param-alloc" element of a process definition: one parameter that the
// processes made from that definition use, under a numeric index by which their
// modules ask for it. Read-only after init.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace zun
{

class CAudioParam;
class CAudioParamCollector;
class CAudioParamStorage;

class CAudioParamAllocDef : public CObject
{
public:
    // Reads "param-name" (required), "index" (0 or more) and the three flags.
    // Errors carry the definition's full name.
    [[nodiscard]] CError* init() override;

    // Where a process of path processPath takes this parameter from (main thread).
    // The collector's parameter (param) when the collector remaps the full name or
    // processDef has a global parameter definition of that name; otherwise constant
    // values (constant): the defaults of a non-global definition of that name, or
    // null when there is none (the process then uses its own empty storage).
    // Fails only when the collector's remapping chain loops.
    [[nodiscard]] CError* resolveSource(CAudioParamCollector& collector, const CObject& processDef,
                                        const CString& processPath, CAudioParam*& param,
                                        const CAudioParamStorage*& constant) const;

    // A copy of the attribute text, so it cannot change under a reader.
    CString paramName;
    int32_t index = 0;
    bool useAllGroups = false;
    bool useAllElements = false;
    bool isSmoothUpdate = false;
};

} // namespace zun
