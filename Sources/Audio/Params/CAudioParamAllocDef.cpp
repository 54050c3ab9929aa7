/*
 * Reads one parameter reference of a process definition and later decides, for a given process
 * path, where its values come from. init must succeed first, since resolveSource builds the full
 * name from paramName; the result is stored nowhere in the object, only in the two out pointers.
 */
#include "Audio/Params/CAudioParamAllocDef.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"

namespace zun
{

CError* CAudioParamAllocDef::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    paramName = getAttrString("param-name");
    if (paramName.isEmpty())
        return passError(
            raiseError("@zunstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified."),
            getFullName());
    index = getAttrInt("index");
    if (index < 0)
        return passError(raiseError("@zunstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' "
                                    "index '%2' specified.",
                                    {paramName, CString::fromFixedPoint(index, 0)}),
                         getFullName());
    useAllGroups = getAttrBool("use-all-groups");
    useAllElements = getAttrBool("use-all-elements");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}

CError* CAudioParamAllocDef::resolveSource(CAudioParamCollector& collector, const CObject& processDef,
                                           const CString& processPath, CAudioParam*& param,
                                           const CAudioParamStorage*& constant) const
{
    param = nullptr;
    constant = nullptr;
    const CString fullName = processPath + "." + paramName;
    CObject* child = processDef.findChild(paramName);
    const CAudioParamDef* def = child ? objectAs<CAudioParamDef>(child) : nullptr;
    // The remapping is asked first, so it wins even over a non-global definition in processDef.
    // With path "a.b" and name "gain" the collector is asked for "a.b.gain", while findChild looks
    // for plain "gain".
    if (collector.isNameRemapped(fullName) || (def && def->info.isGlobal))
    {
        CError* e = nullptr;
        param = collector.getParamRemapped(fullName, &e);
        return e ? passError(e, getFullName()) : nullptr;
    }
    // Points into the definition, not at a copy, so it holds only while that child exists.
    if (def)
        constant = &def->info.defaults;
    return nullptr;
}

} // namespace zun
