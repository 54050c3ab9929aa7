#include "UI/Controls/Selectors/CSelectorFPS.h"

namespace zun
{

void CSelectorFPS::initHandlerTable(CClassDesc& desc)
{
    CSelectorStored::initHandlerTable(desc);
    desc.addAttr<CSelectorFPS, &CSelectorFPS::attrValue>("value");
}

CError* CSelectorFPS::initChilds()
{
    if (CError* e = CSelectorStored::initChilds())
        return passError(e, getFullName());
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

CError* CSelectorFPS::attrValue(CAttrValue&)
{
    return passError(selectByValue(), getFullName());
}

CString CSelectorFPS::storedText(int32_t index) const
{
    return m_buttons[index]->getAttrString("title");
}

} // namespace zun
