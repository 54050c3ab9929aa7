/*
 * Works out the current group index and announces it only when it changes. Changes of the group
 * parameter, of the client's group count and of the list's values all end in updateGroupIndex,
 * which asks getGroupIndex afresh and compares the answer with the last one sent. List items are
 * read through parseGroupIndex both here and in collectGroupIndices, so the two agree on which
 * items count as groups.
 */
#include "UI/Params/CParamGroupSelector.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Objects/CAttrFields.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace zun
{

void CParamGroupSelector::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    addFieldAttr<&CParamGroupSelector::setGroupIndex, &attrIntTextOrZero>(desc, "group-index");
    desc.addEvent<CParamGroupSelector, &CParamGroupSelector::onUpdateGroupCount>("update-group-count");
}

CError* CParamGroupSelector::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_disableWhenAbsent = false;
    m_groupSlot = registerUIParam(CString(".ui-param-group"), true);
    // Both start at -1: until an index is stored, a selector without a group parameter resolves to
    // -1, which equals the last sent value, and announces nothing.
    m_lastSentIndex = -1;
    m_storedIndex = -1;
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    m_client.listen(CString("update-group-count"), CString("update-group-count"));
    m_list.init(this, CString(), CString("update-group-count"), nullptr, CString("active-groups-list"));
    m_list.listen(CString("values-changed"), CString("update-group-count"));
    return nullptr;
}

CError* CParamGroupSelector::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    m_list.get();
    return passError(sendEvent(CString("group-selector-ready"), false), getFullName());
}

CUIParam* CParamGroupSelector::groupParam() const noexcept
{
    return isIdMode() && isUIParamActive() ? slotParam(m_groupSlot) : nullptr;
}

int32_t CParamGroupSelector::parseGroupIndex(const CString& text) noexcept
{
    const int at = CValueList::findLast(text, CString(";"));
    if (at < 0)
        return 0;
    // "Lead;3" gives 2. "Lead;0" gives -1 just like "Lead;x", so callers skip both by testing for
    // a negative result.
    bool ok = false;
    const int32_t n = text.mid(at + 1).toInt(0, &ok);
    return ok ? n - 1 : -1;
}

CString CParamGroupSelector::parseGroupName(const CString& text)
{
    const int at = CValueList::findLast(text, CString(";"));
    return at < 0 ? text : text.mid(0, at);
}

// Keeps the list's order and drops repeats: "Lead;3", "Bass;1", "Pad;3" give 2, 0. The result is
// empty when the list does not resolve.
void CParamGroupSelector::collectGroupIndices(CArray<int32_t>& out)
{
    out.clear();
    CValueList* list = m_list.get();
    if (!list)
        return;
    for (int i = 0; i < list->values().count(); ++i)
    {
        const int32_t g = parseGroupIndex(list->values()[i]);
        if (g < 0)
            continue;
        bool present = false;
        for (int32_t have : out)
            present = present || have == g;
        if (!present)
            out.add(g);
    }
}

int32_t CParamGroupSelector::getGroupIndex()
{
    int32_t index = 0;
    if (CUIParam* p = groupParam())
    {
        index = CAudioParamConverter::round32(p->getValue(0, -1).v[0]);
    }
    else
    {
        // A negative stored index is returned before the list is consulted, so no listed group
        // replaces it.
        index = m_storedIndex;
        if (index < 0)
            return index;
    }
    CValueList* list = m_list.get();
    if (!list || list->values().count() == 0)
        return index;
    int32_t first = -1;
    for (int i = 0; i < list->values().count(); ++i)
    {
        const int32_t g = parseGroupIndex(list->values()[i]);
        if (g < 0)
            continue;
        if (first < 0)
            first = g;
        if (g == index)
            return index;
    }
    // The index is not listed: with 2 and 0 listed in that order, 1 becomes 2. m_storedIndex keeps
    // the 1, which applies again once the list names it.
    return first >= 0 ? first : 0;
}

CError* CParamGroupSelector::updateGroupIndex()
{
    const int32_t index = getGroupIndex();
    if (index == m_lastSentIndex)
        return nullptr;
    // Stored before the event goes out, so a handler that leads back here finds the index already
    // announced.
    m_lastSentIndex = index;
    CAttrMap args;
    args["index"].setInt(index);
    return passError(sendEvent(CString("group-change"), args, false), getFullName());
}

CError* CParamGroupSelector::setGroupIndex(int32_t index)
{
    if (CUIParam* p = groupParam())
    {
        CUIParamValue v;
        v.v[0] = double(index);
        p->setValue(0, -1, v);
        return nullptr;
    }
    m_storedIndex = index;
    return passError(updateGroupIndex());
}

CError* CParamGroupSelector::onUpdateGroupCount()
{
    return passError(updateGroupIndex(), getFullName());
}

CError* CParamGroupSelector::onUIParamChangeById(const CUIParamChange&)
{
    return passError(updateGroupIndex(), getFullName());
}

} // namespace zun
