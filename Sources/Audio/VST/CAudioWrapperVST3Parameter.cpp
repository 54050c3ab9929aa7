/*
 * Ties one core parameter to the SDK's parameter object. The constructor copies title, unit, steps
 * and default from the core into the info record, and later calls forward values and texts by
 * index. A host value enters through setNormalized and, on a change, reaches the core in changed,
 * which then reads back what the core kept.
 */
#include "Audio/VST/CAudioWrapperVST3Parameter.h"

#include "Audio/Plugin/CAudioPluginCore.h"
#include "Audio/VST/VSTStrings_p.h"

#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;

CAudioWrapperVST3Parameter::CAudioWrapperVST3Parameter(zun::CAudioPluginCore& core, int32_t index,
                                                       UnitID unit)
    : m_core(core)
    , m_index(index)
{
    const zun::CString name = core.paramName(index);
    info.id = ParamID(index);
    vst_strings::toUTF16(name, info.title, 128);
    vst_strings::toUTF16(core.paramShortTitle(index), info.shortTitle, 128);
    vst_strings::toUTF16(core.paramUnitLabel(index), info.units, 128);
    // Exactly "Bypass": hosts treat the flagged parameter as the plug-in's bypass.
    const bool bypass = name == "Bypass";
    // One step makes the bypass a two-state switch, whatever step count the core reports for it.
    info.stepCount = bypass ? 1 : core.paramStepCount(index);
    info.defaultNormalizedValue = core.paramDefaultNormalized(index);
    info.unitId = unit;
    info.flags = ParameterInfo::kCanAutomate | (bypass ? ParameterInfo::kIsBypass : 0);
    valueNormalized = core.paramNormalized(index);
}

bool CAudioWrapperVST3Parameter::setNormalized(ParamValue normalized)
{
    // Infinities are refused here along with NaN, before the stored value is touched.
    if (!std::isfinite(normalized))
        return false;
    return Parameter::setNormalized(normalized);
}

void CAudioWrapperVST3Parameter::changed(int32 message)
{
    m_core.setParamNormalized(m_index, valueNormalized);
    // What the core holds (a stepped value rounded) is what a restore of it
    // would show, so the host reads that back.
    valueNormalized = m_core.paramNormalized(m_index);
    // Notifying comes last, so dependents that read the value see the core's version.
    Parameter::changed(message);
}

void CAudioWrapperVST3Parameter::toString(ParamValue normalized, String128 string) const
{
    vst_strings::toUTF16(m_core.paramToText(m_index, normalized), string, 128);
}

bool CAudioWrapperVST3Parameter::fromString(const TChar* string, ParamValue& normalized) const
{
    double value = normalized;
    if (m_core.paramFromText(m_index, vst_strings::fromUTF16(string, 128), value))
        normalized = value;
    return true;
}
