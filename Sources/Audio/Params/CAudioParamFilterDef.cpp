/*
 * Reads the parameter names of a filter definition and creates the matching filter. The new filter
 * knows nothing of those names yet: its own init has to be given them, and attach called, before
 * it reacts to changes.
 */
#include "Audio/Params/CAudioParamFilterDef.h"

#include "Audio/Params/CAudioParamFilterBypass.h"
#include "Audio/Params/CAudioParamFilterSolo.h"

namespace zun
{

CError* CAudioParamFilterDef::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    getAttrString("src").split(srcNames, ',', true, true);
    // One name is enough here. A rule that needs more, such as the OS bypass with its two sources,
    // refuses a short list in the filter's init.
    if (srcNames.count() == 0)
        return passError(
            raiseError("@zunstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined."),
            getFullName());
    getAttrString("dst").split(dstNames, ',', true, true);
    if (dstNames.count() == 0)
        return passError(
            raiseError("@zunstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined."),
            getFullName());
    return nullptr;
}

CAudioParamFilter* CAudioParamFilterBypassGroupSoloDef::createFilter() const
{
    return new CAudioParamFilterBypassGroupSolo;
}

CAudioParamFilter* CAudioParamFilterBypassMSDef::createFilter() const
{
    return new CAudioParamFilterBypassMS;
}

CAudioParamFilter* CAudioParamFilterBypassOSDef::createFilter() const
{
    return new CAudioParamFilterBypassOS;
}

CAudioParamFilter* CAudioParamFilterSoloBandsDef::createFilter() const
{
    return new CAudioParamFilterSoloBands;
}

} // namespace zun
