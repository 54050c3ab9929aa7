// The container definition ("audio:process-def"): a sub-graph of child
// definitions with the links, link states and bypass states that wire them.
#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Containers/CTreeMap.h"

namespace zun
{

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

class CAudioProcessDef : public CAudioProcessDefBase
{
public:
    // Sorts the parameter children, then the graph children, in child order.
    // A link that would close a cycle of children (together with the automatic
    // chain and the always-active links, in any one state group) is refused:
    // the error names it.
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CAudioProcessBase* createProcess() const override;

    // The links of a state group (-1: always active), or null when it has none.
    const CArray<CAudioProcessLinkDef*>* linksOfState(int32_t stateId) const noexcept;

    // The check of initChilds, on the lists as they stand.
    [[nodiscard]] CError* checkCycles() const;

    bool isAutoLinks = false;
    // The children are owned by the object tree; these lists only point at them.
    CArray<CAudioProcessDefBase*> subDefs;
    CTreeMap<int32_t, CArray<CAudioProcessLinkDef*>> linksByState;
    CArray<CAudioProcessLinkStateDef*> linkStates;
    CArray<CAudioProcessBypassStateDef*> bypassStates;
};

} // namespace zun
