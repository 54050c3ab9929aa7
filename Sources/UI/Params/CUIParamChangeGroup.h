// The undo transaction of an editor that changes several UI parameters in one
// gesture: every member's bridge sends under the group's open undo id, and a
// commit turns the changes into one history entry named after the changed
// parameters and their groups. A plain structure embedded in its editor. From
// init until destruction it holds one open undo id, which the destructor
// removes while the client still exists. The client and the members are found
// again by their full names before the destructor touches them, so a group
// whose editor tree went first reaches nothing freed (its root must live).
// Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CObject;
class CUIParam;

class CUIParamChangeGroup
{
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    CUIParamChangeGroup() noexcept = default;
    CUIParamChangeGroup(const CUIParamChangeGroup&) = delete;
    CUIParamChangeGroup& operator=(const CUIParamChangeGroup&) = delete;
    // Removes the open undo id at the audio side and detaches the members.
    ~CUIParamChangeGroup();

    // The client is found by its full name at every use (owner resolves it), so a
    // client that went first is never touched.
    void init(CAudioInterfaceClient* client);
    // A bridge-bound parameter joins once.
    void addParam(CUIParam* param);
    void commit(const CString& name);
    void commitMerged();
    void end();
    void clear();
    void restart(bool merge);
    CString buildUndoName(const CString& name) const;

    uint32_t openUndoId() const noexcept { return m_openUndoId; }
    int memberCount() const noexcept { return m_members.count(); }
    bool isSingleGroup() const noexcept { return m_singleGroup; }
    const CTreeMap<CString, CObjArray<CString>>& changedNames() const noexcept { return m_changedNames; }

private:
    CAudioInterfaceClient* client() const;
    void collectNames();
    void finish(bool submit, const CString& name);
    void detachMembers();
    void open(bool merge);

    // Whether a member still lives: its full name still finds it.
    bool isAlive(int member) const;

    CArray<CUIParam*> m_members;
    CObjArray<CString> m_memberNames;
    CAudioInterfaceClient* m_client = nullptr;
    CString m_clientName;
    CObject* m_clientRoot = nullptr;
    CTreeMap<CString, CObjArray<CString>> m_changedNames;
    bool m_singleGroup = true;
    uint32_t m_openUndoId = kNone;
};

} // namespace zun
