// "ui:param-group-controller": an invisible object that edits whole channel
// groups of a set of parameters, each edit as one undo entry with a readable
// name: "copy-group-from" copies the group numbered by the item text ("name;N"
// or "N", from 1) into the current group of the "group-selector", and
// "reset-group" returns the current group to its defaults. The parameters are
// the bridges named by the children's "bridge"; a child's "object" shares the
// links of an earlier controller. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CParamBridge;
class CParamGroupSelector;

class CParamGroupController : public CObject
{
public:
    CParamGroupController() noexcept = default;
    ~CParamGroupController() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Binds the client and the group selector, then collects the bridge links.
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;

    // \name Events
    [[nodiscard]] virtual CError* onCopyGroupFrom(CAttrMap& args);
    [[nodiscard]] virtual CError* onGroupChange();
    [[nodiscard]] virtual CError* onResetGroup();

    int linkCount() const noexcept { return m_bridges.count(); }

private:
    // Opens the undo entry, runs edit on every bridge found, then closes the
    // entry; a client that gives no id (0) gets no submit.
    template <typename Edit>
    void editUnderUndo(CAudioInterfaceClient& client, const CString& name, Edit edit);

    CObjArray<CTarget<CParamBridge*>> m_bridges;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_client;
};

} // namespace zun
