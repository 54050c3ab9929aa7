/*
 * Copies the first component of one changed parameter item into an attribute of another object,
 * adding an offset and going through an integer on request, and passes lookup or write errors on
 * under its own full name.
 */
#include "UI/Params/CUIParamConverter.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Objects/CAttrFields.h"
#include "UI/Params/CUIParam.h"

namespace zun
{

void CUIParamConverter::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    addFieldAttr<&CUIParamConverter::m_ignoreNegative>(desc, "is-ignore-negative");
    addFieldAttr<&CUIParamConverter::m_integer>(desc, "is-integer");
}

CError* CUIParamConverter::onUIParamChange(CUIParam* param, int32_t first, int32_t)
{
    CObject* target = nullptr;
    if (CError* e = findObjectByAttr(target, CString("target"), true))
        return passError(e, getFullName());
    const double value = param->getValue(first, param->currentGroup()).v[0];
    const CString& attr = getAttrString("attr");
    if (m_integer)
    {
        // Rounding comes before the offset, and the sign test sees the sum: 2.6 with "incr" -4
        // gives 3 - 4 = -1, which m_ignoreNegative drops without an error.
        const int32_t result = CAudioParamConverter::round32(value) + getAttrInt("incr");
        if (m_ignoreNegative && result < 0)
            return nullptr;
        return passError(target->setAttrInt(attr, result, true), getFullName());
    }
    return passError(target->setAttrDouble(attr, value + getAttrDouble("incr"), true), getFullName());
}

} // namespace zun
