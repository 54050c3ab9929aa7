// The program-change parameter (id 999): selects the current program of the
// instance's parameter registry. Made only when there is at least one program.
#pragma once

#include "public.sdk/source/vst/vstparameters.h"

#include <cstdint>

namespace zun
{
class CAudioPluginCore;
}

class CAudioWrapperVST3ProgramParameter : public Steinberg::Vst::Parameter
{
public:
    static constexpr Steinberg::Vst::ParamID kId = 999;

    explicit CAudioWrapperVST3ProgramParameter(zun::CAudioPluginCore& core);

    // A single program is plain 0 at every normalised value.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const SMTG_OVERRIDE;
    // Switches the registry's program on the host's behalf.
    void changed(Steinberg::int32 message = kChanged) SMTG_OVERRIDE;
    // The program's name after its first ':'.
    void toString(Steinberg::Vst::ParamValue normalized,
                  Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
    // The first program whose shown name is the text; false when none is.
    bool fromString(const Steinberg::Vst::TChar* string,
                    Steinberg::Vst::ParamValue& normalized) const SMTG_OVERRIDE;

    int32_t programIndex(Steinberg::Vst::ParamValue normalized) const;
    void setNormalizedQuietly(Steinberg::Vst::ParamValue normalized) { valueNormalized = normalized; }

    OBJ_METHODS(CAudioWrapperVST3ProgramParameter, Parameter)

private:
    zun::CAudioPluginCore& m_core;
};
