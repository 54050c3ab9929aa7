// The wiring of a container definition: links between the ports of its children
// ("*" is the container itself), link states (a parameter that selects the active
// group of links) and bypass states (a condition on one or two parameters that
// takes children and links out of the graph). Parsed once at load; read-only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

class CAudioParamStorage;

class CAudioProcessLinkDef : public CObject
{
public:
    [[nodiscard]] CError* init() override;

    int32_t stateId = -1; // -1: the always-active group
    CArray<int32_t> bypassIds;
    CString srcProcess;
    int32_t srcPort = 0;
    CString dstProcess;
    int32_t dstPort = 0;
};

class CAudioProcessLinkStateDef : public CObject
{
public:
    // What a container keeps per link-state definition.
    struct CRecord
    {
        const CAudioProcessLinkStateDef* def = nullptr;
        uint32_t group = 0;
        const CAudioParamStorage* value = nullptr;
        int32_t state = 0;
    };

    [[nodiscard]] CError* init() override;
    // Audio thread. Takes the parameter's rounded value as the record's state;
    // true when it changed.
    static bool evaluate(CRecord& record) noexcept;

    const CString* param = nullptr;
};

// A parsed range text such as "[0;1]" or "(0;*]" or "[0;10;0.5]": ends in steps
// of step, each open ('*'), inclusive ('[' ']') or exclusive ('(' ')').
struct CBypassRange
{
    bool valid = false;
    int32_t low = 0;
    bool lowOpen = false;
    bool lowInclusive = false;
    int32_t high = 0;
    bool highOpen = false;
    bool highInclusive = false;
    double step = 0.01;

    bool contains(double value) const noexcept;
};

class CAudioProcessBypassStateDef : public CObject
{
public:
    // What a container keeps per bypass-state definition.
    struct CRecord
    {
        const CAudioProcessBypassStateDef* def = nullptr;
        uint32_t group = 0;
        const CAudioParamStorage* value = nullptr;
        const CAudioParamStorage* andValue = nullptr;
    };

    [[nodiscard]] CError* init() override;

    // False (and the range not valid) for a malformed text, a step of zero or
    // less, or an end beyond the integer range in steps.
    static bool parseRange(CBypassRange& range, const CString& text);
    // Audio thread. Whether the state holds for the container's element.
    static bool isBypassed(const CRecord& record, uint32_t element) noexcept;
    bool inRanges(double first, double second) const noexcept;
    // Whether the first parameter's value meets its condition (value or range).
    bool firstHolds(double first) const noexcept;

    int32_t id = 0;
    const CString* param = nullptr;
    double value = 0.0;
    CBypassRange range;
    const CString* andParam = nullptr;
    double andValue = 0.0;
    CBypassRange andRange;
    bool isInverted = false;
    // Seconds a change into the state waits before its children leave (0: none),
    // so that a fade they run meanwhile (a crossfade to a gain of 0) can end.
    double holdLength = 0.0;
};

} // namespace zun
