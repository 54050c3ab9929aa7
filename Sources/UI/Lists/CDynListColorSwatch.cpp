/*
 * Turns the linked swatch's table into list items: init binds the link, and fillList then walks
 * the table, pairing each entry's chip markup with a running index recorded as that item's value.
 */
#include "UI/Lists/CDynListColorSwatch.h"

#include "UI/Lists/CColorSwatch.h"

namespace zun
{

CError* CDynListColorSwatch::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_swatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_swatch.isRequired = true;
    return nullptr;
}

void CDynListColorSwatch::fillList(int32_t listId, CObjArray<CString>& items)
{
    CColorSwatch* swatch = m_swatch.get();
    if (!swatch)
        return;
    int32_t item = 0;
    for (const auto& entry : swatch->table())
    {
        recordItemValue(listId, item++, entry.key);
        items.add("[IMG=is.button#Color:" + entry.value + "]");
    }
}

} // namespace zun
