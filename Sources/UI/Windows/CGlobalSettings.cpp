/*
 * Ties attribute names to the fields of the settings object, so that setting an attribute stores
 * into its field. The three precisions first pass through an exponential, which makes equal steps
 * of the setting change the result by equal ratios.
 */
#include "UI/Windows/CGlobalSettings.h"

#include "Core/Objects/CAttrFields.h"

#include <cmath>

namespace zun
{

namespace
{

double dragPrecisionOf(CAttrValue& value)
{
    // 0 gives 0.05, 0.5 about 0.0071 and 1 gives 0.001. The input is not clamped, so 2 would go on
    // to 0.00002.
    return std::exp(attrNumberOrZero(value) * std::log(0.02) + std::log(0.05));
}

double mouseWheelPrecisionOf(CAttrValue& value)
{
    constexpr double coarse = CGlobalSettings::kWheelStepCoarse, fine = CGlobalSettings::kWheelStepFine;
    // 0 gives 1/120 and 1 gives 1/600.
    return std::exp(attrNumberOrZero(value) * std::log(fine / coarse) + std::log(coarse));
}

double shiftKeyPrecisionOf(CAttrValue& value)
{
    // The reciprocal turns a divisor of 1.5 to 10 into a factor: 0 gives 1/1.5, about 0.67, and 1
    // gives 0.1.
    return 1.0 / std::exp(attrNumberOrZero(value) * std::log(20.0 / 3.0) + std::log(1.5));
}

} // namespace

void CGlobalSettings::initHandlerTable(CClassDesc& desc)
{
    using S = CGlobalSettings;
    CObject::initHandlerTable(desc);
    addFieldAttr<&S::dragPrecision, &dragPrecisionOf>(desc, "drag-precision");
    addFieldAttr<&S::framesPerSecond>(desc, "frames-per-second");
    addFieldAttr<&S::isCurveDragAddsPoints>(desc, "is-curve-drag-adds-points");
    addFieldAttr<&S::isEqAutoClick>(desc, "is-eq-auto-click");
    addFieldAttr<&S::isMouseWheelOnLists>(desc, "is-mouse-wheel-on-lists");
    addFieldAttr<&S::mouseWheelPrecision, &mouseWheelPrecisionOf>(desc, "mouse-wheel-precision");
    addFieldAttr<&S::radialKnobMode>(desc, "radial-knob-mode");
    addFieldAttr<&S::shiftKeyPrecision, &shiftKeyPrecisionOf>(desc, "shift-key-precision");
    addFieldAttr<&S::showKnobLabels>(desc, "show-knob-labels");
    addFieldAttr<&S::showPresetSelector>(desc, "show-preset-selector");
    addFieldAttr<&S::showVirtualKeyboard>(desc, "show-virtual-keyboard");
    addFieldAttr<&S::tabletMode>(desc, "tablet-mode");
}

} // namespace zun
