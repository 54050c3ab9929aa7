// The host parameters of one instance, one per host-visible parameter of the
// core, in the order hosts list them: what each was declared with and the value
// the host last saw. The SDK's parameter object carries three fixed 128-character
// texts (some 800 bytes a parameter, for every instance); here the texts are kept
// at their length in one block. Main thread only, as the controller's calls are.
#pragma once

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zun
{
class CAudioPluginCore;
}

class CAudioWrapperVST3Parameters
{
public:
    void clear();
    // Room for count parameters, so that declaring them copies nothing.
    void reserve(int32_t count);
    // Declares the core's parameter index (host id = index) at the next list
    // position, its information as the core gives it now, its value the core's.
    void declare(zun::CAudioPluginCore& core, int32_t index, Steinberg::Vst::UnitID unit);

    Steinberg::int32 count() const { return Steinberg::int32(m_declared.size()); }
    // The information of the parameter at a list position; false outside the list.
    bool info(Steinberg::int32 position, Steinberg::Vst::ParameterInfo& out) const;
    bool contains(Steinberg::Vst::ParamID tag) const
    {
        return tag < m_positionOf.size() && m_positionOf[tag] >= 0;
    }

    // \name Values (tags the table contains)
    Steinberg::Vst::ParamValue value(Steinberg::Vst::ParamID tag) const { return m_values[tag]; }
    // Stores a value that came from the core, without telling anyone.
    void setQuietly(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::ParamID tag)
    {
        m_values[tag] = normalized;
    }
    // The host's value: one that is not a number is refused; others are limited to
    // 0..1 and, when they differ from the value held, handed to the core, whose
    // value (a stepped one rounded) is then held, as a restore of it would show.
    void setFromHost(zun::CAudioPluginCore& core, Steinberg::Vst::ParamID tag,
                     Steinberg::Vst::ParamValue normalized);

private:
    struct CDeclared
    {
        Steinberg::Vst::ParamID id;
        Steinberg::int32 stepCount;
        Steinberg::Vst::ParamValue defaultNormalized;
        Steinberg::Vst::UnitID unit;
        Steinberg::int32 flags;
        // Offsets of the title, short title and units in m_texts, each ending in 0.
        uint32_t title, shortTitle, units;
    };
    uint32_t addText(const Steinberg::Vst::String128 text);

    std::vector<CDeclared> m_declared;
    std::vector<int32_t> m_positionOf;                // by tag; -1 when not declared
    std::vector<Steinberg::Vst::ParamValue> m_values; // by tag
    std::u16string m_texts;
};
