/*
 * Copies the child's attributes into fields at init and writes the colour name into the parent
 * view's colour record, if the view has one.
 */
#include "UI/Views/CViewColorSlot.h"

#include "UI/Views/CView.h"
#include "UI/Views/CViewColors.h"

#include <cstdio>

namespace zun
{

CError* CViewColorSlot::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    auto* owner = dynamic_cast<CView*>(parent());
    if (!owner)
        return passError(raiseError("@zunstr_CViewColorSlot_init_InvalidParent Parent object is not a view."),
                         getFullName());
    m_owner = owner;
    m_slotIndex = getAttrInt("slot-index");
    m_color = getAttrString("color");
    m_isColorAbsPath = getAttrBool("is-color-abs-path");
    // Checked before setSlotName, which uses the index unchecked to address its list.
    if (m_slotIndex < 0)
    {
        char line[96];
        std::snprintf(line, sizeof line, "Negative slot-index %d ignored", int(m_slotIndex));
        logLineWithContext(line, getFullName());
        return nullptr;
    }
    CViewColors* colors = owner->colors();
    if (!colors)
        return nullptr;
    // The leading "/" makes colourPath take the name without the record's colour name in front.
    colors->setSlotName(m_slotIndex, m_isColorAbsPath ? "/" + m_color : m_color);
    return nullptr;
}

} // namespace zun
