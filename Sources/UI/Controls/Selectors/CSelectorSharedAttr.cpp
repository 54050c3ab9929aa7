#include "UI/Controls/Selectors/CSelectorSharedAttr.h"

#include "Core/App/CSharedAttribute.h"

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
    CSelector::initHandlerTable(desc);
    desc.addAttr<CSelectorSharedAttr, &CSelectorSharedAttr::attrValue>("value");
}

CError* CSelectorSharedAttr::init()
{
    if (CError* e = CSelector::init())
        return passError(e, getFullName());
    m_offset = getAttrInt("value-incr");
    return nullptr;
}

CError* CSelectorSharedAttr::initChilds()
{
    if (CError* e = CSelector::initChilds())
        return passError(e, getFullName());
    m_sharedAttr.init(this, CString(), CString(), this, CString("shared-attribute"));
    return passError(setAttrInt(CString("active-button"), minusOffset(getAttrInt("value"), m_offset), true),
                     getFullName());
}

CError* CSelectorSharedAttr::attrValue(CAttrValue& v)
{
    return passError(setAttrInt(CString("active-button"), minusOffset(v.getInt(), m_offset), true),
                     getFullName());
}

// Stores the user's choice as CSelectorFPS::setActiveButton does; see there why apart.
CError* CSelectorSharedAttr::setActiveButton(int32_t index, bool isUserAction)
{
    const int32_t before = m_activeIndex;
    if (CError* e = CSelector::setActiveButton(index, isUserAction))
        return passError(e, getFullName());
    if (m_activeIndex == before || !isUserAction)
        return nullptr;
    CSharedAttribute* store = m_sharedAttr.get();
    // Only a button of the row is a choice: a stray "index" stores nothing.
    if (!store || index < 0 || index >= m_buttons.count())
        return nullptr;
    return passError(store->storeValue(CString(int64_t(index) + int64_t(m_offset))), getFullName());
}

} // namespace zun
