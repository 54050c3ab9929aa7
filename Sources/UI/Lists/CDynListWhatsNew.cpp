#include "UI/Lists/CDynListWhatsNew.h"

#include "Core/App/CSystem.h"

namespace zun
{

void CDynListWhatsNew::fillList(int32_t, CObjArray<CString>& items)
{
    fillHistory(g_sharedObject, items);
}

void CDynListWhatsNew::fillHistory(const CObject* top, CObjArray<CString>& items)
{
    items.clear();
    if (!top)
        return;
    for (int i = 0; i < top->childCount(); ++i)
    {
        const CObject* version = top->child(i);
        if (!matchesWildcard(version->getName(), CString("whatsnew*")))
            continue;
        // Keyed on the position among all children: a history that is not the
        // first child gets its separator even when no history stands before it.
        if (i > 0)
            items.add(separatorItemText());
        items.add("[B]Version " + version->getAttrString("version") + ", " + version->getAttrString("date") +
                  "[/B]");
        for (int g = 0; g < version->childCount(); ++g)
        {
            const CObject* group = version->child(g);
            for (int v = 0; v < group->childCount(); ++v)
                items.add("[IMG=is.button#DynListCircle:ListItemMarker] " +
                          group->child(v)->getAttrString("value"));
        }
    }
}

} // namespace zun
