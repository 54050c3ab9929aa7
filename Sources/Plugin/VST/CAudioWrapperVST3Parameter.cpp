/*
 * Keeps the parameter table under two keys: declarations by list position, values by tag, with
 * m_positionOf leading from tag to position. Calling declare fills all of them from the core, info
 * copies one entry into the SDK's fixed fields, and setFromHost passes a change to the core and
 * holds what the core answers. Texts are referred to by offset because their block may move as it
 * grows.
 */
#include "Plugin/VST/CAudioWrapperVST3Parameter.h"

#include "Plugin/CAudioPluginCore.h"
#include "Plugin/VST/VSTStrings_p.h"

#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

void CAudioWrapperVST3Parameters::clear()
{
    m_declared.clear();
    m_positionOf.clear();
    m_values.clear();
    m_texts.clear();
}

void CAudioWrapperVST3Parameters::reserve(int32_t count)
{
    // A negative count cast to size_t would become a huge reservation.
    if (count <= 0)
        return;
    m_declared.reserve(size_t(count));
    m_positionOf.reserve(size_t(count));
    m_values.reserve(size_t(count));
    // Titles, short titles and units are short: some 24 units a parameter.
    m_texts.reserve(size_t(count) * 24);
}

uint32_t CAudioWrapperVST3Parameters::addText(const String128 text)
{
    const auto at = uint32_t(m_texts.size());
    size_t n = 0;
    // Stops at 127 units, so that with its terminator a stored text never exceeds a String128.
    while (n < 127 && text[n])
        ++n;
    m_texts.append(reinterpret_cast<const char16_t*>(text), n);
    m_texts.push_back(u'\0');
    return at;
}

void CAudioWrapperVST3Parameters::declare(zun::CAudioPluginCore& core, int32_t index, UnitID unit)
{
    if (index < 0)
        return;
    // The texts go through the fixed fields first, so that they are cut where the
    // SDK's parameter object cut them.
    String128 text{};
    const zun::CString name = core.paramName(index);
    CDeclared d{};
    d.id = ParamID(index);
    vst_strings::toUTF16(name, text, 128);
    d.title = addText(text);
    vst_strings::toUTF16(core.paramShortTitle(index), text, 128);
    d.shortTitle = addText(text);
    vst_strings::toUTF16(core.paramUnitLabel(index), text, 128);
    d.units = addText(text);
    // Exactly "Bypass": hosts treat the flagged parameter as the plug-in's bypass.
    const bool bypass = name == "Bypass";
    // A bypass is a two-state switch, so it gets one step whatever the core reports.
    d.stepCount = bypass ? 1 : core.paramStepCount(index);
    d.defaultNormalized = core.paramDefaultNormalized(index);
    d.unit = unit;
    d.flags = ParameterInfo::kCanAutomate | (bypass ? ParameterInfo::kIsBypass : 0);
    // Declaring index 5 in an empty table grows both vectors to 6 entries and leaves tags 0 to 4
    // at -1, which contains reports as absent.
    if (size_t(index) >= m_positionOf.size())
    {
        m_positionOf.resize(size_t(index) + 1, -1);
        m_values.resize(size_t(index) + 1, 0.0);
    }
    // Taken before the push_back below, so the size is the position the new entry gets.
    m_positionOf[size_t(index)] = int32_t(m_declared.size());
    m_values[size_t(index)] = core.paramNormalized(index);
    m_declared.push_back(d);
}

bool CAudioWrapperVST3Parameters::info(int32 position, ParameterInfo& out) const
{
    if (position < 0 || position >= count())
        return false;
    const CDeclared& d = m_declared[size_t(position)];
    out = ParameterInfo{};
    out.id = d.id;
    const auto copy = [this](uint32_t at, String128 to)
    {
        const char16_t* from = m_texts.data() + at;
        // The length ends at the terminator addText wrote; copying n + 1 units takes it along.
        const size_t n = std::char_traits<char16_t>::length(from);
        std::memcpy(to, from, (n + 1) * sizeof(char16_t));
    };
    copy(d.title, out.title);
    copy(d.shortTitle, out.shortTitle);
    copy(d.units, out.units);
    out.stepCount = d.stepCount;
    out.defaultNormalizedValue = d.defaultNormalized;
    out.unitId = d.unit;
    out.flags = d.flags;
    return true;
}

void CAudioWrapperVST3Parameters::setFromHost(zun::CAudioPluginCore& core, ParamID tag, ParamValue normalized)
{
    // This test must precede the clamp: NaN fails both comparisons there and would pass through
    // unchanged. Infinities are refused too.
    if (!contains(tag) || !std::isfinite(normalized))
        return;
    normalized = normalized > 1.0 ? 1.0 : normalized < 0.0 ? 0.0 : normalized;
    // Compares with the core's answer, not with what the host last sent. If the core turned 0.3
    // into 0.25, a repeated 0.3 reaches the core again, while 0.25 stops here.
    if (normalized == m_values[tag])
        return;
    core.setParamNormalized(int32_t(tag), normalized);
    m_values[tag] = core.paramNormalized(int32_t(tag));
}
