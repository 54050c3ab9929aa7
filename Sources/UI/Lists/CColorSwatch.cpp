/*
 * Collects colour names from the flagged children into a map keyed by number and answers look-ups
 * from it.
 */
#include "UI/Lists/CColorSwatch.h"

namespace zun
{

CError* CColorSwatch::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    for (int i = 0; i < childCount(); ++i)
    {
        const CObject* entry = child(i);
        if (entry->getAttrBool("is-color"))
            m_table[entry->getAttrInt("index")] = entry->getAttrString("color");
    }
    return nullptr;
}

const CString& CColorSwatch::colorName(int32_t index) const noexcept
{
    // find() leaves the table as it is for an unknown index.
    const auto* node = m_table.find(index);
    return node ? node->value : g_emptyString;
}

} // namespace zun
