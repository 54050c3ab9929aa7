/*
 * Maps the names under which a document declares processing modules to their definition classes. A
 * row's definition makes the running process through createProcess: for the classes built on
 * CModuleDef a terminal, for the router a process of its own.
 */
#include "Audio/Graph/ModuleCreators.h"

#include "Audio/Graph/CModInterpolator.h"
#include "Audio/Graph/CModMSCoder.h"
#include "Audio/Graph/CModOutput.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Graph/CModResampler.h"
#include "Audio/Graph/CModRouter.h"
#include "Audio/Graph/MeasureModuleDefs.h"

namespace zun
{

// The header declares the array without a size, so the closing kEndOfCreators row marks its end
// and new rows go above it. A row needs its definition class complete, hence the includes for
// those that ModuleCreators.h does not define.
const CCreatorEntry g_audioModuleCreators[] = {
    creatorEntry<CModAlphaCompDef>("audio:modAlphaComp"),
    creatorEntry<CModAlphaEnvDef>("audio:modAlphaEnv"),
    creatorEntry<CModBypassDef>("audio:modBypass"),
    creatorEntry<CModCaldrixDef>("audio:modCaldrix"),
    creatorEntry<CModDecimatorDef>("audio:modDecimator"),
    creatorEntry<CModFilterFIRDef>("audio:modFilterFIR"),
    creatorEntry<CModFilterIIRDef>("audio:modFilterIIR"),
    creatorEntry<CModGainDef>("audio:modGain"),
    creatorEntry<CModInterpolatorDef>("audio:modInterpolator"),
    creatorEntry<CModLatencyUniformerDef>("audio:modLatencyUniformer"),
    creatorEntry<CModLevelerDef>("audio:modLeveler"),
    creatorEntry<CModMeterDef>("audio:modMeter"),
    creatorEntry<CModMSCoderDef>("audio:modMSCoder"),
    creatorEntry<CModMultDef>("audio:modMult"),
    creatorEntry<CModOutputDef>("audio:modOutput"),
    creatorEntry<CModProcessSwitchDef>("audio:modProcessSwitch"),
    creatorEntry<CModResamplerDef>("audio:modResampler"),
    creatorEntry<CModRMSDef>("audio:modRMS"),
    creatorEntry<CModRouterDef>("audio:modRouter"),
    creatorEntry<CModSatEVDef>("audio:modSatEV"),
    creatorEntry<CModSpectrumDef>("audio:modSpectrum"),
    kEndOfCreators,
};

} // namespace zun
