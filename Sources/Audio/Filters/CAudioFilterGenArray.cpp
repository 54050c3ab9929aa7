/*
 * Builds a lookup table from child items: each item resolves its generator and index in init, and
 * initChilds then files the items by index. getGen goes through the filed item to its generator,
 * so the table relies on the items staying alive.
 */
#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterGen.h"

namespace zun
{

CError* CAudioFilterGenArray::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    for (int i = 0; i < childCount(); ++i)
    {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(child(i));
        // Children of another class and items with a negative index are passed over without an
        // error.
        if (!item || item->index() < 0)
            continue;
        const int index = item->index();
        if (index >= m_slots.count())
        {
            const int old = m_slots.count();
            m_slots.setCountUninitialised(index + 1);
            // Growing leaves the new slots unset, and getGen tests them for null. Going from 2
            // slots to index 5 clears slots 2 to 5; gaps that no item fills stay null.
            for (int k = old; k <= index; ++k)
                m_slots[k] = nullptr;
        }
        m_slots[index] = item; // a later item of the same index wins
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGen(int index) const noexcept
{
    if (index < 0 || index >= m_slots.count() || !m_slots[index])
        return nullptr;
    return m_slots[index]->generator();
}

CError* CAudioFilterGenArrayItem::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    if (!dynamic_cast<CAudioFilterGenArray*>(parent()))
        return passError(
            raiseError("@zunstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray "
                       "class parent expected."),
            getFullName());
    if (CError* e = findObjectByAttr(m_generator, "fltgen", true))
        return passError(e, getFullName());
    m_index = getAttrInt("index");
    return nullptr;
}

} // namespace zun
