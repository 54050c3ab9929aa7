/*
 * Builds a list of item texts in two parallel arrays, one cut for display and one whole for
 * itemValue, and announces changes by event. initChilds, a change of "max-capacity" and
 * "update-values" lead to rebuild, which assembles new contents aside, compares them with the
 * stored ones and replaces both arrays together. setValues bypasses this and stores the given
 * texts directly. The attributes read in init have to be in place before the first rebuild.
 */
#include "UI/Params/CValueList.h"

#include "Core/Objects/CAttrFields.h"

namespace zun
{

void CValueList::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    addFieldAttrHook<&CValueList::m_maxCapacity, &CValueList::rebuild, CAttrHookWhen::kOnChange>(
        desc, "max-capacity");
    desc.addEvent<CValueList, &CValueList::onUpdateValues>("update-values");
}

CError* CValueList::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_addEmptyValue = getAttrBool("add-empty-value");
    m_addManualItems = getAttrBool("is-add-manual-items");
    m_separator = getAttrString("separator-char");
    return nullptr;
}

CError* CValueList::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    if (CError* e = rebuild())
        return passError(e, getFullName());
    return passError(sendEvent(CString("value-list-ready"), false), getFullName());
}

int CValueList::findLast(const CString& text, const CString& separator) noexcept
{
    if (separator.isEmpty())
        return -1;
    int found = -1;
    // Restarting one character after each hit finds the last one: in "Kick;Snare;3" with ";" the
    // hits are 4 and 10, and 10 is returned.
    for (int at = text.find(separator, 0); at >= 0; at = text.find(separator, at + 1))
        found = at;
    return found;
}

void CValueList::readTextElements(const CObject* element, CObjArray<CString>& list)
{
    CString buffer;
    for (int i = 0; i < element->childCount(); ++i)
    {
        const CObject* child = element->child(i);
        const CString& tag = child->creatorTag();
        if (tag == "content")
        {
            buffer.append(child->getAttrString("value"));
        }
        else if (tag == "ui:textview-br")
        {
            buffer.append("[BR]");
        }
        else if (tag == "ui:textview-p")
        {
            buffer.append(child->getAttrString("content"));
            // Text gathered before a paragraph joins that paragraph's item. The buffer is emptied
            // before the recursion, which adds nested texts after it as items of their own.
            if (!buffer.isEmpty())
            {
                list.add(buffer);
                buffer.clear();
            }
            readTextElements(child, list);
        }
    }
    if (!buffer.isEmpty())
        list.add(buffer);
}

CError* CValueList::fillValues(CObjArray<CString>& items)
{
    // With manual items the same texts already stand at the head.
    if (!m_addManualItems)
        readTextElements(this, items);
    return nullptr;
}

CError* CValueList::rebuild()
{
    CObjArray<CString> list;
    if (m_addEmptyValue)
        list.add("---");
    if (m_addManualItems)
        readTextElements(this, list);
    const int32_t head = list.count();
    if (CError* e = fillValues(list))
        return passError(e, getFullName());
    m_headCount = head;
    // The limit leaves the head out: with a capacity of 10, "---" and two manual texts, up to 13
    // items stay.
    if (m_maxCapacity > 0 && list.count() > m_maxCapacity + head)
        list.setCount(m_maxCapacity + head);
    // Copied before the cut below, which removes the number itemValue needs.
    CObjArray<CString> full(list);
    for (int k = 0; k < list.count(); ++k)
    {
        const int at = findLast(list[k], m_separator);
        if (at >= 0)
            list[k] = list[k].mid(0, at);
    }
    bool same = m_values.count() == list.count();
    // Whole texts count too: "Kick;3" becoming "Kick;4" looks the same but has another value.
    // Equal counts make the m_fullTexts index valid, as both arrays are stored together.
    for (int k = 0; same && k < list.count(); ++k)
        same = m_values[k] == list[k] && m_fullTexts[k] == full[k];
    if (same)
        return nullptr;
    m_values = list;
    m_fullTexts = full;
    return passError(sendEvent(CString("values-changed"), false), getFullName());
}

CError* CValueList::setValues(const CObjArray<CString>& texts)
{
    m_values = texts;
    m_fullTexts = texts;
    return passError(sendEvent(CString("values-changed"), false), getFullName());
}

CError* CValueList::onUpdateValues()
{
    return passError(rebuild());
}

int32_t CValueList::itemValue(int index) const noexcept
{
    if (index < 0 || index >= m_fullTexts.count())
        return -1;
    const CString& text = m_fullTexts[index];
    const int at = findLast(text, m_separator);
    const CString number = at >= 0 ? text.mid(at + m_separator.length()) : text;
    bool ok = false;
    const int32_t v = number.toInt(-1, &ok);
    return ok ? v : -1;
}

} // namespace zun
