// Repeats one value into an attribute of several other objects: "target" lists
// the objects' paths, "attr" names the attribute and every application of "value"
// sets it on each target. Bound to another attribute, it fans out every change.
#pragma once

#include "Core/Objects/CObject.h"

namespace zun
{

class CAttrDoubler : public CObject
{
public:
    [[nodiscard]] CError* init() override;
    // Sets the attribute on every target, in order; stops at the first error.
    [[nodiscard]] virtual CError* setTargets();

    static void initHandlerTable(CClassDesc& desc);

private:
    CArray<CObject*> m_targets;
    const CString* m_attributeName = &g_emptyString;
};

} // namespace zun
