/*
 * Saves a user's pick from a button row in a shared attribute. The base class moves the active
 * button first; comparing the index before and after then tells a real change from a repeated
 * click, and a change not made by the user stores nothing.
 */
#include "UI/Controls/Selectors/CSelectorStored.h"

#include "Core/App/CSharedAttribute.h"

namespace zun
{

CError* CSelectorStored::initChilds()
{
    if (CError* e = CSelector::initChilds())
        return passError(e, getFullName());
    m_sharedAttr.init(this, CString(), CString(), this, CString("shared-attribute"));
    return nullptr;
}

CError* CSelectorStored::setActiveButton(int32_t index, bool isUserAction)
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
    return passError(store->storeValue(storedText(index)), getFullName());
}

} // namespace zun
