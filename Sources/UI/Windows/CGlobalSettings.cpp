#include "UI/Windows/CGlobalSettings.h"

#include <cmath>

namespace zun
{

namespace
{

// A value that does not convert reads as 0 (so NaN too).
double numberOf(CAttrValue& value)
{
    const double v = value.getDouble();
    return std::isnan(v) ? 0.0 : v;
}

} // namespace

void CGlobalSettings::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrDragPrecision>("drag-precision");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrFramesPerSecond>("frames-per-second");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrIsCurveDragAddsPoints>("is-curve-drag-adds-points");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrIsEqAutoClick>("is-eq-auto-click");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrIsMouseWheelOnLists>("is-mouse-wheel-on-lists");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrMouseWheelPrecision>("mouse-wheel-precision");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrRadialKnobMode>("radial-knob-mode");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrShiftKeyPrecision>("shift-key-precision");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrShowKnobLabels>("show-knob-labels");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrShowPresetSelector>("show-preset-selector");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrShowVirtualKeyboard>("show-virtual-keyboard");
    desc.addAttr<CGlobalSettings, &CGlobalSettings::attrTabletMode>("tablet-mode");
}

CError* CGlobalSettings::attrDragPrecision(CAttrValue& value)
{
    dragPrecision = std::exp(numberOf(value) * std::log(0.02) + std::log(0.05));
    return nullptr;
}

CError* CGlobalSettings::attrFramesPerSecond(CAttrValue& value)
{
    framesPerSecond = value.getInt();
    return nullptr;
}

CError* CGlobalSettings::attrIsCurveDragAddsPoints(CAttrValue& value)
{
    isCurveDragAddsPoints = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrIsEqAutoClick(CAttrValue& value)
{
    isEqAutoClick = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrIsMouseWheelOnLists(CAttrValue& value)
{
    isMouseWheelOnLists = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrMouseWheelPrecision(CAttrValue& value)
{
    mouseWheelPrecision = std::exp(numberOf(value) * std::log(0.025) + std::log(0.2));
    return nullptr;
}

CError* CGlobalSettings::attrRadialKnobMode(CAttrValue& value)
{
    radialKnobMode = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrShiftKeyPrecision(CAttrValue& value)
{
    shiftKeyPrecision = 1.0 / std::exp(numberOf(value) * std::log(20.0 / 3.0) + std::log(1.5));
    return nullptr;
}

CError* CGlobalSettings::attrShowKnobLabels(CAttrValue& value)
{
    showKnobLabels = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrShowPresetSelector(CAttrValue& value)
{
    showPresetSelector = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrShowVirtualKeyboard(CAttrValue& value)
{
    showVirtualKeyboard = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrTabletMode(CAttrValue& value)
{
    tabletMode = value.getBool();
    return nullptr;
}

} // namespace zun
