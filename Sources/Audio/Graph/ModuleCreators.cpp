#include "Audio/Graph/ModuleCreators.h"

namespace zun
{

const CCreatorEntry g_audioModuleCreators[] = {
    creatorEntry<CModAlphaCompDef>("audio:modAlphaComp"),
    creatorEntry<CModAlphaEnvDef>("audio:modAlphaEnv"),
    creatorEntry<CModBypassDef>("audio:modBypass"),
    creatorEntry<CModCaldrixDef>("audio:modCaldrix"),
    creatorEntry<CModFilterIIRDef>("audio:modFilterIIR"),
    creatorEntry<CModGainDef>("audio:modGain"),
    creatorEntry<CModLevelerDef>("audio:modLeveler"),
    creatorEntry<CModMultDef>("audio:modMult"),
    creatorEntry<CModRMSDef>("audio:modRMS"),
    creatorEntry<CModSatEVDef>("audio:modSatEV"),
    kEndOfCreators,
};

} // namespace zun
