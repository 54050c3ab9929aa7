/*
 * Splits the texts of a linked value list into labels and recorded integers, and passes that
 * list's changes on. init links and subscribes, onValuesChanged forwards the event through
 * notifyListUpdated, and fillList reads the texts afresh on each call. resolveList is the entry
 * for owners: it wraps a value list in an object of this class or links the named list directly,
 * so both kinds end up behind one link type.
 */
#include "UI/Lists/CDynListValueList.h"

#include "Core/Objects/CMakeChild.h"
#include "UI/Params/CValueList.h"

namespace zun
{

void CDynListValueList::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CDynListValueList, &CDynListValueList::onValuesChanged>("values-changed");
}

CError* CDynListValueList::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_valueList.init(this, CString(), CString("values-changed"), nullptr, CString("value-list"));
    m_valueList.isRequired = true;
    m_valueList.listen(CString("values-changed"), CString("values-changed"));
    return nullptr;
}

CError* CDynListValueList::onValuesChanged()
{
    return passError(notifyListUpdated(), getFullName());
}

void CDynListValueList::fillList(int32_t listId, CObjArray<CString>& items)
{
    CValueList* list = m_valueList.get();
    if (!list)
        return;
    const CObjArray<CString>& texts = list->fullTexts();
    const CString& separator = list->separator();
    for (int i = 0; i < texts.count(); ++i)
    {
        const CString& text = texts[i];
        const int at = CValueList::findLast(text, separator);
        // With separator "=", "Low=5" gives label "Low" and value 5, while "Low=x" at index 2
        // still shows "Low" but records 2.
        int32_t value = i;
        if (at < 0)
        {
            items.add(text);
        }
        else
        {
            items.add(text.mid(0, at));
            bool ok = false;
            const int32_t number = text.mid(at + separator.length()).toInt(0, &ok);
            if (ok)
                value = number;
        }
        recordItemValue(listId, i, value);
    }
}

CError* CDynListValueList::resolveList(CObject* owner, CTarget<CDynListObject*>& link,
                                       const CString& attrName, const CString& handler, bool required)
{
    const CString text = owner->getAttrString(attrName.c_str());
    CObject* found = text.isEmpty() ? nullptr : owner->findObject(text);
    if (auto* valueList = objectAs<CValueList>(found))
    {
        CAttrMap scheme;
        // The wrapper's own init requires "value-list", so the path must be in the scheme before
        // the child is made.
        scheme["value-list"].setText(valueList->getFullName());
        CDynListValueList* wrapper = nullptr;
        CError* e = makeChild(owner, wrapper, owner->getAttrString("dynlist-value-list-tag"),
                              CString("dynlist-value-list"), &scheme);
        if (e)
            return passError(e, owner->getFullName());
        link.init(owner, wrapper->getFullName(), handler, nullptr, CString());
    }
    else
    {
        link.init(owner, CString(), handler, nullptr, attrName);
    }
    link.isRequired = required;
    // An optional link may stay unresolved and still count as success; its handler is subscribed
    // all the same.
    if (link.get() || !required)
    {
        if (!handler.isEmpty())
            link.listen(CString("dynamic-list-updated"), handler);
        return nullptr;
    }
    return passError(raiseError("@zunstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid "
                                "dynamic/value list '%2' (in '%3').",
                                {attrName, text, owner->getFullName()}),
                     owner->getFullName());
}

} // namespace zun
