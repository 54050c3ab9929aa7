// "ui:control-surface": the curve editor, on which the equaliser's bands are
// points on the frequency/gain plane.
#pragma once

#include "UI/Controls/CurveEditor/CControlSurfaceVisual.h"

namespace zun
{

// The class the creator makes; it adds the drags that reshape bands and move the view.
class CControlSurface : public CControlSurfaceVisual
{
public:
    static void initHandlerTable(CClassDesc& desc) { CControlSurfaceEvents::initHandlerTable(desc); }

    // \name Shape drags: bandwidth and dynamics by horizontal travel, freeform strokes, panning
    // Moves the zoomed plot by normalised amounts; a scroller view that does not
    // resolve is skipped, offsets stay within 0 .. 1 - ratio.
    [[nodiscard]] CError* panScrollerViews(double dx, double dy) override;
    // One motion step; the first one begins the drag. Every selected band moves
    // by the horizontal travel over the plot width.
    [[nodiscard]] CError* bandwidthDragStep(bool isFine) override;
    [[nodiscard]] CError* dynamicsDragStep(bool isFine) override;
    [[nodiscard]] CError* beginBandwidthDrag();
    [[nodiscard]] CError* beginDynamicsDrag();
    // Nothing unless that drag runs; then the pointer goes back to where the point drag began.
    [[nodiscard]] CError* endBandwidthDrag() override;
    [[nodiscard]] CError* endDynamicsDrag() override;
    // Extends the stroke to a view position; isReset: touched bands take their default.
    [[nodiscard]] CError* freeformStrokeTo(bool isReset, double x, double y) override;

private:
    // The bandwidth and dynamics drags are one algorithm on different fields.
    struct CValueDrag
    {
        CDragInfo& drag;
        uint8_t& isDragging;
        CArray<double>& startValues;
        double CControlSurfacePoint::*field;
    };
    CValueDrag bandwidthValueDrag() noexcept;
    CValueDrag dynamicsValueDrag() noexcept;
    [[nodiscard]] CError* beginValueDrag(const CValueDrag& d);
    [[nodiscard]] CError* valueDragStep(const CValueDrag& d, bool isFine);
    void endValueDrag(const CValueDrag& d);
};

} // namespace zun
