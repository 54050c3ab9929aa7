#include "UI/Views/CViewColors.h"

namespace zun
{

CViewColors::CViewColors(const CString& owner)
    : disabledColorName("Disabled")
    , disabledTextColorName("DisabledText")
    , ownerName(owner.toNarrow())
{
    colorEntries.add();
    slotNames.add();
    stateNames.add();
}

void CViewColors::releaseUser() noexcept
{
    if (--m_users <= 0)
        delete this;
}

void CViewColors::setColorName(const CString& name)
{
    if (colorName == name)
        return;
    colorName = name;
    isChanged = true;
}

void CViewColors::setPalette(CViewPalette* p) noexcept
{
    if (palette == p)
        return;
    palette = p;
    isChanged = true;
}

int32_t CViewColors::selectState(const CString& state)
{
    for (int i = 0; i < stateNames.count(); ++i)
        if (stateNames[i] == state)
        {
            stateIndex = i;
            return i;
        }
    stateNames.add(state);
    stateIndex = stateNames.count() - 1;
    isChanged = true;
    return stateIndex;
}

void CViewColors::setSlotNames(const CString& text)
{
    CObjArray<CString> names;
    text.split(names, '|');
    for (int k = 0; k < names.count(); ++k)
    {
        const CString name = names[k] == "." ? CString() : names[k];
        if (k >= slotNames.count())
        {
            while (slotNames.count() < k + 1)
                slotNames.add();
            isChanged = true;
        }
        if (!(slotNames[k] == name))
        {
            slotNames[k] = name;
            isChanged = true;
        }
    }
}

} // namespace zun
