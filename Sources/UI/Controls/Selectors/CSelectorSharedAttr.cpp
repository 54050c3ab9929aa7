#include "UI/Controls/Selectors/CSelectorSharedAttr.h"

#include <algorithm>
#include <cstdint>

namespace zun
{

namespace
{

// value - offset without overflow; out-of-range results select no button anyway.
int32_t minusOffset(int32_t value, int32_t offset)
{
    const int64_t d = int64_t(value) - int64_t(offset);
    return int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

} // namespace

void CSelectorSharedAttr::initHandlerTable(CClassDesc& desc)
{
    CSelectorStored::initHandlerTable(desc);
    desc.addAttr<CSelectorSharedAttr, &CSelectorSharedAttr::attrValue>("value");
}

CError* CSelectorSharedAttr::init()
{
    if (CError* e = CSelectorStored::init())
        return passError(e, getFullName());
    m_offset = getAttrInt("value-incr");
    return nullptr;
}

CError* CSelectorSharedAttr::initChilds()
{
    if (CError* e = CSelectorStored::initChilds())
        return passError(e, getFullName());
    return passError(setAttrInt(CString("active-button"), minusOffset(getAttrInt("value"), m_offset), true),
                     getFullName());
}

CError* CSelectorSharedAttr::attrValue(CAttrValue& v)
{
    return passError(setAttrInt(CString("active-button"), minusOffset(v.getInt(), m_offset), true),
                     getFullName());
}

CString CSelectorSharedAttr::storedText(int32_t index) const
{
    return CString(int64_t(index) + int64_t(m_offset));
}

} // namespace zun
