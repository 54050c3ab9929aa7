#include "UI/Views/CViewColorSlot.h"

#include "UI/Views/CView.h"

namespace zun
{

CError* CViewColorSlot::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_owner = dynamic_cast<CView*>(parent());
    m_slotIndex = getAttrInt("slot-index");
    m_color = getAttrString("color");
    m_isColorAbsPath = getAttrBool("is-color-abs-path");
    return nullptr;
}

} // namespace zun
