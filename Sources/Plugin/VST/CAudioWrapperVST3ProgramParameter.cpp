/*
 * Presents the core's programs to the host as one stepped list parameter. Normalised values map to
 * program indices by way of the program count, which is read from the core at each conversion. A
 * change notification switches the core's program, and the text conversions go through the same
 * index mapping.
 */
#include "Plugin/VST/CAudioWrapperVST3ProgramParameter.h"

#include "Plugin/CAudioPluginCore.h"
#include "Plugin/VST/VSTStrings_p.h"

#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;

CAudioWrapperVST3ProgramParameter::CAudioWrapperVST3ProgramParameter(zun::CAudioPluginCore& core)
    : m_core(core)
{
    const int32_t count = core.programCount();
    info.id = kId;
    vst_strings::toUTF16("Program", info.title, 128);
    vst_strings::toUTF16("Program", info.shortTitle, 128);
    info.units[0] = 0;
    // The steps are the gaps between programs: 5 programs give 4 steps.
    info.stepCount = count > 1 ? count - 1 : 0;
    info.defaultNormalizedValue = 0.0;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
    valueNormalized = toNormalized(core.currentProgram());
}

ParamValue CAudioWrapperVST3ProgramParameter::toPlain(ParamValue normalized) const
{
    const int32_t count = m_core.programCount();
    return count > 1 ? normalized * double(count - 1) : 0.0;
}

ParamValue CAudioWrapperVST3ProgramParameter::toNormalized(ParamValue plain) const
{
    const int32_t count = m_core.programCount();
    return count > 1 ? plain / double(count - 1) : 0.0;
}

// With 5 programs, 0.3 becomes plain 1.2 and selects index 1, whose own normalised value is 0.25.
int32_t CAudioWrapperVST3ProgramParameter::programIndex(ParamValue normalized) const
{
    // std::round rounds halves away from zero.
    return int32_t(std::round(toPlain(normalized)));
}

void CAudioWrapperVST3ProgramParameter::changed(int32 message)
{
    // The core switches before the base class tells the dependents, so they already find the new
    // program. Values set through setNormalizedQuietly do not come this way.
    m_core.setCurrentProgram(programIndex(valueNormalized));
    Parameter::changed(message);
}

void CAudioWrapperVST3ProgramParameter::toString(ParamValue normalized, String128 string) const
{
    zun::CString prefix, rest;
    m_core.programName(programIndex(normalized)).splitAtColon(prefix, rest);
    vst_strings::toUTF16(rest, string, 128);
}

bool CAudioWrapperVST3ProgramParameter::fromString(const TChar* string, ParamValue& normalized) const
{
    if (!string)
        return false;
    for (int32_t index = 0; index < m_core.programCount(); ++index)
    {
        String128 shown{};
        toString(toNormalized(index), shown);
        // Stops at the first difference, so nothing past the text's end is read.
        int k = 0;
        while (k < 127 && shown[k] != 0 && shown[k] == string[k])
            ++k;
        // Both texts must end at the same place, so "Pad" does not match "Pad 2". Of programs
        // shown alike, the lowest index wins.
        if (shown[k] == 0 && string[k] == 0)
        {
            normalized = toNormalized(index);
            return true;
        }
    }
    return false;
}
