/*
 * Maps between a stored rate and a position in the button row. Going in, "value" is matched
 * against the titles and the position found is written to "active-button"; going out, a click
 * passes through setActiveButton and ends as a title in the shared attribute.
 */
#include "UI/Controls/Selectors/CSelectorFPS.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CAttrFields.h"

namespace zun
{

void CSelectorFPS::initHandlerTable(CClassDesc& desc)
{
    CSelector::initHandlerTable(desc);
    addHookAttr<&CSelectorFPS::selectByValue>(desc, "value");
}

CError* CSelectorFPS::initChilds()
{
    if (CError* e = CSelector::initChilds())
        return passError(e, getFullName());
    // The base call comes first because selectByValue searches the buttons it makes. "value" thus
    // overrides the "active-button" applied there, and writes -1 when no title matches.
    m_sharedAttr.init(this, CString(), CString(), this, CString("shared-attribute"));
    return passError(selectByValue(), getFullName());
}

CError* CSelectorFPS::selectByValue()
{
    const int32_t value = getAttrInt("value");
    int32_t found = -1;
    for (int i = 0; i < m_buttons.count() && found < 0; ++i)
        if (m_buttons[i]->getAttrString("title").toInt(0) == value)
            found = i;
    return passError(setAttrInt(CString("active-button"), found, true), getFullName());
}

// Stores the user's choice as CSelectorSharedAttr::setActiveButton does, and stays
// apart: this one stores the button's title (the rate), that one its index plus
// an offset.
CError* CSelectorFPS::setActiveButton(int32_t index, bool isUserAction)
{
    // Read before the base call, which may change m_activeIndex; clicking the button already
    // active therefore stores nothing.
    const int32_t before = m_activeIndex;
    if (CError* e = CSelector::setActiveButton(index, isUserAction))
        return passError(e, getFullName());
    if (m_activeIndex == before || !isUserAction)
        return nullptr;
    CSharedAttribute* store = m_sharedAttr.get();
    if (!store || index < 0 || index >= m_buttons.count())
        return nullptr;
    return passError(store->storeValue(m_buttons[index]->getAttrString("title")), getFullName());
}

} // namespace zun
