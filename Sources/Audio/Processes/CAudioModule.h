// The per-channel processing unit that a terminal process creates and drives: one
// module per input channel (or one for all channels). The terminal fills the
// fields below; the module binds its numbered parameters in registerParams and
// reads them in update. Every operation runs on the audio thread: no allocation
// (output buffers come from the pool), no lock, no I/O.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioParamStorage;
class CKORVAContextTable;
class CObject;
struct CAudioBufferPool;

// What the terminal's input port holds for one arriving channel.
struct CAudioInputSlot
{
    double* buffer = nullptr; // pooled; the terminal owns the reference
    uint32_t channelCode = 0;
    uint32_t group = 0;
};

struct CAudioOutputRecord
{
    uint32_t channelCode = 0;
    uint32_t group = 0;
    uint32_t latency = 0;     // samples
    double* buffer = nullptr; // the module's output of the current sub-block, one reference
};

// One parameter allocation of a module's definition: the module id it binds and
// the parameter's name.
struct CAudioModuleAllocation
{
    uint32_t id = 0;
    CString paramName;
};

// What a module asks of the terminal that owns it.
class CAudioModuleOwner
{
public:
    virtual ~CAudioModuleOwner() = default;
    // The definition's parameter allocations, in increasing id.
    virtual int allocationCount() const { return 0; }
    virtual const CAudioModuleAllocation* allocation(int) const { return nullptr; }
    // The process name, the context of log lines; may be empty.
    virtual const CString& processName() const { return g_emptyString; }
    // Stores the storage bound to a module parameter id into slot; leaves slot
    // alone (the module's fallback) when no allocation has it.
    virtual void regModuleParam(uint32_t id, const CAudioParamStorage** slot) = 0;
    // The input slot of port `port` matching a main-input slot: same channel code
    // and group, else the last channel of the same group, else null.
    virtual CAudioInputSlot* mapPortChannel(const CAudioInputSlot* mainSlot, int port) = 0;
    // The definition object (attributes such as "is-division").
    virtual CObject* definitionObject() = 0;
    // A module changed its output count or descriptors in update: the terminal
    // republishes its output format.
    virtual void outputLayoutChanged() {}
    // The parity of the outputs that a decimator right after keeps (0: even, 1:
    // odd), so that only those need computing; -1 while every output counts.
    virtual int decimatedParity() const noexcept { return -1; }
    // Audio runs through the owner (past a silent pass): state a module keeps
    // then is heard, and a change should move from it rather than start fresh.
    virtual bool isOwnerAudioFlowing() const noexcept { return false; }
};

// One bound parameter of a module.
struct CAudioModuleParam
{
    const CAudioParamStorage* storage = nullptr; // null while unbound
    uint8_t changed = 0;
};

class CAudioModule : public CCheckedObject
{
public:
    static constexpr int kMaxInputs = 16;
    static constexpr int kMaxOutputs = 32;

    CAudioModule() noexcept = default;
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;

    // \name Operations, all on the audio thread
    // Once per new module, after the terminal filled every field.
    virtual void init() {}
    // Clears the signal state.
    virtual void reset() {}
    // Reads the parameters: everything with the re-initialisation flag, else the
    // ids whose change flags are raised.
    virtual void update() {}
    // One sub-block of blockLength samples.
    virtual void process() = 0;
    // Binds the module's parameter ids (increasing from 0) through bindParam.
    virtual void registerParams() {}
    // One sub-block of this module and other (the next in the terminal's run list,
    // of the same type, with inputs) together, where that is cheaper than one after
    // the other. False: nothing done, the terminal runs each alone. Only called on
    // modules that set canPair.
    virtual bool processPair(CAudioModule& other) noexcept
    {
        (void)other;
        return false;
    }

    // A fresh module that the terminal crossfades in for previous (a module of
    // the same type, set up for the same channel), after its first update and
    // before either runs again: state that the new values would have built from
    // the signal so far can be taken from previous, so that the new module is
    // near its own steady output when it is heard. Audio thread: no allocation.
    virtual void continueFrom(CAudioModule& previous) noexcept { (void)previous; }
    // Samples such a fresh module runs unheard, after continueFrom, before the
    // terminal's crossfade to it starts: what its state builds from the input
    // (a recursive filter's memory) has settled on the live signal then, so
    // that no start-up transient is heard against its own output. Audio thread.
    virtual int32_t warmUpSamples() const noexcept { return 0; }

    // \name Reading parameters (the consumers' rule: stored value, else the
    // storage's defaults, else the fallback while unbound or without format)
    double paramValue(const CAudioModuleParam& p, double fallback) const noexcept;
    bool paramFlag(const CAudioModuleParam& p, bool fallback) const noexcept
    {
        return paramValue(p, fallback ? 1.0 : 0.0) >= 0.5;
    }
    // Rounded half away from zero.
    int32_t paramInt(const CAudioModuleParam& p, int32_t fallback) const noexcept;
    static int32_t roundHalfAway(double v) noexcept;
    // Points change flag id at flag, growing changeFlags (new ids get none).
    void setChangeFlag(uint32_t id, uint8_t* flag);

    // \name Helpers for process
    // A fresh pooled buffer of blockLength doubles for output i.
    double* newOutput(int i) noexcept;
    // Output i shares input slot's buffer (one more reference).
    void passInput(int i, const CAudioInputSlot* slot) noexcept;
    // block holds at least count doubles of the instance's pool afterwards: kept
    // when it does already, else given back and taken anew (null when the pool
    // has no room).
    void ensurePoolBlock(double*& block, uint32_t count) noexcept;

    // \name Fields written by the terminal
    CAudioModuleOwner* owner = nullptr;
    CKORVAContextTable* context = nullptr;
    CAudioBufferPool* pool = nullptr;
    uint32_t groupIndex = 0;
    int32_t channelCode = 0; // -1: all channels
    uint32_t elementIndex = 0;
    CArray<uint8_t*> changeFlags; // id -> the changed byte of that parameter slot
    uint8_t reinit = 0;
    uint8_t paramsChanged = 0;
    CAudioInputSlot* inputs[kMaxInputs] = {};
    uint32_t inputCount = 0;
    CAudioOutputRecord outputs[kMaxOutputs];
    int32_t outputCount = 0;
    double sampleRate = 44100;
    uint32_t inputLatency = 0;
    uint32_t blockLength = 0;
    bool canPair = false; // processPair may run two channels at once

protected:
    // Points change flag id at the slot's changed byte and asks the owner to bind it.
    void bindParam(uint32_t id, CAudioModuleParam& slot);
};

} // namespace zun
