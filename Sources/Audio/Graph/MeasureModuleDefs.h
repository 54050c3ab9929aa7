// The definitions and terminals of the analysis modules (spectrum, meter, FIR
// filter) and of the latency uniformer, so that the shared document can declare
// them. The measuring terminals hand each new module the instance's frame sink
// before it is initialised; until the instance has one, the modules get none and
// post nothing.
#pragma once

#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Audio/Processes/CAudioVizFrameSink.h"
#include "Audio/Processes/CLatencyDef.h"
#include "Audio/Processes/CModFilterFIRModule.h"
#include "Audio/Processes/CModLatencyUniformerModule.h"
#include "Audio/Processes/CModMeterModule.h"
#include "Audio/Processes/CModSpectrumModule.h"

namespace zun
{

// How a measuring terminal finds its instance's frame sink: the plug-in core
// installs one lookup at start-up (over its visualisation collector); without
// one, or when it answers null, modules get no sink.
using CVizSinkLookup = CAudioVizFrameSink* (*)(CAudioProcessContext* context);
void setVizSinkLookup(CVizSinkLookup lookup) noexcept;
CAudioVizFrameSink* vizSinkFor(CAudioProcessContext* context) noexcept;

// A terminal whose modules post frames: sets their sink before init.
template <typename T>
class CMeasureTerminal : public CAudioProcessTerminalBase
{
public:
    CAudioModule* createModule() override
    {
        auto* m = new T;
        m->vizSink = vizSinkFor(context);
        return m;
    }
};

class CModSpectrum : public CMeasureTerminal<CModSpectrumModule>
{
};
class CModMeter : public CMeasureTerminal<CModMeterModule>
{
};
class CModFilterFIR : public CAudioProcessTerminal<CModFilterFIRModule>
{
};
class CModLatencyUniformer : public CAudioProcessTerminal<CModLatencyUniformerModule>
{
};

class CModSpectrumDef : public CModuleDef<CModSpectrum>
{
};
class CModMeterDef : public CModuleDef<CModMeter>
{
};
class CModFilterFIRDef : public CModuleDef<CModFilterFIR>
{
};

// Carries the latency table its modules look up ("latencies").
class CModLatencyUniformerDef : public CModuleDef<CModLatencyUniformer>, public CLatencyDef
{
public:
    [[nodiscard]] CError* init() override;
};

} // namespace zun
