// The leaf of the process graph that computes audio: it owns module instances of
// one type (one per channel of its main port, or one for all channels with
// "is-terminal-whole"), binds their numbered parameters to its definition's
// allocations, dispatches changes to them, runs them every sub-block and hands
// their output buffers downstream by reference. A change of a smooth parameter
// starts a fresh module with the new values and crossfades to it (raised cosine
// over "xfade-length" seconds, after the new module's own latency and the
// warm-up it asks for), for the modules of the group whose values changed only:
// the others keep theirs running untouched. A module whose block ends on a
// non-finite sample is reset, so a NaN or an infinity from the host is gone
// after the block that carried it.
// Everything but init runs on the audio thread; no lock.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Processes/CAudioModule.h"
#include "Core/Containers/CArray.h"

namespace zun
{

class CAudioProcessTerminalBase : public CAudioProcessBase, public CAudioModuleOwner
{
public:
    struct CTerminalParam
    {
        int32_t index = 0;
        uint32_t mask = 0;
        bool isSmooth = false;
        bool useAllGroups = false;
        bool isBound = false; // a module of the terminal bound it
        const CAudioParamStorage* value = nullptr;
    };

    struct CXFadeRamp
    {
        double v = 0.5;
        double previous = 0.0;
        double c = 0.0;
    };

    struct CModuleState : CZunMemAllocator
    {
        CModuleState() noexcept = default;
        CModuleState(const CModuleState&) = delete;
        CModuleState& operator=(const CModuleState&) = delete;
        ~CModuleState()
        {
            delete previous;
            delete current;
        }

        CAudioModule* current = nullptr;
        CAudioModule* previous = nullptr; // faded out while crossfading
        bool crossfading = false;
        uint8_t done = 0; // raised by the flag timer
        bool restartPending = false;
        bool smoothChange = false; // this update: a smooth value of its own group changed
        int32_t delayRemaining = 0;
        int32_t rampRemaining = 0;
        CArray<CXFadeRamp> ramps;
    };

    CAudioProcessTerminalBase() noexcept
    {
        m_isTerminal = true;
        m_hasSettledRun = true;
    }
    ~CAudioProcessTerminalBase() override;

    // Binds the definition's allocations and reads "xfade-length".
    [[nodiscard]] CError* init() override;
    void reset() noexcept override;
    void update() noexcept override;
    // Off the audio thread: the modules the format needs, made and initialised,
    // and the output format they give; the update that follows reads their
    // parameters.
    void prepareFirstUpdate() override;
    void process() noexcept override;
    // The sub-block of a settled terminal whose container admitted its inputs
    // for it (CAudioProcessBase::isSettled, gatherSettled).
    void processSettled(uint32_t length) noexcept final;
    // A prepared band step (CAudioProcessStack): whether this settled terminal
    // gathers nothing past its container's hand-in (no delays, sums or routes)
    // and hands on through one link without a crossfade. Then *format is that
    // link's format and descs[i] where output record i goes (null: nowhere);
    // returns the record count (at most room), else -1.
    int straightOutputs(CAudioChannelFormat** format, CAudioChannelDesc** descs, int room) const noexcept;
    // Whether what straightOutputs noted still holds: the same one link and
    // record count, no crossfade.
    bool straightHolds(const CAudioChannelFormat* format, int records) const noexcept
    {
        return m_crossfades.count() == 0 && m_outputFormats.count() == 1 && m_outputFormats[0] == format &&
               m_outputTable.count() == records;
    }
    // The sub-block of such a terminal, its input handed in for this pass at
    // `length`, in two parts: the modules (runStraight), then the hand-on of
    // record i to descs[i] of `format` and the release (handStraight). The
    // same as processSettled, without working out where each block goes.
    void runStraight(uint32_t length) noexcept;
    void handStraight(uint32_t length, CAudioChannelFormat* format, CAudioChannelDesc* const* descs) noexcept;
    // For a terminal whose modules hand their main input on: for each output
    // record, the channel k whose descriptor into[k] of `tap` its module reads
    // (from[i]). False where a record's module has other outputs or reads
    // elsewhere, or the terminal takes any input but `tap`.
    bool passSources(const CAudioChannelFormat* tap, CAudioChannelDesc* const* into, uint32_t channels,
                     uint8_t* from) const noexcept;
    // runStraight and handStraight where every module only hands its main
    // input on in this sub-block, its sections having run in an earlier
    // module's pass (the caller knows so), with each record's block given (one
    // reference each): the same hand-ons, without the modules' calls and the tap.
    void passOn(uint32_t length, CAudioChannelFormat* format, CAudioChannelDesc* const* descs,
                double* const* blocks) noexcept;
    // The length of a sub-block whose hand-on an earlier band's step made for
    // this terminal (its modules only hand their input on): what passOn
    // notes, without any hand-on.
    void takeLength(uint32_t length) noexcept
    {
        blockLength = length;
        for (CAudioModule* m : m_runList)
            m->blockLength = length;
    }
    // A new module of the terminal's type, not set up.
    [[nodiscard]] virtual CAudioModule* createModule() = 0;

    // \name CAudioModuleOwner
    int allocationCount() const override { return m_allocations.count(); }
    const CAudioModuleAllocation* allocation(int i) const override { return &m_allocations[i]; }
    const CString& processName() const override { return CAudioProcessBase::processName(); }
    void regModuleParam(uint32_t id, const CAudioParamStorage** slot) override;
    CAudioInputSlot* mapPortChannel(const CAudioInputSlot* mainSlot, int port) override;
    CObject* definitionObject() override;
    void outputLayoutChanged() override { m_formatDirty = true; }
    int decimatedParity() const noexcept override { return m_decimatedParity; }
    bool isOwnerAudioFlowing() const noexcept override { return isAudioFlowing(); }
    // The chain that places a decimator after this terminal says which outputs it keeps.
    void setDecimatedParity(int parity) noexcept { m_decimatedParity = parity < 0 ? -1 : parity & 1; }
    // What modules made from now on read as their definition (null: the
    // terminal's own): a latency switch that moved its line to another table
    // names that table here, so a channel added later pads to it too.
    void setModuleDefinition(CObject* moduleDefinition) noexcept { m_moduleDefinition = moduleDefinition; }

    // For each input slot, the slot of port `port` with the same channel code and
    // group (one requested: else the last of the same group); null where none.
    void mapPortChannels(CAudioInputSlot** out, CAudioInputSlot* const* channels, int count, uint32_t port);

    // \name State
    const CObjArray<CModuleState>& states() const noexcept { return m_states; }
    int spareCount() const noexcept { return m_spare.count(); }
    int crossfadeCount() const noexcept { return m_crossfades.count(); }
    int32_t crossfadeSamples() const noexcept { return m_xfadeSamples; }
    double crossfadeSeconds() const noexcept { return m_xfadeSeconds; }
    const CArray<CAudioModule*>& runList() const noexcept { return m_runList; }
    const CArray<CTerminalParam>& params() const noexcept { return m_params; }
    int outputTableCount() const noexcept { return m_outputTable.count(); }

protected:
    void setupModules();
    void obtainModule(CModuleState& state);
    bool beginCrossfade(CModuleState& state);
    void endCrossfade(CModuleState& state) noexcept;
    void abandonCrossfades() noexcept;
    void mixCrossfade(CModuleState& state) noexcept;
    void publishFormat() noexcept;
    void publishOutputs() noexcept;
    void rebuildRunList() noexcept;
    // The modules' sub-block on the gathered inputs, the hand-on, the release.
    void runModules() noexcept;
    // The run list's modules on the gathered inputs.
    void runModuleList() noexcept;
    void rebuildOutputTable() noexcept;
    void removeModuleState(int position);
    void refreshModuleInputs() noexcept;
    static bool hasMainInput(const CAudioModule& m) noexcept
    {
        return m.inputCount > 0 && m.inputs[0] && m.inputs[0]->buffer;
    }
    void markEntry(CAudioModule* m, const CTerminalParam& entry) noexcept;
    void clearFlags(CAudioModule* m) noexcept;
    void retire(CAudioModule* m) noexcept;

    CArray<CAudioOutputRecord*> m_outputTable;
    bool m_formatDirty = false;
    bool m_tableDirty = false;
    bool m_runListDirty = false;
    CObjArray<CModuleState> m_states;
    CArray<CAudioModule*> m_runList;
    CArray<CAudioModule*> m_spare; // owned
    CArray<CModuleState*> m_crossfades;
    int32_t m_xfadeSamples = 1;
    double m_xfadeSeconds = 0.0001;
    int32_t m_highestIndex = -1;
    CArray<CTerminalParam> m_params;
    CObjArray<CAudioModuleAllocation> m_allocations;
    int m_decimatedParity = -1;
    CObject* m_moduleDefinition = nullptr; // not owned
    uint8_t m_unusedFlag = 0;              // where flag entries that a module left unset point
};

// The terminal of module type T.
template <typename T>
class CAudioProcessTerminal : public CAudioProcessTerminalBase
{
public:
    CAudioModule* createModule() override { return new T; }
};

} // namespace zun
