// The plug-in's one VST3 class: component, audio processor and edit controller
// in one object, with the unit and program list and the host's channel context.
// It translates every host call into calls of the plug-in core
// (zun::CAudioPluginCore), which it owns.
#pragma once

#include "Plugin/CAudioPluginCore.h"
#include "Plugin/VST/CAudioWrapperVST3Parameter.h"
#include "Plugin/VST/SingleComponentEffect.h"

#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <atomic>
#include <memory>
#include <vector>

class CAudioWrapperVST3Editor;
class CAudioWrapperVST3ProgramParameter;

namespace zun::platform
{
class CHostRunLoop;
}

class CAudioWrapperVST3 : public Steinberg::Vst::SingleComponentEffect,
                          public Steinberg::Vst::IUnitInfo,
                          public Steinberg::Vst::IProcessContextRequirements,
                          public Steinberg::Vst::ChannelContext::IInfoListener,
                          public zun::CAudioPluginHost
{
public:
    static constexpr Steinberg::Vst::ProgramListID kProgramListId = 999;

    // The factory's create function: a new instance with the bundle's core, as
    // IAudioProcessor with one reference; null when no core can be made.
    static Steinberg::FUnknown* createInstance(void* context);

    // Takes the core over (null: initialize fails).
    explicit CAudioWrapperVST3(zun::CAudioPluginCore* core);
    ~CAudioWrapperVST3() override;

    // \name IPluginBase
    // The first call builds the instance; every call declares buses and parameters.
    // A host context that offers a Steinberg::Linux::IRunLoop gets the publisher's
    // timer on it.
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    // Drops the buses, parameters and the publisher's timer; the instance stays
    // built for a later initialize.
    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // \name IComponent
    // The sidechain bus's activation brings its channels into the routing or
    // takes them out. Only while inactive, as the bus layout: refused (nothing
    // changes) while the component is active.
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                              Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                              Steinberg::TBool state) SMTG_OVERRIDE;
    // Activation runs what the controller changed through the graph first, so
    // the latency a host reads right after is the settings' own.
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    // Only while inactive; refused (nothing changes) while active.
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;

    // \name IAudioProcessor (process and the sample-size query on the audio thread)
    // The bus layout and the processing set-up change only while the component
    // is inactive: while active (processing or not) both are refused with
    // kResultFalse and nothing changes.
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) SMTG_OVERRIDE;
    // Audio thread: no allocation, no blocking lock, no I/O.
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

    // \name IProcessContextRequirements: what process reads of the context (the
    // tempo, when the core follows the host's)
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() SMTG_OVERRIDE;

    // \name IEditController
    // The core's parameters come from the instance's parameter table, the program
    // parameter from the SDK's container after them.
    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID tag,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) SMTG_OVERRIDE;
    // A text the core cannot parse leaves the value as it was, and is no failure.
    Steinberg::tresult PLUGIN_API
    getParamValueByString(Steinberg::Vst::ParamID tag, Steinberg::Vst::TChar* string,
                          Steinberg::Vst::ParamValue& valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(
        Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue plainValue) SMTG_OVERRIDE;
    // Main thread: both end with the publisher's pass.
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID tag) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                     Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    // "editor" only.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;

    // \name IUnitInfo: the unit "Root" with the program list "Programs", and below
    // it one unit per parameter group of the core, in the order hosts list them
    Steinberg::int32 PLUGIN_API getUnitCount() SMTG_OVERRIDE { return Steinberg::int32(m_units.size()); }
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) SMTG_OVERRIDE;
    Steinberg::int32 PLUGIN_API getProgramListCount() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                 Steinberg::Vst::CString,
                                                 Steinberg::Vst::String128) SMTG_OVERRIDE
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID,
                                                       Steinberg::int32) SMTG_OVERRIDE
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                      Steinberg::int16,
                                                      Steinberg::Vst::String128) SMTG_OVERRIDE
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() SMTG_OVERRIDE { return m_selectedUnit; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection,
                                               Steinberg::int32, Steinberg::int32,
                                               Steinberg::Vst::UnitID&) SMTG_OVERRIDE
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32,
                                                     Steinberg::IBStream*) SMTG_OVERRIDE
    {
        return Steinberg::kResultFalse;
    }

    // \name ChannelContext::IInfoListener
    Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) SMTG_OVERRIDE;

    // \name The publisher (main thread)
    // Runs the core's main-thread pass and reports the restarts it asks for to the
    // component handler. A host timer calls it (the host context's run loop, or
    // the editor's while attached) and so does the end of the main-thread calls
    // named above, so a host without a run loop hears at its next such call.
    // Never called back into: a host that calls in from its restartComponent
    // finds the pass running and returns at once.
    void publishToHost();
    static constexpr double kPublishInterval = 0.05; // seconds

    // The core this instance drives: a test that loads the bundle reaches the
    // instance's own objects (its registry's A/B and presets) through it.
    zun::CAudioPluginCore* core() const noexcept { return m_core; }

    // \name zun::CAudioPluginHost
    void notifyHostParamChange(int32_t index, double normalized) override;
    void hostBeginEdit(int32_t index) override;
    void hostEndEdit(int32_t index) override;
    void onHostProgramChange() override;
    // Every parameter object takes the core's value; the host hears
    // kParamValuesChanged once.
    void onHostParamValuesChanged() override;
    // Through the attached editor's plug-in frame; false without one.
    bool requestHostResize(int32_t width, int32_t height) override;

    OBJ_METHODS(CAudioWrapperVST3, SingleComponentEffect)
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    REFCOUNT_METHODS(SingleComponentEffect)

private:
    // The parameters in the core's list order, each in the unit of its group.
    void declareBusesAndParameters();
    // Main thread: the parameter object takes the core's value (automation moves
    // the core without the object).
    void refreshFromCore(Steinberg::Vst::ParamID tag);
    // Main thread, after a change: while no process() can run (the component
    // inactive, or its processing off), the core settles it, so the latency (and
    // its restart) follow at once.
    void settleIfStopped();
    void setChannelLabels(Steinberg::Vst::SpeakerArrangement input,
                          Steinberg::Vst::SpeakerArrangement sidechain);
    // The labels of the buses as declared: the sidechain's only while it is active.
    void updateChannelLabels();
    void startPublisherTimer(Steinberg::FUnknown* context);
    void stopPublisherTimer();

    zun::CAudioPluginCore* m_core;
    // The editor view while attached (it says so itself), for size requests.
    CAudioWrapperVST3Editor* m_attachedEditor = nullptr;
    bool m_initialised = false;
    CAudioWrapperVST3ProgramParameter* m_programParameter = nullptr; // owned by the parameter container
    CAudioWrapperVST3Parameters m_params;
    // The root first; a unit's id is its position.
    std::vector<Steinberg::Vst::UnitInfo> m_units;
    Steinberg::Vst::UnitID m_selectedUnit = 0;
    // The host context's run loop and the publisher's timer on it (0: none).
    std::unique_ptr<zun::platform::CHostRunLoop> m_hostLoop;
    uint64_t m_publishTimer = 0;
    std::atomic<bool> m_publishing{false};
    // Calls of process, for the editor to tell whether audio runs.
    std::atomic<uint64_t> m_processCalls{0};
    // Between setActive(true) and setActive(false). A host may run process()
    // while active without ever calling setProcessing: an active component
    // settles main-thread changes at once only once the host has shown it uses
    // setProcessing and its processing is off.
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_hostProcessing{false};
    std::atomic<bool> m_hostUsesSetProcessing{false};
};

namespace vst_arrangements
{
// The standard arrangement of at most n channels (n >= 1).
Steinberg::Vst::SpeakerArrangement standard(int n);
// The speaker name of one bit of an arrangement ("" from bit 28 on).
const char* speakerName(int bit);
} // namespace vst_arrangements
