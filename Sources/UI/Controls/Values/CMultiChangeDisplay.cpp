/*
 * Shows the value of one parameter element for each active audio group and switches the
 * controller's multi-group editing along with its own visibility. setShown changes the state but
 * fills nothing, so rebuildItems has to follow it. That call collects name and value pairs,
 * matches the item views to them, lays the display out and then centres it on its owner within the
 * root view.
 */
#include "UI/Controls/Values/CMultiChangeDisplay.h"

#include "Core/Objects/CAttrFields.h"
#include "UI/Controls/Values/CUIParamController.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <algorithm>

namespace zun
{

void CMultiChangeDisplay::initHandlerTable(CClassDesc& desc)
{
    CFrame::initHandlerTable(desc);
    using D = CMultiChangeDisplay;
    addFieldAttr<&D::m_element>(desc, "element");
    addFieldAttr<&D::m_verticalOffset>(desc, "offset-y");
}

CError* CMultiChangeDisplay::init()
{
    if (CError* e = CFrame::init())
        return passError(e, getFullName());
    m_shown = false;
    m_owner.init(this, CString(), CString(), this, CString("owner-path"));
    m_owner.isRequired = true;
    m_controller.init(this, CString(), CString(), this, CString("ui-param-controller-path"));
    m_controller.isRequired = true;
    return nullptr;
}

CError* CMultiChangeDisplay::setShown(bool show)
{
    CUIParamController* controller = m_controller.get();
    // Repeated calls with the same value stop here, so the state and the controller's flag change
    // only on a real switch.
    if (!controller || show == m_shown)
        return nullptr;
    if (show)
    {
        if (CError* e = setState(CString("show"), false))
            return passError(e, getFullName());
    }
    else if (CError* e = unsetState(CString("show"), false))
        return passError(e, getFullName());
    // The flag and m_shown follow only after the state change succeeded; after an error both keep
    // their old values and a later call tries again.
    controller->setMultiGroupEdit(show);
    m_shown = show;
    return nullptr;
}

CError* CMultiChangeDisplay::collectItems(CObjArray<CString>& names, CObjArray<CString>& values)
{
    // Cleared first, so a missing parameter yields empty lists and no error, and rebuildItems then
    // hides every item.
    names.clear();
    values.clear();
    CUIParamController* controller = m_controller.get();
    CUIParam* param = controller ? controller->getUIParam() : nullptr;
    if (!param)
        return nullptr;
    CValueList* list = nullptr;
    if (CError* e = findObjectByAttr(list, CString("active-audio-groups"), true))
        return passError(e, getFullName());
    const CObjArray<CString>& texts = list->fullTexts();
    for (int i = 0; i < texts.count(); ++i)
    {
        CObjArray<CString> parts;
        texts[i].split(parts, ';', true);
        // Each text must be a name and a group number, as in "Drums;3", which gives group index 2.
        // Other texts are skipped, so an item's index can differ from its index in the list.
        if (parts.count() != 2)
            continue;
        // Group 0 or no number gives -1: the parameter's own current group.
        const int group = parts[1].toInt(0) - 1;
        names.add(parts[0]);
        values.add(param->getValueText(m_element, -1, group, 0));
    }
    return nullptr;
}

CError* CMultiChangeDisplay::rebuildItems()
{
    CView* owner = m_shown ? m_owner.get() : nullptr;
    if (!owner)
        return nullptr;
    CObjArray<CString> names, values;
    if (CError* e = collectItems(names, values))
        return passError(e, getFullName());
    const int n = names.count();
    CView* items = nullptr;
    if (CError* e = findObjectChecked(items, CString(".items")))
        return passError(e, getFullName());
    const CString tag = getAttrString("multichange-item-tag");
    // Existing items are reused; only the shortfall is created, since this runs again on each
    // change of a drag.
    while (items->childCount() < n)
    {
        CView* item = nullptr;
        if (CError* e = items->createChild(item, tag, CString("item"), true, nullptr))
            return passError(e, getFullName());
    }
    // Surplus items vanish now and go once the event bridge runs.
    for (int i = items->childCount() - 1; i >= n; --i)
    {
        CObject* item = items->child(i);
        if (CError* e = item->setAttrInt(CString("is-hidden"), 1, true))
            return passError(e, getFullName());
        item->releaseBridged();
    }
    for (int i = 0; i < n; ++i)
    {
        CObject* item = items->child(i);
        if (CError* e = item->setAttr(CString("group-name"), names[i], true))
            return passError(e, getFullName());
        if (CError* e = item->setAttr(CString("value"), values[i], true))
            return passError(e, getFullName());
    }
    // The new texts can change the display's width, so the layout has to run before the width is
    // read below.
    if (CError* e = updateLayout())
        return passError(e, getFullName());
    CViewArea* area = viewArea();
    const CViewArea* ownerArea = owner->viewArea();
    CView* rootView = getRootView();
    const CViewArea* rootArea = rootView ? rootView->viewArea() : nullptr;
    if (!area || !ownerArea || !rootArea)
        return nullptr;
    const double x = ownerArea->totalArea().x;
    const double w = area->totalArea().width;
    // Centred on the owner, then kept inside the root view; offsets count from the owner's left
    // edge. With root width 800, owner x 760 and width 40, and display width 100, centring gives
    // -30, but the right limit is -60, so the display spans 700 to 800. If it is wider than the
    // root, the right limit wins and the left side sticks out.
    const double left =
        std::min(rootArea->totalArea().width - w - x, std::max(-x, (ownerArea->totalArea().width - w) / 2.0));
    area->setOuterBorderLeft(left);
    // The vertical offset is scaled to pixels but, unlike the horizontal one, not limited to the
    // root view.
    area->setOuterBorderTop(m_verticalOffset * rootArea->pixelScale());
    return nullptr;
}

} // namespace zun
