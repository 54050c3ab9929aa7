// The definition and terminal classes of the processing modules, so that the
// shared document can declare them ("audio:modGain" and the others): each
// definition makes a terminal whose modules are of the matching type. The
// product places these rows in its creator tables; tests register the table alone.
#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Processes/CModAlphaCompModule.h"
#include "Audio/Processes/CModAlphaEnvModule.h"
#include "Audio/Processes/CModBypassModule.h"
#include "Audio/Processes/CModCaldrixModule.h"
#include "Audio/Processes/CModFilterIIRModule.h"
#include "Audio/Processes/CModGainModule.h"
#include "Audio/Processes/CModLevelerModule.h"
#include "Audio/Processes/CModMultModule.h"
#include "Audio/Processes/CModRMSModule.h"
#include "Audio/Processes/CModSatEVModule.h"
#include "Core/Objects/CClassDesc.h"

namespace zun
{

// A definition whose processes are terminals of type P.
template <typename P>
class CModuleDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override { return new P; }
};

class CModAlphaComp : public CAudioProcessTerminal<CModAlphaCompModule>
{
};
class CModAlphaEnv : public CAudioProcessTerminal<CModAlphaEnvModule>
{
};
class CModBypass : public CAudioProcessTerminal<CModBypassModule>
{
};
class CModCaldrix : public CAudioProcessTerminal<CModCaldrixModule>
{
};
class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule>
{
};
class CModGain : public CAudioProcessTerminal<CModGainModule>
{
};
class CModLeveler : public CAudioProcessTerminal<CModLevelerModule>
{
};
class CModMult : public CAudioProcessTerminal<CModMultModule>
{
};
class CModRMS : public CAudioProcessTerminal<CModRMSModule>
{
};
class CModSatEV : public CAudioProcessTerminal<CModSatEVModule>
{
};

class CModAlphaCompDef : public CModuleDef<CModAlphaComp>
{
};
class CModAlphaEnvDef : public CModuleDef<CModAlphaEnv>
{
};
class CModBypassDef : public CModuleDef<CModBypass>
{
};
class CModCaldrixDef : public CModuleDef<CModCaldrix>
{
};
class CModFilterIIRDef : public CModuleDef<CModFilterIIR>
{
};
class CModGainDef : public CModuleDef<CModGain>
{
};
class CModLevelerDef : public CModuleDef<CModLeveler>
{
};
class CModMultDef : public CModuleDef<CModMult>
{
};
class CModRMSDef : public CModuleDef<CModRMS>
{
};
class CModSatEVDef : public CModuleDef<CModSatEV>
{
};

extern const CCreatorEntry g_audioModuleCreators[];

} // namespace zun
