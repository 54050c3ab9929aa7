// One host parameter per host-visible parameter of the instance: the SDK's
// parameter object, passing values and texts to the core.
#pragma once

#include "public.sdk/source/vst/vstparameters.h"

#include <cstdint>

namespace zun
{
class CAudioPluginCore;
}

class CAudioWrapperVST3Parameter : public Steinberg::Vst::Parameter
{
public:
    // Host id = index. The core must outlive the parameter.
    CAudioWrapperVST3Parameter(zun::CAudioPluginCore& core, int32_t index, Steinberg::Vst::UnitID unit);

    // Hands the new value to the core, then notifies the SDK's way. Called by
    // setNormalized on a change, from setParamNormalized on the main thread (host
    // automation reaches the core without the object).
    void changed(Steinberg::int32 message = kChanged) SMTG_OVERRIDE;
    // A value that is not a number is refused (false): it would reach the audio.
    bool setNormalized(Steinberg::Vst::ParamValue normalized) SMTG_OVERRIDE;
    void toString(Steinberg::Vst::ParamValue normalized,
                  Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
    // Always true: a text the core cannot parse leaves the value as it was.
    bool fromString(const Steinberg::Vst::TChar* string,
                    Steinberg::Vst::ParamValue& normalized) const SMTG_OVERRIDE;

    // Stores a value that came from the core, without telling anyone.
    void setNormalizedQuietly(Steinberg::Vst::ParamValue normalized) { valueNormalized = normalized; }

    OBJ_METHODS(CAudioWrapperVST3Parameter, Parameter)

private:
    zun::CAudioPluginCore& m_core;
    int32_t m_index;
};
