// "ui:global-settings" (at "ui.global-settings"): the user's input preferences for
// the whole editor. The document binds each attribute to the item of the same name
// under "ui.global-data", so every change there re-runs the setter. Readers hold a
// typed link and read the fields. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

class CGlobalSettings : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // The wheel's step a notch, as a fraction of a value's range, at "Coarse"
    // (0) and "Fine" (1): a 120th is 0.5 dB of a +/-30 dB gain and about a
    // tenth of an octave of a 10 Hz - 30 kHz frequency; fine is a fifth of it.
    static constexpr double kWheelStepCoarse = 1.0 / 120.0;
    static constexpr double kWheelStepFine = kWheelStepCoarse / 5.0;

    // Each attribute stores into the field of its name (a value that does not
    // convert counts as 0 or false). The three precisions map 0..1 onto a
    // geometric range: drag 0.05 * 0.02^v, wheel coarse * (fine / coarse)^v,
    // Shift (2/3) * 0.15^v. The precisions are 0 until the document applies
    // them, which makes a drag's value step 0.
    double dragPrecision = 0.0;
    int32_t framesPerSecond = 0;
    bool isCurveDragAddsPoints = true;
    bool isEqAutoClick = false;
    bool isMouseWheelOnLists = false;
    bool radialKnobMode = false;
    bool showKnobLabels = true;
    bool showPresetSelector = false;
    bool showVirtualKeyboard = true;
    bool tabletMode = false;
    double mouseWheelPrecision = 0.0;
    double shiftKeyPrecision = 0.0;
};

} // namespace zun
