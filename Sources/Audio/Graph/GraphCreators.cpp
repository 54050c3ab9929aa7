#include "Audio/Graph/GraphCreators.h"

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CModNode.h"

namespace zun
{

const CCreatorEntry g_audioGraphCreators[] = {
    creatorEntry<CAudioProcessBypassStateDef>("audio:process-bypass-state"),
    creatorEntry<CAudioProcessDef>("audio:process-def"),
    creatorEntry<CAudioProcessLinkDef>("audio:process-link"),
    // A junction: a container joins links through it; elsewhere it runs as a process.
    creatorEntry<CModNodeDef>("audio:modNode"),
    kEndOfCreators,
};

} // namespace zun
