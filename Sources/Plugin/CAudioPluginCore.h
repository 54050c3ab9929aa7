// What the VST3 binding needs of the plug-in core: the one narrow interface
// through which the binding drives an instance, and the one through which the
// instance calls back into the binding. The plug-in core implements
// CAudioPluginCore; the binding implements CAudioPluginHost. Neither includes
// the SDK, so the core stays format-independent.
#pragma once

#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CInputStream;
class CObject;
class COutputStream;

// An event queued by the binding and delivered by the core's block loop at its
// offset; a kHostParam event is applied there by the core itself.
struct CAudioHostEvent
{
    enum : uint32_t
    {
        kGeneral = 0,
        kHostParam = 1,
    };
    uint32_t sampleOffset = 0;
    uint32_t kind = kGeneral;
    int32_t index = 0;  // the external parameter for kHostParam
    double value = 0.0; // normalised
};

// The channel layout of one host block, set before the block is processed.
struct CAudioStreamFormat
{
    bool is64 = false;
    int32_t mainInputs = 0;
    int32_t sidechainInputs = 0; // 0 when absent or silent for this block
    int32_t outputs = 0;
    void* const* sidechainBuffers = nullptr; // float** or double**, sidechainInputs channels
};

// What the binding reports to the host with one restart, each request once.
struct CAudioHostRestart
{
    enum : uint32_t
    {
        kLatency = 1u << 0,     // the latency differs from what the host last asked
        kParamValues = 1u << 1, // host-visible values moved other than by the host or an edit
    };
};

// The binding's side. The binding outlives every call.
class CAudioPluginHost
{
public:
    virtual ~CAudioPluginHost() = default;
    // Main thread: an external parameter changed other than from the host.
    virtual void notifyHostParamChange(int32_t index, double normalized) = 0;
    // Main thread: edit gestures of the editor around such changes.
    virtual void hostBeginEdit(int32_t index) = 0;
    virtual void hostEndEdit(int32_t index) = 0;
    // Main thread: the current program changed, not through the host.
    virtual void onHostProgramChange() = 0;
    // Main thread: host-visible values changed other than by a user's edit (a
    // restore, a program change, a change the audio side made), once for each
    // such operation: the binding re-reads every paramNormalized and tells the host.
    virtual void onHostParamValuesChanged() = 0;
    // Main thread: the editor's size in pixels changed from inside (its own
    // layout or scale); true when the host took the request.
    virtual bool requestHostResize(int32_t width, int32_t height)
    {
        (void)width;
        (void)height;
        return false;
    }
};

class CAudioPluginCore
{
public:
    virtual ~CAudioPluginCore() = default;

    // \name Set-up (main thread)
    // Builds the instance from the shared project; host stays valid until the
    // core is destroyed. Null on success.
    [[nodiscard]] virtual CError* init(CAudioPluginHost& host) = 0;
    // After a successful init, once the binding has declared the instance to the host.
    virtual void onHostInitialized() = 0;

    // \name Description, fixed after init (any thread)
    virtual int32_t internalChannelCount() const = 0; // 1..16
    virtual bool useSidechain() const = 0;
    virtual bool isSymmetricIO() const = 0;
    virtual bool useHostBpm() const = 0;
    virtual bool useWindowResizing() const = 0;
    // Seconds; 0 without a tail.
    virtual double tailSeconds() const = 0;

    // \name Host-visible parameters (main thread; setParamNormalized also from the
    // audio thread, where the block loop applies a kHostParam event)
    virtual int32_t paramCount() const = 0;
    virtual CString paramName(int32_t index) const = 0;
    // At most 7 characters; empty when the parameter has none.
    virtual CString paramShortTitle(int32_t) const { return CString(); }
    virtual CString paramUnitLabel(int32_t index) const = 0;
    // Entries minus one for a discrete parameter; 0 for a continuous one.
    virtual int32_t paramStepCount(int32_t) const { return 0; }
    // The group hosts show it in; empty: none.
    virtual CString paramGroupName(int32_t) const { return CString(); }
    // The index of the parameter hosts list at position (0 .. paramCount - 1);
    // each index once.
    virtual int32_t paramAtListPosition(int32_t position) const { return position; }
    virtual double paramDefaultNormalized(int32_t index) const = 0;
    virtual double paramNormalized(int32_t index) const = 0;
    virtual void setParamNormalized(int32_t index, double normalized) = 0;
    virtual CString paramToText(int32_t index, double normalized) const = 0;
    // False when the text does not parse (value unchanged).
    virtual bool paramFromText(int32_t index, const CString& text, double& normalized) const = 0;

    // \name Programs of the parameter registry (main thread)
    virtual int32_t programCount() const = 0;
    virtual int32_t currentProgram() const = 0;
    // Switches the program on the host's behalf: no onHostProgramChange follows.
    virtual void setCurrentProgram(int32_t index) = 0;
    virtual CString programName(int32_t index) const = 0;

    // \name Processing state (main thread)
    virtual void setSampleRate(double sampleRate) = 0;
    virtual double sampleRate() const = 0;
    // Also called by every block (audio thread) with the block's process mode.
    virtual void setOffline(bool offline) = 0;
    virtual void startProcessing() = 0;
    virtual void stopProcessing() = 0;
    // The latency the graph reports now, in samples (the core may settle a pending
    // latency change first).
    virtual uint32_t latencySamples() = 0;
    // Main thread, only while no process() can run (the host's processing is
    // off): runs the changes made so far through the graph with a silent sample,
    // so the latency they give is known at once.
    virtual void settleChanges() {}
    // The main thread's pass: applies what other threads parked for it (a binding's
    // timer or next main-thread call runs it). Elsewhere nothing.
    virtual void publishAudioThreadWork() = 0;
    // Main thread: the CAudioHostRestart requests raised on any thread since the
    // last take, each once; 0 elsewhere. Run after publishAudioThreadWork.
    virtual uint32_t takeHostRestartRequests() = 0;
    virtual void setHostTrackName(const CString& name) = 0;
    // The speaker names of the input and sidechain layouts, first channel first;
    // the core rebuilds its routing from them.
    virtual void setChannelLabels(const CObjArray<CString>& inputLabels,
                                  const CObjArray<CString>& sidechainLabels) = 0;

    // \name Block processing (audio thread: no allocation, no blocking lock, no I/O)
    virtual void setHostTempo(double bpm) = 0;
    // A block's process mode and, when the host gives one, its tempo (taken only
    // while the core follows the host's tempo): setOffline then setHostTempo.
    virtual void setHostTransport(bool offline, const double* bpm)
    {
        const bool tempo = bpm && useHostBpm();
        setOffline(offline);
        if (tempo)
            setHostTempo(*bpm);
    }
    // Queues an event for the next block; false when the queue is full (dropped).
    virtual bool addHostEvent(const CAudioHostEvent& event) = 0;
    // Stores the block's layout; a change of channel counts applies the new format
    // and rebuilds the routing before the block runs.
    virtual void setStreamFormat(const CAudioStreamFormat& format) = 0;
    // inputs and outputs are float** or double** as the stream format says, with
    // its main input and output channel counts. Delivers the queued events.
    virtual void process(void* const* inputs, void* const* outputs, int32_t sampleCount) = 0;

    // \name Host state (main thread): nothing changes unless the whole state read.
    [[nodiscard]] virtual CError* loadState(CInputStream& stream) = 0;
    [[nodiscard]] virtual CError* saveState(COutputStream& stream) = 0;

    // \name Editor size in pixels (main thread)
    virtual void updateWindowSize() = 0;
    virtual int32_t editorWidth() const = 0;
    virtual int32_t editorHeight() const = 0;
    // False when no minimum is declared.
    virtual bool getMinWindowSize(uint32_t& width, uint32_t& height) const = 0;
    // False when no maximum is declared.
    virtual bool getMaxWindowSize(uint32_t& width, uint32_t& height) const
    {
        (void)width;
        (void)height;
        return false;
    }
    virtual void setWindowSize(int32_t width, int32_t height) = 0;

    // \name What the editor's tree is given (main thread)
    // The instance's root object, whose tree the editor's message client reaches;
    // null for a core without one.
    virtual CObject* editorAudioRoot() const { return nullptr; }
    // The user's interface scale at the time of asking.
    virtual double editorVisualScale() const { return 1.0; }
};

// The core the bundle's instances use; null when none can be made. Defined once
// per bundle (the product's core, or a test core).
CAudioPluginCore* createAudioPluginCore();

} // namespace zun
