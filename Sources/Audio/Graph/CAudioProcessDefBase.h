// The common attributes of every process definition (containers and the module
// definitions of the processing layer). Read once by init; read-only afterwards.
#pragma once

#include "Audio/Graph/CAudioProcessDefBaseInit.h"

#include <cstdint>

namespace zun
{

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
