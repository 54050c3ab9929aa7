#include "Audio/Graph/CAudioProcessDef.h"

#include "Audio/Graph/CAudioProcessLinkDef.h"

namespace zun
{

CError* CAudioProcessDef::initChilds()
{
    if (CError* e = CAudioProcessDefBaseInit::initChilds())
        return passError(e, getFullName());
    isAutoLinks = getAttrBool("is-auto-links");
    subDefs.clear();
    linksByState.clear();
    linkStates.clear();
    bypassStates.clear();
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* c = child(i);
        if (CAudioProcessDefBase* def = objectAs<CAudioProcessDefBase>(c))
            subDefs.add(def);
        else if (CAudioProcessLinkDef* link = objectAs<CAudioProcessLinkDef>(c))
            linksByState[link->stateId].add(link);
        else if (CAudioProcessLinkStateDef* state = objectAs<CAudioProcessLinkStateDef>(c))
            linkStates.add(state);
        else if (CAudioProcessBypassStateDef* bypass = objectAs<CAudioProcessBypassStateDef>(c))
            bypassStates.add(bypass);
    }
    return nullptr;
}

const CArray<CAudioProcessLinkDef*>* CAudioProcessDef::linksOfState(int32_t stateId) const noexcept
{
    const auto* node = linksByState.find(stateId);
    return node ? &node->value : nullptr;
}

} // namespace zun
