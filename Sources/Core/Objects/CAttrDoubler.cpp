/*
 * Resolves the target paths to object pointers once, in init, so that a later set of "value" only
 * walks the stored list; a set that runs before init finds the list empty and changes nothing.
 */
#include "Core/Objects/CAttrDoubler.h"

#include "Core/Objects/CAttrFields.h"

namespace zun
{

void CAttrDoubler::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    addHookAttr<&CAttrDoubler::setTargets>(desc, "value");
}

CError* CAttrDoubler::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    CObjArray<CString> names;
    CString(getAttrString("target")).split(names, ' ', true);
    if (names.count() == 0)
        return passError(raiseError("@zunstr_CAttrDoubler_init_NoTargets No target objects specified."),
                         getFullName());
    for (int i = 0; i < names.count(); ++i)
    {
        CObject* target = findObject(names[i]);
        if (!target)
            return passError(
                raiseError("@zunstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.",
                           {names[i]}),
                getFullName());
        m_targets.add(target);
    }
    // Keeps the address of the text, not a copy, so the text must stay in place as long as
    // setTargets may run.
    m_attributeName = &getAttrString("attr");
    return nullptr;
}

CError* CAttrDoubler::setTargets()
{
    for (CObject* target : m_targets)
    {
        // Copied afresh for each target: if one target's set changes this object's "value", later
        // targets get the new text.
        const CString value = getAttrString("value");
        if (CError* e = target->setAttr(*m_attributeName, value, true))
            return passError(e, getFullName());
    }
    return nullptr;
}

} // namespace zun
