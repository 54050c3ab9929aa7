/*
 * Applies a copy or a reset of one parameter group to a list of bridges within a single undo
 * entry. initChilds binds the client, the group selector and the bridge links; the event handlers
 * then work out the group and the entry's name and hand a callback to editUnderUndo. That helper
 * opens the entry, runs the callback on the bridges that resolve, with the same undo id, and
 * submits the entry. Group numbers in event texts count from 1, those given to the client and the
 * bridges from 0.
 */
#include "UI/Presets/CParamGroupController.h"

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"

namespace zun
{

void CParamGroupController::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEventWithArgs<CParamGroupController, &CParamGroupController::onCopyGroupFrom>("copy-group-from");
    desc.addEvent<CParamGroupController, &CParamGroupController::onGroupChange>("group-change");
    desc.addEvent<CParamGroupController, &CParamGroupController::onResetGroup>("reset-group");
}

CError* CParamGroupController::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.isRequired = true;
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* c = child(i);
        // "bridge" is looked at first, so a child that also has "object" adds only its own link.
        if (!c->getAttrString("bridge").isEmpty())
        {
            m_bridges.add().init(c, CString(), CString(), nullptr, CString("bridge"));
            continue;
        }
        const CString& path = c->getAttrString("object");
        if (path.isEmpty())
            continue;
        // A controller later in the document has no links yet, so it adds none.
        if (auto* other = dynamic_cast<CParamGroupController*>(findObject(path)))
            for (int k = 0; k < other->m_bridges.count(); ++k)
                m_bridges.add(other->m_bridges[k]);
    }
    return nullptr;
}

void CParamGroupController::uninit()
{
    m_bridges.clear();
    CObject::uninit();
}

// The edits get the id even when it is 0 or kNone; only the submit depends on it. A link that does
// not resolve is passed over and the others are still edited.
template <typename Edit>
void CParamGroupController::editUnderUndo(CAudioInterfaceClient& client, const CString& name, Edit edit)
{
    const uint32_t undoId = client.createUndoData(name, false, CParamInterfaceClient::kNone);
    for (int i = 0; i < m_bridges.count(); ++i)
        if (CParamBridge* bridge = m_bridges[i].get())
            edit(*bridge, undoId);
    if (undoId != 0 && undoId != CParamInterfaceClient::kNone)
        client.submitUndoData(undoId, CString());
}

CError* CParamGroupController::onCopyGroupFrom(CAttrMap& args)
{
    CString text = argText(args, "text");
    // The last semicolon counts, so a name may contain one: "Lead;Left;3" gives "3", which is
    // source index 2.
    const int semicolon = CValueList::findLast(text, CString(";"));
    if (semicolon >= 0)
        text = text.mid(semicolon + 1);
    const int number = text.toInt();
    CParamGroupSelector* selector = m_groupSelector.operator->();
    CAudioInterfaceClient* client = m_client.operator->();
    if (!selector || !client)
        return nullptr;
    // The check below also ends a copy of a group onto itself before an undo entry is opened. It
    // tests for 0 and less before the cast, which would turn a negative number into a very large
    // one.
    const int target = selector->getGroupIndex();
    // A number past the client's groups names no group to copy from.
    if (number <= 0 || number - 1 == target || uint32_t(number) > client->groupCount())
        return nullptr;
    const int source = number - 1;
    CString name("Group ");
    name.append(client->getElementText(source));
    name.append(" to ");
    name.append(client->getElementText(target));
    name.append(" copy");
    const CString& title = getAttrString("title");
    if (!title.isEmpty())
    {
        name.append(" (");
        name.append(title);
        name.append(")");
    }
    editUnderUndo(*client, name,
                  [&](CParamBridge& bridge, uint32_t undoId)
                  { bridge.copyGroupValues(source, target, undoId); });
    return nullptr;
}

// Nothing is kept per group: the edits ask the selector for its group when they run.
CError* CParamGroupController::onGroupChange()
{
    return nullptr;
}

CError* CParamGroupController::onResetGroup()
{
    CParamGroupSelector* selector = m_groupSelector.operator->();
    CAudioInterfaceClient* client = m_client.operator->();
    if (!selector || !client)
        return nullptr;
    const int group = selector->getGroupIndex();
    const CString& title = getAttrString("title");
    CString name;
    // With the title "EQ" and the element text "Left" the entry is named "EQ (Left) reset",
    // without a title "Group Left reset".
    if (title.isEmpty())
    {
        name = "Group ";
        name.append(client->getElementText(group));
        name.append(" reset");
    }
    else
    {
        name = title;
        name.append(" (");
        name.append(client->getElementText(group));
        name.append(") reset");
    }
    editUnderUndo(*client, name,
                  [&](CParamBridge& bridge, uint32_t undoId)
                  { bridge.resetValues(group, -1, undoId, false, false); });
    return nullptr;
}

} // namespace zun
