// The common attributes of every process definition (containers and the module
// definitions of the processing layer). Read once by init; read-only afterwards.
#pragma once

#include "Audio/Graph/CAudioProcessDefBaseInit.h"

#include <cstdint>

namespace zun
{

class CAudioProcessBase;
struct CAudioBufferPool;
struct CAudioProcessContext;

class CAudioProcessDefBase : public CAudioProcessDefBaseInit
{
public:
    // How several links arriving at one input port are combined.
    enum ComboMode : int32_t
    {
        kComboSum = 0,
        kComboAverage = 1,
        kComboMaximum = 2,
    };

    // Reads the common attributes; a negative "stack-index-shift" fails, naming
    // the definition (the values read stay).
    [[nodiscard]] CError* init() override;

    // A new process of this definition's own class with empty fields; null for a
    // definition that makes none.
    [[nodiscard]] virtual CAudioProcessBase* createProcess() const { return nullptr; }

    // The process factory. Makes the process (a multiband or stack wrapper where
    // the definition asks for one and the call is not for such a member), ties it
    // to the instance, registers remappings, parameters and filters (not for
    // members, whose parent did), binds its parameters, stores it in *slot (a
    // process already there is destroyed, not unlinked) and initialises it.
    // name stays the caller's and must outlive the process. On a filter error
    // nothing is stored; on an init error the process stays in the slot.
    [[nodiscard]] CError* createInstance(CAudioProcessBase** slot, const CString* name,
                                         CAudioProcessContext* context, uint32_t group, uint32_t element,
                                         CAudioBufferPool* pool, bool asStackMember, bool asBandMember) const;

    bool isStacked = false;
    bool isSmoothUpdate = false;
    // References to the definition's own attribute values (empty when absent).
    const CString* multibandFreqParam = nullptr;
    const CString* multibandCountParam = nullptr;
    const CString* stackParam = nullptr;
    int32_t stackIndexShift = 0;
    bool isMultiband = false;
    bool isChannelStack = false;
    bool isTerminalWhole = false;
    bool isPrototype = false;
    bool isOutOfOrder = false;
    int32_t bypassStateId = 0;
    bool isCompInput = false;
    int32_t inputComboMode = kComboSum;
};

} // namespace zun
