/*
 * Gathers the changes of several parameters under one undo id. open() obtains the id, addParam()
 * hands it to the member's bridge, and a commit names the entry after the changed bridges, submits
 * it, detaches the members and opens the next id. Members therefore have to be added again after
 * each commit.
 */
#include "UI/Params/CUIParamChangeGroup.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

namespace zun
{

CUIParamChangeGroup::~CUIParamChangeGroup()
{
    for (int i = 0; i < m_members.count(); ++i)
        if (isAlive(i))
            if (CParamBridge* bridge = m_members[i]->bridge())
                bridge->setUndoGroup(kNone);
    m_members.clear();
    m_memberNames.clear();
    // Without this the audio side keeps one pending undo record per editor
    // opening until the instance goes.
    if (m_openUndoId != kNone)
        if (CAudioInterfaceClient* c = client())
            c->removeUndoData(m_openUndoId);
    m_openUndoId = kNone;
}

bool CUIParamChangeGroup::isAlive(int member) const
{
    // The stored pointer is compared, not dereferenced, so a different object that now bears the
    // name does not count as the member.
    return m_clientRoot && m_clientRoot->findObject(m_memberNames[member]) == m_members[member];
}

CAudioInterfaceClient* CUIParamChangeGroup::client() const
{
    if (!m_client || !m_clientRoot)
        return nullptr;
    // Looked up again: a client released before the group is not found.
    return dynamic_cast<CAudioInterfaceClient*>(m_clientRoot->findObject(m_clientName));
}

void CUIParamChangeGroup::open(bool merge)
{
    m_openUndoId = kNone;
    if (CAudioInterfaceClient* c = client())
    {
        const uint32_t id = c->createUndoData(CString(), merge, kNone);
        // An id of 0 is treated as no entry, so the other methods need to test for kNone alone.
        m_openUndoId = id ? id : kNone;
    }
}

void CUIParamChangeGroup::init(CAudioInterfaceClient* client)
{
    m_client = client;
    m_clientName = client ? client->getFullName() : CString();
    // A client without a root serves as its own root for the lookups.
    m_clientRoot = client ? (client->root() ? client->root() : client) : nullptr;
    open(false);
}

void CUIParamChangeGroup::addParam(CUIParam* param)
{
    if (!param || !param->bridge())
        return;
    for (CUIParam* member : m_members)
        if (member == param)
            return;
    m_members.add(param);
    m_memberNames.add(param->getFullName());
    // One member with several groups is enough to make the undo name list the groups.
    if (!param->bridge()->isSingleGroup())
        m_singleGroup = false;
    param->bridge()->setUndoGroup(m_openUndoId);
}

void CUIParamChangeGroup::collectNames()
{
    CAudioInterfaceClient* c = client();
    for (CUIParam* member : m_members)
    {
        CParamBridge* bridge = member->bridge();
        if (!bridge || !bridge->isChanged() || !bridge->info())
            continue;
        // Without a client the group is numbered from 1: group 0 becomes "1".
        const CString groupText =
            c ? c->getElementText(member->currentGroup()) : CString(member->currentGroup() + 1);
        CObjArray<CString>& names = m_changedNames[groupText];
        const CString name = bridge->undoName();
        bool present = false;
        for (int i = 0; i < names.count() && !present; ++i)
            present = names[i] == name;
        if (!present)
            names.add(name);
    }
}

void CUIParamChangeGroup::finish(bool submit, const CString& name)
{
    if (m_openUndoId == kNone)
        return;
    if (CAudioInterfaceClient* c = client())
    {
        // A gesture that changed nothing leaves no history entry; its id is removed.
        if (submit && !m_changedNames.isEmpty())
            c->submitUndoData(m_openUndoId, buildUndoName(name));
        else
            c->removeUndoData(m_openUndoId);
    }
    m_openUndoId = kNone;
}

void CUIParamChangeGroup::detachMembers()
{
    for (CUIParam* member : m_members)
        if (CParamBridge* bridge = member->bridge())
            bridge->setUndoGroup(kNone);
    m_members.clear();
    m_memberNames.clear();
    m_singleGroup = true;
}

void CUIParamChangeGroup::commit(const CString& name)
{
    m_changedNames.clear();
    // The order matters: the names are read from the members before they are detached, and the old
    // id is finished before open() overwrites it.
    if (m_openUndoId != kNone)
        collectNames();
    finish(true, name);
    detachMembers();
    open(false);
}

void CUIParamChangeGroup::commitMerged()
{
    m_changedNames.clear();
    if (m_openUndoId != kNone)
        collectNames();
    finish(true, CString());
    detachMembers();
    open(true);
}

void CUIParamChangeGroup::end()
{
    m_changedNames.clear();
    // Removes the id instead of submitting it, so no entry is named.
    finish(false, CString());
    detachMembers();
    open(false);
}

void CUIParamChangeGroup::clear()
{
    // The open id is kept for the members added next.
    detachMembers();
}

void CUIParamChangeGroup::restart(bool merge)
{
    // The id open until now would stay pending at the audio side: remove it.
    finish(false, CString());
    open(merge);
}

CString CUIParamChangeGroup::buildUndoName(const CString& name) const
{
    CString result = name;
    if (const auto* first = m_changedNames.first())
    {
        const CObjArray<CString>& names = first->value;
        // The caller's name gives way if the first group has exactly one changed name: "Gain"
        // yields "Gain change". With two names a given text stays, and an empty one takes the
        // first.
        if (names.count() > 0 && (name.isEmpty() || names.count() == 1))
        {
            result = names[0];
            result.append(" change");
        }
    }
    // Groups "1" and "2" turn "Gain change" into "Gain change (1) (2)".
    if (!m_singleGroup)
        for (const auto& entry : m_changedNames)
        {
            result.append(" (");
            result.append(entry.key);
            result.append(")");
        }
    return result;
}

} // namespace zun
