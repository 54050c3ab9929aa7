#include "Audio/Graph/GraphCreators.h"

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"

namespace zun
{

const CCreatorEntry g_audioGraphCreators[] = {
    creatorEntry<CAudioProcessBypassStateDef>("audio:process-bypass-state"),
    creatorEntry<CAudioProcessDef>("audio:process-def"),
    creatorEntry<CAudioProcessLinkDef>("audio:process-link"),
    // A junction of a container: links through it are joined; it has no process.
    creatorEntry<CAudioProcessDefBase>("audio:modNode"),
    kEndOfCreators,
};

} // namespace zun
