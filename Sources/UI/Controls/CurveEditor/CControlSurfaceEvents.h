// The input layer of the curve editor: its attribute setters and named events.
// Handlers whose behaviour comes with the gesture, CSV and event layers
// succeed without doing anything until then. Main thread only.
#pragma once

#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"

namespace zun
{

class CControlSurfaceEvents : public CControlSurfaceBase
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // \name Attributes
    [[nodiscard]] virtual CError* attrColorizedBandsEnable(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsBandHidingEnabled(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsCrosshairShown(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsGluedMode(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsSliderMode(CAttrValue& v);
    [[nodiscard]] virtual CError* attrUiStyleShadowHidden(CAttrValue& v);
    [[nodiscard]] virtual CError* attrUpdateFps(CAttrValue& v);

    // \name Events
    [[nodiscard]] virtual CError* onAutoScrollTimer();
    [[nodiscard]] virtual CError* onCopyGroup(CAttrMap& args);
    [[nodiscard]] virtual CError* onCsvLoad();
    [[nodiscard]] virtual CError* onCsvSave();
    [[nodiscard]] virtual CError* onDisableFreeformDrawing();
    [[nodiscard]] CError* onDynamicPaletteUpdated() override;
    [[nodiscard]] virtual CError* onFreqNotifyTimer();
    [[nodiscard]] virtual CError* onMinMaxUpdate(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformCsvLoad(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformCsvSave(CAttrMap& args);
    [[nodiscard]] virtual CError* onReset(CAttrMap& args);
    [[nodiscard]] virtual CError* onSelNext();
    [[nodiscard]] virtual CError* onSelPrev();
    [[nodiscard]] virtual CError* onToggleFreeformDrawing(CAttrMap& args);
    [[nodiscard]] virtual CError* onUnholdTimer();
    [[nodiscard]] virtual CError* onUpdateExportedReadouts();
    [[nodiscard]] virtual CError* onUpdateTimer();

    // Once loaded: the scrollers' offsets become the auto-scroll's start.
    void updateScrollOffsets() override;

    int32_t updateFps = 0;
};

} // namespace zun
