#include "UI/Params/CUIParamConverter.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "UI/Params/CUIParam.h"

namespace zun
{

void CUIParamConverter::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
}

CError* CUIParamConverter::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_ignoreNegative = getAttrBool("is-ignore-negative");
    m_integer = getAttrBool("is-integer");
    return nullptr;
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
        const int32_t result = CAudioParamConverter::round32(value) + getAttrInt("incr");
        if (m_ignoreNegative && result < 0)
            return nullptr;
        return passError(target->setAttrInt(attr, result, true), getFullName());
    }
    return passError(target->setAttrDouble(attr, value + getAttrDouble("incr"), true), getFullName());
}

} // namespace zun
